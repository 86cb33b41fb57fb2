// Signals in the window's run, with a terminal on standard input: in the
// key wait and in the frame loop each ends the run as documented, and the
// terminal is as it was afterwards.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/run.h"
#include "support/xserver.h"

namespace {

using Clock = std::chrono::steady_clock;
using support::Launch;
using support::TempDir;
using Outcome = support::Result;
using support::RunBinary;

constexpr char kKeyListEnd[] = "ESC     : e scape\n";

bool HasFpsLine(const std::string& out) {
  const std::size_t at = out.rfind("FPS: ");
  return at != std::string::npos && (at == 0 || out[at - 1] == '\n') && out.back() == '\n';
}

std::string SignalName(const testing::TestParamInfo<int>& p) { return sigabbrev_np(p.param); }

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
    if (const std::string missing = support::MissingXTools(); !missing.empty()) {
      PS_CANNOT_RUN(missing + " not installed; run scripts/install-deps test");
    }
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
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
  // A window run given `sig` once its key wait has put the terminal in
  // raw mode: sent, not killed, and ended with the signal's status.
  Outcome SignalInTheKeyWait(int sig, std::vector<std::string> args) {
    bool sent = false;
    Launch l = Window(std::move(args));
    l.watch = [&](pid_t pid, const std::string& out) {
      if (!sent && out.find(kKeyListEnd) != std::string::npos && Raw()) {
        kill(pid, sig);
        sent = true;
      }
    };
    Outcome o = RunBinary(l);
    EXPECT_TRUE(sent) << o.err;
    EXPECT_FALSE(o.killed);
    EXPECT_EQ(o.status, 128 + sig) << o.err;
    return o;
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

// What the key wait says on a terminal; standard output keeps exactly the
// program's texts.
constexpr char kKeyWaitLine[] = "press any key to fly; Escape ends the flight\n";

// In the key wait (raw mode, nothing drawn yet): the wait ends, the
// terminal is put back as it was, the status is 128 + signal, and the run
// still ends through its normal stop: the record (the seed, no key) is
// written.
TEST_P(WindowSignal, InTheKeyWaitRestoresTheTerminal) {
  TempDir dir;
  const Outcome o = SignalInTheKeyWait(GetParam(), {"--seed", "4", "--record", dir / "r.keys"});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(o.out, support::kKeyList) << "no pass ran, so there is no rate";
  EXPECT_EQ(o.err, kKeyWaitLine);
  ExpectTerminalAsBefore();
  const std::string record = support::ReadFile(dir / "r.keys");
  EXPECT_NE(record.find("\nseed 4\n"), std::string::npos) << record;
  EXPECT_EQ(record.find(" down "), std::string::npos) << record;
}

// With the outputs made of frames too: none can be written (no frame was
// drawn), each is told on its own line, none is left half made, and the
// status is still the signal's.
TEST_P(WindowSignal, InTheKeyWaitEachFrameOutputIsToldAndNoneLeft) {
  TempDir dir;
  const Outcome o = SignalInTheKeyWait(
      GetParam(), {"--seed", "4", "--record", dir / "r.keys", "--gif", dir / "g.gif",
                   "--screenshot", dir / "s.png"});
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(o.err, std::string(kKeyWaitLine) + "plasmascape: --screenshot " + (dir / "s.png") +
                       ": not written, the run ended before its first frame\n" +
                       "plasmascape: --gif " + (dir / "g.gif") +
                       ": not written, the run ended before its first frame\n");
  ExpectTerminalAsBefore();
  EXPECT_EQ(support::Listing(dir.path()), std::set<std::string>{"r.keys"});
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
    } else if (pressed && !sent && !Raw() &&
               Clock::now() - pressed_at > std::chrono::milliseconds(700)) {
      kill(pid, sig);
      sent = true;
    }
  };
  const Outcome o = RunBinary(l);
  ASSERT_TRUE(sent) << o.err;
  EXPECT_FALSE(o.killed);
  EXPECT_EQ(o.status, 128 + sig) << o.err;
  EXPECT_TRUE(HasFpsLine(o.out)) << o.out;
  EXPECT_EQ(o.out.rfind(support::kKeyList + "FPS: ", 0), 0u) << o.out;
  EXPECT_EQ(o.err, kKeyWaitLine);
  ExpectTerminalAsBefore();
}

// The process's state letter in /proc ('T' when stopped).
char ProcessState(pid_t pid) {
  const std::string text = support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() ? text[paren + 2] : '?';
}

// Ctrl-Z in the key wait, then fg: stopped with the terminal as it was;
// the shell sets its own modes meanwhile; on continuing the wait is raw
// again, and one key starts the flight.
TEST_F(WindowSignal, StopAndContinueInTheKeyWaitKeepsOneKeyStarting) {
  // The kernel never stops a process group that no parent in its session
  // watches over (an orphaned one: so is the test runner's, started by a
  // service with no terminal), however SIGTSTP is sent. In a group of its
  // own this test and the viewer it starts have a watcher: the runner.
  ASSERT_EQ(setpgid(0, 0), 0) << std::strerror(errno);
  enum { kWaiting, kStopping, kContinued, kFlying, kEnding } stage = kWaiting;
  Clock::time_point flying_at;
  Launch l = Window({"--seed", "4"});
  l.watch = [&](pid_t pid, const std::string& out) {
    switch (stage) {
      case kWaiting:
        if (out.find(kKeyListEnd) != std::string::npos && Raw()) {
          kill(pid, SIGTSTP);
          stage = kStopping;
        }
        break;
      case kStopping:
        if (ProcessState(pid) == 'T') {
          EXPECT_FALSE(Raw()) << "stopped with the terminal raw";
          tcsetattr(slave_, TCSANOW, &before_);  // the shell's own modes
          kill(pid, SIGCONT);
          stage = kContinued;
        }
        break;
      case kContinued:
        if (Raw()) {
          ASSERT_EQ(write(master_, "x", 1), 1);
          stage = kFlying;
          flying_at = Clock::now();
        }
        break;
      case kFlying:
        if (!Raw() && Clock::now() - flying_at > std::chrono::milliseconds(500)) {
          kill(pid, SIGTERM);
          stage = kEnding;
        }
        break;
      case kEnding:
        break;
    }
  };
  const Outcome o = RunBinary(l);
  ASSERT_EQ(stage, kEnding) << o.err;
  EXPECT_EQ(o.status, 128 + SIGTERM) << o.err;
  EXPECT_TRUE(HasFpsLine(o.out)) << "the key did not start the flight: " << o.out;
  ExpectTerminalAsBefore();
}

// Started in the background of its terminal (`plasmascape --seed 3 &`):
// the key wait does not set a terminal that is not its own (which stops it
// with SIGTTOU, "Stopped (tty output)"); it stops as a reader of the
// terminal does, with SIGTTIN, until fg, and the terminal keeps its modes.
TEST_F(WindowSignal, InTheBackgroundTheKeyWaitLeavesTheTerminalAlone) {
  Launch l = Window({"--seed", "3"});
  const pid_t session = fork();
  if (session == 0) {
    // A session of its own with the terminal as its controlling one, and
    // the viewer in another process group of it: a background job.
    setsid();
    if (ioctl(slave_, TIOCSCTTY, 0) != 0) _exit(100);
    const pid_t job = fork();
    if (job == 0) {
      setpgid(0, 0);
      const int null = open("/dev/null", O_WRONLY);
      dup2(slave_, 0);
      dup2(null, 1);
      dup2(null, 2);
      support::ExecInChild(l);
    }
    setpgid(job, job);
    int raw = 0;
    if (waitpid(job, &raw, WUNTRACED) != job) _exit(101);
    const int code = WIFSTOPPED(raw) ? WSTOPSIG(raw) : 102;
    kill(job, SIGKILL);
    kill(job, SIGCONT);
    waitpid(job, &raw, 0);
    _exit(code);
  }
  int raw = 0;
  ASSERT_EQ(waitpid(session, &raw, 0), session);
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), SIGTTIN) << "stopped by " << sigabbrev_np(WEXITSTATUS(raw));
  ExpectTerminalAsBefore();
}

// SIGQUIT is Ctrl-\ on the terminal: it too gives the terminal back.
INSTANTIATE_TEST_SUITE_P(Signals, WindowSignal, testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         SignalName);

}  // namespace
