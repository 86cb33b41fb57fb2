// Fixed-point trigonometric tables: the sine, cosine and tangent of whole
// degrees, scaled by 65535 and truncated toward zero.
#pragma once

#include "pc/pc.h"

// Entries 0..359 are computed by InitTrigTables; entry 360 is never
// computed and reads 0.
extern pc::int32 sintable[361];
extern pc::int32 costable[361];
extern pc::int32 tantable[361];

void InitTrigTables();

// The entry at |angle % 360| (16-bit remainder, sign of the angle): any
// angle is accepted, and a negative one is mirrored, not wrapped.
pc::int32 VellSin(pc::int16 angle);
pc::int32 VellCos(pc::int16 angle);
pc::int32 VellTan(pc::int16 angle);

// The entry at `angle`, untested: the caller keeps it in 0..360.
pc::int32 VellSinFast(pc::int16 angle);
pc::int32 VellCosFast(pc::int16 angle);
pc::int32 VellTanFast(pc::int16 angle);
