// Runs that meet a fault: a signal in the frame loop, no display, output
// that cannot be written (refused before the run), key scripts that are huge, binary or have a
// megabyte line, the largest --frames. Each ends with the documented
// status and message and leaves no partial file behind.
#include <fcntl.h>
#include <sys/stat.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"
#include "support/xserver.h"  // UnusedDisplay

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using support::Launch;
using support::TempDir;
using support::WriteFile;
using Outcome = support::Result;
using support::RunBinary;

using support::Listing;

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

TEST_P(LoopSignal, EndsThePassPrintsTheRateExits128PlusSignal) {
  const SignalCase& c = GetParam();
  TempDir dir;
  bool sent = false;
  Launch l;
  l.args = {"--headless", "--seed", "5", "--frames", "4294967295", "--dump", dir / "frames"};
  l.watch = [&](pid_t pid, const std::string& out) {
    // Two dumped frames: the loop is running.
    // (Ten digits: the names of a run of up to 4294967295 passes.)
    const bool now = c.in_loop ? fs::exists(dir / "frames/frame-0000000001.png")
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
    EXPECT_EQ(name.size(), std::string("frame-0000000000.png").size()) << name;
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

// Under nohup SIGHUP comes ignored, and stays so: the run goes on through
// it, and SIGTERM still ends it.
TEST(LoopSignal, AnInheritedIgnoredHangupStaysIgnored) {
  int stage = 0;
  Clock::time_point hangup_at;
  Launch l;
  l.args = {"--headless", "--seed", "5", "--frames", "4294967295"};
  l.ignored_signals = {SIGHUP};
  l.watch = [&](pid_t pid, const std::string& out) {
    if (stage == 0 && out.find(kKeyListEnd) != std::string::npos) {
      kill(pid, SIGHUP);
      hangup_at = Clock::now();
      stage = 1;
    } else if (stage == 1 && Clock::now() - hangup_at > std::chrono::milliseconds(300)) {
      kill(pid, SIGTERM);
      stage = 2;
    }
  };
  const Outcome o = RunBinary(l);
  ASSERT_EQ(stage, 2) << "the run ended before SIGTERM: " << o.status;
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, 128 + SIGTERM);
  EXPECT_TRUE(HasFpsLine(o.out)) << o.out;
}

// ---- no display ----

struct DisplayCase {
  const char* name;
  std::vector<std::string> unset_env;
  std::vector<std::pair<std::string, std::string>> set_env;
  const char* says;  // how the line begins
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
  EXPECT_EQ(o.err.rfind(GetParam().says, 0), 0u) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(Listing(dir.path()).empty());
}

const DisplayCase kDisplayCases[] = {
    {"nothing_named",
     {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
     {},
     "plasmascape: no display: set DISPLAY"},
    {"x11_driver_without_display",
     {"DISPLAY", "WAYLAND_DISPLAY"},
     {{"SDL_VIDEODRIVER", "x11"}},
     "plasmascape: no display ("},
    {"display_without_server",
     {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"},
     {{"DISPLAY", support::UnusedDisplay()}},
     "plasmascape: no display at DISPLAY="},
};
INSTANTIATE_TEST_SUITE_P(Environments, NoDisplay, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<DisplayCase>& p) {
                           return std::string(p.param.name);
                         });

// ---- output that cannot be written ----

bool Root() { return geteuid() == 0; }

// A folder that exists but takes no new file, whoever runs the test: root
// writes through permission bits, so it gets /proc.
std::string UnwritableFolder(const TempDir& dir) {
  if (Root()) return "/proc";
  std::string path = dir / "locked";
  fs::create_directory(path);
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec);
  return path;
}

// Every output is checked before the run starts: an output that cannot be
// written is bad input (status 2, one line naming it, nothing on standard
// output, nothing written or deleted), not a flight lost at its end.
struct OutputCase {
  const char* name;
  const char* option;
  std::function<std::string(const TempDir&)> path;
};

void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputRefused : public testing::TestWithParam<OutputCase> {};

TEST_P(OutputRefused, BeforeTheRunStatusTwoNothingWritten) {
  TempDir dir;
  WriteFile(dir / "plain-file", "x");
  fs::create_directory(dir / "a-folder");
  fs::create_directory(dir / "frames");
  WriteFile(dir / "frames/frame-00007.png", "an earlier run's");
  const std::string path = GetParam().path(dir);
  const std::set<std::string> before = Listing(dir.path());
  Launch l;
  l.args = {"--headless", "--seed", "2", "--frames", "3", GetParam().option, path};
  const Outcome o = RunBinary(l);
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, 2);
  ExpectOneMessage(o.err, std::string(GetParam().option) + " " + path);
  EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(Listing(dir.path()), before) << "a file was written or removed";
}

const OutputCase kOutputCases[] = {
    {"dump_under_a_plain_file", "--dump", [](const TempDir& d) { return d / "plain-file/frames"; }},
    {"dump_is_a_plain_file", "--dump", [](const TempDir& d) { return d / "plain-file"; }},
    {"dump_cannot_be_created", "--dump",
     [](const TempDir&) { return std::string("/proc/plasmascape-frames"); }},
    {"dump_takes_no_file", "--dump", [](const TempDir& d) { return UnwritableFolder(d); }},
    {"dump_holds_frames", "--dump", [](const TempDir& d) { return d / "frames"; }},
    {"screenshot_folder_missing", "--screenshot",
     [](const TempDir& d) { return d / "no-such-folder/shot.png"; }},
    {"screenshot_is_a_folder", "--screenshot", [](const TempDir& d) { return d / "a-folder"; }},
    {"screenshot_under_a_plain_file", "--screenshot",
     [](const TempDir& d) { return d / "plain-file/s.png"; }},
    {"screenshot_folder_takes_no_file", "--screenshot",
     [](const TempDir& d) { return UnwritableFolder(d) + "/shot.png"; }},
    {"record_folder_missing", "--record", [](const TempDir& d) { return d / "nonexistent/f.txt"; }},
    {"record_folder_takes_no_file", "--record",
     [](const TempDir& d) { return UnwritableFolder(d) + "/f.txt"; }},
};
INSTANTIATE_TEST_SUITE_P(Paths, OutputRefused, testing::ValuesIn(kOutputCases),
                         [](const testing::TestParamInfo<OutputCase>& p) {
                           return std::string(p.param.name);
                         });

// Two outputs naming one file, however it is spelled: one of them would be
// lost at the end of the run, so it is refused before it. A device takes
// any number of them.
TEST(OutputsInOneFile, AreRefusedBeforeTheRun) {
  struct Case {
    std::vector<std::string> args;  // in the temporary folder
    const char* message;            // "" when the run goes ahead
  };
  const Case cases[] = {
      {{"--record", "out.png", "--screenshot", "out.png"},
       "--record and --screenshot both name out.png"},
      {{"--gif", "clip.gif", "--record", "./sub/../clip.gif"},
       "--record and --gif both name ./sub/../clip.gif"},
      {{"--dump", "frames", "--screenshot", "frames/"},
       "--screenshot and --dump both name frames/"},
      {{"--record", "/dev/null", "--screenshot", "/dev/null"}, ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    fs::create_directory(dir / "sub");
    Launch l;
    l.cwd = dir.path();
    l.args = {"--headless", "--seed", "2", "--frames", "3"};
    l.args.insert(l.args.end(), c.args.begin(), c.args.end());
    const Outcome o = RunBinary(l);
    EXPECT_FALSE(o.killed);
    if (*c.message == '\0') {
      EXPECT_EQ(o.status, 0) << o.err;
      continue;
    }
    EXPECT_EQ(o.status, 2) << c.message;
    ExpectOneMessage(o.err, c.message);
    EXPECT_EQ(Listing(dir.path()), std::set<std::string>{"sub"}) << c.message;
  }
}

// A --dump folder that does not exist yet is made, however deep, named
// from the working folder or from the root.
TEST(DumpFolder, IsMadeWhenMissing) {
  TempDir dir;
  for (const std::string& folder : {std::string("a/b/frames"), dir / "c/d/frames/"}) {
    SCOPED_TRACE(folder);
    Launch l;
    l.args = {"--headless", "--seed", "2", "--frames", "2", "--dump", folder};
    l.cwd = dir.path();
    const Outcome o = RunBinary(l);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(fs::exists(fs::path(dir.path()) / folder / "frame-00001.png"));
  }
}

// A named pipe is checked without being opened: its one reader, which
// stops at the first end of input, gets the whole record at the end.
TEST(OutputChecks, APipeKeepsItsReaderForTheRecord) {
  TempDir dir;
  const std::string fifo = dir / "record.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Holds the pipe itself, whatever becomes of its name, so that a reader
  // left waiting can be let go.
  const int held = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(held, 0);
  std::string received;
  std::thread reader([&] {
    const int fd = open(fifo.c_str(), O_RDONLY);
    if (fd < 0) return;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<std::size_t>(n));
    close(fd);
  });
  Launch l;
  l.args = {"--headless", "--seed", "2", "--frames", "3", "--record", fifo};
  l.deadline_s = 20;
  const Outcome o = RunBinary(l);
  close(open(("/proc/self/fd/" + std::to_string(held)).c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  close(held);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(received.find("\nseed 2\n"), std::string::npos) << "the reader got: " << received;
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo) << "the pipe was replaced";
}

// A name holding a newline still gives one line: the control character is
// shown as '?'.
TEST(RunTimeMessage, ControlCharactersInANameStayOnOneLine) {
  TempDir dir;
  const std::string path = dir / "no-such\nfolder/shot.png";
  Launch l;
  l.args = {"--headless", "--seed", "3", "--screenshot", path};
  const Outcome o = RunBinary(l);
  EXPECT_EQ(o.status, 2);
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
    {"nul_in_a_line", [] { return std::string("0 down Q\n1 do\0wn Q\n", 19); }, 2,
     "keys.txt: line 2:"},
    {"megabyte_comment_line", [] { return "# " + std::string(1 << 20, 'x') + "\n0 down ESC\n"; }, 0,
     ""},
    {"megabyte_token", [] { return "0 down Q\n0 down " + std::string(1 << 20, 'Q') + "\n"; }, 2,
     "keys.txt: line 2: unknown key"},
    {"megabyte_of_blanks_then_bad", [] { return std::string(1 << 20, ' ') + "x\n"; }, 2,
     "keys.txt: line 1:"},
    {"megabyte_pass_number", [] { return std::string(1 << 20, '7') + " down Q\n"; }, 2,
     "keys.txt: line 1: pass"},
};
INSTANTIATE_TEST_SUITE_P(Scripts, OddKeyScript, testing::ValuesIn(kScriptCases),
                         [](const testing::TestParamInfo<ScriptCase>& p) {
                           return std::string(p.param.name);
                         });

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

// ---- a flight longer than a day ----

// A few bytes of script can ask for years of flight: it is told on one
// line before the flight starts, and flown (here until SIGINT ends it as
// Escape does, its screenshot written). A shorter one is not told.
TEST(LongFlight, IsToldBeforeItStartsAndFlies) {
  const struct {
    const char* script;
    const char* told;  // "" when nothing is
  } cases[] = {
      {"seed 2\n4294967295 down ESC\n", "lasts 4294967295 passes, 709.3 days at 70 a second"},
      {"seed 2\n6055000 down SPACE\n", ""},  // under a day
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    WriteFile(dir / "keys.txt", c.script);
    bool sent = false;
    Launch l;
    l.args = {"--headless", "--keys", dir / "keys.txt", "--screenshot", dir / "shot.png"};
    l.watch = [&](pid_t pid, const std::string& out) {
      if (!sent && out.find(kKeyListEnd) != std::string::npos) {
        kill(pid, SIGINT);
        sent = true;
      }
    };
    const Outcome o = RunBinary(l);
    ASSERT_TRUE(sent);
    EXPECT_EQ(o.status, 128 + SIGINT);
    if (*c.told != 0) {
      EXPECT_EQ(o.err.rfind("plasmascape: the flight of " + (dir / "keys.txt") + " " + c.told, 0),
                0u)
          << o.err;
      EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
    } else {
      EXPECT_EQ(o.err, "");
    }
    EXPECT_TRUE(HasFpsLine(o.out)) << o.out;
    EXPECT_TRUE(fs::exists(dir / "shot.png"));
  }
}

// ---- the largest --frames ----

TEST(LargestFrames, EscapeInTheScriptStillEndsTheRun) {
  TempDir dir;
  WriteFile(dir / "keys.txt", "3 down ESC\n");
  Launch l;
  l.args = {"--headless",     "--frames", "4294967295",  "--keys",
            dir / "keys.txt", "--dump",   dir / "frames"};
  const Outcome o = RunBinary(l);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(HasFpsLine(o.out));
  // Passes 0 to 3 ran, each copying a frame to video memory; the names
  // have the digits of the largest pass the run allowed.
  EXPECT_TRUE(fs::exists(dir / "frames/frame-0000000003.png"));
  EXPECT_FALSE(fs::exists(dir / "frames/frame-0000000004.png"));
}

}  // namespace
