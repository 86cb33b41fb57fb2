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
void MemPutPixelVirtual(int x, int y, char colour);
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
void DrawLine(int x1, int x2, int y1, int y2, int colour);
void DrawHorizLine(int x, int y, int length, int colour);
void DrawVertLine(int x, int y, int length, int colour);
