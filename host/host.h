// The host side of the PC: what the driver's start-up sets before the
// program runs and reads after it ends. Program units never include this;
// they see the machine through pc/pc.h alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/keyscript.h"

namespace pc {

enum class Display {
  kWindow,    // a real window (SDL2) and the terminal for the key wait
  kHeadless,  // no window, no key wait, the virtual 70 Hz clock
  kWeb,       // a canvas in a browser page
};

struct RunConfig {
  Display display = Display::kWindow;

  // Headless: the run ends after this many passes of the frame loop at the
  // latest (Escape goes down before the last pass reads its keys).
  std::uint32_t frames = 1;

  // Scan-code bytes to deliver, by pass (sorted by pass, file order kept).
  std::vector<KeyEvent> keys;

  std::string dump_dir;     // headless: frame-NNNNN.png after every flip
  std::string record_path;  // the run's seed and every byte delivered

  // Window.
  int scale = 3;
  bool fullscreen = false;
  bool vsync = false;
};

// Brings the machine up with the chosen backend, before the program's first
// output. On failure (no display, a dump folder that cannot be made) it
// returns false and sets *error to one line without the "plasmascape: "
// prefix.
bool StartMachine(const RunConfig& config, std::string* error);

// Ends the run after the program's last step: closes what the backend
// opened and writes the record. Returns the exit status the run ends with:
// `status`, or 128 + the signal that ended it, or 1 when the record cannot
// be written (after printing why).
int StopMachine(int status);

// A failure at run time: restores the screen and the terminal, reports the
// message (below) and exits with status 1.
[[noreturn]] void Fail(const std::string& message);

// One line on standard error: "plasmascape: " and the message, with any
// control character in it (a file name may hold a newline) shown as '?'.
void ReportError(const std::string& message);

// The seed of the most recent srand (or randomize).
std::uint16_t LastSeed();

// Palette registers as the DAC holds them: 256 x (red, green, blue), 0..63.
const std::uint8_t* PaletteRegisters();

}  // namespace pc
