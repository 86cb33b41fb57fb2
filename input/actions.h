// The viewer's eleven actions as the hosts, the files, the help and the
// page see them: one row each (input/actions.inc) with the key script's
// name, the key (by its KeyboardEvent.code; its row in input/keys.h gives
// its set-1 make code), the page's button and the help's words. The program itself keeps its own
// list of the keys it watches; these rows are everything else's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "input/keys.h"

namespace input {

enum class Action : std::uint8_t {
#define PS_ACTION(id, script, dom_code, label, word, description, help_place, help) k##id,
#include "input/actions.inc"
#undef PS_ACTION
};

struct ActionRow {
  Action id;
  std::uint8_t make;             // set-1 make code, from the key's row; the break is make + 80h
  std::string_view script;       // the key script's name (read in any case)
  std::string_view dom_code;     // KeyboardEvent.code of the page's button
  std::string_view label;        // the page's button: its key
  std::string_view word;         // the page's button: what it does, in a word
  std::string_view description;  // the page's button's description, whole
  int help_place;                // 1.. in --help's order; 0: the row before's help says it
  std::string_view help;         // --help's words for it
};

inline constexpr ActionRow kActions[] = {
#define PS_ACTION(id, script, dom_code, label, word, description, help_place, help) \
  {Action::k##id, KeyByDomCode(dom_code)->make,                                     \
   script,        dom_code,                                                         \
   label,         word,                                                             \
   description,   help_place,                                                       \
   help},
#include "input/actions.inc"
#undef PS_ACTION
};
inline constexpr std::size_t kActionCount = std::size(kActions);

constexpr const ActionRow& ActionOf(Action action) {
  return kActions[static_cast<std::size_t>(action)];
}
constexpr std::uint8_t MakeOf(Action action) { return ActionOf(action).make; }

// The row whose key has this make code (a break code's low seven bits
// name the same key), or null.
const ActionRow* ActionByMake(std::uint8_t make);

// The row whose script name this is, in any case, or null.
const ActionRow* ActionByScriptName(std::string_view name);

// The script names in the rows' order, one space between: the list a
// key script's reader gives for an unknown key and --help gives.
std::string ScriptNames();

// --help's lines on the held keys, each ending in a newline: "Flight keys,
// held:" and the rows' help in their help order, wrapped at a clause to
// 80 columns.
std::string FlightKeysHelp();

}  // namespace input
