// The PC keyboard as the hosts see it: each physical key once, with the USB
// HID usage SDL names it by, the KeyboardEvent.code a page names it by, and
// the scan-code set 1 bytes it sends; and the held-key state every host
// keeps so that releases and focus loss send the right breaks.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>
#include <vector>

namespace input {

struct PhysicalKey {
  enum class Kind : std::uint8_t {
    kPlain,        // make, and make + 80h on release
    kExtended,     // the same, each after an E0h prefix
    kPrintScreen,  // E0 2A E0 37 on press, E0 B7 E0 AA on release
    kPause,        // E1 1D 45 E1 9D C5 on press, nothing on release
  };
  std::uint8_t usage;         // HID keyboard page usage = SDL_Scancode
  std::string_view dom_code;  // KeyboardEvent.code
  std::uint8_t make;
  Kind kind;
};

// The key with this HID usage (SDL scancode), or null for one the PC
// keyboard does not have.
const PhysicalKey* KeyByUsage(int usage);

// The key with this KeyboardEvent.code, or null.
const PhysicalKey* KeyByDomCode(std::string_view code);

// Which keys are down, and the bytes each change sends: a press sends the
// make code, and so does every auto-repeat while the key is held (as the
// keyboard's typematic does), except Pause, which does not repeat; a
// release sends the break code only for a key whose make went out, so a
// key pressed while another program had the focus sends nothing.
class KeyboardState {
 public:
  void Press(const PhysicalKey& key, std::vector<std::uint8_t>* out);
  void Release(const PhysicalKey& key, std::vector<std::uint8_t>* out);
  // Every held key released, in usage order: focus loss, a hidden page.
  void ReleaseAll(std::vector<std::uint8_t>* out);
  void Clear() { held_.reset(); }

 private:
  std::bitset<256> held_;
};

}  // namespace input
