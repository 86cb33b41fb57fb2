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

void Pack(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>* packed) {
  packed->clear();
  if (HaveZlib()) {
    uLongf room = compressBound(static_cast<uLong>(size));
    packed->resize(1 + room);
    // Level 1: a wire frame shrinks to about 6 % of itself in about 0.1 ms;
    // the higher levels gain a fifth more for several times the time.
    if (compress2(packed->data() + 1, &room, bytes, static_cast<uLong>(size), 1) == Z_OK &&
        room < size) {
      (*packed)[0] = kDeflated;
      packed->resize(1 + room);
      packed->shrink_to_fit();
      return;
    }
  }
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
  uLongf got = static_cast<uLongf>(size);
  return uncompress(out, &got, packed.data() + 1, static_cast<uLong>(packed.size() - 1)) == Z_OK &&
         got == size;
}

}  // namespace formats
