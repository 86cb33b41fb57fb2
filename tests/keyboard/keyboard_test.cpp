// The held-key table over the machine's keyboard interrupt: bytes are put
// in the keyboard controller's queue and delivered one interrupt each, as a
// backend does.
#include "keyboard/keyboard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pc/machine.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Feed(const Bytes& bytes) {
  for (std::uint8_t b : bytes) pc::QueueScanCode(b);
  pc::DeliverScanCodes();
}

// Clears whatever an earlier test left: a pending acknowledgement, queued
// bytes, and a prefix still waiting for its byte (the 00h that follows is
// either swallowed as that byte or matched against nothing).
void SettleMachine() {
  pc::enable();
  pc::outportb(pc::kPicCommand, pc::kEndOfInterrupt);
  pc::DeliverScanCodes();
  Feed({0x00});
}

// Slots: Q, A, Q again, 60h (whose break code is the prefix byte E0h),
// Space.
constexpr std::uint8_t kWatched[] = {0x10, 0x1E, 0x10, 0x60, 0x39};
constexpr unsigned kSlots = sizeof kWatched;

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettleMachine();
    saved_vector_ = pc::getvect(pc::kKeyboardVector);
    char codes[kSlots];
    for (unsigned i = 0; i < kSlots; ++i) codes[i] = static_cast<char>(kWatched[i]);
    k = new keyb(codes, static_cast<int>(kSlots));
  }

  void TearDown() override {
    delete k;
    k = nullptr;
    EXPECT_EQ(pc::getvect(pc::kKeyboardVector), saved_vector_);
  }

  static std::string Flags() {
    std::string s;
    for (unsigned i = 0; i < kSlots; ++i) s += static_cast<char>('0' + k->KeyDown(i));
    return s;
  }

  pc::InterruptRoutine saved_vector_ = nullptr;
};

struct ByteCase {
  const char* name;
  Bytes bytes;
  const char* flags;  // slots 0..4 after the bytes, '1' = down
};

void PrintTo(const ByteCase& c, std::ostream* os) {
  for (std::uint8_t b : c.bytes) *os << std::hex << static_cast<int>(b) << "h ";
  *os << "-> " << c.flags;
}

class KeyboardBytes : public KeyboardTest, public ::testing::WithParamInterface<ByteCase> {};

TEST_P(KeyboardBytes, FlagsFollowTheBytes) {
  Feed(GetParam().bytes);
  EXPECT_EQ(Flags(), GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyboardBytes,
    ::testing::Values(ByteCase{"NothingYet", {}, "00000"},
                      ByteCase{"MakeSetsBothSlotsOfTheCode", {0x10}, "10100"},
                      ByteCase{"RepeatsKeepItDown", {0x10, 0x10, 0x10}, "10100"},
                      ByteCase{"BreakClearsBothSlots", {0x10, 0x10, 0x90}, "00000"},
                      ByteCase{"TwoKeysHeld", {0x10, 0x1E}, "11100"},
                      ByteCase{"ReleasingOneLeavesTheOther", {0x10, 0x1E, 0x9E}, "10100"},
                      ByteCase{"BreakOfAKeyNeverPressed", {0x90, 0x9E, 0xB9}, "00000"},
                      ByteCase{"UnwatchedAndZeroBytes", {0x00, 0x11, 0x91, 0x7F, 0xFF}, "00000"},
                      ByteCase{"PrefixedMakeIsNotMatched", {0xE0, 0x10}, "00000"},
                      ByteCase{"PlainMakeAfterPrefixedOne", {0xE0, 0x10, 0x10}, "10100"},
                      ByteCase{"SecondPrefixIsPassedOver", {0xE0, 0xE0, 0x10}, "10100"},
                      ByteCase{"PrefixedBreakLeavesTheKeyDown", {0x10, 0xE0, 0x90}, "10100"},
                      ByteCase{"PrefixIsTheBreakCodeOf60h", {0x60, 0x39, 0xE0}, "00001"},
                      ByteCase{"ByteAfterThatPrefixIsSkipped", {0x60, 0xE0, 0x60}, "00000"}),
    [](const ::testing::TestParamInfo<ByteCase>& row) { return std::string(row.param.name); });

TEST_F(KeyboardTest, SlotsBeyondTheListReadZero) {
  Feed({0x10, 0x1E, 0x60, 0x39});
  EXPECT_EQ(Flags(), "11111");
  for (unsigned slot : {kSlots, kSlots + 1, 255u, 65535u, 65536u, UINT_MAX}) {
    EXPECT_EQ(k->KeyDown(slot), 0) << "slot " << slot;
  }
}

TEST_F(KeyboardTest, KeepsItsOwnCopyOfTheCodes) {
  delete k;
  char codes[2] = {0x10, 0x1E};
  k = new keyb(codes, 2);
  codes[0] = 0x11;
  codes[1] = 0x11;
  Feed({0x10, 0x11});
  EXPECT_EQ(k->KeyDown(0), 1);
  EXPECT_EQ(k->KeyDown(1), 0);
}

TEST_F(KeyboardTest, KeyHeldBeforeConstructionReadsUpUntilItsNextMake) {
  delete k;
  Feed({0x10});  // served by the routine that was there before
  char codes[1] = {0x10};
  k = new keyb(codes, 1);
  EXPECT_EQ(k->KeyDown(0), 0);
  Feed({0x10});  // the keyboard's repeat
  EXPECT_EQ(k->KeyDown(0), 1);
}

TEST_F(KeyboardTest, PrefixStateOutlivesTheObject) {
  Feed({0xE0});
  delete k;
  char codes[1] = {0x10};
  k = new keyb(codes, 1);
  Feed({0x10});
  EXPECT_EQ(k->KeyDown(0), 0) << "the byte after a prefix is never matched";
  Feed({0x10});
  EXPECT_EQ(k->KeyDown(0), 1);
}

// ---- the routine on vector 9 ----

std::vector<std::uint8_t> g_seen;
void RecordingRoutine() {
  g_seen.push_back(pc::inportb(pc::kKeyboardData));
  pc::outportb(pc::kPicCommand, pc::kEndOfInterrupt);
}
void SilentRoutine() { g_seen.push_back(pc::inportb(pc::kKeyboardData)); }

class KeyboardVectorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SettleMachine();
    saved_ = pc::getvect(pc::kKeyboardVector);
    g_seen.clear();
  }
  void TearDown() override {
    pc::setvect(pc::kKeyboardVector, saved_);
    k = nullptr;
    SettleMachine();
  }
  pc::InterruptRoutine saved_ = nullptr;
};

TEST_F(KeyboardVectorTest, InstallsNewHandlerAndPutsBackThePreviousRoutine) {
  pc::setvect(pc::kKeyboardVector, RecordingRoutine);
  char codes[1] = {0x10};
  k = new keyb(codes, 1);
  EXPECT_EQ(pc::getvect(pc::kKeyboardVector), &NewHandler);
  Feed({0x10});
  EXPECT_TRUE(g_seen.empty()) << "the previous routine is never called while the object exists";
  delete k;
  EXPECT_EQ(pc::getvect(pc::kKeyboardVector), &RecordingRoutine);
  Feed({0x1E});
  EXPECT_EQ(g_seen, Bytes{0x1E});
}

TEST_F(KeyboardVectorTest, NextByteWaitsForTheAcknowledgement) {
  pc::setvect(pc::kKeyboardVector, SilentRoutine);
  Feed({0x10, 0x1E});
  pc::DeliverScanCodes();
  EXPECT_EQ(g_seen, Bytes{0x10});
  pc::outportb(pc::kPicCommand, pc::kEndOfInterrupt);
  pc::DeliverScanCodes();
  EXPECT_EQ(g_seen, (Bytes{0x10, 0x1E}));
}

TEST_F(KeyboardVectorTest, NothingArrivesWhileInterruptsAreDisabled) {
  pc::setvect(pc::kKeyboardVector, RecordingRoutine);
  pc::disable();
  Feed({0x10, 0x90});
  EXPECT_TRUE(g_seen.empty());
  pc::enable();
  EXPECT_EQ(g_seen, (Bytes{0x10, 0x90}));
}

TEST_F(KeyboardVectorTest, NewHandlerAcknowledgesEveryByte) {
  char codes[1] = {0x10};
  k = new keyb(codes, 1);
  // Prefixes, skipped bytes, unwatched and matched ones: each is
  // acknowledged, or the bytes after it would never arrive.
  Feed({0xE0, 0xE0, 0x10, 0x55, 0x90, 0x10});
  EXPECT_EQ(k->KeyDown(0), 1);
  pc::setvect(pc::kKeyboardVector, RecordingRoutine);
  Feed({0x1E});
  EXPECT_EQ(g_seen, Bytes{0x1E});
  pc::setvect(pc::kKeyboardVector, &NewHandler);
  delete k;
}

// The routine is installed inside the constructor, before `new` hands the
// object to k: a byte in that window must not reach through k.
TEST_F(KeyboardVectorTest, ByteBeforeTheObjectIsInKIsAcknowledgedAndLeavesFlagsAlone) {
  k = nullptr;
  char codes[1] = {0x10};
  keyb* object = new keyb(codes, 1);
  Feed({0x10});
  EXPECT_EQ(object->KeyDown(0), 0);
  k = object;
  Feed({0x1E, 0x10});
  EXPECT_EQ(k->KeyDown(0), 1);
  delete k;
}

}  // namespace
