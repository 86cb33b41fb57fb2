// The pads' one table: readings in, the viewer's make and break codes out.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "input/gamepad.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

input::PadReading Buttons(std::initializer_list<int> down) {
  input::PadReading r;
  for (int b : down) r.buttons |= 1u << b;
  return r;
}

input::PadReading Axis(int axis, float value) {
  input::PadReading r;
  r.axes[axis] = value;
  return r;
}

TEST(Gamepad, ReadingsBecomeTheWatchedKeysCodes) {
  struct Step {
    input::PadReading reading;
    Bytes bytes;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"south turns, start ends",
       {{Buttons({input::kPadSouth}), {0x39}},
        {Buttons({input::kPadSouth}), {}},  // held: no repeat
        {Buttons({input::kPadStart}), {0xB9, 0x01}}}},
      {"d-pad and left stick give Q A O P; a key two inputs hold stays down",
       {{Buttons({input::kPadUp}), {0x10}},
        {Axis(input::kPadAxisLeftY, -0.9f), {}},  // stick up as the d-pad lets go
        {Axis(input::kPadAxisLeftY, 0.0f), {0x90}},
        {Axis(input::kPadAxisLeftX, 0.8f), {0x19}},
        {Axis(input::kPadAxisLeftX, -0.8f), {0x99, 0x18}}}},
      {"right stick, shoulders and triggers move the mesh",
       {{Axis(input::kPadAxisRightX, -1.0f), {0x25}},
        {Axis(input::kPadAxisRightY, 1.0f), {0xA5, 0x1F}},
        {Buttons({input::kPadLeftShoulder}), {0x9F, 0x11}},
        {Axis(input::kPadAxisRightTrigger, 0.7f), {0x91, 0x1F}},
        {Buttons({input::kPadWest}), {0x9F, 0x32}}}},
      {"a stick goes down past 0.5 and up only inside 0.35",
       {{Axis(input::kPadAxisLeftX, 0.45f), {}},
        {Axis(input::kPadAxisLeftX, 0.5f), {0x19}},
        {Axis(input::kPadAxisLeftX, 0.4f), {}},
        {Axis(input::kPadAxisLeftX, 0.3f), {0x99}}}},
      {"buttons outside the table do nothing",
       {{Buttons({input::kPadEast, input::kPadNorth, input::kPadBack, input::kPadGuide}), {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    input::GamepadState pad;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      Bytes out;
      pad.Update(c.steps[i].reading, &out);
      EXPECT_EQ(out, c.steps[i].bytes) << "step " << i;
    }
  }
}

TEST(Gamepad, AGonePadReleasesWhatItHeld) {
  input::GamepadState pad;
  Bytes out;
  pad.Update(Buttons({input::kPadSouth, input::kPadRight}), &out);
  EXPECT_EQ(out, (Bytes{0x19, 0x39}));
  out.clear();
  pad.Release(&out);
  EXPECT_EQ(out, (Bytes{0x99, 0xB9}));
  out.clear();
  pad.Release(&out);
  EXPECT_TRUE(out.empty());
  // Back again with the button still down: pressed anew.
  pad.Update(Buttons({input::kPadSouth}), &out);
  EXPECT_EQ(out, (Bytes{0x39}));
}

}  // namespace
