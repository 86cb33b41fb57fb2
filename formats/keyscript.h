// Key scripts: scan-code bytes by frame-loop pass, as text.
//
//     # comment
//     seed <N>               at most once, 0..65535
//     <pass> down <KEY>      make code of KEY
//     <pass> up <KEY>        break code of KEY (make code + 80h)
//     <pass> byte <0xNN>     that byte as it stands
//
// KEY is one of Q A O P W S K L M SPACE ESC (the actions' table,
// input/actions.inc), in any case. The bytes of pass
// p are delivered in file order after pass p begins and before it reads its
// keys. A script may begin with a UTF-8 byte-order mark and may use CRLF
// line ends. `--record` writes the same format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace formats {

struct KeyEvent {
  std::uint32_t pass = 0;
  std::uint8_t byte = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct KeyScript {
  std::optional<std::uint16_t> seed;
  std::vector<KeyEvent> events;  // sorted by pass; file order within a pass
};

// Parses script text. On a malformed line returns false and sets *error to
// "line N: <what is wrong>".
bool ParseKeyScript(std::string_view text, KeyScript* script, std::string* error);

// Reads and parses a file. On failure *error is "<file>: <what>" or
// "<file>: line N: <what>".
bool LoadKeyScript(const std::string& path, KeyScript* script, std::string* error);

// The text of a script: a seed line, then one line per event: `down KEY` /
// `up KEY` for the watched keys' make and break codes, `byte` otherwise.
std::string FormatKeyScript(std::uint16_t seed, const std::vector<KeyEvent>& events);

// The text of the script of `events` up to pass `last`, for a replay that
// ends there: the events after it do not change its frames.
std::string FormatKeyScriptUpTo(std::uint16_t seed, const std::vector<KeyEvent>& events,
                                std::uint32_t last);

}  // namespace formats
