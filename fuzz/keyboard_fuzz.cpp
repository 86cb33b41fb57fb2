// The keyboard routine fed any byte stream, one interrupt per byte, for a
// keyb over any list of watched codes (including none, a negative count,
// duplicates and codes with the break bit set). After every byte: each
// slot's flag is 0 or 1 and is what a make/break model says, KeyDown
// beyond the slots reads 0; ASan guards the two arrays. At the end the
// previous routine is back on vector 9.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/host.h"
#include "keyboard/keyboard.h"
#include "pc/machine.h"

namespace {

constexpr int kMaxSlots = 16;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const auto backend = host::StartHeadlessMachine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // -16..16: the constructor takes an int and must cope with any.
  const int num = static_cast<std::int8_t>(data[0]) % (kMaxSlots + 1);
  const int slots = num > 0 ? num : 0;
  if (size < 1 + static_cast<std::size_t>(slots)) return 0;
  char codes[kMaxSlots] = {};
  std::memcpy(codes, data + 1, static_cast<std::size_t>(slots));
  const std::uint8_t* stream = data + 1 + slots;
  const std::size_t length = size - 1 - static_cast<std::size_t>(slots);

  const pc::InterruptRoutine before = pc::getvect(pc::kKeyboardVector);
  k = new keyb(codes, num);
  Check(pc::getvect(pc::kKeyboardVector) == NewHandler);

  std::uint8_t model[kMaxSlots] = {};
  bool after_prefix = false;
  for (std::size_t b = 0; b < length; ++b) {
    const std::uint8_t byte = stream[b];
    pc::QueueScanCode(byte);
    pc::DeliverScanCodes();
    if (after_prefix) {
      after_prefix = false;
    } else {
      after_prefix = byte == 0xE0;
      for (int i = 0; i < slots; ++i) {
        const int code = static_cast<std::uint8_t>(codes[i]);
        if (byte == code) model[i] = 1;
        if (byte == code + 0x80) model[i] = 0;
      }
    }
    for (int i = 0; i < slots; ++i) {
      Check(k->flags[i] == 0 || k->flags[i] == 1);
      Check(k->KeyDown(static_cast<unsigned>(i)) == model[i]);
    }
    for (unsigned beyond : {static_cast<unsigned>(slots), static_cast<unsigned>(slots) + 1, 0x7FFFu,
                            0x8000u, 0xFFFFu, 0xFFFFFFFFu}) {
      Check(k->KeyDown(beyond) == 0);
    }
  }

  // A plain byte so that the next input starts outside a prefix.
  pc::QueueScanCode(0x00);
  pc::DeliverScanCodes();
  delete k;
  k = nullptr;
  Check(pc::getvect(pc::kKeyboardVector) == before);
  return 0;
}
