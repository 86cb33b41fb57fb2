// Inside the PC: the hardware every backend shares (video memory, the DAC,
// the interrupt vector table, the keyboard controller's latch and the
// interrupt controller's acknowledge) and the interface a backend fills in
// (the display, the retrace, the key source, the clock, the console).
// Only pc/*.cpp include this.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>

#include "pc/host.h"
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

  // Closes what the backend opened (window, terminal state). Safe to call
  // more than once and from a failure path.
  virtual void Shutdown() {}
};

std::unique_ptr<Backend> MakeHeadlessBackend(const RunConfig& config, std::string* error);
std::unique_ptr<Backend> MakeSdlBackend(const RunConfig& config, std::string* error);
std::unique_ptr<Backend> MakeWebBackend(const RunConfig& config, std::string* error);

// PC timer: 1193182 Hz divided by 65536.
constexpr std::int64_t kPitHz = 1193182;
constexpr std::int64_t kTickDivisor = 65536;

// Mode 13h's vertical refresh: 25.175 MHz dot clock / (800 x 449).
constexpr double kVgaRefreshHz = 25175000.0 / (800.0 * 449.0);

// ---- the shared hardware, for backends ----

// Retraces begun since the machine started. The pass of the frame loop that
// is waiting (or about to read its keys) has this index.
std::uint32_t Retraces();

// Current mode (kMode13h or kModeText).
std::uint8_t VideoMode();

// Palette registers, 256 x RGB, 6 bits each, and a counter that changes
// whenever any register changes.
const std::uint8_t* Palette();
std::uint32_t PaletteGeneration();

// The VGA BIOS's default 256-colour palette, loaded by the mode 13h switch.
const std::uint8_t* DefaultPalette();

// Appends a scan-code byte to the keyboard controller's queue.
void QueueScanCode(std::uint8_t byte);
// Delivers queued bytes, one keyboard interrupt each: the byte is latched
// at port 60h and the routine on vector 9 runs; the next byte waits for the
// routine's end-of-interrupt. Nothing is delivered while interrupts are
// disabled.
void DeliverScanCodes();
// True while the byte stream delivered so far leaves Escape (01h) held.
bool EscapeHeld();

// Delivers the key script's bytes (RunConfig::keys) for the pass that is
// waiting, Retraces(), in file order; bytes of passes already gone are
// dropped. Every backend calls it in its wait for the retrace.
void DeliverScriptBytes();

// Puts Escape down for the program unless it already is: how the end of a
// headless run, a closed window and a signal end the frame loop.
void PressEscape();

// The first of SIGINT, SIGTERM, SIGHUP received, or 0.
int PendingSignal();

// Kept by srand for the record.
void SetSeed(std::uint16_t seed);

// For tests: called after every outportb, with the port and the byte, so
// the order of register loads can be seen. nullptr stops it.
using PortWriteObserver = void (*)(uint16 port, std::uint8_t value);
void ObservePortWrites(PortWriteObserver observer);

}  // namespace pc
