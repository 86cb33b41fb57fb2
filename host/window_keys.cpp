#include "host/window_keys.h"

namespace host {
namespace {

struct WindowKey {
  int usage;  // HID keyboard usage = SDL scancode
  bool alt;   // taken only with Alt held; without it, the program's key
  WindowCommand command;
};

constexpr WindowKey kWindowKeys[] = {
    {0x45, false, WindowCommand::kScreenshot},  // F12
    {0x42, false, WindowCommand::kClip},        // F9
    {0x28, true, WindowCommand::kFullscreen},   // Enter
    {0x58, true, WindowCommand::kFullscreen},   // keypad Enter
};

}  // namespace

WindowCommand WindowCommandFor(int usage, bool alt, bool repeat) {
  for (const WindowKey& key : kWindowKeys) {
    if (key.usage == usage && (alt || !key.alt)) return repeat ? WindowCommand::kHeld : key.command;
  }
  return WindowCommand::kNone;
}

}  // namespace host
