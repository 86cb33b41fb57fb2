// A 40 x 40 wire-frame mesh over a 40 x 40 window of the height map, in
// 16-bit coordinates: x to the right, y up, z away from the eye at the
// origin; and its drawing, and the viewer's palette.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// The height map: map[x][y], 150 x 150, heights 1..29 once rescaled.
extern std::uint8_t** map;

class point {
 public:
  point(pc::int16 x0, pc::int16 y0, pc::int16 z0);
  point();
  pc::int16 x, y, z;     // base position
  pc::int16 tx, ty, tz;  // current position
};

class vpoint {
 public:
  vpoint();
  pc::int16 x, y;  // relative to the screen centre, y down
};

vpoint Project(point p);
point Translate(point p, pc::int16 dx, pc::int16 dy, pc::int16 dz);

class landscape {
 public:
  landscape(pc::int16 x0, pc::int16 yoffset, pc::int16 z0, pc::int16 mapx, pc::int16 mapy);
  ~landscape();
  landscape(const landscape&) = delete;
  landscape& operator=(const landscape&) = delete;

  void Project();
  void Move(pc::int16 dx, pc::int16 dy);
  void Translate(pc::int16 dx, pc::int16 dy, pc::int16 dz);
  void Rotate();

  void DisplayLines();
  void DisplayPoints();
  void Map();

  pc::int16 nx, nz;
  pc::int16 yoffset;
  pc::int16 pivotx, pivotz;
  pc::int16 mapx, mapy;
  point** pts;
  vpoint** vpts;
  pc::int16 angle;
};

// Loads palette registers 0..107: colour 3 x height runs from blue through
// red and yellow to white.
void SetPallete();
