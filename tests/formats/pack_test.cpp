// Kept frames packed and back: every kind of frame comes back byte for
// byte, alone or against the frame before, and bytes cut or altered are
// refused rather than read as another frame.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "formats/pack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSize = 64768;  // a frame: 320 x 200 indices and the palette

// A wire frame's look: black, a few lines in a few colours, a palette.
Bytes WireFrame(int shift) {
  Bytes f(kSize, 0);
  for (int y = 20; y < 180; ++y) {
    f[static_cast<std::size_t>(y * 320 + (y + shift) % 320)] =
        static_cast<std::uint8_t>(3 * (y % 9 + 1));
  }
  for (int x = 0; x < 320; ++x) f[static_cast<std::size_t>((50 + shift % 100) * 320 + x)] = 87;
  for (std::size_t i = 64000; i < kSize; ++i) f[i] = static_cast<std::uint8_t>(i % 64);
  return f;
}

Bytes Noise(std::uint32_t seed) {
  Bytes f(kSize);
  for (std::uint8_t& b : f) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return f;
}

TEST(Pack, FramesComeBackAloneAndAgainstTheFrameBefore) {
  struct Case {
    const char* name;
    Bytes frame, previous;
  };
  Bytes map = WireFrame(7);
  for (std::size_t i = 0; i < 150 * 320; ++i) map[i] = static_cast<std::uint8_t>(i % 150 / 5 * 3);
  Bytes map_moved = map;
  map_moved[149 * 320 + 10] = 0;
  const Case cases[] = {
      {"black", Bytes(kSize, 0), Bytes(kSize, 0)},
      {"a wire frame that moved", WireFrame(1), WireFrame(0)},
      {"more colours than the codes hold, and zeros among them", Noise(1), Noise(2)},
      {"every byte one colour, none 0", Bytes(kSize, 200), Bytes(kSize, 0)},
      {"the map standing, one pixel changed", map_moved, map},
      {"the same frame", WireFrame(3), WireFrame(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats::Packer packer;
    Bytes packed, out(kSize, 0xAA);
    packer.Pack(c.frame.data(), nullptr, kSize, &packed);
    EXPECT_TRUE(formats::StandsAlone(packed));
    ASSERT_TRUE(formats::Unpack(packed, out.data(), kSize));
    EXPECT_TRUE(out == c.frame);

    packer.Pack(c.frame.data(), c.previous.data(), kSize, &packed);
    EXPECT_FALSE(formats::StandsAlone(packed));
    out = c.previous;
    ASSERT_TRUE(formats::Unpack(packed, out.data(), kSize));
    EXPECT_TRUE(out == c.frame);
  }
}

TEST(Pack, AStandingMapCostsLittleAgainstTheFrameBefore) {
  Bytes map = WireFrame(0);
  for (std::size_t i = 0; i < 150 * 320; ++i) map[i] = static_cast<std::uint8_t>(i * 7 % 90 + 1);
  Bytes moved = map;
  for (std::size_t i = 150 * 320; i < 64000; ++i) moved[i] = WireFrame(5)[i];
  formats::Packer packer;
  Bytes alone, changes;
  packer.Pack(moved.data(), nullptr, kSize, &alone);
  packer.Pack(moved.data(), map.data(), kSize, &changes);
  EXPECT_GT(alone.size(), 20000u);
  EXPECT_LT(changes.size(), 2000u);
}

TEST(Pack, DamagedBytesAreRefused) {
  formats::Packer packer;
  const Bytes frame = WireFrame(2), previous = WireFrame(0);
  Bytes alone, changes;
  packer.Pack(frame.data(), nullptr, kSize, &alone);
  Bytes map = WireFrame(0);
  map[100] = 1;
  packer.Pack(map.data(), previous.data(), kSize, &changes);
  Bytes out(kSize);

  // Cut anywhere.
  for (const Bytes* packed : {&alone, &changes}) {
    for (std::size_t n = 0; n < packed->size(); ++n) {
      Bytes cut(packed->begin(), packed->begin() + static_cast<std::ptrdiff_t>(n));
      out = previous;
      ASSERT_FALSE(formats::Unpack(cut, out.data(), kSize)) << "cut to " << n;
    }
  }

  struct Case {
    const char* name;
    const Bytes* packed;
    std::function<void(Bytes*)> damage;
    std::size_t size = kSize;
  };
  const std::size_t colours = alone[1];
  const Case cases[] = {
      {"an unknown kind", &alone, [](Bytes* b) { (*b)[0] = 2; }},
      {"kept words with nothing before", &changes, [](Bytes* b) { (*b)[0] = 0; }},
      {"more colours than codes", &alone, [](Bytes* b) { (*b)[1] = 16; }},
      {"a colour 0", &alone, [](Bytes* b) { (*b)[2] = 0; }},
      {"the tokens' size past the end", &alone,
       [colours](Bytes* b) { (*b)[2 + colours + 3] = 0x7F; }},
      {"a code too few", &alone, [colours](Bytes* b) { --(*b)[2 + colours + 4]; }},
      {"a byte more", &alone, [](Bytes* b) { b->push_back(1); }},
      {"a byte more", &changes, [](Bytes* b) { b->push_back(1); }},
      {"another size", &alone, [](Bytes*) {}, kSize - 8},
      {"a size not of whole words", &alone, [](Bytes*) {}, kSize - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = *c.packed;
    c.damage(&damaged);
    out = previous;
    EXPECT_FALSE(formats::Unpack(damaged, out.data(), c.size));
  }
}

}  // namespace
