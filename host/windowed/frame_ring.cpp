#include "host/windowed/frame_ring.h"

#include <algorithm>
#include <cstring>

#include "formats/pack.h"

namespace host {

void FrameRing::Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) {
  if (!runs_.empty() && runs_.back().last + 1 == pass &&
      std::memcmp(last_.data(), pixels, kPixels) == 0 &&
      std::memcmp(last_.data() + kPixels, palette, kPalette) == 0) {
    runs_.back().last = pass;
  } else {
    std::memcpy(next_.data(), pixels, kPixels);
    std::memcpy(next_.data() + kPixels, palette, kPalette);
    const bool alone = runs_.empty() || since_alone_ + 1 >= kFramesApart;
    since_alone_ = alone ? 0 : since_alone_ + 1;
    auto packed = std::make_shared<std::vector<std::uint8_t>>();
    packer_.Pack(next_.data(), alone ? nullptr : last_.data(), kFrame, packed.get());
    last_.swap(next_);
    bytes_ += packed->size();
    runs_.push_back({pass, pass, std::move(packed)});
  }
  // The runs up to the next that stands alone are let go once all their
  // passes are older than the span.
  const std::uint32_t oldest = pass >= span_ ? pass - span_ + 1 : 0;
  // A frame that has stood for the whole span is all that is kept, made
  // to stand alone (once, as it began to stand that long).
  if (runs_.size() > 1 && runs_[runs_.size() - 2].last < oldest) {
    Run& standing = runs_.back();
    if (!formats::StandsAlone(*standing.frame)) {
      auto packed = std::make_shared<std::vector<std::uint8_t>>();
      packer_.Pack(last_.data(), nullptr, kFrame, packed.get());
      bytes_ += packed->size();
      bytes_ -= standing.frame->size();
      standing.frame = std::move(packed);
      since_alone_ = 0;
    }
  }
  for (;;) {
    std::size_t next_alone = 1;
    while (next_alone < runs_.size() && !formats::StandsAlone(*runs_[next_alone].frame)) {
      ++next_alone;
    }
    if (next_alone == runs_.size() || runs_[next_alone - 1].last >= oldest) break;
    for (std::size_t i = 0; i < next_alone; ++i) {
      bytes_ -= runs_.front().frame->size();
      runs_.pop_front();
    }
  }
}

std::vector<FrameRing::Run> FrameRing::Runs(std::uint32_t first, std::uint32_t last) const {
  std::vector<Run> out;
  for (const Run& run : runs_) {
    if (run.first > last) break;
    // What the runs before refer to is kept from the last that stands alone.
    if (run.last < first && formats::StandsAlone(*run.frame)) out.clear();
    out.push_back(run);
  }
  while (!out.empty() && out.back().last < first) out.pop_back();
  return out;
}

bool FrameRing::Feed(const std::vector<Run>& runs, std::uint32_t first, std::uint32_t last,
                     formats::FrameSink* sink, std::string* error) {
  std::vector<std::uint8_t> frame(kFrame);
  bool have = false;           // whether `frame` holds the frame of the run before
  std::uint32_t next = first;  // the pass the sink is given next
  for (const Run& run : runs) {
    if (!have && !formats::StandsAlone(*run.frame)) break;
    if (!formats::Unpack(*run.frame, frame.data(), kFrame)) break;
    have = true;
    if (run.last < next) continue;
    if (run.first > next) break;
    for (const std::uint32_t to = std::min(run.last, last); next <= to; ++next) {
      if (!sink->Add(next, frame.data(), frame.data() + kPixels)) return false;
    }
    if (next > last) return true;
  }
  *error = "the frames of passes " + std::to_string(first) + " to " + std::to_string(last) +
           " were not kept";
  return false;
}

namespace {

void PutWord(std::uint32_t v, std::vector<std::uint8_t>* out) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t GetWord(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

// Each run: its first and last pass and its frame's size, little-endian
// 32-bit words, then the frame as packed.
void FrameRing::Write(const std::vector<Run>& runs, std::vector<std::uint8_t>* out) {
  out->clear();
  for (const Run& run : runs) {
    PutWord(run.first, out);
    PutWord(run.last, out);
    PutWord(static_cast<std::uint32_t>(run.frame->size()), out);
    out->insert(out->end(), run.frame->begin(), run.frame->end());
  }
}

bool FrameRing::Read(const std::uint8_t* bytes, std::size_t size, std::vector<Run>* runs) {
  runs->clear();
  std::size_t at = 0;
  while (at < size) {
    if (size - at < 12) return false;
    const std::uint32_t first = GetWord(bytes + at), last = GetWord(bytes + at + 4);
    const std::uint32_t packed = GetWord(bytes + at + 8);
    at += 12;
    if (last < first || size - at < packed) return false;
    runs->push_back(
        {first, last,
         std::make_shared<const std::vector<std::uint8_t>>(bytes + at, bytes + at + packed)});
    at += packed;
  }
  return true;
}

}  // namespace host
