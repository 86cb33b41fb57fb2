#include "sincos/sincos.h"

#include <cmath>
#include <limits>

pc::int32 sintable[361];
pc::int32 costable[361];
pc::int32 tantable[361];

namespace {

// Scales by 65535 and truncates toward zero. The tangent near 90 and 270
// degrees lies far outside 32 bits; it saturates there instead of being
// converted with no defined value.
pc::int32 Fixed(double v) {
  const double scaled = v * 65535.0;
  if (scaled >= 2147483647.0) return std::numeric_limits<pc::int32>::max();
  if (scaled <= -2147483648.0) return std::numeric_limits<pc::int32>::min();
  return static_cast<pc::int32>(scaled);
}

// |angle % 360|, the remainder truncating toward zero.
int Index(pc::int16 angle) {
  const int r = pc::rem16(angle, 360);
  return r < 0 ? -r : r;
}

}  // namespace

void InitTrigTables() {
  constexpr double kPi = 3.141592653589793;
  for (int i = 0; i < 360; ++i) {
    // The angle is computed in double and handed on as a float: that is
    // why sin 90 falls just short of 1 (65534).
    const float angle = static_cast<float>((i * kPi) / 180);
    sintable[i] = Fixed(std::sin(static_cast<double>(angle)));
    costable[i] = Fixed(std::cos(static_cast<double>(angle)));
    tantable[i] = Fixed(std::tan(static_cast<double>(angle)));
  }
}

pc::int32 VellSin(pc::int16 angle) { return sintable[Index(angle)]; }
pc::int32 VellCos(pc::int16 angle) { return costable[Index(angle)]; }
pc::int32 VellTan(pc::int16 angle) { return tantable[Index(angle)]; }

pc::int32 VellSinFast(pc::int16 angle) { return sintable[angle]; }
pc::int32 VellCosFast(pc::int16 angle) { return costable[angle]; }
pc::int32 VellTanFast(pc::int16 angle) { return tantable[angle]; }
