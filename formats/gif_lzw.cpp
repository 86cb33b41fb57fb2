#include "formats/gif_lzw.h"

#include <gif_lib.h>

#include <algorithm>
#include <new>

#include "formats/gif_loader.h"

namespace formats {
namespace {

// giflib's limit: the table is cleared before a string would get it.
constexpr unsigned kLastCode = 4095;
constexpr std::size_t kCodes = 4096;
constexpr std::size_t kEntries = kCodes << 8;
// The runs' codes between two clears: each run's room doubles as it
// grows, from four, so 4096 codes take less than this.
constexpr std::size_t kArena = std::size_t{48} << 10;

}  // namespace

GifLzw::GifLzw()
    : next_(new std::uint16_t[kEntries]()),
      repeat_(new std::uint16_t[kCodes]()),
      run_of_(new std::uint16_t[kCodes]),
      at_(new std::uint16_t[kCodes]),
      arena_(kArena) {
  made_.reserve(kLastCode);
  runs_.reserve(kCodes);
  std::fill_n(run_of_.get(), kCodes, std::uint16_t{kNoCode});
}

GifLzw::~GifLzw() = default;

void GifLzw::Begin(int bits) {
  Clear();
  used_ = 0;
  bits_ = std::clamp(bits, 2, 8);
  mask_ = (1u << bits_) - 1;  // giflib masks with the width it codes, 2 at least
  clear_ = 1u << bits_;
  code_bits_ = static_cast<unsigned>(bits_) + 1;
  limit_ = 1u << code_bits_;
  free_ = clear_ + 2;
  string_ = kNoCode;
  pending_ = 0;
  pending_bits_ = 0;
  Room(1);
  Put(clear_);
}

void GifLzw::Clear() {
  for (const std::uint32_t at : made_) next_[at] = 0;
  made_.clear();
  std::fill_n(repeat_.get(), kCodes, std::uint16_t{0});
  std::fill_n(run_of_.get(), kCodes, std::uint16_t{kNoCode});
  runs_.clear();
  arena_used_ = 0;
}

// Room for the codes of `pixels` more pixels: two codes each at most (a
// string's and a clear), of 12 bits, written four bytes at a time.
void GifLzw::Room(std::size_t pixels) {
  const std::size_t need = used_ + 3 * pixels + 16;
  if (bytes_.size() < need) bytes_.resize(std::max(need, 2 * bytes_.size()));
}

inline void GifLzw::Put(unsigned code) {
  pending_ |= std::uint64_t{code} << pending_bits_;
  pending_bits_ += code_bits_;
  if (pending_bits_ >= 32) {
    const auto word = static_cast<std::uint32_t>(pending_);
    for (int i = 0; i < 4; ++i) bytes_[used_ + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
    used_ += 4;
    pending_ >>= 32;
    pending_bits_ -= 32;
  }
  // giflib widens the codes once the next free one does not fit, after
  // the code that found it so.
  if (free_ >= limit_) {
    ++code_bits_;
    limit_ <<= 1;
  }
}

// The run of code x (the strings of x followed by more of its last
// pixel) after which x's new repeat child `y` comes.
void GifLzw::Lengthen(unsigned x, unsigned y) {
  unsigned r = run_of_[x];
  if (r == kNoCode) {
    r = static_cast<unsigned>(runs_.size());
    runs_.push_back(Run{Take(kFirstRoom), 1, kFirstRoom});
    if (runs_.back().start == kNoRoom) {
      runs_.pop_back();
      return;
    }
    arena_[runs_.back().start] = static_cast<std::uint16_t>(x);
    run_of_[x] = static_cast<std::uint16_t>(r);
    at_[x] = 0;
  }
  Run& run = runs_[r];
  if (at_[x] + 1u != run.size) return;  // not its last: cannot happen, but stay exact
  if (run.size == run.room) {
    const std::uint32_t start = Take(2u * run.room);
    if (start == kNoRoom) return;  // y is then reached one step at a time
    std::copy_n(&arena_[run.start], run.size, &arena_[start]);
    run.start = start;
    run.room = static_cast<std::uint16_t>(2u * run.room);
  }
  arena_[run.start + run.size] = static_cast<std::uint16_t>(y);
  run_of_[y] = static_cast<std::uint16_t>(r);
  at_[y] = run.size++;
}

std::uint32_t GifLzw::Take(unsigned n) {
  if (arena_used_ + n > arena_.size()) return kNoRoom;
  const std::uint32_t start = arena_used_;
  arena_used_ += n;
  return start;
}

void GifLzw::Add(const std::uint8_t* pixels, std::size_t n) {
  if (n == 0) return;
  Room(n);
  std::size_t i = 0;
  unsigned string = string_;
  unsigned last = last_;
  if (string == kNoCode) {
    string = pixels[i++] & mask_;
    last = string;
  }
  std::uint16_t* const next = next_.get();
  std::uint16_t* const repeat = repeat_.get();
  const unsigned mask = mask_;
  while (i < n) {
    const unsigned pixel = pixels[i] & mask;
    const bool again = pixel == last;
    if (again) {
      // A run of the string's last pixel: as far along the string's run
      // of codes as both go, in one step.
      const unsigned r = run_of_[string];
      if (r != kNoCode) {
        const Run& run = runs_[r];
        const unsigned at = at_[string];
        const std::size_t ahead = std::min<std::size_t>(run.size - 1u - at, n - i);
        if (ahead >= 2) {
          std::size_t take = 1;
          while (take < ahead && (pixels[i + take] & mask) == pixel) ++take;
          string = arena_[run.start + at + take];
          i += take;
          continue;
        }
      }
    }
    ++i;
    last = pixel;
    // A string always ends with the pixel before it: the same pixel again
    // is looked up in the small table, which stays in the nearest cache.
    std::uint16_t* const slot = again ? &repeat[string] : &next[string << 8 | pixel];
    const unsigned found = *slot;
    if (found != 0) {
      string = found;
      continue;
    }
    Put(string);
    const unsigned before = string;
    string = pixel;
    if (free_ >= kLastCode) {
      Put(clear_);
      free_ = clear_ + 2;
      code_bits_ = static_cast<unsigned>(bits_) + 1;
      limit_ = 1u << code_bits_;
      Clear();
    } else {
      const unsigned made = free_++;
      *slot = static_cast<std::uint16_t>(made);
      if (again) {
        Lengthen(before, made);
      } else {
        made_.push_back(static_cast<std::uint32_t>(slot - next));
      }
    }
  }
  string_ = string;
  last_ = last;
}

void GifLzw::Finish(std::vector<std::uint8_t>* out) {
  Room(1);
  if (string_ != kNoCode) Put(string_);
  Put(clear_ + 1);
  for (; pending_bits_ > 0; pending_bits_ = pending_bits_ > 8 ? pending_bits_ - 8 : 0) {
    bytes_[used_++] = static_cast<std::uint8_t>(pending_);
    pending_ >>= 8;
  }
  out->reserve(out->size() + used_ + used_ / 255 + 3);
  out->push_back(static_cast<std::uint8_t>(bits_));
  for (std::size_t at = 0; at < used_; at += 255) {
    const std::size_t n = std::min<std::size_t>(255, used_ - at);
    out->push_back(static_cast<std::uint8_t>(n));
    out->insert(out->end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out->push_back(0);
  Clear();
}

namespace {

struct Captured {
  std::vector<std::uint8_t>* out;
  bool out_of_memory = false;
};

int Capture(GifFileType* gif, const GifByteType* bytes, int n) {
  auto* captured = static_cast<Captured*>(gif->UserData);
  try {
    captured->out->insert(captured->out->end(), bytes, bytes + n);
  } catch (const std::bad_alloc&) {
    captured->out_of_memory = true;
    return 0;
  }
  return n;
}

}  // namespace

bool GiflibLzw(const std::uint8_t* pixels, int width, int height, int bits,
               std::vector<std::uint8_t>* out, std::string* error) {
  if (!LoadGifLibrary(error)) return false;
  std::vector<std::uint8_t> file;
  Captured captured{&file};
  int code = 0;
  GifFileType* gif = EGifOpen(&captured, Capture, &code);
  if (gif == nullptr) {
    *error = GifErrorString(code);
    return false;
  }
  ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
  bool ok = map != nullptr &&
            EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  if (map != nullptr) GifFreeMapObject(map);
  // The descriptor ends with the code size byte the compressor wrote.
  const std::size_t start = file.size() - 1;
  std::vector<GifPixelType> row(static_cast<std::size_t>(width));
  for (int y = 0; ok && y < height; ++y) {
    // giflib masks the row it is given in place.
    std::copy_n(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width,
                row.begin());
    ok = EGifPutLine(gif, row.data(), width) == GIF_OK;
  }
  if (!ok) {
    const char* words = GifErrorString(gif->Error);
    *error = words != nullptr ? words : "giflib failed";
  }
  EGifCloseFile(gif, &code);
  if (ok) out->insert(out->end(), file.begin() + static_cast<std::ptrdiff_t>(start), file.end() - 1);
  return ok && !captured.out_of_memory;
}

}  // namespace formats
