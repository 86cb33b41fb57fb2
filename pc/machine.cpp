// The hardware every backend shares: ports, the DAC, video memory, the
// interrupt vector table and the keyboard interrupt's delivery, and the
// retrace status port driven by the backend's retrace.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>

#include "pc/machine.h"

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
      {0, 16, 31, 47, 63},  {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},   {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},    {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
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
      switch (h / 4) {
        case 0: red = s; green = 0; blue = 4; break;          // blue to magenta
        case 1: red = 4; green = 0; blue = 4 - s; break;      // magenta to red
        case 2: red = 4; green = s; blue = 0; break;          // red to yellow
        case 3: red = 4 - s; green = 4; blue = 0; break;      // yellow to green
        case 4: red = 0; green = 4; blue = s; break;          // green to cyan
        default: red = 0; green = 4 - s; blue = 4; break;     // cyan to blue
      }
      p[3 * r] = ramp[red];
      p[3 * r + 1] = ramp[green];
      p[3 * r + 2] = ramp[blue];
      ++r;
    }
  }
  return p;  // 248..255 stay black
}

void DefaultKeyboardRoutine();

struct Machine {
  std::unique_ptr<Backend> backend;
  RunConfig config;

  std::array<std::uint8_t, kScreenBytes> video{};
  std::uint8_t mode = kModeText;

  // DAC: 256 registers of three 6-bit components. Writes collect in a
  // latch and load the register whole after blue.
  std::array<std::uint8_t, 768> palette{};
  std::uint32_t palette_generation = 0;
  std::uint8_t write_index = 0;
  int write_component = 0;
  std::array<std::uint8_t, 3> write_latch{};
  std::uint8_t read_index = 0;
  int read_component = 0;

  // Retrace status: set from the moment the backend's retrace begins until
  // the program has seen it once.
  bool in_retrace = false;
  std::uint32_t retraces = 0;

  // Interrupts.
  std::array<InterruptRoutine, 256> vectors{};
  bool interrupts_enabled = true;
  std::uint8_t keyboard_latch = 0;
  bool awaiting_eoi = false;
  std::deque<std::uint8_t> queue;
  std::size_t next_script_event = 0;
  bool escape_held = false;
  bool prefix_seen = false;

  std::vector<KeyEvent> received;  // for --record
  std::uint16_t seed = 0;

  Machine() { vectors[kKeyboardVector] = DefaultKeyboardRoutine; }
};

Machine& M() {
  static Machine machine;
  return machine;
}

Backend& B() {
  Machine& m = M();
  if (!m.backend) {
    // Unit tests use the machine without a start-up: they get the headless
    // backend with its defaults.
    std::string error;
    m.config.frames = UINT32_MAX;
    m.backend = MakeHeadlessBackend(m.config, &error);
  }
  return *m.backend;
}

// The system's own keyboard routine, which serves vector 9 until the
// program installs its own: it takes the byte and acknowledges it.
void DefaultKeyboardRoutine() {
  (void)inportb(kKeyboardData);
  outportb(kPicCommand, kEndOfInterrupt);
}

volatile std::sig_atomic_t g_signal = 0;

PortWriteObserver g_port_observer = nullptr;

extern "C" void OnSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
}

void InstallSignalHandlers() {
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked console read returns EINTR
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

}  // namespace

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
  if (g_port_observer != nullptr) g_port_observer(port, value);
}

void ObservePortWrites(PortWriteObserver observer) { g_port_observer = observer; }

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

InterruptRoutine getvect(int vector) { return M().vectors[static_cast<std::size_t>(vector) & 0xFF]; }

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
const std::uint8_t* PaletteRegisters() { return M().palette.data(); }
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
    // Kept only for --record: a long run must not grow with every key byte.
    if (!m.config.record_path.empty()) m.received.push_back({m.retraces, byte});
    if (m.prefix_seen) {
      m.prefix_seen = false;
    } else if (byte == 0xE0) {
      m.prefix_seen = true;
    } else if (byte == 0x01) {
      m.escape_held = true;
    } else if (byte == 0x81) {
      m.escape_held = false;
    }
    // The interrupt gate clears the interrupt flag; the return restores it.
    m.awaiting_eoi = true;
    m.interrupts_enabled = false;
    m.vectors[kKeyboardVector]();
    m.interrupts_enabled = true;
  }
}

bool EscapeHeld() { return M().escape_held; }

void DeliverScriptBytes() {
  Machine& m = M();
  const std::vector<KeyEvent>& events = m.config.keys;
  std::size_t& next = m.next_script_event;
  while (next < events.size() && events[next].pass < m.retraces) ++next;
  while (next < events.size() && events[next].pass == m.retraces) QueueScanCode(events[next++].byte);
  DeliverScanCodes();
}

void PressEscape() {
  if (EscapeHeld()) return;
  QueueScanCode(0x01);
  DeliverScanCodes();
  // An E0h prefix left pending swallows the first one.
  if (!EscapeHeld()) {
    QueueScanCode(0x01);
    DeliverScanCodes();
  }
}

int PendingSignal() { return g_signal; }

void SetSeed(std::uint16_t seed) { M().seed = seed; }
std::uint16_t LastSeed() { return M().seed; }

// ---- host ----

bool StartMachine(const RunConfig& config, std::string* error) {
  Machine& m = M();
  if (m.backend) m.backend->Shutdown();
  m = Machine();  // a fresh machine for every run
  g_signal = 0;
  m.config = config;
  switch (config.display) {
    case Display::kHeadless:
      m.backend = MakeHeadlessBackend(config, error);
      break;
#if defined(__EMSCRIPTEN__)
    case Display::kWindow:
    case Display::kWeb:
      m.backend = MakeWebBackend(config, error);
      break;
#else
    case Display::kWindow:
      m.backend = MakeSdlBackend(config, error);
      break;
    case Display::kWeb:
      *error = "this build has no browser backend";
      break;
#endif
  }
  if (!m.backend) return false;
  InstallSignalHandlers();
  return true;
}

int StopMachine(int status) {
  Machine& m = M();
  if (m.backend) m.backend->Shutdown();
  if (!m.config.record_path.empty()) {
    const std::string text = FormatKeyScript(m.seed, m.received);
    const std::string& path = m.config.record_path;
    const std::string tmp = path + ".tmp";
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || std::rename(tmp.c_str(), path.c_str()) != 0) {
      std::remove(tmp.c_str());
      ReportError("cannot write the record " + path + ": " + std::strerror(errno) +
                  "; choose a writable --record path");
      return 1;
    }
  }
  if (g_signal != 0) return 128 + g_signal;
  return status;
}

void Fail(const std::string& message) {
  Machine& m = M();
  if (m.backend) m.backend->Shutdown();
  std::cout.flush();
  ReportError(message);
  std::exit(1);
}

void ReportError(const std::string& message) {
  std::string line = message;
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  std::cerr << "plasmascape: " << line << "\n";
}

}  // namespace pc
