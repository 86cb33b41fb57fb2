#include "input/gamepad.h"

#include <cmath>
#include <iterator>

#include "input/actions.h"

namespace input {
namespace {

// One input of the pad: a button, or one direction of an axis, and the
// action whose key it holds down.
struct Input {
  enum Kind : std::uint8_t { kButton, kAxisNegative, kAxisPositive } kind;
  int index;  // PadButton or PadAxis
  Action key;
};

using enum Action;

constexpr Input kTable[] = {
    {Input::kButton, kPadUp, kQ},
    {Input::kButton, kPadDown, kA},
    {Input::kButton, kPadLeft, kO},
    {Input::kButton, kPadRight, kP},
    {Input::kAxisNegative, kPadAxisLeftY, kQ},
    {Input::kAxisPositive, kPadAxisLeftY, kA},
    {Input::kAxisNegative, kPadAxisLeftX, kO},
    {Input::kAxisPositive, kPadAxisLeftX, kP},
    {Input::kAxisNegative, kPadAxisRightY, kW},
    {Input::kAxisPositive, kPadAxisRightY, kS},
    {Input::kAxisNegative, kPadAxisRightX, kK},
    {Input::kAxisPositive, kPadAxisRightX, kL},
    {Input::kButton, kPadLeftShoulder, kW},
    {Input::kButton, kPadRightShoulder, kS},
    {Input::kAxisPositive, kPadAxisLeftTrigger, kW},
    {Input::kAxisPositive, kPadAxisRightTrigger, kS},
    {Input::kButton, kPadSouth, kSpace},
    {Input::kButton, kPadWest, kM},
    {Input::kButton, kPadStart, kEscape},
};
static_assert(std::size(kTable) <= 32);
static_assert(kActionCount <= 16);

// A key's bit in a pad's held keys: its action's row.
int KeyBit(Action key) { return static_cast<int>(key); }

bool Active(const Input& in, const PadReading& r, bool was_active) {
  if (in.kind == Input::kButton) return (r.buttons >> in.index & 1u) != 0;
  float v = r.axes[in.index];
  if (std::isnan(v)) return false;
  if (in.kind == Input::kAxisNegative) v = -v;
  return v >= (was_active ? kPadRelease : kPadPress);
}

// Releases first, then presses, each in the actions' order.
void Emit(std::uint16_t before, std::uint16_t after, std::vector<std::uint8_t>* out) {
  const int n = static_cast<int>(kActionCount);
  for (int i = 0; i < n; ++i) {
    if ((before & ~after) >> i & 1u)
      out->push_back(static_cast<std::uint8_t>(kActions[i].make | 0x80));
  }
  for (int i = 0; i < n; ++i) {
    if ((after & ~before) >> i & 1u) out->push_back(kActions[i].make);
  }
}

}  // namespace

int PadButtonFromSdl(int sdl_button) {
  // A B X Y Back Guide Start LeftStick RightStick LeftShoulder RightShoulder
  // DpadUp DpadDown DpadLeft DpadRight.
  constexpr int kFromSdl[] = {kPadSouth,
                              kPadEast,
                              kPadWest,
                              kPadNorth,
                              kPadBack,
                              kPadGuide,
                              kPadStart,
                              kPadLeftStickButton,
                              kPadRightStickButton,
                              kPadLeftShoulder,
                              kPadRightShoulder,
                              kPadUp,
                              kPadDown,
                              kPadLeft,
                              kPadRight};
  if (sdl_button < 0 || sdl_button >= static_cast<int>(std::size(kFromSdl))) return -1;
  return kFromSdl[sdl_button];
}

void GamepadState::Update(const PadReading& reading, std::vector<std::uint8_t>* out) {
  std::uint32_t inputs = 0;
  std::uint16_t keys = 0;
  for (int i = 0; i < static_cast<int>(std::size(kTable)); ++i) {
    if (Active(kTable[i], reading, (inputs_ >> i & 1u) != 0)) {
      inputs |= 1u << i;
      keys = static_cast<std::uint16_t>(keys | 1u << KeyBit(kTable[i].key));
    }
  }
  Emit(keys_, keys, out);
  inputs_ = inputs;
  keys_ = keys;
}

void GamepadState::Release(std::vector<std::uint8_t>* out) {
  Emit(keys_, 0, out);
  inputs_ = 0;
  keys_ = 0;
}

}  // namespace input
