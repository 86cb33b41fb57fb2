// Headless runs of the real binary: what it prints, how many passes it
// runs, its exit status, and how it ends on a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/run.h"

namespace e2e {

using support::Result;
using support::RunBinary;
using support::TempDir;
using support::WriteFile;
using support::ReadFrames;
using support::kKeyList;
namespace {

namespace fs = std::filesystem;

// 70 retraces a second and 1193182 / 65536 ticks a second: N passes span
// floor(N x 1193182 / 4587520) ticks, and the rate is N x 18.2 over that.
struct RateCase {
  const char* frames;
  const char* rate;
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << "--frames " << c.frames; }

class RateLine : public ::testing::TestWithParam<RateCase> {};

TEST_P(RateLine, KeyListThenTheRate) {
  const Result r = RunBinary({"--headless", "--seed", "1", "--frames", GetParam().frames});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kKeyList + "FPS: " + GetParam().rate + "\n");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(Passes, RateLine,
                         ::testing::Values(RateCase{"700", "70"},         // 182 ticks
                                           RateCase{"71", "71.788889"},   // 18 ticks
                                           RateCase{"4", "72.8"}));       // 1 tick

// --frames and the script's Escape decide how many passes run; each pass
// leaves one dumped frame.
struct PassCase {
  const char* name;
  const char* script;  // nullptr: no --keys
  std::optional<const char*> frames;
  std::size_t passes;
};

void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class PassCount : public ::testing::TestWithParam<PassCase> {};

TEST_P(PassCount, FramesAndEscapeDecideTheRun) {
  const PassCase& c = GetParam();
  TempDir tmp;
  std::vector<std::string> args = {"--headless", "--seed", "2", "--dump", tmp / "frames"};
  if (c.script != nullptr) {
    WriteFile(tmp / "keys", c.script);
    args.insert(args.end(), {"--keys", tmp / "keys"});
  }
  if (c.frames) args.insert(args.end(), {"--frames", *c.frames});
  const Result r = RunBinary(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(kKeyList, 0), 0u) << r.out;
  EXPECT_EQ(r.out.find("FPS: "), kKeyList.size()) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  EXPECT_EQ(ReadFrames(tmp / "frames").size(), c.passes);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PassCount,
    ::testing::Values(
        PassCase{"NoScriptOnePass", nullptr, std::nullopt, 1},
        PassCase{"ScriptWithoutEscapeOnePass", "2 down Q\n", std::nullopt, 1},
        PassCase{"UntilTheScriptsEscape", "0 down W\n5 down ESC\n", std::nullopt, 6},
        PassCase{"EscapeAsARawByte", "4 byte 0x01\n", std::nullopt, 5},
        PassCase{"FirstEscapeEndsIt", "9 down esc\n3 down ESC\n", std::nullopt, 4},
        PassCase{"EscapeBeforeTheLimit", "3 down ESC\n", "10", 4},
        PassCase{"LimitBeforeTheEscape", "7 down ESC\n", "3", 3},
        PassCase{"LimitWithoutScript", nullptr, "5", 5},
        PassCase{"EscapeReleasedInItsOwnPassIsNotSeen", "2 down ESC\n2 up ESC\n", "6", 6},
        PassCase{"LastPassAfterAPrefix", "2 byte 0xE0\n", "3", 3}),
    [](const ::testing::TestParamInfo<PassCase>& row) { return std::string(row.param.name); });

// Bad input: one line on standard error, exit status 2, nothing on
// standard output, no file written.
// Failures at run time: exit status 1 and one "plasmascape: " line.
TEST(RunTimeFailure, UnwritableFilesExitOne) {
  TempDir tmp;
  WriteFile(tmp / "file", "");
  const std::string unwritable = tmp / "file/sub";  // below a regular file
  const std::vector<std::vector<std::string>> cases = {
      {"--headless", "--screenshot", unwritable + ".png"},
      {"--headless", "--dump", unwritable},
      {"--headless", "--record", unwritable},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1]);
    const Result r = RunBinary(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("plasmascape: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_NE(r.err.find(unwritable), std::string::npos) << r.err;
  }
}

TEST(RunTimeFailure, ScreenshotFailureStillEndsTheRunFirst) {
  TempDir tmp;
  const Result r = RunBinary({"--headless", "--frames", "4", "--screenshot", tmp / "no/such/dir/x.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, kKeyList + "FPS: 72.8\n");
}

}  // namespace
}  // namespace e2e
