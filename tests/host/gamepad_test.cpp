// The pads' one table: readings in, the viewer's make and break codes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/gamepad.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

host::PadReading Buttons(std::initializer_list<int> down) {
  host::PadReading r;
  for (int b : down) r.buttons |= 1u << b;
  return r;
}

host::PadReading Axis(int axis, float value) {
  host::PadReading r;
  r.axes[axis] = value;
  return r;
}

TEST(Gamepad, ReadingsBecomeTheWatchedKeysCodes) {
  struct Step {
    host::PadReading reading;
    Bytes bytes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"south turns, start ends",
       {{Buttons({host::kPadSouth}), {0x39}},
        {Buttons({host::kPadSouth}), {}},  // held: no repeat
        {Buttons({host::kPadStart}), {0xB9, 0x01}}}},
      {"d-pad and left stick give Q A O P; a key two inputs hold stays down",
       {{Buttons({host::kPadUp}), {0x10}},
        {Axis(host::kPadAxisLeftY, -0.9f), {}},  // stick up as the d-pad lets go
        {Axis(host::kPadAxisLeftY, 0.0f), {0x90}},
        {Axis(host::kPadAxisLeftX, 0.8f), {0x19}},
        {Axis(host::kPadAxisLeftX, -0.8f), {0x99, 0x18}}}},
      {"right stick, shoulders and triggers move the mesh",
       {{Axis(host::kPadAxisRightX, -1.0f), {0x25}},
        {Axis(host::kPadAxisRightY, 1.0f), {0xA5, 0x1F}},
        {Buttons({host::kPadLeftShoulder}), {0x9F, 0x11}},
        {Axis(host::kPadAxisRightTrigger, 0.7f), {0x91, 0x1F}},
        {Buttons({host::kPadWest}), {0x9F, 0x32}}}},
      {"a stick goes down past 0.5 and up only inside 0.35",
       {{Axis(host::kPadAxisLeftX, 0.45f), {}},
        {Axis(host::kPadAxisLeftX, 0.5f), {0x19}},
        {Axis(host::kPadAxisLeftX, 0.4f), {}},
        {Axis(host::kPadAxisLeftX, 0.3f), {0x99}}}},
      {"buttons outside the table do nothing",
       {{Buttons({host::kPadEast, host::kPadNorth, host::kPadBack, host::kPadGuide}), {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::GamepadState pad;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Bytes out;
      pad.Update(c.steps[i].reading, &out);
      EXPECT_EQ(out, c.steps[i].bytes) << "step " << i;
    }
  }
}

TEST(Gamepad, AGonePadReleasesWhatItHeld) {
  host::GamepadState pad;
  Bytes out;
  pad.Update(Buttons({host::kPadSouth, host::kPadRight}), &out);
  EXPECT_EQ(out, (Bytes{0x19, 0x39}));
  out.clear();
  pad.Release(&out);
  EXPECT_EQ(out, (Bytes{0x99, 0xB9}));
  out.clear();
  pad.Release(&out);
  EXPECT_TRUE(out.empty());
  // Back again with the button still down: pressed anew.
  pad.Update(Buttons({host::kPadSouth}), &out);
  EXPECT_EQ(out, (Bytes{0x39}));
}

}  // namespace
