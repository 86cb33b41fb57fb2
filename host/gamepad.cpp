#include "host/gamepad.h"

#include <cmath>
#include <iterator>

namespace host {
namespace {

// The eleven keys by the scan code the viewer watches.
enum Key : std::uint8_t {
  kQ = 0x10, kA = 0x1E, kO = 0x18, kP = 0x19, kW = 0x11, kS = 0x1F,
  kK = 0x25, kL = 0x26, kM = 0x32, kSpace = 0x39, kEscape = 0x01,
};
constexpr std::uint8_t kKeys[] = {kQ, kA, kO, kP, kW, kS, kK, kL, kM, kSpace, kEscape};

// One input of the pad: a button, or one direction of an axis.
struct Input {
  enum Kind : std::uint8_t { kButton, kAxisNegative, kAxisPositive } kind;
  int index;  // PadButton or PadAxis
  std::uint8_t key;
};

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

int KeyBit(std::uint8_t key) {
  for (int i = 0; i < static_cast<int>(std::size(kKeys)); ++i) {
    if (kKeys[i] == key) return i;
  }
  return 0;
}

bool Active(const Input& in, const PadReading& r, bool was_active) {
  if (in.kind == Input::kButton) return (r.buttons >> in.index & 1u) != 0;
  float v = r.axes[in.index];
  if (std::isnan(v)) return false;
  if (in.kind == Input::kAxisNegative) v = -v;
  return v >= (was_active ? kPadRelease : kPadPress);
}

// Releases first, then presses, each in key order.
void Emit(std::uint16_t before, std::uint16_t after, std::vector<std::uint8_t>* out) {
  const int n = static_cast<int>(std::size(kKeys));
  for (int i = 0; i < n; ++i) {
    if ((before & ~after) >> i & 1u) out->push_back(static_cast<std::uint8_t>(kKeys[i] | 0x80));
  }
  for (int i = 0; i < n; ++i) {
    if ((after & ~before) >> i & 1u) out->push_back(kKeys[i]);
  }
}

}  // namespace

int PadButtonFromSdl(int sdl_button) {
  // A B X Y Back Guide Start LeftStick RightStick LeftShoulder RightShoulder
  // DpadUp DpadDown DpadLeft DpadRight.
  constexpr int kFromSdl[] = {kPadSouth,         kPadEast,          kPadWest,
                              kPadNorth,         kPadBack,          kPadGuide,
                              kPadStart,         kPadLeftStickButton, kPadRightStickButton,
                              kPadLeftShoulder,  kPadRightShoulder, kPadUp,
                              kPadDown,          kPadLeft,          kPadRight};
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

}  // namespace host
