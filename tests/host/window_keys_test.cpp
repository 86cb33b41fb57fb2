// The window's own keys: which presses are the window's, with and without
// Alt, and that an auto-repeat of one does nothing and still is not the
// program's.
#include <gtest/gtest.h>

#include "host/window_keys.h"

namespace {

using host::WindowCommand;

struct Case {
  const char* name;
  int usage;
  bool alt;
  WindowCommand first;   // the press
  WindowCommand repeat;  // its auto-repeat
};

TEST(WindowKeys, PressesAndRepeats) {
  constexpr WindowCommand kNone = WindowCommand::kNone, kHeld = WindowCommand::kHeld;
  const Case cases[] = {
      {"F12", 0x45, false, WindowCommand::kScreenshot, kHeld},
      {"Alt+F12 is still F12", 0x45, true, WindowCommand::kScreenshot, kHeld},
      {"F9", 0x42, false, WindowCommand::kClip, kHeld},
      {"Alt+Enter", 0x28, true, WindowCommand::kFullscreen, kHeld},
      {"Alt+keypad Enter", 0x58, true, WindowCommand::kFullscreen, kHeld},
      {"Enter alone is the program's", 0x28, false, kNone, kNone},
      {"keypad Enter alone is the program's", 0x58, false, kNone, kNone},
      {"F11", 0x44, false, kNone, kNone},
      {"Alt+Q", 0x14, true, kNone, kNone},
      {"Escape", 0x29, false, kNone, kNone},
      {"no key", 0x00, true, kNone, kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(host::WindowCommandFor(c.usage, c.alt, false), c.first);
    EXPECT_EQ(host::WindowCommandFor(c.usage, c.alt, true), c.repeat);
  }
}

}  // namespace
