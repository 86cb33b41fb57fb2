// The PC under the program: the one header the program units include.
//
// It speaks of the machine the viewer was written for: I/O ports, the BIOS
// video mode switch, the 64000 bytes of mode 13h video memory, the interrupt
// vector table and the interrupt flag, the PC timer tick, the console key
// wait, and the C run-time library's generator and number format. A host's
// backend (host/headless.cpp, host/window/sdl.cpp, web/bridge/web_page.cpp)
// provides the display, the retrace, the keyboard and the clock behind
// these entry points; nothing of it shows here.
#pragma once

#include <cstdint>
#include <string>

#include "pc/int16.h"

namespace pc {

// ---- I/O ports --------------------------------------------------------------
//
// Ports the machine answers:
//   3C7h  write: DAC read index (then three reads of 3C9h give red, green, blue)
//   3C8h  write: DAC write index (then three writes of 3C9h load red, green, blue)
//   3C9h  DAC data; the index advances after every third component, and the
//         DAC keeps the low six bits of each component
//   3DAh  read: Input Status #1, bit 3 (08h) set while the display is in
//         its vertical retrace
//   60h   read: the keyboard controller's latched scan-code byte
//   20h   write 20h: end of interrupt to the interrupt controller
// Other ports read as FFh and ignore writes.
constexpr uint16 kDacReadIndex = 0x3C7;
constexpr uint16 kDacWriteIndex = 0x3C8;
constexpr uint16 kDacData = 0x3C9;
constexpr uint16 kInputStatus1 = 0x3DA;
constexpr std::uint8_t kRetraceBit = 0x08;
constexpr uint16 kKeyboardData = 0x60;
constexpr uint16 kPicCommand = 0x20;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

std::uint8_t inportb(uint16 port);
void outportb(uint16 port, std::uint8_t value);

// ---- Video ------------------------------------------------------------------

constexpr std::uint8_t kMode13h = 0x13;   // 320 x 200, 256 colours
constexpr std::uint8_t kModeText = 0x03;  // 80 x 25 colour text
constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;
constexpr int kScreenBytes = kScreenWidth * kScreenHeight;

// INT 10h, AH = 00h: set video mode. Mode 13h clears video memory to 0 and
// loads the VGA BIOS default palette; mode 03h shows the console again.
void SetVideoMode(std::uint8_t mode);

// Segment A000h, offset 0: the 64000 bytes the display shows in mode 13h,
// row-major, 320 per row, one palette index per pixel.
std::uint8_t* VideoMemory();

// ---- Interrupts -------------------------------------------------------------

using InterruptRoutine = void (*)();
constexpr int kKeyboardVector = 9;  // hardware interrupt 1 (IRQ1)

// The routine that serves an interrupt vector, and its replacement. An
// interrupt never finds the entry half changed.
InterruptRoutine getvect(int vector);
void setvect(int vector, InterruptRoutine routine);

// CLI / STI: while disabled, no keyboard interrupt is delivered; the one
// pending is delivered as soon as they are enabled again.
void disable();
void enable();

// ---- C run-time library -----------------------------------------------------

// PC timer ticks (1193182 / 65536 per second, about 18.2) since the
// program started.
int32 clock();

// Calendar time in seconds.
int32 time();

// Waits for one key on the console and returns its character; the key is
// consumed and not echoed.
int getch();

// The run-time library's generator: state = state * 22695477 + 1 (mod 2^32),
// result = bits 16..30 of the new state, 0..32767.
constexpr int kRandMax = 32767;
int rand();
void srand(uint16 seed);
// srand with the low 16 bits of the current time in seconds (or with the
// seed the run was started with, when it was given one).
void randomize();

// A double as the run-time library's stream prints it by default: with
// magnitude in [0.0001, 10^7) in fixed notation with six digits after the
// point, trailing zeros and a trailing point removed; otherwise scientific,
// up to six digits after the point and a signed exponent of at least two
// digits.
struct Number {
  double value;
};
std::string Text(Number n);

// The run-time library's console output stream, as the program writes to
// it: strings, Numbers, and endl, which ends the line and flushes. It is
// the process's standard output (through C stdio, so that it keeps its
// place among anything else written there). Use as
// `pc::cout << "FPS: " << pc::Number{rate} << pc::endl`.
class OStream {
 public:
  OStream& operator<<(const char* text);
  OStream& operator<<(Number n);
  OStream& operator<<(OStream& (*manipulator)(OStream&)) { return manipulator(*this); }
};
extern OStream cout;
OStream& endl(OStream& out);

// ---- Run-time failure -------------------------------------------------------

// A failure the program cannot go on from (no memory for the off-screen
// buffer): the screen and the terminal are restored, the message goes to
// standard error as one line, and the run ends with exit status 1.
[[noreturn]] void Fail(const char* message);

}  // namespace pc
