// The drawing path after any sequence of landscape operations: a landscape
// built anywhere in 16-bit space over any window of a 150 x 150 map of
// heights 1..29, then moves, translations by any int16, rotations to any
// int16 angle (or by the frame loop's 5 degrees), the top-down map and
// direct line calls, and last Project, DisplayLines and DisplayPoints. The
// off-screen buffer is exactly 64000 bytes from EnterMode, so ASan reports
// any write outside it; UBSan traps on any undefined arithmetic (a
// division by zero at tz = 0 among them).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "host/host.h"
#include "landscape/landscape.h"
#include "mode13h/mode13h.h"
#include "sincos/sincos.h"

namespace {

constexpr int kMapSide = 150;
constexpr int kMaxOps = 64;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  pc::int16 Int16() {
    const unsigned lo = Byte();
    const unsigned hi = Byte();
    return static_cast<pc::int16>(static_cast<std::uint16_t>(lo | hi << 8));
  }
  int Int32() {
    const std::uint32_t lo = static_cast<std::uint16_t>(Int16());
    const std::uint32_t hi = static_cast<std::uint16_t>(Int16());
    return static_cast<int>(lo | hi << 16);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const auto backend = host::StartHeadlessMachine();
  InitTrigTables();
  map = new std::uint8_t*[kMapSide];
  std::uint32_t state = 12345;
  for (int x = 0; x < kMapSide; ++x) {
    map[x] = new std::uint8_t[kMapSide];
    for (int y = 0; y < kMapSide; ++y) {
      state = state * 22695477u + 1u;
      map[x][y] = static_cast<std::uint8_t>(1 + (state >> 16) % 29);
    }
  }
  if (!EnterMode()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  const pc::int16 x0 = in.Int16();
  const pc::int16 yoffset = in.Int16();
  const pc::int16 z0 = in.Int16();
  const pc::int16 mapx = static_cast<pc::int16>(in.Byte() % 111);
  const pc::int16 mapy = static_cast<pc::int16>(in.Byte() % 111);
  landscape scape(x0, yoffset, z0, mapx, mapy);

  for (int op = 0; op < kMaxOps && !in.empty(); ++op) {
    switch (in.Byte() % 8) {
      case 0: {
        const pc::int16 dx = in.Int16();
        scape.Move(dx, in.Int16());
        break;
      }
      case 1: {
        const pc::int16 dx = in.Int16();
        const pc::int16 dy = in.Int16();
        scape.Translate(dx, dy, in.Int16());
        break;
      }
      case 2:
        scape.angle = in.Int16();
        scape.Rotate();
        break;
      case 3:
        scape.angle = pc::add16(scape.angle, 5);
        scape.Rotate();
        break;
      case 4:
        scape.Map();
        break;
      case 5:
        FillVirtual(0);
        break;
      case 6: {
        const int x1 = in.Int32();
        const int x2 = in.Int32();
        const int y1 = in.Int32();
        DrawLine(x1, x2, y1, in.Int32(), in.Byte());
        break;
      }
      default: {
        const int x = in.Int32();
        const int y = in.Int32();
        const int length = in.Int32();
        if (in.Byte() & 1) {
          DrawHorizLine(x, y, length, 7);
        } else {
          DrawVertLine(x, y, length, 7);
        }
        break;
      }
    }
  }
  scape.Project();
  scape.DisplayLines();
  scape.DisplayPoints();
  return 0;
}
