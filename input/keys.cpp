#include "input/keys.h"

#include <array>

namespace input {
namespace {

using Kind = PhysicalKey::Kind;

// Usage -> index into kKeys + 1 (0: none).
constexpr std::array<std::uint8_t, 256> kByUsage = [] {
  std::array<std::uint8_t, 256> index{};
  for (std::size_t i = 0; i < std::size(kKeys); ++i)
    index[kKeys[i].usage] = static_cast<std::uint8_t>(i + 1);
  return index;
}();

constexpr std::uint8_t kPrintScreenMake[] = {0xE0, 0x2A, 0xE0, 0x37};
constexpr std::uint8_t kPrintScreenBreak[] = {0xE0, 0xB7, 0xE0, 0xAA};
constexpr std::uint8_t kPauseMake[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};

template <std::size_t N>
void Append(const std::uint8_t (&bytes)[N], std::vector<std::uint8_t>* out) {
  out->insert(out->end(), bytes, bytes + N);
}

void AppendCode(const PhysicalKey& key, bool release, std::vector<std::uint8_t>* out) {
  if (key.kind == Kind::kExtended) out->push_back(0xE0);
  out->push_back(static_cast<std::uint8_t>(key.make | (release ? 0x80 : 0)));
}

}  // namespace

const PhysicalKey* KeyByUsage(int usage) {
  if (usage < 0 || usage >= static_cast<int>(kByUsage.size())) return nullptr;
  const std::uint8_t i = kByUsage[static_cast<std::size_t>(usage)];
  return i == 0 ? nullptr : &kKeys[i - 1];
}

void KeyboardState::Press(const PhysicalKey& key, std::vector<std::uint8_t>* out) {
  const bool was_held = held_[key.usage];
  held_[key.usage] = true;
  switch (key.kind) {
    case Kind::kPrintScreen:
      Append(kPrintScreenMake, out);
      break;
    case Kind::kPause:
      if (!was_held) Append(kPauseMake, out);
      break;
    case Kind::kPlain:
    case Kind::kExtended:
      AppendCode(key, false, out);
      break;
  }
}

void KeyboardState::Release(const PhysicalKey& key, std::vector<std::uint8_t>* out) {
  if (!held_[key.usage]) return;
  held_[key.usage] = false;
  switch (key.kind) {
    case Kind::kPrintScreen:
      Append(kPrintScreenBreak, out);
      break;
    case Kind::kPause:
      break;
    case Kind::kPlain:
    case Kind::kExtended:
      AppendCode(key, true, out);
      break;
  }
}

void KeyboardState::ReleaseAll(std::vector<std::uint8_t>* out) {
  for (const PhysicalKey& key : kKeys) Release(key, out);
}

}  // namespace input
