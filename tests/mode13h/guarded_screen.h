// Mode 13h entered with the off-screen buffer placed between two guard
// regions, so a test can tell that a drawing operation wrote nothing
// outside the 64000 bytes; and small readers of the buffer.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

#include "mode13h/mode13h.h"

namespace testing_screen {

using Pixel = std::pair<int, int>;  // (x, y)
using PixelSet = std::set<Pixel>;

constexpr std::size_t kGuardBytes = 1 << 16;
constexpr std::uint8_t kGuardByte = 0xA5;

class GuardedScreen {
 public:
  GuardedScreen() : block_(2 * kGuardBytes + pc::kScreenBytes, kGuardByte) {
    current_ = this;
    saved_allocator_ = AllocateBuffer;
    AllocateBuffer = [](std::size_t bytes) -> std::uint8_t* {
      return bytes == pc::kScreenBytes ? current_->block_.data() + kGuardBytes : nullptr;
    };
    entered_ = EnterMode() == 1;
  }

  ~GuardedScreen() {
    // The buffer is ours, not the free store's: ExitMode must not release
    // it (deleting a null pointer does nothing).
    VirtualScreen = nullptr;
    ExitMode();
    AllocateBuffer = saved_allocator_;
    current_ = nullptr;
  }

  GuardedScreen(const GuardedScreen&) = delete;
  GuardedScreen& operator=(const GuardedScreen&) = delete;

  bool entered() const { return entered_; }

  bool GuardsIntact() const {
    const auto intact = [](auto from, auto to) {
      return std::all_of(from, to, [](std::uint8_t b) { return b == kGuardByte; });
    };
    return intact(block_.begin(), block_.begin() + kGuardBytes) &&
           intact(block_.end() - kGuardBytes, block_.end());
  }

  static std::uint8_t At(int x, int y) { return VirtualScreen[y * pc::kScreenWidth + x]; }

  // Every pixel that is not colour 0.
  static PixelSet Drawn() {
    PixelSet drawn;
    for (int y = 0; y < pc::kScreenHeight; ++y) {
      for (int x = 0; x < pc::kScreenWidth; ++x) {
        if (At(x, y) != 0) drawn.insert({x, y});
      }
    }
    return drawn;
  }

  static void Clear() { FillVirtual(0); }

 private:
  static inline GuardedScreen* current_ = nullptr;
  std::vector<std::uint8_t> block_;
  BufferAllocator saved_allocator_ = nullptr;
  bool entered_ = false;
};

}  // namespace testing_screen
