// Which watched keys are held: one flag byte per key slot, kept by the
// keyboard interrupt routine from the scan-code bytes (PC set 1).
#pragma once

#include <cstdint>

#include "pc/pc.h"

class keyb {
 public:
  // Copies `num` watched make codes and installs NewHandler on vector 9.
  keyb(char* scancodes, int num);
  // Reinstates the previous routine, then releases the arrays.
  ~keyb();
  keyb(const keyb&) = delete;
  keyb& operator=(const keyb&) = delete;

  // 1 while the key of the slot is down, 0 while up or beyond the slots.
  int KeyDown(unsigned keynum);

  pc::InterruptRoutine OldHandler;
  std::uint8_t* flags;
  std::uint8_t* scn;
  pc::int16 n;
};

// The one object; the interrupt routine reaches it only through this.
extern keyb* k;

// The routine on vector 9 while a keyb exists.
void NewHandler();
