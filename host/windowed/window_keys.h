// The window's own keys, for any host with a window: what a key press does
// before it could reach the program. These keys never reach it, press or
// release, and do nothing while they auto-repeat:
//
//   F12                        write the frame shown as plasmascape-NNNN.png
//   F9                         save the flight's last seconds as a clip,
//                              plasmascape-NNNN.gif
//   Shift+F9                   start or stop a clip, plasmascape-NNNN.gif
//   Alt+Enter, Alt+keypad Enter  fullscreen on or off
#pragma once

#include <cstdint>

namespace host {

enum class WindowCommand : std::uint8_t {
  kNone,        // not the window's: the key goes to the program
  kHeld,        // the window's own key auto-repeating: nothing happens
  kScreenshot,  // F12
  kSaveLast,    // F9
  kClip,        // Shift+F9
  kFullscreen,  // Alt+Enter, Alt+keypad Enter
};

// The modifiers held with a press, as far as the window's keys care.
struct Modifiers {
  bool alt = false;    // either Alt
  bool shift = false;  // either Shift
};

// The command for a key press: `usage` is its HID keyboard usage (= SDL
// scancode), `held` the modifiers, `repeat` whether the press is the key's
// auto-repeat. A release needs no look-up: a key whose press the program
// never saw sends it no break (KeyboardState).
WindowCommand WindowCommandFor(int usage, Modifiers held, bool repeat);

}  // namespace host
