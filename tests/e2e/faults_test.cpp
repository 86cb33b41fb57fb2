// Runs that meet a fault: a signal in the frame loop, no display, output
// that cannot be written, key scripts that are huge, binary or have a
// megabyte line, the largest --frames. Each ends with the documented
// status and message and leaves no partial file behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"
#include "support/xserver.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using support::Launch;
using support::TempDir;
using support::WriteFile;
using Outcome = support::Result;
using support::RunBinary;

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
    names.insert(fs::relative(e.path(), dir).string());
  }
  return names;
}

// One line, "plasmascape: ...", ending in a newline.
void ExpectOneMessage(const std::string& err, const std::string& part) {
  EXPECT_EQ(err.rfind("plasmascape: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_NE(err.find(part), std::string::npos) << "expected '" << part << "' in: " << err;
}

bool HasFpsLine(const std::string& out) {
  const std::size_t at = out.rfind("FPS: ");
  return at != std::string::npos && (at == 0 || out[at - 1] == '\n') && out.back() == '\n';
}

constexpr char kKeyListEnd[] = "ESC     : e scape\n";

// ---- signals in the frame loop ----

// A signal ends the run as Escape does: the pass under way completes, the
// rate line is printed, and the status tells which signal it was; whether
// it comes in the frame loop (the largest --frames: two years of virtual
// time) or before it, while the terrain is made.
struct SignalCase {
  int sig;
  bool in_loop;  // else as soon as the key list is out
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << sigabbrev_np(c.sig) << (c.in_loop ? " in the loop" : " before the loop");
}

class LoopSignal : public testing::TestWithParam<SignalCase> {};

std::string SignalName(const testing::TestParamInfo<int>& p) { return sigabbrev_np(p.param); }

TEST_P(LoopSignal, EndsThePassPrintsTheRateExits128PlusSignal) {
  const SignalCase& c = GetParam();
  TempDir dir;
  bool sent = false;
  Launch l;
  l.args = {"--headless", "--seed", "5", "--frames", "4294967295", "--dump", dir / "frames"};
  l.watch = [&](pid_t pid, const std::string& out) {
    // Two dumped frames: the loop is running.
    const bool now = c.in_loop ? fs::exists(dir / "frames/frame-00001.png")
                               : out.find(kKeyListEnd) != std::string::npos;
    if (!sent && now) {
      kill(pid, c.sig);
      sent = true;
    }
  };
  const Outcome o = RunBinary(l);
  ASSERT_TRUE(sent);
  EXPECT_FALSE(o.killed) << "the signal killed the process instead of ending the run";
  EXPECT_EQ(o.status, 128 + c.sig);
  ASSERT_EQ(o.out.rfind(support::kKeyList, 0), 0u) << o.out;
  const std::string rest = o.out.substr(support::kKeyList.size());
  EXPECT_EQ(rest.rfind("FPS: ", 0), 0u) << rest;
  EXPECT_EQ(rest.find('\n'), rest.size() - 1) << "more than the rate line: " << rest;
  EXPECT_EQ(o.err, "");
  // Every frame written is whole: none under a temporary name.
  const std::set<std::string> frames = Listing(dir.path() / "frames");
  EXPECT_FALSE(frames.empty());
  for (const std::string& name : frames) {
    EXPECT_EQ(name.rfind("frame-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("frame-00000.png").size()) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, LoopSignal,
                         testing::Values(SignalCase{SIGINT, true}, SignalCase{SIGTERM, true},
                                         SignalCase{SIGHUP, true}, SignalCase{SIGINT, false},
                                         SignalCase{SIGTERM, false}, SignalCase{SIGHUP, false}),
                         [](const testing::TestParamInfo<SignalCase>& p) {
                           return std::string(sigabbrev_np(p.param.sig)) +
                                  (p.param.in_loop ? "_InTheLoop" : "_BeforeTheLoop");
                         });

// ---- no display ----

struct DisplayCase {
  const char* name;
  std::vector<std::string> unset_env;
  std::vector<std::pair<std::string, std::string>> set_env;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << c.name; }

class NoDisplay : public testing::TestWithParam<DisplayCase> {};

// Never a run that shows nothing: SDL left to itself falls back to a
// driver without a screen.
TEST_P(NoDisplay, WithoutHeadlessOneMessageNamingHeadlessStatusOne) {
  TempDir dir;
  Launch l;
  l.args = {"--seed", "1", "--screenshot", dir / "shot.png", "--record", dir / "rec.txt"};
  l.unset_env = GetParam().unset_env;
  l.set_env = GetParam().set_env;
  l.deadline_s = 20;
  const Outcome o = RunBinary(l);
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, 1);
  ExpectOneMessage(o.err, "--headless");
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(Listing(dir.path()).empty());
}

const DisplayCase kDisplayCases[] = {
    {"nothing_named", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {}},
    {"x11_driver_without_display", {"DISPLAY", "WAYLAND_DISPLAY"}, {{"SDL_VIDEODRIVER", "x11"}}},
    {"display_without_server", {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, {{"DISPLAY", support::UnusedDisplay()}}},
};
INSTANTIATE_TEST_SUITE_P(Environments, NoDisplay, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<DisplayCase>& p) { return std::string(p.param.name); });

// ---- output that cannot be written ----

bool Root() { return geteuid() == 0; }

// A folder that exists but takes no new file, whoever runs the test: root
// writes through permission bits, so it gets /proc.
std::string UnwritableFolder(const TempDir& dir) {
  if (Root()) return "/proc";
  const std::string path = dir / "locked";
  fs::create_directory(path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
  return path;
}

struct DumpCase {
  const char* name;
  std::function<std::string(const TempDir&)> folder;
};

void PrintTo(const DumpCase& c, std::ostream* os) { *os << c.name; }

class DumpUnwritable : public testing::TestWithParam<DumpCase> {};

TEST_P(DumpUnwritable, MessageStatusOneNoFile) {
  TempDir dir;
  WriteFile(dir / "plain-file", "x");
  const std::string folder = GetParam().folder(dir);
  const std::set<std::string> before = Listing(dir.path());
  Launch l;
  l.args = {"--headless", "--seed", "2", "--frames", "3", "--dump", folder};
  const Outcome o = RunBinary(l);
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, 1);
  ExpectOneMessage(o.err, folder);
  EXPECT_EQ(o.out.find("FPS: "), std::string::npos);
  EXPECT_EQ(Listing(dir.path()), before) << "a file was left behind";
}

const DumpCase kDumpCases[] = {
    {"under_a_plain_file", [](const TempDir& d) { return d / "plain-file/frames"; }},
    {"is_a_plain_file", [](const TempDir& d) { return d / "plain-file"; }},
    {"cannot_be_created", [](const TempDir&) { return std::string("/proc/plasmascape-frames"); }},
    {"exists_but_takes_no_file", [](const TempDir& d) { return UnwritableFolder(d); }},
};
INSTANTIATE_TEST_SUITE_P(Folders, DumpUnwritable, testing::ValuesIn(kDumpCases),
                         [](const testing::TestParamInfo<DumpCase>& p) { return std::string(p.param.name); });

struct ShotCase {
  const char* name;
  std::function<std::string(const TempDir&)> path;
};

void PrintTo(const ShotCase& c, std::ostream* os) { *os << c.name; }

class ScreenshotUnwritable : public testing::TestWithParam<ShotCase> {};

// The loop has run (the rate is printed), then the picture cannot be
// written: status 1, a message, and no file under any name.
TEST_P(ScreenshotUnwritable, MessageStatusOneNoPartialFile) {
  TempDir dir;
  fs::create_directory(dir / "a-folder");
  const std::string path = GetParam().path(dir);
  const std::set<std::string> before = Listing(dir.path());
  Launch l;
  l.args = {"--headless", "--seed", "3", "--frames", "2", "--screenshot", path};
  const Outcome o = RunBinary(l);
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, 1);
  ExpectOneMessage(o.err, path);
  EXPECT_TRUE(HasFpsLine(o.out)) << o.out;
  EXPECT_EQ(Listing(dir.path()), before) << "a partial file was left behind";
}

const ShotCase kShotCases[] = {
    {"folder_missing", [](const TempDir& d) { return d / "no-such-folder/shot.png"; }},
    {"name_is_a_folder", [](const TempDir& d) { return d / "a-folder"; }},
    {"folder_takes_no_file", [](const TempDir& d) { return UnwritableFolder(d) + "/shot.png"; }},
};
INSTANTIATE_TEST_SUITE_P(Paths, ScreenshotUnwritable, testing::ValuesIn(kShotCases),
                         [](const testing::TestParamInfo<ShotCase>& p) { return std::string(p.param.name); });

// A name holding a newline still gives one line: the control character is
// shown as '?'.
TEST(RunTimeMessage, ControlCharactersInANameStayOnOneLine) {
  TempDir dir;
  const std::string path = dir / "no-such\nfolder/shot.png";
  Launch l;
  l.args = {"--headless", "--seed", "3", "--screenshot", path};
  const Outcome o = RunBinary(l);
  EXPECT_EQ(o.status, 1);
  ExpectOneMessage(o.err, "no-such?folder/shot.png");
}

// ---- key scripts out of the ordinary ----

// 600,000 lines (about 8 MB): 100,000 key bytes in the first pass, all
// delivered one interrupt at a time, and half a million events for passes
// after Escape, which are ignored.
TEST(HugeKeyScript, RunsAndIgnoresPassesThatNeverRun) {
  TempDir dir;
  std::string script = "seed 11\n";
  script.reserve(9 << 20);
  for (int i = 0; i < 50000; ++i) script += "0 down SPACE\n0 up SPACE\n";
  script += "2 down ESC\n";
  for (int i = 0; i < 500000; ++i) script += std::to_string(3 + i) + " down W\n";
  WriteFile(dir / "huge.txt", script);
  Launch l;
  l.args = {"--headless", "--keys", dir / "huge.txt", "--screenshot", dir / "shot.png"};
  l.deadline_s = 120;
  const Outcome o = RunBinary(l);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_TRUE(HasFpsLine(o.out)) << o.out;
  EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

struct ScriptCase {
  const char* name;
  std::function<std::string()> text;
  int status;
  const char* message;  // part of the one line on stderr; empty for a run
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class OddKeyScript : public testing::TestWithParam<ScriptCase> {};

TEST_P(OddKeyScript, RunsOrOneShortMessage) {
  const ScriptCase& c = GetParam();
  TempDir dir;
  WriteFile(dir / "keys.txt", c.text());
  Launch l;
  l.args = {"--headless", "--keys", dir / "keys.txt"};
  const Outcome o = RunBinary(l);
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, c.status) << o.err;
  if (c.status == 0) {
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(HasFpsLine(o.out));
  } else {
    ExpectOneMessage(o.err, c.message);
    EXPECT_LT(o.err.size(), 400u) << "the message repeats the input";
    EXPECT_EQ(o.out, "");
  }
}

std::string Binary() {
  std::string s;
  std::uint32_t state = 99;
  for (int i = 0; i < 1 << 16; ++i) {
    state = state * 1664525u + 1013904223u;
    s += static_cast<char>(state >> 24);
  }
  return s;
}

const ScriptCase kScriptCases[] = {
    {"binary", Binary, 2, "keys.txt: line "},
    {"nul_in_a_line", [] { return std::string("0 down Q\n1 do\0wn Q\n", 19); }, 2, "keys.txt: line 2:"},
    {"megabyte_comment_line", [] { return "# " + std::string(1 << 20, 'x') + "\n0 down ESC\n"; }, 0, ""},
    {"megabyte_token", [] { return "0 down Q\n0 down " + std::string(1 << 20, 'Q') + "\n"; }, 2,
     "keys.txt: line 2: unknown key"},
    {"megabyte_of_blanks_then_bad", [] { return std::string(1 << 20, ' ') + "x\n"; }, 2, "keys.txt: line 1:"},
    {"megabyte_pass_number", [] { return std::string(1 << 20, '7') + " down Q\n"; }, 2,
     "keys.txt: line 1: pass"},
};
INSTANTIATE_TEST_SUITE_P(Scripts, OddKeyScript, testing::ValuesIn(kScriptCases),
                         [](const testing::TestParamInfo<ScriptCase>& p) { return std::string(p.param.name); });

// A device that never ends is refused at the size limit instead of read
// forever.
TEST(OddKeyScript, EndlessDeviceIsRefused) {
  Launch l;
  l.args = {"--headless", "--keys", "/dev/zero"};
  const Outcome o = RunBinary(l);
  EXPECT_EQ(o.status, 2);
  ExpectOneMessage(o.err, "/dev/zero");
  EXPECT_EQ(o.out, "");
}

// ---- the largest --frames ----

TEST(LargestFrames, EscapeInTheScriptStillEndsTheRun) {
  TempDir dir;
  WriteFile(dir / "keys.txt", "3 down ESC\n");
  Launch l;
  l.args = {"--headless", "--frames", "4294967295", "--keys", dir / "keys.txt", "--dump", dir / "frames"};
  const Outcome o = RunBinary(l);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(HasFpsLine(o.out));
  // Passes 0 to 3 ran, each copying a frame to video memory.
  EXPECT_TRUE(fs::exists(dir / "frames/frame-00003.png"));
  EXPECT_FALSE(fs::exists(dir / "frames/frame-00004.png"));
}

}  // namespace

// ---- signals in the window: the key wait and the frame loop ----

// A virtual X server for this suite, on a display number it picks itself.
class WindowSignal : public testing::TestWithParam<int> {
 public:
  static void SetUpTestSuite() {
    server_ = std::make_unique<support::XServer>();
    if (server_->ok()) display_ = std::string(":").append(std::to_string(server_->display()));
  }
  static void TearDownTestSuite() { server_.reset(); }

 protected:
  void SetUp() override {
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start; run scripts/install-deps";
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
  }
  void TearDown() override {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  bool Raw() const {
    termios now{};
    return tcgetattr(slave_, &now) == 0 && (now.c_lflag & ICANON) == 0;
  }
  void ExpectTerminalAsBefore() const {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
  }
  Launch Window(std::vector<std::string> args) const {
    Launch l;
    l.args = std::move(args);
    l.stdin_fd = slave_;
    l.set_env = {{"DISPLAY", display_}};
    l.unset_env = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    l.deadline_s = 30;
    return l;
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};

 private:
  static inline std::unique_ptr<support::XServer> server_;
  static inline std::string display_;
};

// In the key wait (raw mode, nothing drawn yet): the wait ends, the
// terminal is put back as it was, the status is 128 + signal.
TEST_P(WindowSignal, InTheKeyWaitRestoresTheTerminal) {
  const int sig = GetParam();
  bool sent = false;
  Launch l = Window({"--seed", "4"});
  l.watch = [&](pid_t pid, const std::string& out) {
    if (!sent && out.find(kKeyListEnd) != std::string::npos && Raw()) {
      kill(pid, sig);
      sent = true;
    }
  };
  const Outcome o = RunBinary(l);
  ASSERT_TRUE(sent) << o.err;
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, 128 + sig) << o.err;
  EXPECT_EQ(o.out.find("FPS: "), std::string::npos) << "no pass ran, so there is no rate";
  EXPECT_EQ(o.err, "");
  ExpectTerminalAsBefore();
}

// In the frame loop (a key on the terminal ended the wait): the pass
// completes, the window closes, the rate is printed.
TEST_P(WindowSignal, InTheFrameLoopPrintsTheRate) {
  const int sig = GetParam();
  bool pressed = false, sent = false;
  Clock::time_point pressed_at;
  Launch l = Window({"--seed", "4"});
  l.watch = [&](pid_t pid, const std::string& out) {
    if (!pressed && out.find(kKeyListEnd) != std::string::npos && Raw()) {
      ASSERT_EQ(write(master_, "x", 1), 1);
      pressed = true;
      pressed_at = Clock::now();
    } else if (pressed && !sent && !Raw() && Clock::now() - pressed_at > std::chrono::milliseconds(700)) {
      kill(pid, sig);
      sent = true;
    }
  };
  const Outcome o = RunBinary(l);
  ASSERT_TRUE(sent) << o.err;
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, 128 + sig) << o.err;
  EXPECT_TRUE(HasFpsLine(o.out)) << o.out;
  EXPECT_EQ(o.err, "");
  ExpectTerminalAsBefore();
}

INSTANTIATE_TEST_SUITE_P(Signals, WindowSignal, testing::Values(SIGINT, SIGTERM, SIGHUP), SignalName);
