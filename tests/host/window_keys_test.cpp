// The window's own keys: which presses are the window's, with and without
// Alt or Shift, and that an auto-repeat of one does nothing and still is not the
// program's.
#include <gtest/gtest.h>

#include "host/windowed/window_keys.h"

namespace {

using host::WindowCommand;

struct Case {
  const char* name = "";
  int usage = 0;
  host::Modifiers held;
  WindowCommand first = WindowCommand::kNone;   // the press
  WindowCommand repeat = WindowCommand::kNone;  // its auto-repeat
};

TEST(WindowKeys, PressesAndRepeats) {
  constexpr WindowCommand kNone = WindowCommand::kNone, kHeld = WindowCommand::kHeld;
  const Case cases[] = {
      {"F12", 0x45, {}, WindowCommand::kScreenshot, kHeld},
      {"Alt+F12 is still F12", 0x45, {.alt = true}, WindowCommand::kScreenshot, kHeld},
      {"F9", 0x42, {}, WindowCommand::kSaveLast, kHeld},
      {"Shift+F9", 0x42, {.shift = true}, WindowCommand::kClip, kHeld},
      {"Alt+Shift+F9", 0x42, {.alt = true, .shift = true}, WindowCommand::kClip, kHeld},
      {"Alt+Enter", 0x28, {.alt = true}, WindowCommand::kFullscreen, kHeld},
      {"Alt+keypad Enter", 0x58, {.alt = true}, WindowCommand::kFullscreen, kHeld},
      {"Shift+Enter is the program's", 0x28, {.shift = true}, kNone, kNone},
      {"Enter alone is the program's", 0x28, {}, kNone, kNone},
      {"keypad Enter alone is the program's", 0x58, {}, kNone, kNone},
      {"F11", 0x44, {}, kNone, kNone},
      {"Alt+Q", 0x14, {.alt = true}, kNone, kNone},
      {"Escape", 0x29, {}, kNone, kNone},
      {"no key", 0x00, {.alt = true}, kNone, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::WindowCommandFor(c.usage, c.held, false), c.first);
    EXPECT_EQ(host::WindowCommandFor(c.usage, c.held, true), c.repeat);
  }
}

}  // namespace
