// Headless flights with every output, each ended by a signal at a random
// moment of its first 50 ms (SIGTERM, SIGINT, SIGHUP, SIGPIPE): from the
// first millisecond on, either the process had not opened an output yet
// (it dies of the signal, or stops before the run with 128 + signal,
// leaving nothing) or it ends the run in order with 128 + signal and every
// output whole. Never a temporary, never a
// partial file. PS_KILL_RUNS sets the number of runs (scripts/random-kill.sh
// runs 1,000). Killed with SIGKILL instead, a run leaves no temporary
// either.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"

namespace {

using support::Launch;
using support::Listing;
using support::TempDir;

void OneRun(int sig, int delay_us) {
  SCOPED_TRACE(std::string(sigabbrev_np(sig)) + " after " + std::to_string(delay_us) + " us");
  TempDir dir;
  support::WriteFile(dir / "turn.txt", "0 down Q\n");
  Launch l;
  l.cwd = dir.path();
  l.args = {"--headless", "--keys", "turn.txt", "--frames", "100000",       "--dump", "frames",
            "--gif",      "c.gif",  "--record", "r.txt",    "--screenshot", "s.png"};
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = support::Spawn(l, null, null);
  close(null);
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  kill(pid, sig);
  int raw = 0;
  ASSERT_EQ(waitpid(pid, &raw, 0), pid);
  std::set<std::string> names = Listing(dir.path());
  names.erase("turn.txt");
  for (const std::string& name : names)
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left: " << name;
  if (WIFSIGNALED(raw)) {
    // Before the handlers: nothing opened, nothing left.
    EXPECT_EQ(WTERMSIG(raw), sig);
    EXPECT_TRUE(names.empty()) << *names.begin();
    return;
  }
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 128 + sig);
  // Stopped in the checks before the run: nothing made.
  if (names.empty()) return;
  const std::string record = support::ReadFile(dir.path() / "r.txt");
  EXPECT_TRUE(support::IsWholeRecord(record)) << record;
  EXPECT_TRUE(support::IsFramePng(dir.path() / "s.png"));
  EXPECT_TRUE(support::IsWholeGif(support::ReadFile(dir.path() / "c.gif"))) << "a clip not whole";
  const std::set<std::string> frames = Listing(dir.path() / "frames");
  EXPECT_FALSE(frames.empty());
  std::size_t k = 0;
  for (const std::string& name : frames) {
    char expected[32];
    std::snprintf(expected, sizeof expected, "frame-%05zu.png", k++);
    EXPECT_EQ(name, expected) << "frames not consecutive";
    EXPECT_TRUE(support::IsFramePng(dir.path() / "frames" / name)) << name;
  }
}

TEST(RandomKill, EveryRunEndsWithWholeFilesOrNone) {
  const char* runs_text = std::getenv("PS_KILL_RUNS");
  const int runs = runs_text != nullptr ? std::atoi(runs_text) : 200;
  constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGPIPE};
  constexpr int kLanes = 4;
  std::vector<std::thread> lanes;
  lanes.reserve(kLanes);
  for (int lane = 0; lane < kLanes; ++lane) {
    lanes.emplace_back([&, lane] {
      std::mt19937 random(static_cast<unsigned>(1234 + lane));
      for (int run = lane; run < runs && !testing::Test::HasFailure(); run += kLanes) {
        OneRun(kSignals[random() % 4], static_cast<int>(random() % 50001));
      }
    });
  }
  for (std::thread& lane : lanes) lane.join();
}

// SIGKILL gives a run no moment to clean up: whatever it was writing must
// leave no name behind (its temporaries have none until they are whole),
// and every file that is there is whole. PS_SIGKILL_RUNS sets the number
// of runs.
void OneKill(int delay_us) {
  SCOPED_TRACE("SIGKILL after " + std::to_string(delay_us) + " us");
  TempDir dir;
  support::WriteFile(dir / "turn.txt", "0 down Q\n");
  Launch l;
  l.cwd = dir.path();
  l.args = {"--headless", "--keys", "turn.txt", "--frames", "100000",       "--dump", "frames",
            "--gif",      "c.gif",  "--record", "r.txt",    "--screenshot", "s.png"};
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = support::Spawn(l, null, null);
  close(null);
  std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
  kill(pid, SIGKILL);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  std::set<std::string> names = Listing(dir.path());
  for (const std::string& name : names)
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left: " << name;
  for (const std::string& name : Listing(dir.path() / "frames"))
    EXPECT_TRUE(support::IsFramePng(dir.path() / "frames" / name)) << name;
  // Written at the end of the run, which never came.
  for (const char* name : {"c.gif", "r.txt", "s.png"}) EXPECT_EQ(names.count(name), 0u) << name;
}

TEST(RandomKill, SigkillLeavesNoTemporaryAndNoPartialFile) {
  const char* runs_text = std::getenv("PS_SIGKILL_RUNS");
  const int runs = runs_text != nullptr ? std::atoi(runs_text) : 40;
  constexpr int kLanes = 4;
  std::vector<std::thread> lanes;
  lanes.reserve(kLanes);
  for (int lane = 0; lane < kLanes; ++lane) {
    lanes.emplace_back([&, lane] {
      std::mt19937 random(static_cast<unsigned>(4321 + lane));
      for (int run = lane; run < runs && !testing::Test::HasFailure(); run += kLanes) {
        OneKill(static_cast<int>(random() % 150001));
      }
    });
  }
  for (std::thread& lane : lanes) lane.join();
}

}  // namespace
