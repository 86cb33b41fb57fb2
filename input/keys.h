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

// The PC keyboard's keys, one row each, the one list of them (the
// actions name theirs by KeyboardEvent.code, input/actions.inc): the
// 102-key set, the keypad, the Windows keys and the Japanese and
// Brazilian extras, by HID usage. Where two usages are one PC key (the ISO
// and ANSI backslash positions) both map to it; the page's code names the
// first.
namespace keys_table {
constexpr PhysicalKey::Kind P = PhysicalKey::Kind::kPlain;
constexpr PhysicalKey::Kind E = PhysicalKey::Kind::kExtended;
// clang-format off
inline constexpr PhysicalKey kKeys[] = {
    {0x04, "KeyA", 0x1E, P}, {0x05, "KeyB", 0x30, P}, {0x06, "KeyC", 0x2E, P},
    {0x07, "KeyD", 0x20, P}, {0x08, "KeyE", 0x12, P}, {0x09, "KeyF", 0x21, P},
    {0x0A, "KeyG", 0x22, P}, {0x0B, "KeyH", 0x23, P}, {0x0C, "KeyI", 0x17, P},
    {0x0D, "KeyJ", 0x24, P}, {0x0E, "KeyK", 0x25, P}, {0x0F, "KeyL", 0x26, P},
    {0x10, "KeyM", 0x32, P}, {0x11, "KeyN", 0x31, P}, {0x12, "KeyO", 0x18, P},
    {0x13, "KeyP", 0x19, P}, {0x14, "KeyQ", 0x10, P}, {0x15, "KeyR", 0x13, P},
    {0x16, "KeyS", 0x1F, P}, {0x17, "KeyT", 0x14, P}, {0x18, "KeyU", 0x16, P},
    {0x19, "KeyV", 0x2F, P}, {0x1A, "KeyW", 0x11, P}, {0x1B, "KeyX", 0x2D, P},
    {0x1C, "KeyY", 0x15, P}, {0x1D, "KeyZ", 0x2C, P},
    {0x1E, "Digit1", 0x02, P}, {0x1F, "Digit2", 0x03, P}, {0x20, "Digit3", 0x04, P},
    {0x21, "Digit4", 0x05, P}, {0x22, "Digit5", 0x06, P}, {0x23, "Digit6", 0x07, P},
    {0x24, "Digit7", 0x08, P}, {0x25, "Digit8", 0x09, P}, {0x26, "Digit9", 0x0A, P},
    {0x27, "Digit0", 0x0B, P},
    {0x28, "Enter", 0x1C, P}, {0x29, "Escape", 0x01, P}, {0x2A, "Backspace", 0x0E, P},
    {0x2B, "Tab", 0x0F, P}, {0x2C, "Space", 0x39, P}, {0x2D, "Minus", 0x0C, P},
    {0x2E, "Equal", 0x0D, P}, {0x2F, "BracketLeft", 0x1A, P}, {0x30, "BracketRight", 0x1B, P},
    {0x31, "Backslash", 0x2B, P}, {0x32, "Backslash", 0x2B, P}, {0x33, "Semicolon", 0x27, P},
    {0x34, "Quote", 0x28, P}, {0x35, "Backquote", 0x29, P}, {0x36, "Comma", 0x33, P},
    {0x37, "Period", 0x34, P}, {0x38, "Slash", 0x35, P}, {0x39, "CapsLock", 0x3A, P},
    {0x3A, "F1", 0x3B, P}, {0x3B, "F2", 0x3C, P}, {0x3C, "F3", 0x3D, P},
    {0x3D, "F4", 0x3E, P}, {0x3E, "F5", 0x3F, P}, {0x3F, "F6", 0x40, P},
    {0x40, "F7", 0x41, P}, {0x41, "F8", 0x42, P}, {0x42, "F9", 0x43, P},
    {0x43, "F10", 0x44, P}, {0x44, "F11", 0x57, P}, {0x45, "F12", 0x58, P},
    {0x46, "PrintScreen", 0x37, PhysicalKey::Kind::kPrintScreen}, {0x47, "ScrollLock", 0x46, P},
    {0x48, "Pause", 0x45, PhysicalKey::Kind::kPause},
    {0x49, "Insert", 0x52, E}, {0x4A, "Home", 0x47, E}, {0x4B, "PageUp", 0x49, E},
    {0x4C, "Delete", 0x53, E}, {0x4D, "End", 0x4F, E}, {0x4E, "PageDown", 0x51, E},
    {0x4F, "ArrowRight", 0x4D, E}, {0x50, "ArrowLeft", 0x4B, E}, {0x51, "ArrowDown", 0x50, E},
    {0x52, "ArrowUp", 0x48, E},
    {0x53, "NumLock", 0x45, P}, {0x54, "NumpadDivide", 0x35, E}, {0x55, "NumpadMultiply", 0x37, P},
    {0x56, "NumpadSubtract", 0x4A, P}, {0x57, "NumpadAdd", 0x4E, P}, {0x58, "NumpadEnter", 0x1C, E},
    {0x59, "Numpad1", 0x4F, P}, {0x5A, "Numpad2", 0x50, P}, {0x5B, "Numpad3", 0x51, P},
    {0x5C, "Numpad4", 0x4B, P}, {0x5D, "Numpad5", 0x4C, P}, {0x5E, "Numpad6", 0x4D, P},
    {0x5F, "Numpad7", 0x47, P}, {0x60, "Numpad8", 0x48, P}, {0x61, "Numpad9", 0x49, P},
    {0x62, "Numpad0", 0x52, P}, {0x63, "NumpadDecimal", 0x53, P},
    {0x64, "IntlBackslash", 0x56, P}, {0x65, "ContextMenu", 0x5D, E},
    {0x87, "IntlRo", 0x73, P}, {0x88, "KanaMode", 0x70, P}, {0x89, "IntlYen", 0x7D, P},
    {0x8A, "Convert", 0x79, P}, {0x8B, "NonConvert", 0x7B, P},
    {0xE0, "ControlLeft", 0x1D, P}, {0xE1, "ShiftLeft", 0x2A, P}, {0xE2, "AltLeft", 0x38, P},
    {0xE3, "MetaLeft", 0x5B, E}, {0xE4, "ControlRight", 0x1D, E}, {0xE5, "ShiftRight", 0x36, P},
    {0xE6, "AltRight", 0x38, E}, {0xE7, "MetaRight", 0x5C, E},
};
// clang-format on
}  // namespace keys_table
using keys_table::kKeys;

// The key with this HID usage (SDL scancode), or null for one the PC
// keyboard does not have.
const PhysicalKey* KeyByUsage(int usage);

// The key with this KeyboardEvent.code, or null.
constexpr const PhysicalKey* KeyByDomCode(std::string_view code) {
  for (const PhysicalKey& key : kKeys) {
    if (key.dom_code == code) return &key;
  }
  return nullptr;
}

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
