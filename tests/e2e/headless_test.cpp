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

using support::kKeyList;
using support::ReadFrames;
using support::Result;
using support::RunBinary;
using support::TempDir;
using support::WriteFile;
namespace {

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
                         ::testing::Values(RateCase{"700", "70"},        // 182 ticks
                                           RateCase{"71", "71.788889"},  // 18 ticks
                                           RateCase{"4", "72.8"}));      // 1 tick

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
        PassCase{"ScriptWithoutEscapeUntilItsLastEventShows", "2 down Q\n", std::nullopt, 4},
        PassCase{"LastEventIsTheLatestPass", "7 up Q\n2 down Q\n", std::nullopt, 9},
        PassCase{"ScriptWithOnlyASeed", "seed 2\n", std::nullopt, 1},
        PassCase{"LimitBeforeTheLastEvent", "2 down Q\n", "2", 2},
        PassCase{"UntilTheScriptsEscape", "0 down W\n5 down ESC\n", std::nullopt, 6},
        PassCase{"EscapeAsARawByte", "4 byte 0x01\n", std::nullopt, 5},
        PassCase{"FirstEscapeEndsIt", "9 down esc\n3 down ESC\n", std::nullopt, 4},
        PassCase{"EscapeBeforeTheLimit", "3 down ESC\n", "10", 4},
        PassCase{"LimitBeforeTheEscape", "7 down ESC\n", "3", 3},
        PassCase{"LimitWithoutScript", nullptr, "5", 5},
        PassCase{"EscapeReleasedInItsOwnPassIsNotSeen", "2 down ESC\n2 up ESC\n", "6", 6},
        PassCase{"LastPassAfterAPrefix", "2 byte 0xE0\n", "3", 3}),
    [](const ::testing::TestParamInfo<PassCase>& row) { return std::string(row.param.name); });

// A script without Escape runs until its last event shows: the pass that
// reads it draws the turn, and the pass after flips it into the last
// frame.
TEST(PassCount, TheLastEventShowsInTheLastFrame) {
  TempDir tmp;
  WriteFile(tmp / "keys", "3 down SPACE\n");
  const Result r =
      RunBinary({"--headless", "--seed", "2", "--keys", tmp / "keys", "--dump", tmp / "frames"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<support::PngImage> frames = ReadFrames(tmp / "frames");
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[3].pixels == frames[2].pixels) << "nothing turned before the key";
  EXPECT_FALSE(frames[4].pixels == frames[3].pixels) << "the turn is not in the last frame";
}

}  // namespace
}  // namespace e2e
