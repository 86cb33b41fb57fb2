#include "keyboard/keyboard.h"

#include <cstring>

keyb* k = nullptr;

namespace {
// 1 from the moment a prefix byte E0h has been handled until the next byte.
pc::int16 extended = 0;
constexpr std::uint8_t kPrefix = 0xE0;
constexpr std::uint8_t kBreakBit = 0x80;
}  // namespace

keyb::keyb(char* scancodes, int num)
    : OldHandler(nullptr), flags(nullptr), scn(nullptr), n(static_cast<pc::int16>(num)) {
  const std::size_t count = num > 0 ? static_cast<std::size_t>(num) : 0;
  flags = new std::uint8_t[count]();
  scn = new std::uint8_t[count];
  if (count != 0) std::memcpy(scn, scancodes, count);
  OldHandler = pc::getvect(pc::kKeyboardVector);
  pc::setvect(pc::kKeyboardVector, NewHandler);
}

keyb::~keyb() {
  pc::setvect(pc::kKeyboardVector, OldHandler);
  delete[] flags;
  delete[] scn;
}

int keyb::KeyDown(unsigned keynum) {
  const unsigned slots = n > 0 ? static_cast<unsigned>(n) : 0u;
  return keynum < slots ? flags[keynum] : 0;
}

void NewHandler() {
  const std::uint8_t key = pc::inportb(pc::kKeyboardData);
  if (extended != 0) {
    extended = 0;  // the code after a prefix belongs to another key
  } else {
    extended = key == kPrefix ? 1 : 0;
    // The routine is installed before `new` hands the object to k: a byte
    // in between finds k still null and is only acknowledged.
    if (keyb* kb = k; kb != nullptr) {
      for (pc::int16 i = 0; i < kb->n; ++i) {
        if (key == kb->scn[i]) kb->flags[i] = 1;
        if (key == kb->scn[i] + kBreakBit) kb->flags[i] = 0;
      }
    }
  }
  pc::outportb(pc::kPicCommand, pc::kEndOfInterrupt);
}
