// VGA mode 13h: 320 x 200 pixels, 256 colours, one byte per pixel. The
// frame is drawn into an off-screen buffer and copied to video memory in
// one block as a retrace begins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/pc.h"

extern std::uint8_t* VGAScreen;      // video memory, set by EnterMode
extern std::uint8_t* VirtualScreen;  // the off-screen buffer, 64000 bytes
extern pc::uint16 ytable[200];       // y * 320, filled by EnterMode

// How EnterMode obtains the off-screen buffer (null when there is no
// memory); replaceable so that the failure can be exercised.
using BufferAllocator = std::uint8_t* (*)(std::size_t bytes);
extern BufferAllocator AllocateBuffer;

// 1 when graphics mode and a cleared buffer are ready, 0 when the buffer
// cannot be obtained (nothing else has happened then).
int EnterMode();
// Releases the buffer (VirtualScreen keeps the released address) and
// selects text mode.
void ExitMode();

void SetMode13h();
void SetModeText();

// Pixel writers: x, y, colour. Off-screen coordinates write nothing.
void MemPutPixelVGA(int x, int y, char colour);
// Inline: the top-down map is 22500 single pixels.
inline void MemPutPixelVirtual(int x, int y, char colour) {
  if (static_cast<unsigned>(x) < static_cast<unsigned>(pc::kScreenWidth) &&
      static_cast<unsigned>(y) < static_cast<unsigned>(pc::kScreenHeight)) {
    VirtualScreen[ytable[y] + x] = static_cast<std::uint8_t>(colour);
  }
}
void AsmPutPixelVGA(int x, int y, char colour);
void AsmPutPixelVirtual(int x, int y, char colour);

void FillVGA(char colour);
void FillVirtual(char colour);
void FlipVirtual();

void SetDAC(char index, char red, char green, char blue);
void GetDAC(char index, char& red, char& green, char& blue);

// Returns at the start of the next vertical retrace: one already under way
// is let pass.
void WaitRetrace();

// Lines. DrawLine takes both x coordinates, then both y: x1, x2, y1, y2.
// It is defined below, inline: the mesh draws some 3000 lines of a few
// pixels every frame, and a call per line would cost as much as its pixels.
inline void DrawLine(int x1, int x2, int y1, int y2, int colour);
void DrawHorizLine(int x, int y, int length, int colour);
void DrawVertLine(int x, int y, int length, int colour);

// The steps of a line from (x1, y1) towards (x2, y2): the direction of
// each axis (-1, 0 or 1) and its length in pixels.
struct LineSteps {
  int sx, sy, adx, ady;
};

constexpr LineSteps StepsOf(int x1, int x2, int y1, int y2) {
  const int dx = x2 - x1;
  const int dy = y2 - y1;
  return {(dx > 0) - (dx < 0), (dy > 0) - (dy < 0), dx < 0 ? -dx : dx, dy < 0 ? -dy : dy};
}

// DrawLine with an end off the screen: the same steps, writing only the
// pixels that are on it.
void DrawLineClipped(int x1, int x2, int y1, int y2, int colour);

inline void DrawLine(int x1, int x2, int y1, int y2, int colour) {
  if (static_cast<unsigned>(x1) >= static_cast<unsigned>(pc::kScreenWidth) ||
      static_cast<unsigned>(x2) >= static_cast<unsigned>(pc::kScreenWidth) ||
      static_cast<unsigned>(y1) >= static_cast<unsigned>(pc::kScreenHeight) ||
      static_cast<unsigned>(y2) >= static_cast<unsigned>(pc::kScreenHeight)) {
    DrawLineClipped(x1, x2, y1, y2, colour);
    return;
  }
  // Both ends on the screen: every pixel lies in the rectangle they span, so
  // the pixel's offset is walked (1 per column, 320 per row) and stored with
  // no test. The buffer's address is read once: a byte store may alias it.
  const auto [sx, sy, adx, ady] = StepsOf(x1, x2, y1, y2);
  const int row = sy * pc::kScreenWidth;
  std::uint8_t* const screen = VirtualScreen;
  const auto c = static_cast<std::uint8_t>(colour);
  int offset = ytable[y1] + x1;
  int error = 0;
  if (adx >= ady) {
    // x-major: adx pixels; the end column x2 is never reached. The walk
    // stops where it arrives at (x2, y2), after the ady-th step down.
    const int end = ytable[y2] + x2;
    while (offset != end) {
      error += ady;
      if (error >= adx) {
        error -= adx;
        offset += row;
      }
      screen[offset] = c;
      offset += sx;
    }
  } else {
    // y-major: ady + 1 pixels, both ends included; the walk stops one row
    // beyond (x2, y2).
    const int end = ytable[y2] + x2 + row;
    while (offset != end) {
      error += adx;
      if (error >= ady) {
        error -= ady;
        offset += sx;
      }
      screen[offset] = c;
      offset += row;
    }
  }
}
