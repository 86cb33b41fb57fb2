#include "host/windowed/window_keys.h"

namespace host {
namespace {

struct WindowKey {
  int usage;   // HID keyboard usage = SDL scancode
  bool alt;    // taken only with Alt held; without it, the program's key
  bool shift;  // taken only with Shift held (the row after it without)
  WindowCommand command;
};

// The first row that fits a press is its command.
constexpr WindowKey kWindowKeys[] = {
    {0x45, false, false, WindowCommand::kScreenshot},  // F12
    {0x42, false, true, WindowCommand::kClip},         // Shift+F9
    {0x42, false, false, WindowCommand::kSaveLast},    // F9
    {0x28, true, false, WindowCommand::kFullscreen},   // Enter
    {0x58, true, false, WindowCommand::kFullscreen},   // keypad Enter
};

}  // namespace

WindowCommand WindowCommandFor(int usage, Modifiers held, bool repeat) {
  for (const WindowKey& key : kWindowKeys) {
    if (key.usage != usage || (key.alt && !held.alt) || (key.shift && !held.shift)) continue;
    return repeat ? WindowCommand::kHeld : key.command;
  }
  return WindowCommand::kNone;
}

}  // namespace host
