#include "input/actions.h"

#include <algorithm>
#include <cctype>

namespace input {
namespace {

// Each id is its row's index, so that ActionOf is a plain index.
constexpr bool IdsAreIndices() {
  for (std::size_t i = 0; i < kActionCount; ++i) {
    if (static_cast<std::size_t>(kActions[i].id) != i) return false;
  }
  return true;
}
static_assert(IdsAreIndices());

// An action's key sends one byte each way, as the key script and the pads
// give it: a plain key of the keyboard's table (a row whose dom_code names
// no key does not compile).
constexpr bool KeysArePlain() {
  for (const ActionRow& row : kActions) {
    if (KeyByDomCode(row.dom_code)->kind != PhysicalKey::Kind::kPlain) return false;
  }
  return true;
}
static_assert(KeysArePlain());

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

const ActionRow* ActionByMake(std::uint8_t make) {
  for (const ActionRow& row : kActions) {
    if (row.make == (make & 0x7F)) return &row;
  }
  return nullptr;
}

const ActionRow* ActionByScriptName(std::string_view name) {
  for (const ActionRow& row : kActions) {
    if (EqualsIgnoreCase(row.script, name)) return &row;
  }
  return nullptr;
}

std::string ScriptNames() {
  std::string names;
  for (const ActionRow& row : kActions) {
    if (!names.empty()) names += ' ';
    names += row.script;
  }
  return names;
}

std::string FlightKeysHelp() {
  constexpr std::size_t kColumns = 80;
  std::string out;
  std::string line = "Flight keys, held:";
  int last = 0;
  for (const ActionRow& row : kActions) last = std::max(last, row.help_place);
  for (int place = 1; place <= last; ++place) {
    const auto row = std::find_if(std::begin(kActions), std::end(kActions),
                                  [&](const ActionRow& r) { return r.help_place == place; });
    if (row == std::end(kActions)) continue;
    const std::string clause = std::string(row->help) + (place == last ? "." : ",");
    if (line.size() + 1 + clause.size() > kColumns) {
      out.append(line).append("\n");
      line.assign(1, ' ');  // the next line indented by two
    }
    line.append(" ").append(clause);
  }
  return out.append(line).append("\n");
}

}  // namespace input
