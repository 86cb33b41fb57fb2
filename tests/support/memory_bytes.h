// A picture's bytes held in memory, gone through once as a file on disk
// is: what the suites and the fuzz targets hand the note readers.
// (Header only: the fuzz build links nothing of tests/support.)
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/flight_note.h"

namespace support {

class MemoryBytes final : public formats::PictureBytes {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}
  bool Read(std::size_t n, std::string* out) override {
    const std::size_t got = std::min(n, bytes_.size() - at_);
    out->append(bytes_.substr(at_, got));
    at_ += got;
    return got == n;
  }
  bool Skip(std::uint64_t n) override {
    if (n > bytes_.size() - at_) {
      at_ = bytes_.size();
      return false;
    }
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  bool Unreadable() const override { return false; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace support
