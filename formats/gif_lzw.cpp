#include "formats/gif_lzw.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/gif_loader.h"

namespace formats {
namespace {

// giflib's limit: the table is cleared before a string would get it.
constexpr unsigned kLastCode = 4095;
constexpr std::size_t kCodes = 4096;
constexpr unsigned kCodeBits = 12;
// Column 257: a string and its own last pixel kJump times more.
constexpr unsigned kJumpColumn = 257;
constexpr unsigned kJump = 16;
constexpr std::size_t kEntries = kCodes * (kJumpColumn + 1);

}  // namespace

GifLzw::GifLzw()
    : next_(static_cast<std::uint16_t*>(std::calloc(kEntries, sizeof(std::uint16_t)))) {
  if (!next_) throw std::bad_alloc();
  made_.resize(2 * kCodes);  // each code, and its jump
  run_.resize(kCodes);
  start_.resize(kCodes);
  back_.resize(kCodes);
}

GifLzw::~GifLzw() = default;

void GifLzw::Begin(int bits) {
  Clear();
  bits_ = std::clamp(bits, 2, 8);
  mask_ = (1u << bits_) - 1;  // giflib masks with the width it codes, 2 at least
  clear_ = 1u << bits_;
  codes_ = Codes{};
  codes_.code_bits = static_cast<unsigned>(bits_) + 1;
  codes_.limit = 1u << codes_.code_bits;
  free_ = clear_ + 2;
  string_ = kNoCode;
  // Each pixel's own string: a run of one. (An image of fewer bits gave
  // these numbers to longer strings.)
  for (unsigned pixel = 0; pixel < clear_; ++pixel) {
    run_[pixel] = 1;
    start_[pixel] = static_cast<std::uint16_t>(pixel);
  }
  Room(1);
  Put(codes_, bytes_.data(), clear_, free_);
}

void GifLzw::Clear() {
  for (std::size_t k = 0; k < made_count_; ++k) next_[made_[k]] = 0;
  made_count_ = 0;
}

// Room for the codes of `pixels` more pixels: two codes each at most (a
// string's and a clear), of 12 bits, written eight bytes at a time.
void GifLzw::Room(std::size_t pixels) {
  const std::size_t need = codes_.used + 3 * pixels + 16;
  if (bytes_.size() < need) bytes_.resize(std::max(need, 2 * bytes_.size()));
}

inline void GifLzw::Put(Codes& codes, std::uint8_t* bytes, unsigned code, unsigned free) {
  // Whole bytes out at every code, without a branch: eight written, as
  // many kept as are whole (Room leaves space past the end).
  codes.pending |= std::uint64_t{code} << codes.pending_bits;
  codes.pending_bits += codes.code_bits;
  for (std::size_t k = 0; k < 8; ++k) {
    bytes[codes.used + k] = static_cast<std::uint8_t>(codes.pending >> (8 * k));
  }
  codes.used += codes.pending_bits >> 3;
  codes.pending >>= codes.pending_bits & ~7u;
  codes.pending_bits &= 7;
  // giflib widens the codes once the next free one does not fit, after
  // the code that found it so.
  if (free >= codes.limit) {
    ++codes.code_bits;
    codes.limit <<= 1;
  }
}

void GifLzw::Add(const std::uint8_t* pixels, std::size_t n) {
  // In pieces, so that the room made for the codes follows the codes
  // written, not the most a piece could write.
  constexpr std::size_t kPiece = std::size_t{1} << 16;
  for (std::size_t at = 0; at < n; at += kPiece) AddPiece(pixels + at, std::min(kPiece, n - at));
}

void GifLzw::AddPiece(const std::uint8_t* pixels, std::size_t n) {
  Room(n);
  std::size_t i = 0;
  unsigned string = string_;
  unsigned last = last_;
  if (string == kNoCode) {
    string = pixels[i++] & mask_;
    last = string;
  }
  // The state in locals while the pixels go by: the packed bytes' stores
  // could alias any member.
  std::uint16_t* const next = next_.get();
  std::uint8_t* const bytes = bytes_.data();
  std::uint32_t* const made_at = made_.data();
  std::size_t made = made_count_;
  Codes codes = codes_;
  unsigned free = free_;
  std::uint16_t* const run = run_.data();
  std::uint16_t* const start = start_.data();
  std::uint16_t* const back = back_.data();
  const unsigned mask = mask_;
  const unsigned clear = clear_;
  // Runs of one pixel are jumped over kJump at a time where the table has
  // the string that long (8-bit pixels alone: none to mask).
  const std::size_t jumps_end = mask == 0xFF && n >= kJump ? n - kJump + 1 : 0;
  while (i < n) {
    const unsigned pixel = pixels[i++] & mask;
    // The column, found without a branch: a string always ends with the
    // pixel before this one.
    const unsigned column = (pixel + 1) << kCodeBits & -static_cast<unsigned>(pixel != last);
    last = pixel;
    const unsigned at = column | string;
    const unsigned found = next[at];
    if (found != 0) {
      string = found;
      continue;
    }
    Put(codes, bytes, string, free);
    const unsigned before = string;  // the string that goes no further
    string = pixel;
    if (free >= kLastCode) {
      Put(codes, bytes, clear, free);
      free = clear + 2;
      codes.code_bits = static_cast<unsigned>(bits_) + 1;
      codes.limit = 1u << codes.code_bits;
      made_count_ = made;
      Clear();
      made = 0;
    } else {
      const unsigned code = free++;
      next[at] = static_cast<std::uint16_t>(code);
      made_at[made++] = at;
      // How far the new string's last pixel runs (at most a code a
      // pixel), where that run's first string is, and the string kJump
      // pixels shorter: the one that jumps here.
      if (column == 0) {
        run[code] = static_cast<std::uint16_t>(run[before] + 1);
        start[code] = start[before];
        if (run[code] > kJump) {
          const unsigned from = run[code] == kJump + 1 ? start[code] : next[back[before]];
          back[code] = static_cast<std::uint16_t>(from);
          const unsigned jump = kJumpColumn << kCodeBits | from;
          next[jump] = static_cast<std::uint16_t>(code);
          made_at[made++] = jump;
        }
      } else {
        run[code] = 1;
        start[code] = static_cast<std::uint16_t>(code);
      }
    }
    // A string begun: over a run of its pixel, kJump pixels a step while
    // the table has the string that long.
    const std::uint64_t same = std::uint64_t{0x0101010101010101} * pixel;
    while (i < jumps_end) {
      std::uint64_t a, b;
      std::memcpy(&a, pixels + i, 8);
      std::memcpy(&b, pixels + i + 8, 8);
      if (((a ^ same) | (b ^ same)) != 0) break;
      const unsigned far = next[kJumpColumn << kCodeBits | string];
      if (far == 0) break;
      string = far;
      i += kJump;
    }
  }
  made_count_ = made;
  codes_ = codes;
  free_ = free;
  string_ = string;
  last_ = last;
}

void GifLzw::Finish(std::vector<std::uint8_t>* out) {
  Room(1);
  if (string_ != kNoCode) Put(codes_, bytes_.data(), string_, free_);
  Put(codes_, bytes_.data(), clear_ + 1, free_);
  const std::size_t used = codes_.used + (codes_.pending_bits > 0 ? 1 : 0);  // the last bits' byte
  out->reserve(out->size() + used + used / 255 + 3);
  out->push_back(static_cast<std::uint8_t>(bits_));
  for (std::size_t at = 0; at < used; at += 255) {
    const std::size_t n = std::min<std::size_t>(255, used - at);
    out->push_back(static_cast<std::uint8_t>(n));
    out->insert(out->end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at),
                bytes_.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out->push_back(0);
  Clear();
}

namespace {

struct Captured {
  std::vector<std::uint8_t>* out = nullptr;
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
  bool ok = map != nullptr && EGifPutScreenDesc(gif, width, height, bits, 0, map) == GIF_OK &&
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
  if (ok)
    out->insert(out->end(), file.begin() + static_cast<std::ptrdiff_t>(start), file.end() - 1);
  return ok && !captured.out_of_memory;
}

}  // namespace formats
