// A 150 x 150 height map with known heights, installed as the global `map`
// for the life of the object: 150 pointers, each to its own 150 bytes, as
// the generator hands them out.
#pragma once

#include <cstdint>
#include <vector>

#include "landscape/landscape.h"

namespace testing_map {

// 1..29, different from each neighbour along either index, and not
// symmetric in x and y, so a swapped index or a neighbour's height shows.
constexpr int Height(int x, int y) { return 1 + (5 * x + 3 * y) % 29; }

class FixtureMap {
 public:
  FixtureMap() : columns_(150, std::vector<std::uint8_t>(150)), pointers_(150) {
    for (int x = 0; x < 150; ++x) {
      for (int y = 0; y < 150; ++y) columns_[x][y] = static_cast<std::uint8_t>(Height(x, y));
      pointers_[x] = columns_[x].data();
    }
    saved_ = map;
    map = pointers_.data();
  }
  ~FixtureMap() { map = saved_; }
  FixtureMap(const FixtureMap&) = delete;
  FixtureMap& operator=(const FixtureMap&) = delete;

  void Set(int x, int y, int height) { columns_[x][y] = static_cast<std::uint8_t>(height); }

 private:
  std::vector<std::vector<std::uint8_t>> columns_;
  std::vector<std::uint8_t*> pointers_;
  std::uint8_t** saved_ = nullptr;
};

}  // namespace testing_map
