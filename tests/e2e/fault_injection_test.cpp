// Fault injection in the manner of SQLite's: a flight with every output
// (the dump, the clip, the record, the screenshot) run once for each write,
// rename and close it makes on its files, with that one call failing
// (tests/support/fault_shim.cpp, preloaded). Whatever fails, the run ends
// in order: each output is whole and valid or absent with its own line
// saying why in the system's words, the dump is the frames before the one
// lost, and no temporary is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run.h"

namespace {

namespace fs = std::filesystem;
using support::Launch;
using support::Listing;
using support::TempDir;
using Outcome = support::Result;

constexpr int kFrames = 5;

Outcome Fly(const TempDir& dir, const char* op, long at) {
  Launch l;
  l.cwd = dir.path();
  l.args = {"--headless", "--keys",       "turn.txt", "--frames", std::to_string(kFrames),
            "--dump",     "frames",       "--gif",    "c.gif",    "--record",
            "r.txt",      "--screenshot", "s.png"};
  l.set_env = {{"LD_PRELOAD", PS_FAULT_SHIM},
               {"PS_FAULT_OP", op},
               {"PS_FAULT_AT", std::to_string(at)},
               {"PS_FAULT_COUNT", (dir.path() / "count").string()}};
  return support::RunBinary(l);
}

// What a run that met a fault must leave.
void ExpectOrderlyEnd(const TempDir& dir, const Outcome& o) {
  EXPECT_FALSE(o.killed);
  EXPECT_TRUE(o.status == 0 || o.status == 1) << o.status;
  EXPECT_EQ(o.status == 0, o.err.empty()) << o.err;
  std::istringstream lines(o.err);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("plasmascape: ", 0), 0u) << line;
    EXPECT_EQ(line.find("Write Error"), std::string::npos)
        << "libpng's words, not the system's: " << line;
    EXPECT_EQ(line.find("Success"), std::string::npos) << line;
  }
  const auto told = [&](const std::string& name) { return o.err.find(name) != std::string::npos; };
  const std::set<std::string> names = Listing(dir.path());
  for (const std::string& name : names)
    EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left: " << name;

  const std::string record = support::ReadFile(dir.path() / "r.txt");
  if (names.count("r.txt") != 0) {
    EXPECT_TRUE(support::IsWholeRecord(record)) << record;
  } else {
    EXPECT_TRUE(told("r.txt")) << "the record is missing without a word";
  }
  if (names.count("s.png") != 0) {
    EXPECT_TRUE(support::IsFramePng(dir.path() / "s.png"));
  } else {
    EXPECT_TRUE(told("s.png")) << "the screenshot is missing without a word";
  }
  if (names.count("c.gif") != 0) {
    EXPECT_TRUE(support::IsWholeGif(support::ReadFile(dir.path() / "c.gif"))) << "a clip not whole";
  } else {
    EXPECT_TRUE(told("c.gif")) << "the clip is missing without a word";
  }
  // The dump: frames 0, 1, ... with none missing between, each whole.
  const std::set<std::string> frames = Listing(dir.path() / "frames");
  int whole = 0;
  for (; whole < kFrames; ++whole) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05d.png", whole);
    if (frames.count(name) == 0) break;
    EXPECT_TRUE(support::IsFramePng(dir.path() / "frames" / name)) << name;
  }
  EXPECT_EQ(frames.size(), static_cast<std::size_t>(whole))
      << "a frame missing in the middle of the dump";
  if (whole < kFrames) {
    EXPECT_TRUE(told("frames/")) << "frames missing without a word";
  }
}

class FaultInjection : public testing::TestWithParam<const char*> {};

TEST_P(FaultInjection, EveryCallFailingInTurnEndsInOrder) {
#ifdef PS_NO_FAULT_SHIM
  GTEST_SKIP() << "the sanitizers' runtime must be loaded first";
#endif
  long calls = 0;
  {
    TempDir dir;
    support::WriteFile(dir / "turn.txt", "0 down Q\n");
    const Outcome o = Fly(dir, GetParam(), 0);
    ASSERT_EQ(o.status, 0) << o.err;
    calls = std::stol(support::ReadFile(dir.path() / "count"));
  }
  ASSERT_GE(calls, 4) << "the shim saw too few calls: is it preloaded?";
  // Four runs at a time, each its own folder.
  constexpr long kLanes = 4;
  std::atomic<int> failed_runs{0};
  std::vector<std::thread> lanes;
  for (long lane = 0; lane < kLanes; ++lane) {
    lanes.emplace_back([&, lane] {
      for (long at = 1 + lane; at <= calls; at += kLanes) {
        SCOPED_TRACE(std::string(GetParam()) + " " + std::to_string(at) + " of " +
                     std::to_string(calls));
        TempDir dir;
        support::WriteFile(dir / "turn.txt", "0 down Q\n");
        const Outcome o = Fly(dir, GetParam(), at);
        fs::remove(dir.path() / "count");
        fs::remove(dir.path() / "turn.txt");
        ExpectOrderlyEnd(dir, o);
        failed_runs += o.status == 1 ? 1 : 0;
        if (testing::Test::HasFailure()) break;  // one run's account is enough to read
      }
    });
  }
  for (std::thread& lane : lanes) lane.join();
  // Nearly every call is one the run cannot do without.
  EXPECT_GT(failed_runs.load(), calls / 2);
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultInjection, testing::Values("write", "rename", "close"),
                         [](const testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param);
                         });

}  // namespace
