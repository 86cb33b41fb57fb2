#include "landscape/landscape.h"

#include <array>
#include <cstdlib>

#include "mode13h/mode13h.h"
#include "sincos/sincos.h"

using pc::int16;

std::uint8_t** map = nullptr;

namespace {

// The side of the height map.
constexpr int16 kMapSide = 150;
// Distance from the eye to the projection plane, in screen pixels.
constexpr int16 kFocal = 200;
// The screen centre.
constexpr int16 kCentreX = 160;
constexpr int16 kCentreY = 100;

// Both coordinates of a vertex that has no projection (tz = 0): far off the
// screen, so that the vertex and its lines are never drawn.
constexpr int16 kNowhere = -32768;

// The outermost column and row on every side never hold a vertex:
// 0 < x + 160 < 319 and 0 < y + 100 < 199.
constexpr bool OnScreen(int16 sx, int16 sy) { return 0 < sx && sx < 319 && 0 < sy && sy < 199; }

std::uint8_t Height(int16 x, int16 y) { return map[x][y]; }

std::uint32_t Magnitude(int16 v) {
  return static_cast<std::uint32_t>(v < 0 ? -std::int32_t{v} : v);
}

// Projection divides by the depth twice per vertex, 3200 times a frame, and
// a division takes many times as long as a multiplication. For the depths
// the mesh meets (below 1024) the quotients come from a multiplication: with
// r = floor((2^32 - 1) / d) and m = r + 1, the high half of n * m is exactly
// floor(n / d) for all n, d up to 2^15. m * d exceeds 2^32 by e < d, so
// n * m / 2^32 exceeds n / d by n * e / (d * 2^32) < 1 / d, never enough to
// reach the next whole number.
constexpr auto kReciprocals = [] {
  std::array<std::uint32_t, 1024> r{};
  for (std::uint32_t d = 1; d < r.size(); ++d) r[d] = 0xFFFFFFFFu / d;
  return r;
}();

// n / d truncated toward zero, for 0 < |d| < 1024 and r = kReciprocals[|d|].
int16 DivideBy(int16 n, int16 d, std::uint32_t r) {
  const std::uint64_t magnitude = Magnitude(n);
  const auto q = static_cast<std::int64_t>((magnitude * r + magnitude) >> 32);
  // -32768 / -1 = 32768 keeps its low 16 bits, -32768, as pc::div16 does.
  return pc::wrap16((n < 0) != (d < 0) ? -q : q);
}

}  // namespace

point::point(int16 x0, int16 y0, int16 z0) : x(x0), y(y0), z(z0), tx(x0), ty(y0), tz(z0) {}
point::point() : x(0), y(0), z(0), tx(0), ty(0), tz(0) {}

vpoint::vpoint() : x(0), y(0) {}

vpoint Project(point p) {
  vpoint v;
  if (p.tz == 0) {
    v.x = kNowhere;
    v.y = kNowhere;
    return v;
  }
  // 16-bit products (only the low 16 bits remain), truncating division.
  const int16 nx = pc::mul16(kFocal, p.tx);
  const int16 ny = pc::mul16(-kFocal, p.ty);
  const std::uint32_t depth = Magnitude(p.tz);
  if (depth < kReciprocals.size()) {
    const std::uint32_t r = kReciprocals[depth];
    v.x = DivideBy(nx, p.tz, r);
    v.y = DivideBy(ny, p.tz, r);
  } else {
    v.x = pc::div16(nx, p.tz);
    v.y = pc::div16(ny, p.tz);
  }
  return v;
}

point Translate(point p, int16 dx, int16 dy, int16 dz) {
  return point(pc::add16(p.x, dx), pc::add16(p.y, dy), pc::add16(p.z, dz));
}

landscape::landscape(int16 x0, int16 yoffset_, int16 z0, int16 mapx_, int16 mapy_)
    : nx(40), nz(40), yoffset(0), pivotx(0), pivotz(0), mapx(mapx_), mapy(mapy_), pts(nullptr),
      vpts(nullptr), angle(0) {
  pivotx = pc::add16(x0, nx);
  pivotz = pc::add16(z0, nz);
  if (mapx > kMapSide - nx || mapy > kMapSide - nz) std::exit(0);
  // A negative origin would read outside the map: it ends the run the
  // same way.
  if (mapx < 0 || mapy < 0) std::exit(0);
  yoffset = yoffset_;
  pts = new point*[static_cast<std::size_t>(nx)];
  vpts = new vpoint*[static_cast<std::size_t>(nx)];
  for (int16 i = 0; i < nx; ++i) {
    pts[i] = new point[static_cast<std::size_t>(nz)];
    vpts[i] = new vpoint[static_cast<std::size_t>(nz)];
  }
  for (int16 i = 0; i < nx; ++i) {
    for (int16 j = 0; j < nz; ++j) {
      const int16 h = Height(static_cast<int16>(mapx + i), static_cast<int16>(mapy + j));
      pts[i][j] = point(pc::add16(x0, static_cast<int16>(2 * i)), pc::add16(h, yoffset),
                        pc::add16(z0, static_cast<int16>(2 * j)));
      vpts[i][j] = ::Project(pts[i][j]);
    }
  }
}

landscape::~landscape() {
  for (int16 i = 0; i < nx; ++i) {
    delete[] pts[i];
    delete[] vpts[i];
  }
  delete[] pts;
  delete[] vpts;
}

void landscape::Project() {
  for (int16 i = 0; i < nx; ++i) {
    const point* row = pts[i];
    vpoint* out = vpts[i];
    for (int16 j = 0; j < nz; ++j) out[j] = ::Project(row[j]);
  }
}

void landscape::Move(int16 dx, int16 dy) {
  const int16 a = pc::add16(mapx, dx);
  const int16 b = pc::add16(mapy, dy);
  // Strict upper bounds: the origin reaches 109, not 110.
  if (!(a >= 0 && b >= 0 && a < kMapSide - nx && b < kMapSide - nz)) return;
  mapx = a;
  mapy = b;
  for (int16 i = 0; i < nx; ++i) {
    for (int16 j = 0; j < nz; ++j) {
      pts[i][j].ty = pc::add16(Height(static_cast<int16>(mapx + i), static_cast<int16>(mapy + j)),
                               yoffset);
    }
  }
}

void landscape::Translate(int16 dx, int16 dy, int16 dz) {
  pivotx = pc::add16(pivotx, dx);
  pivotz = pc::add16(pivotz, dz);
  yoffset = pc::add16(yoffset, dy);
  for (int16 i = 0; i < nx; ++i) {
    for (int16 j = 0; j < nz; ++j) {
      point& p = pts[i][j];
      p.tx = pc::add16(p.tx, dx);
      p.ty = pc::add16(p.ty, dy);
      p.tz = pc::add16(p.tz, dz);
      p.x = pc::add16(p.x, dx);
      p.y = pc::add16(p.y, dy);
      p.z = pc::add16(p.z, dz);
    }
  }
}

void landscape::Rotate() {
  const pc::int32 c = VellCos(angle);
  const pc::int32 s = VellSin(angle);
  for (int16 i = 0; i < nx; ++i) {
    for (int16 j = 0; j < nz; ++j) {
      point& p = pts[i][j];
      // 16-bit offsets widened with their sign; 32-bit products and sums;
      // an arithmetic shift (toward minus infinity); the low 16 bits added
      // to the pivot. The tables are scaled by 65535 and the shift divides
      // by 65536, so a positive offset loses a unit even at angle 0.
      const pc::int32 dx = pc::sub16(p.x, pivotx);
      const pc::int32 dz = pc::sub16(p.z, pivotz);
      const pc::int32 rx = pc::sar32(pc::add32(pc::mul32(dx, c), pc::mul32(dz, s)), 16);
      const pc::int32 rz = pc::sar32(pc::sub32(pc::mul32(dz, c), pc::mul32(dx, s)), 16);
      p.tx = pc::add16(pc::wrap16(rx), pivotx);
      p.tz = pc::add16(pc::wrap16(rz), pivotz);
    }
  }
}

void landscape::DisplayLines() {
  // The compiler cannot see into DrawLine, so everything it might change
  // would be read again after each line: the rows and the map column are
  // taken into locals once per row instead.
  const int16 rows = nx;
  const int16 columns = nz;
  for (int16 i = 1; i < rows; ++i) {
    const vpoint* const here = vpts[i];
    const vpoint* const back = vpts[i - 1];
    const std::uint8_t* const heights = map[static_cast<int16>(mapx + i)] + mapy;
    for (int16 j = 1; j < columns; ++j) {
      const int16 colour = pc::mul16(3, heights[j]);
      const vpoint& v = here[j];
      const int16 px = pc::add16(v.x, kCentreX);
      const int16 py = pc::add16(v.y, kCentreY);
      if (!OnScreen(px, py)) continue;
      const vpoint& q = here[j - 1];
      const int16 qx = pc::add16(q.x, kCentreX);
      const int16 qy = pc::add16(q.y, kCentreY);
      if (OnScreen(qx, qy)) DrawLine(px, qx, py, qy, colour);
      const vpoint& r = back[j];
      const int16 rx = pc::add16(r.x, kCentreX);
      const int16 ry = pc::add16(r.y, kCentreY);
      if (OnScreen(rx, ry)) DrawLine(px, rx, py, ry, colour);
    }
  }
}

void landscape::DisplayPoints() {
  for (int16 i = 0; i < nx; ++i) {
    for (int16 j = 0; j < nz; ++j) {
      const vpoint& v = vpts[i][j];
      const int16 px = pc::add16(v.x, kCentreX);
      const int16 py = pc::add16(v.y, kCentreY);
      if (OnScreen(px, py)) {
        MemPutPixelVirtual(px, py,
                           static_cast<char>(pc::mul16(3, Height(static_cast<int16>(mapx + i),
                                                                 static_cast<int16>(mapy + j)))));
      }
    }
  }
}

void landscape::Map() {
  for (int16 x = 0; x < kMapSide; ++x) {
    // A byte store may alias the map's pointers: the column is read once.
    const std::uint8_t* const column = map[x];
    for (int16 y = 0; y < kMapSide; ++y) {
      MemPutPixelVirtual(x, y, static_cast<char>(pc::mul16(3, column[y])));
    }
  }
  DrawHorizLine(mapx, mapy, nx, 0);
  DrawHorizLine(mapx, pc::add16(mapy, nz), nx, 0);
  DrawVertLine(mapx, mapy, nz, 0);
  DrawVertLine(pc::add16(mapx, nx), mapy, nz, 0);
}

void SetPallete() {
  for (int i = 0; i < 27; ++i) {
    SetDAC(static_cast<char>(i), static_cast<char>(2 * i), 0, 0);
    SetDAC(static_cast<char>(27 + i), 54, static_cast<char>(2 * i), 0);
    SetDAC(static_cast<char>(54 + i), 54, 54, static_cast<char>(2 * i));
    SetDAC(static_cast<char>(81 + i), 54, 54, 54);
  }
  SetDAC(1, 0, 0, 54);
  SetDAC(2, 0, 0, 54);
  SetDAC(3, 0, 0, 54);
}
