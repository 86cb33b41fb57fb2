// Gamepads as the hosts see them: one table (gamepad.cpp) from the buttons
// and sticks of a pad in the standard layout (the browser's "standard"
// mapping and SDL's game controller share it) to the viewer's eleven
// actions (input/actions.inc), and the state of one pad that turns its
// readings into their keys' make and break codes. The left stick and the
// d-pad move over the map, the right stick moves the mesh, the shoulders
// and triggers bring it away and nearer, south turns it, west shows the
// map, Start ends the flight.
#pragma once

#include <cstdint>
#include <vector>

namespace input {

// Buttons by their index in the standard layout (W3C Gamepad "standard"
// mapping); a reading's `buttons` has bit i set while button i is down.
enum PadButton : int {
  kPadSouth = 0,
  kPadEast = 1,
  kPadWest = 2,
  kPadNorth = 3,
  kPadLeftShoulder = 4,
  kPadRightShoulder = 5,
  kPadLeftTrigger = 6,   // analog: also axes[kPadAxisLeftTrigger]
  kPadRightTrigger = 7,  // analog: also axes[kPadAxisRightTrigger]
  kPadBack = 8,
  kPadStart = 9,
  kPadLeftStickButton = 10,
  kPadRightStickButton = 11,
  kPadUp = 12,
  kPadDown = 13,
  kPadLeft = 14,
  kPadRight = 15,
  kPadGuide = 16,
};

// SDL's game controller buttons (SDL_GameControllerButton, 0..14) as the
// standard layout's, or -1 for one it does not have.
int PadButtonFromSdl(int sdl_button);

// Axes: sticks -1..1 (x right, y down, as both APIs report them), triggers
// 0..1; in the order of SDL's SDL_GameControllerAxis.
enum PadAxis : int {
  kPadAxisLeftX = 0,
  kPadAxisLeftY = 1,
  kPadAxisRightX = 2,
  kPadAxisRightY = 3,
  kPadAxisLeftTrigger = 4,
  kPadAxisRightTrigger = 5,
  kPadAxes = 6,
};

struct PadReading {
  std::uint32_t buttons = 0;
  float axes[kPadAxes] = {};
};

// A stick or trigger counts as pressed from this far out, and as released
// only back inside the smaller one, so a stick resting near the edge does
// not chatter.
constexpr float kPadPress = 0.5f;
constexpr float kPadRelease = 0.35f;

// One pad. Each reading gives the break code (make + 80h) of every watched
// key that has just come up, then the make code of every one that has just
// gone down, each in the actions' order; a key that several inputs give
// (the d-pad and the stick) stays down while any of them holds it.
class GamepadState {
 public:
  void Update(const PadReading& reading, std::vector<std::uint8_t>* out);
  // The pad is gone: every key it held is released.
  void Release(std::vector<std::uint8_t>* out);

 private:
  std::uint32_t inputs_ = 0;  // which table rows are active (with hysteresis)
  std::uint16_t keys_ = 0;    // which keys this pad holds down
};

}  // namespace input
