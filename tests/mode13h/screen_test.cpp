// Mode 13h: entering and leaving it, the pixel writers, fills and the copy
// to video memory, the DAC registers and the retrace wait, on the machine's
// headless hardware.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "mode13h/guarded_screen.h"
#include "mode13h/mode13h.h"
#include "pc/machine.h"

namespace {

using testing_screen::GuardedScreen;

// ---- EnterMode / ExitMode ---------------------------------------------------

// Hands out a block that is not zero, so that a missing clear shows.
std::size_t g_requested = 0;

std::uint8_t* DirtyAllocator(std::size_t bytes) {
  g_requested = bytes;
  auto* block = new std::uint8_t[bytes];
  std::memset(block, 0x5A, bytes);
  return block;
}

std::uint8_t* FailingAllocator(std::size_t bytes) {
  g_requested = bytes;
  return nullptr;
}

class ModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_allocator_ = AllocateBuffer;
    pc::SetVideoMode(pc::kModeText);
  }
  void TearDown() override { AllocateBuffer = saved_allocator_; }

 private:
  BufferAllocator saved_allocator_ = nullptr;
};

TEST_F(ModeTest, EnterModeClearsTheBufferFillsTheRowTableAndSelectsMode13h) {
  AllocateBuffer = DirtyAllocator;
  std::fill(std::begin(ytable), std::end(ytable), pc::uint16{7});
  std::memset(pc::VideoMemory(), 9, pc::kScreenBytes);
  // Whatever the mode before, mode 13h afterwards and text mode at the end.
  pc::SetVideoMode(0x12);

  ASSERT_EQ(EnterMode(), 1);
  EXPECT_EQ(g_requested, 64000u);
  ASSERT_NE(VirtualScreen, nullptr);
  EXPECT_TRUE(
      std::all_of(VirtualScreen, VirtualScreen + 64000, [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(ytable[0], 0);
  EXPECT_EQ(ytable[1], 320);
  EXPECT_EQ(ytable[100], 32000);
  EXPECT_EQ(ytable[199], 63680);
  EXPECT_EQ(VGAScreen, pc::VideoMemory());
  EXPECT_EQ(pc::VideoMode(), pc::kMode13h);
  // The mode switch clears video memory.
  EXPECT_TRUE(std::all_of(VGAScreen, VGAScreen + 64000, [](std::uint8_t b) { return b == 0; }));

  std::uint8_t* const buffer = VirtualScreen;
  ExitMode();
  EXPECT_EQ(pc::VideoMode(), pc::kModeText);
  EXPECT_EQ(VirtualScreen, buffer) << "ExitMode keeps the released address";
}

TEST_F(ModeTest, FailedAllocationChangesNothingButTheBufferPointer) {
  AllocateBuffer = FailingAllocator;
  for (int y = 0; y < 200; ++y) ytable[y] = static_cast<pc::uint16>(1000 + y);
  std::uint8_t sentinel = 0;
  VGAScreen = &sentinel;
  VirtualScreen = &sentinel;

  EXPECT_EQ(EnterMode(), 0);
  EXPECT_EQ(g_requested, 64000u);
  EXPECT_EQ(VirtualScreen, nullptr);
  EXPECT_EQ(VGAScreen, &sentinel);
  for (int y = 0; y < 200; ++y) ASSERT_EQ(ytable[y], 1000 + y) << "entry " << y;
  EXPECT_EQ(pc::VideoMode(), pc::kModeText);
  VGAScreen = pc::VideoMemory();
}

// ---- pixel writers ----------------------------------------------------------

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(screen_.entered()); }
  GuardedScreen screen_;
};

TEST_F(ScreenTest, TableWritersPlaceRowsAt320BytesAndKeepAllEightBitsOfTheColour) {
  struct Case {
    int x, y;
    char colour;
    int offset;
    std::uint8_t stored;
  };
  const Case cases[] = {
      {0, 0, 1, 0, 1},
      {0, 1, 2, 320, 2},
      {319, 0, 3, 319, 3},
      {319, 199, 4, 63999, 4},
      {17, 33, static_cast<char>(200), 33 * 320 + 17, 200},  // a negative char
      {5, 5, static_cast<char>(255), 5 * 320 + 5, 255},
  };
  for (const Case& c : cases) {
    FillVirtual(0);
    FillVGA(0);
    MemPutPixelVirtual(c.x, c.y, c.colour);
    MemPutPixelVGA(c.x, c.y, c.colour);
    for (std::uint8_t* area : {VirtualScreen, VGAScreen}) {
      EXPECT_EQ(area[c.offset], c.stored) << c.x << "," << c.y;
      EXPECT_EQ(std::count(area, area + 64000, 0), 63999) << c.x << "," << c.y;
    }
  }
}

TEST_F(ScreenTest, ShiftAndAddWritersMatchTheTableWritersOnEveryPixel) {
  const auto colour = [](int x, int y) { return static_cast<char>(x * 7 + y * 13 + 1); };
  std::vector<std::uint8_t> by_table(64000), by_shift(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) MemPutPixelVirtual(x, y, colour(x, y));
  }
  std::copy(VirtualScreen, VirtualScreen + 64000, by_table.begin());
  FillVirtual(0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) AsmPutPixelVirtual(x, y, colour(x, y));
  }
  std::copy(VirtualScreen, VirtualScreen + 64000, by_shift.begin());
  EXPECT_EQ(by_shift, by_table);

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) AsmPutPixelVGA(x, y, colour(x, y));
  }
  EXPECT_TRUE(std::equal(by_table.begin(), by_table.end(), pc::VideoMemory()));
}

TEST_F(ScreenTest, AsmPutPixelVgaNeedsNeitherVgaScreenNorTheRowTable) {
  std::uint8_t* const saved = VGAScreen;
  pc::uint16 saved_rows[200];
  std::copy(std::begin(ytable), std::end(ytable), saved_rows);
  VGAScreen = nullptr;
  std::fill(std::begin(ytable), std::end(ytable), pc::uint16{0});
  AsmPutPixelVGA(5, 6, 9);
  EXPECT_EQ(pc::VideoMemory()[6 * 320 + 5], 9);
  VGAScreen = saved;
  std::copy(saved_rows, saved_rows + 200, ytable);
}

TEST_F(ScreenTest, PixelsOffTheScreenWriteNothing) {
  const int wild[][2] = {{-1, 0},        {0, -1},        {320, 0},    {0, 200},
                         {320, 199},     {-1, 199},      {100000, 3}, {3, -100000},
                         {INT32_MIN, 0}, {0, INT32_MAX}, {-320, 1},   {319, -1}};
  for (const auto& p : wild) {
    MemPutPixelVirtual(p[0], p[1], 1);
    AsmPutPixelVirtual(p[0], p[1], 1);
  }
  EXPECT_TRUE(screen_.GuardsIntact());
  EXPECT_TRUE(GuardedScreen::Drawn().empty()) << "an off-screen pixel wrapped onto the screen";
}

TEST_F(ScreenTest, FlipCopiesTheBufferToVideoMemoryAndKeepsIt) {
  FillVGA(3);
  EXPECT_TRUE(std::all_of(VGAScreen, VGAScreen + 64000, [](std::uint8_t b) { return b == 3; }));
  FillVirtual(7);
  MemPutPixelVirtual(319, 199, static_cast<char>(200));
  FlipVirtual();
  EXPECT_EQ(std::count(VGAScreen, VGAScreen + 64000, 7), 63999);
  EXPECT_EQ(VGAScreen[63999], 200);
  EXPECT_EQ(std::count(VirtualScreen, VirtualScreen + 64000, 7), 63999);
  EXPECT_EQ(VirtualScreen[63999], 200);
  EXPECT_TRUE(screen_.GuardsIntact());
}

// ---- DAC --------------------------------------------------------------------

TEST(Dac, GetDacReadsBackWhatSetDacLoaded) {
  SetDAC(5, 63, 32, 0);
  SetDAC(static_cast<char>(200), 1, 2, 3);  // an index above 127
  char red = 0, green = 0, blue = 0;
  GetDAC(5, red, green, blue);
  EXPECT_EQ(red, 63);
  EXPECT_EQ(green, 32);
  EXPECT_EQ(blue, 0);
  GetDAC(static_cast<char>(200), red, green, blue);
  EXPECT_EQ(red, 1);
  EXPECT_EQ(green, 2);
  EXPECT_EQ(blue, 3);
  const std::uint8_t* registers = pc::Palette();
  EXPECT_EQ(registers[3 * 200], 1);
  EXPECT_EQ(registers[3 * 5], 63);
}

int g_interrupts = 0;
void CountingKeyboardRoutine() {
  (void)pc::inportb(pc::kKeyboardData);
  ++g_interrupts;
  pc::outportb(pc::kPicCommand, pc::kEndOfInterrupt);
}

// A key byte that arrives while a register loads waits for the load to end,
// and the palette operations enable interrupts on their way out even when
// the caller had them disabled.
TEST(Dac, RegisterAccessHoldsOffTheKeyboardAndEnablesInterruptsAtTheEnd) {
  const pc::InterruptRoutine saved = pc::getvect(pc::kKeyboardVector);
  pc::setvect(pc::kKeyboardVector, CountingKeyboardRoutine);
  char red, green, blue;
  for (int op = 0; op < 2; ++op) {
    g_interrupts = 0;
    pc::disable();
    pc::QueueScanCode(0x10);
    pc::DeliverScanCodes();
    EXPECT_EQ(g_interrupts, 0);
    if (op == 0) {
      SetDAC(9, 1, 1, 1);
    } else {
      GetDAC(9, red, green, blue);
    }
    EXPECT_EQ(g_interrupts, 1) << (op == 0 ? "SetDAC" : "GetDAC");
  }
  pc::setvect(pc::kKeyboardVector, saved);
}

// ---- retrace ----------------------------------------------------------------

// The status port reads 08h once for every retrace that has begun; a read
// outside a retrace blocks until the next one begins and reads 0.
void LeaveRetrace() {
  if ((pc::inportb(pc::kInputStatus1) & pc::kRetraceBit) == 0) (void)pc::inportb(pc::kInputStatus1);
}

TEST(Retrace, WaitCalledOutsideARetraceReturnsAtTheStartOfTheNextOne) {
  LeaveRetrace();
  const std::uint32_t before = pc::Retraces();
  WaitRetrace();
  EXPECT_EQ(pc::Retraces(), before + 1);
  // It returned on the read that showed the retrace: nothing of that one
  // is left, so the next read waits for another.
  EXPECT_EQ(pc::inportb(pc::kInputStatus1) & pc::kRetraceBit, 0);
  EXPECT_EQ(pc::Retraces(), before + 2);
}

TEST(Retrace, WaitCalledDuringARetraceLetsItPassAndReturnsAtTheFollowingOne) {
  LeaveRetrace();
  (void)pc::inportb(pc::kInputStatus1);  // a retrace begins; its 08h is still to be read
  const std::uint32_t under_way = pc::Retraces();
  WaitRetrace();
  EXPECT_EQ(pc::Retraces(), under_way + 1);
}

}  // namespace
