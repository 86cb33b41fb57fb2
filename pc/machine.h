// The other side of the seam: what a host sees of the machine. The machine
// itself (video memory, the DAC, the interrupt vector table, the keyboard
// controller's latch and the interrupt controller's acknowledge, the C
// run-time's state) is one state object, made new by StartMachine; a host
// implements Backend (the display, the retrace, the key source, the clock,
// the console) and drives the keyboard controller through the calls below.
// Program units never include this; they see pc/pc.h alone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pc/pc.h"

namespace pc {

class Backend {
 public:
  virtual ~Backend() = default;

  // The display side of INT 10h; the machine has already cleared video
  // memory and loaded the default palette for mode 13h.
  virtual void SetVideoMode(std::uint8_t mode) = 0;

  // Returns at the start of the next vertical retrace, delivering key bytes
  // (QueueScanCode + DeliverScanCodes) while it waits. Never spins a core.
  virtual void WaitForRetrace() = 0;

  // Whole PC timer ticks since the machine started.
  virtual int32 Ticks() = 0;

  // The console key wait.
  virtual int GetKey() = 0;

  // Every byte the keyboard controller delivers to the program, as it
  // latches it, with the pass it was delivered in (Retraces()).
  virtual void ScanCodeDelivered(std::uint32_t pass, std::uint8_t byte) {
    (void)pass;
    (void)byte;
  }

  // Closes what the backend opened (window, terminal state). Safe to call
  // more than once and from a failure path.
  virtual void Shutdown() {}
};

// PC timer: 1193182 Hz divided by 65536.
constexpr std::int64_t kPitHz = 1193182;
constexpr std::int64_t kTickDivisor = 65536;

// Mode 13h's vertical refresh: 25.175 MHz dot clock / (800 x 449).
constexpr double kVgaRefreshHz = 25175000.0 / (800.0 * 449.0);

// What the start-up fixes for a run.
struct Setup {
  Backend* backend = nullptr;  // the host's; it outlives the run
  // randomize() seeds with this instead of the calendar time.
  std::optional<std::uint16_t> seed;
  // The program's console stream (the key list, the rate line) goes to
  // standard error instead of standard output: a file of the run is being
  // written there.
  bool console_to_error = false;
};

// A fresh machine for a run: text mode, video memory cleared, the system's
// keyboard routine on vector 9, the generator at its initial state. The
// entry points of pc.h that reach the display, the retrace, the clock or
// the console need a started machine; without one they end the process
// with a message (there is no machine to run on).
void StartMachine(const Setup& setup);

// Closes what the backend opened and lets go of it (the host may free it);
// the machine stays readable (video memory, palette) until the next start.
// Safe to call more than once.
void StopMachine();

// ---- the hardware, for hosts ----

// Retraces begun since the machine started. The pass of the frame loop that
// is waiting (or about to read its keys) has this index.
std::uint32_t Retraces();

// Current mode (kMode13h or kModeText).
std::uint8_t VideoMode();

// Palette registers as the DAC holds them, 256 x RGB, 6 bits each (0..63),
// and a counter that changes whenever any register changes.
const std::uint8_t* Palette();
std::uint32_t PaletteGeneration();

// The VGA BIOS's default 256-colour palette, loaded by the mode 13h switch.
const std::uint8_t* DefaultPalette();

// Appends a scan-code byte to the keyboard controller's queue.
void QueueScanCode(std::uint8_t byte);
// Delivers queued bytes, one keyboard interrupt each: the byte is latched
// at port 60h (and shown to the backend) and the routine on vector 9 runs;
// the next byte waits for the routine's end-of-interrupt. Nothing is
// delivered while interrupts are disabled.
void DeliverScanCodes();

// The seed of the most recent srand (or randomize).
std::uint16_t LastSeed();

// The system's reason (an errno) the program's text could first not be
// written to standard output, or 0.
int OutputError();

// One line on standard error: "plasmascape: " and the message, with any
// control character in it (a file name may hold a newline) shown as '?'.
void ReportError(const std::string& message);

// For tests: called after every outportb, with the port and the byte, so
// the order of register loads can be seen. nullptr stops it.
using PortWriteObserver = void (*)(uint16 port, std::uint8_t value);
void ObservePortWrites(PortWriteObserver observer);

}  // namespace pc
