/*
 * Draws pixels, lines and fills into a 64000-byte off-screen buffer, which FlipVirtual copies
 * whole to video memory, and drives the palette and the retrace wait through the VGA ports.
 * EnterMode has to succeed first: it obtains the buffer and sets the row table and video pointer
 * that the drawing code shares. The pixel and line writers clip to the screen, while the fills and
 * the flip cover the full 64000 bytes.
 */
#include "mode13h/mode13h.h"

#include <cstring>
#include <new>

std::uint8_t* VGAScreen = nullptr;
std::uint8_t* VirtualScreen = nullptr;
pc::uint16 ytable[200];

namespace {

// The nothrow form gives null on failure, which EnterMode turns into its 0 result. ExitMode frees
// the buffer with delete[], so a replacement allocator must return memory from new[] as well.
std::uint8_t* NewBuffer(std::size_t bytes) { return new (std::nothrow) std::uint8_t[bytes]; }

// A negative coordinate turns into a huge unsigned value, so one comparison per axis rejects both
// sides.
constexpr bool OnScreen(int x, int y) {
  return static_cast<unsigned>(x) < static_cast<unsigned>(pc::kScreenWidth) &&
         static_cast<unsigned>(y) < static_cast<unsigned>(pc::kScreenHeight);
}

// y * 256 + y * 64 + x: the row offset by two shifts and an add.
constexpr int ShiftOffset(int x, int y) { return (y << 8) + (y << 6) + x; }

}  // namespace

BufferAllocator AllocateBuffer = NewBuffer;

int EnterMode() {
  VirtualScreen = AllocateBuffer(pc::kScreenBytes);
  if (VirtualScreen == nullptr) return 0;
  // The largest entry, 199 * 320 = 63680, still fits in 16 bits.
  for (int y = 0; y < 200; ++y) ytable[y] = static_cast<pc::uint16>(y * 320);
  VGAScreen = pc::VideoMemory();
  SetMode13h();
  FillVirtual(0);
  return 1;
}

void ExitMode() {
  delete[] VirtualScreen;  // the pointer keeps the released address
  SetModeText();
}

void SetMode13h() { pc::SetVideoMode(pc::kMode13h); }
void SetModeText() { pc::SetVideoMode(pc::kModeText); }

void MemPutPixelVGA(int x, int y, char colour) {
  if (OnScreen(x, y)) VGAScreen[ytable[y] + x] = static_cast<std::uint8_t>(colour);
}

void AsmPutPixelVGA(int x, int y, char colour) {
  // Segment A000h itself, not VGAScreen: this works before EnterMode.
  if (OnScreen(x, y)) pc::VideoMemory()[ShiftOffset(x, y)] = static_cast<std::uint8_t>(colour);
}

void AsmPutPixelVirtual(int x, int y, char colour) {
  if (OnScreen(x, y)) VirtualScreen[ShiftOffset(x, y)] = static_cast<std::uint8_t>(colour);
}

void FillVGA(char colour) {
  std::memset(VGAScreen, static_cast<std::uint8_t>(colour), pc::kScreenBytes);
}

void FillVirtual(char colour) {
  std::memset(VirtualScreen, static_cast<std::uint8_t>(colour), pc::kScreenBytes);
}

void FlipVirtual() { std::memcpy(VGAScreen, VirtualScreen, pc::kScreenBytes); }

// The DAC takes the index, then red, green and blue in that order. Interrupts stay off so that no
// handler can touch these ports halfway through the sequence.
void SetDAC(char index, char red, char green, char blue) {
  pc::disable();
  pc::outportb(pc::kDacWriteIndex, static_cast<std::uint8_t>(index));
  pc::outportb(pc::kDacData, static_cast<std::uint8_t>(red));
  pc::outportb(pc::kDacData, static_cast<std::uint8_t>(green));
  pc::outportb(pc::kDacData, static_cast<std::uint8_t>(blue));
  pc::enable();
}

void GetDAC(char index, char& red, char& green, char& blue) {
  pc::disable();
  pc::outportb(pc::kDacReadIndex, static_cast<std::uint8_t>(index));
  red = static_cast<char>(pc::inportb(pc::kDacData));
  green = static_cast<char>(pc::inportb(pc::kDacData));
  blue = static_cast<char>(pc::inportb(pc::kDacData));
  pc::enable();
}

void WaitRetrace() {
  // Without this first loop, a call late in a retrace would return at once, with little of it
  // left.
  while (pc::inportb(pc::kInputStatus1) & pc::kRetraceBit) {
  }
  while (!(pc::inportb(pc::kInputStatus1) & pc::kRetraceBit)) {
  }
}

void DrawLineClipped(int x1, int x2, int y1, int y2, int colour) {
  // Ends further apart than 16-bit coordinates can be draw nothing.
  if (static_cast<long long>(x2) - x1 > 65535 || static_cast<long long>(x1) - x2 > 65535 ||
      static_cast<long long>(y2) - y1 > 65535 || static_cast<long long>(y1) - y2 > 65535) {
    return;
  }
  // The steps of DrawLine, each pixel tested as MemPutPixelVirtual does.
  const auto [sx, sy, adx, ady] = StepsOf(x1, x2, y1, y2);
  int x = x1;
  int y = y1;
  int error = 0;
  if (adx >= ady) {
    // From (0,0) to (4,2) this plots (0,0), (1,1), (2,1), (3,2). A line of zero length has adx = 0
    // and plots nothing.
    for (int i = 0; i < adx; ++i) {
      error += ady;
      if (error >= adx) {
        error -= adx;
        y += sy;
      }
      MemPutPixelVirtual(x, y, static_cast<char>(colour));
      x += sx;
    }
  } else {
    // After ady steps x has reached x2 and error is 0 again; since adx < ady, the extra pass plots
    // the end without another sideways step.
    for (int i = 0; i <= ady; ++i) {
      error += adx;
      if (error >= ady) {
        error -= ady;
        x += sx;
      }
      MemPutPixelVirtual(x, y, static_cast<char>(colour));
      y += sy;
    }
  }
}

void DrawHorizLine(int x, int y, int length, int colour) {
  // Clipped to the row: nothing outside the buffer is written.
  if (static_cast<unsigned>(y) >= static_cast<unsigned>(pc::kScreenHeight) || length <= 0) return;
  // Widened so that x + length cannot overflow. With x = -5 and length = 10 the span becomes
  // columns 0 to 4.
  long long from = x;
  long long to = static_cast<long long>(x) + length;
  if (from < 0) from = 0;
  if (to > pc::kScreenWidth) to = pc::kScreenWidth;
  if (from >= to) return;
  std::memset(VirtualScreen + ytable[y] + from, static_cast<std::uint8_t>(colour),
              static_cast<std::size_t>(to - from));
}

void DrawVertLine(int x, int y, int length, int colour) {
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(pc::kScreenWidth) || length <= 0) return;
  long long from = y;
  long long to = static_cast<long long>(y) + length;
  if (from < 0) from = 0;
  if (to > pc::kScreenHeight) to = pc::kScreenHeight;
  // Catches a span wholly above or below the screen, before from is used as an index into ytable.
  if (from >= to) return;
  unsigned offset = ytable[from] + static_cast<unsigned>(x);
  for (long long i = from; i < to; ++i, offset += pc::kScreenWidth) {
    VirtualScreen[offset] = static_cast<std::uint8_t>(colour);
  }
}
