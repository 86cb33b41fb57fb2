// The hosts' one keyboard table and held-key state: the bytes a window key
// event and a page key event send must be the same for the same key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "input/keys.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Row {
  int usage;
  std::string_view dom_code;
  Bytes press;
  Bytes release;
};

// One row per kind of key, and the keys the two hosts once disagreed on.
const Row kRows[] = {
    {0x14, "KeyQ", {0x10}, {0x90}},
    {0x29, "Escape", {0x01}, {0x81}},
    {0x2C, "Space", {0x39}, {0xB9}},
    {0x52, "ArrowUp", {0xE0, 0x48}, {0xE0, 0xC8}},
    {0x58, "NumpadEnter", {0xE0, 0x1C}, {0xE0, 0x9C}},
    {0xE4, "ControlRight", {0xE0, 0x1D}, {0xE0, 0x9D}},
    {0x55, "NumpadMultiply", {0x37}, {0xB7}},
    {0x88, "KanaMode", {0x70}, {0xF0}},
    {0x8A, "Convert", {0x79}, {0xF9}},
    {0x8B, "NonConvert", {0x7B}, {0xFB}},
    {0x46, "PrintScreen", {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
    {0x48, "Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
};

TEST(Keys, UsageAndPageCodeSendTheSameBytes) {
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.dom_code);
    const input::PhysicalKey* by_usage = input::KeyByUsage(row.usage);
    const input::PhysicalKey* by_code = input::KeyByDomCode(row.dom_code);
    ASSERT_NE(by_usage, nullptr);
    ASSERT_EQ(by_usage, by_code);
    input::KeyboardState state;
    Bytes press, release;
    state.Press(*by_usage, &press);
    state.Release(*by_usage, &release);
    EXPECT_EQ(press, row.press);
    EXPECT_EQ(release, row.release);
  }
}

TEST(Keys, EveryPageCodeNamesTheKeyOfItsUsage) {
  for (int usage = 0; usage < 256; ++usage) {
    const input::PhysicalKey* key = input::KeyByUsage(usage);
    if (key == nullptr) continue;
    const input::PhysicalKey* named = input::KeyByDomCode(key->dom_code);
    ASSERT_NE(named, nullptr) << key->dom_code;
    EXPECT_EQ(named->make, key->make) << key->dom_code;
    EXPECT_EQ(named->kind, key->kind) << key->dom_code;
  }
  EXPECT_EQ(input::KeyByUsage(0x00), nullptr);
  EXPECT_EQ(input::KeyByUsage(-1), nullptr);
  EXPECT_EQ(input::KeyByUsage(512), nullptr);
  EXPECT_EQ(input::KeyByDomCode("Fn"), nullptr);
}

TEST(Keys, RepeatsReleasesAndFocusLoss) {
  const input::PhysicalKey& q = *input::KeyByUsage(0x14);
  const input::PhysicalKey& up = *input::KeyByUsage(0x52);
  const input::PhysicalKey& pause = *input::KeyByUsage(0x48);
  const input::PhysicalKey& print = *input::KeyByUsage(0x46);
  input::KeyboardState state;
  Bytes out;
  // A release of a key that never went down (Print Screen taken by the
  // desktop, a key pressed in another window) sends nothing.
  state.Release(print, &out);
  state.Release(q, &out);
  EXPECT_EQ(out, Bytes{});
  // Auto-repeat sends the make again; Pause does not repeat.
  state.Press(q, &out);
  state.Press(q, &out);
  state.Press(pause, &out);
  state.Press(pause, &out);
  state.Press(up, &out);
  EXPECT_EQ(out, (Bytes{0x10, 0x10, 0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0xE0, 0x48}));
  out.clear();
  // Focus loss: every held key's break, in usage order, once.
  state.ReleaseAll(&out);
  state.ReleaseAll(&out);
  EXPECT_EQ(out, (Bytes{0x90, 0xE0, 0xC8}));
}

}  // namespace
