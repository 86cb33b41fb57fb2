#include "host/frame_ring.h"

#include <cstring>

#include "formats/pack.h"

namespace host {

void FrameRing::Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) {
  if (!runs_.empty() && runs_.back().last + 1 == pass &&
      std::memcmp(last_.data(), pixels, kPixels) == 0 &&
      std::memcmp(last_.data() + kPixels, palette, kPalette) == 0) {
    runs_.back().last = pass;
  } else {
    std::memcpy(last_.data(), pixels, kPixels);
    std::memcpy(last_.data() + kPixels, palette, kPalette);
    auto packed = std::make_shared<std::vector<std::uint8_t>>();
    formats::Pack(last_.data(), last_.size(), packed.get());
    bytes_ += packed->size();
    runs_.push_back({pass, pass, std::move(packed)});
  }
  // A run is let go once all its passes are older than the span.
  const std::uint32_t oldest = pass >= span_ ? pass - span_ + 1 : 0;
  while (runs_.size() > 1 && runs_.front().last < oldest) {
    bytes_ -= runs_.front().frame->size();
    runs_.pop_front();
  }
}

std::vector<FrameRing::Run> FrameRing::Runs(std::uint32_t first, std::uint32_t last) const {
  std::vector<Run> out;
  for (const Run& run : runs_) {
    if (run.last < first || run.first > last) continue;
    out.push_back(run);
  }
  return out;
}

bool FrameRing::Unpack(const Run& run, std::uint8_t* pixels, std::uint8_t* palette) {
  std::array<std::uint8_t, kPixels + kPalette> frame;
  if (!formats::Unpack(*run.frame, frame.data(), frame.size())) return false;
  std::memcpy(pixels, frame.data(), kPixels);
  std::memcpy(palette, frame.data() + kPixels, kPalette);
  return true;
}

}  // namespace host
