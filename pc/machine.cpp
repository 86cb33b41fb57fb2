// The hardware every backend shares: ports, the DAC, video memory, the
// interrupt vector table and the keyboard interrupt's delivery, and the
// retrace status port driven by the backend's retrace.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "pc/machine.h"
#include "pc/state.h"

namespace pc {
namespace {

// The VGA BIOS's 256-colour default palette, in DAC units (0..63): the 16
// EGA colours, a 16-step grey ramp, then nine 24-hue rings (three
// intensities, each at high, medium and low saturation), and 8 black.
std::array<std::uint8_t, 768> BuildDefaultPalette() {
  std::array<std::uint8_t, 768> p{};
  static constexpr std::uint8_t kEga[16][3] = {
      {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
      {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
      {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static constexpr std::uint8_t kGrey[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                             28, 32, 36, 40, 45, 50, 56, 63};
  // Each ring walks blue -> magenta -> red -> yellow -> green -> cyan -> blue
  // over five levels of one ramp.
  static constexpr std::uint8_t kRamps[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int r = 0;
  for (const auto& c : kEga) {
    std::copy(c, c + 3, p.begin() + 3 * r++);
  }
  for (std::uint8_t g : kGrey) {
    p[3 * r] = p[3 * r + 1] = p[3 * r + 2] = g;
    ++r;
  }
  for (const auto& ramp : kRamps) {
    // (red, green, blue) as ramp levels around the ring of 24 hues.
    for (int h = 0; h < 24; ++h) {
      int red, green, blue;
      const int s = h % 4;
      // One sixth of the ring a line, kept as a table.
      // clang-format off
      switch (h / 4) {
        case 0: red = s; green = 0; blue = 4; break;          // blue to magenta
        case 1: red = 4; green = 0; blue = 4 - s; break;      // magenta to red
        case 2: red = 4; green = s; blue = 0; break;          // red to yellow
        case 3: red = 4 - s; green = 4; blue = 0; break;      // yellow to green
        case 4: red = 0; green = 4; blue = s; break;          // green to cyan
        default: red = 0; green = 4 - s; blue = 4; break;     // cyan to blue
      }
      // clang-format on
      p[3 * r] = ramp[red];
      p[3 * r + 1] = ramp[green];
      p[3 * r + 2] = ramp[blue];
      ++r;
    }
  }
  return p;  // 248..255 stay black
}

// The system's own keyboard routine, which serves vector 9 until the
// program installs its own: it takes the byte and acknowledges it.
void DefaultKeyboardRoutine() {
  (void)inportb(kKeyboardData);
  outportb(kPicCommand, kEndOfInterrupt);
}

Backend& B() {
  Backend* backend = M().setup.backend;
  if (backend == nullptr) {
    // A program unit reached the display, the clock or the console before
    // any start-up: there is nothing to run on.
    std::fputs("plasmascape: the machine was used before it was started\n", stderr);
    std::abort();
  }
  return *backend;
}

}  // namespace

Machine& M() {
  static Machine machine;
  return machine;
}

Machine::Machine() { vectors[kKeyboardVector] = DefaultKeyboardRoutine; }

// ---- ports ----

std::uint8_t inportb(uint16 port) {
  Machine& m = M();
  switch (port) {
    case kDacData: {
      const std::uint8_t v = m.palette[3 * m.read_index + m.read_component];
      if (++m.read_component == 3) {
        m.read_component = 0;
        ++m.read_index;
      }
      return v;
    }
    case kInputStatus1:
      if (m.in_retrace) {
        m.in_retrace = false;
        return kRetraceBit;
      }
      // Outside a retrace the status reads 0 until the next one begins;
      // the backend sleeps until then, so a polling loop costs one read.
      B().WaitForRetrace();
      ++m.retraces;
      m.in_retrace = true;
      return 0;
    case kKeyboardData:
      return m.keyboard_latch;
    default:
      return 0xFF;
  }
}

void outportb(uint16 port, std::uint8_t value) {
  Machine& m = M();
  switch (port) {
    case kDacReadIndex:
      m.read_index = value;
      m.read_component = 0;
      break;
    case kDacWriteIndex:
      m.write_index = value;
      m.write_component = 0;
      break;
    case kDacData:
      m.write_latch[m.write_component] = value & 0x3F;  // the DAC keeps 6 bits
      if (++m.write_component == 3) {
        m.write_component = 0;
        std::copy(m.write_latch.begin(), m.write_latch.end(),
                  m.palette.begin() + 3 * m.write_index);
        ++m.write_index;
        ++m.palette_generation;
      }
      break;
    case kPicCommand:
      if (value == kEndOfInterrupt) m.awaiting_eoi = false;
      break;
    default:
      break;
  }
  if (m.port_observer != nullptr) m.port_observer(port, value);
}

void ObservePortWrites(PortWriteObserver observer) { M().port_observer = observer; }

// ---- video ----

void SetVideoMode(std::uint8_t mode) {
  Machine& m = M();
  if (mode == kMode13h) {
    m.video.fill(0);
    const std::uint8_t* d = DefaultPalette();
    std::copy(d, d + 768, m.palette.begin());
    ++m.palette_generation;
  }
  m.mode = mode;
  B().SetVideoMode(mode);
}

std::uint8_t* VideoMemory() { return M().video.data(); }

// ---- interrupts ----

InterruptRoutine getvect(int vector) {
  return M().vectors[static_cast<std::size_t>(vector) & 0xFF];
}

void setvect(int vector, InterruptRoutine routine) {
  M().vectors[static_cast<std::size_t>(vector) & 0xFF] = routine;
}

void disable() { M().interrupts_enabled = false; }

void enable() {
  M().interrupts_enabled = true;
  DeliverScanCodes();
}

// ---- clock and console ----

int32 clock() { return B().Ticks(); }

int getch() { return B().GetKey(); }

// ---- for backends ----

std::uint32_t Retraces() { return M().retraces; }
std::uint8_t VideoMode() { return M().mode; }
const std::uint8_t* Palette() { return M().palette.data(); }
std::uint32_t PaletteGeneration() { return M().palette_generation; }

const std::uint8_t* DefaultPalette() {
  static const std::array<std::uint8_t, 768> palette = BuildDefaultPalette();
  return palette.data();
}

void QueueScanCode(std::uint8_t byte) { M().queue.push_back(byte); }

void DeliverScanCodes() {
  Machine& m = M();
  while (m.interrupts_enabled && !m.awaiting_eoi && !m.queue.empty()) {
    const std::uint8_t byte = m.queue.front();
    m.queue.pop_front();
    m.keyboard_latch = byte;
    if (m.setup.backend != nullptr) m.setup.backend->ScanCodeDelivered(m.retraces, byte);
    // The interrupt gate clears the interrupt flag; the return restores it.
    m.awaiting_eoi = true;
    m.interrupts_enabled = false;
    m.vectors[kKeyboardVector]();
    m.interrupts_enabled = true;
  }
}

std::uint16_t LastSeed() { return M().seed; }

// ---- start and stop ----

void StartMachine(const Setup& setup) {
  Machine& m = M();
  if (m.setup.backend != nullptr) m.setup.backend->Shutdown();
  PortWriteObserver observer = m.port_observer;
  // Made new where it stands: a fresh Machine built elsewhere and copied
  // in would take a second 64 KB of video memory on the stack.
  std::destroy_at(&m);
  std::construct_at(&m);
  m.port_observer = observer;
  m.setup = setup;
}

void StopMachine() {
  Backend* backend = M().setup.backend;
  M().setup.backend = nullptr;  // the host may now free it
  if (backend != nullptr) backend->Shutdown();
}

void Fail(const char* message) {
  StopMachine();
  std::fflush(stdout);
  ReportError(message);
  std::exit(1);
}

void ReportError(const std::string& message) {
  std::string line = message;
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::fprintf(stderr, "plasmascape: %s\n", line.c_str());
}

}  // namespace pc
