#include "formats/pack.h"

#include <zlib.h>

#include <cstring>
#include <string>

#include "formats/png_loader.h"

namespace formats {
namespace {

// The first byte says how the rest is kept.
constexpr std::uint8_t kStored = 0;
constexpr std::uint8_t kDeflated = 1;

bool HaveZlib() {
  static const bool have = [] {
    std::string ignored;
    return LoadPngLibrary(&ignored);
  }();
  return have;
}

}  // namespace

struct Packer::Stream {
  z_stream z{};
  bool open = false;
};

// Level 1 and runs only (Z_RLE): a wire frame is mostly long runs of a few
// colours; it packs to about 5 % of itself, the window's whole history of
// matches gaining little more for several times the time. Raw deflate
// (negative window bits): no header, no checksum to compute; the bytes
// never leave the process.
constexpr int kWindowBits = -15;

Packer::Packer() : stream_(std::make_unique<Stream>()) {
  if (HaveZlib()) {
    stream_->open = deflateInit2(&stream_->z, 1, Z_DEFLATED, kWindowBits, 8, Z_RLE) == Z_OK;
  }
}

Packer::~Packer() {
  if (stream_->open) deflateEnd(&stream_->z);
}

void Packer::Pack(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>* packed) {
  z_stream& z = stream_->z;
  if (stream_->open && deflateReset(&z) == Z_OK) {
    out_.resize(deflateBound(&z, static_cast<uLong>(size)));
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = static_cast<uInt>(size);
    z.next_out = out_.data();
    z.avail_out = static_cast<uInt>(out_.size());
    if (deflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out < size) {
      packed->reserve(1 + z.total_out);
      packed->assign(1, kDeflated);
      packed->insert(packed->end(), out_.data(), out_.data() + z.total_out);
      return;
    }
  }
  packed->reserve(1 + size);
  packed->assign(1, kStored);
  packed->insert(packed->end(), bytes, bytes + size);
}

bool Unpack(const std::vector<std::uint8_t>& packed, std::uint8_t* out, std::size_t size) {
  if (packed.empty()) return false;
  if (packed[0] == kStored) {
    if (packed.size() != 1 + size) return false;
    std::memcpy(out, packed.data() + 1, size);
    return true;
  }
  if (packed[0] != kDeflated || !HaveZlib()) return false;
  z_stream z{};
  if (inflateInit2(&z, kWindowBits) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(packed.data() + 1);
  z.avail_in = static_cast<uInt>(packed.size() - 1);
  z.next_out = out;
  z.avail_out = static_cast<uInt>(size);
  const bool whole = inflate(&z, Z_FINISH) == Z_STREAM_END && z.total_out == size;
  inflateEnd(&z);
  return whole;
}

}  // namespace formats
