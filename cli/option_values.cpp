// The rows' values as both front ends take them, and the page's reading of
// its parameters.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flight.h"
#include "cli/option_table.h"

namespace cli {

std::string TakeValue(const OptionRow& row, std::string_view shown, const std::string& text,
                      Options* o) {
  switch (row.kind) {
    case Kind::kNumber: {
      std::uint64_t number = 0;
      if (std::string what = ParseWholeNumber(shown, text, row.lo, row.hi, &number);
          !what.empty()) {
        return what;
      }
      row.number(*o, number);
      return "";
    }
    case Kind::kFile:
    case Kind::kFolder:
      o->*row.text = text;
      return "";
    case Kind::kWord: {
      // One of the row's words, as it stands; the message lists them.
      std::vector<std::string_view> words;
      for (std::string_view rest = row.words; !rest.empty();) {
        const std::size_t end = std::min(rest.find(' '), rest.size());
        if (end > 0) words.push_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
      if (std::find(words.begin(), words.end(), text) != words.end()) {
        o->*row.text = text;
        return "";
      }
      std::string list;
      for (std::size_t i = 0; i < words.size(); ++i) {
        list.append(i == 0 ? "" : i + 1 == words.size() ? " or " : ", ").append(words[i]);
      }
      return std::string(shown) + ": " + Shown(text) + " is not a " + row.noun + "; give " + list;
    }
    case Kind::kFlag:
      o->*row.flag = true;
      return "";
    case Kind::kHelp:
    case Kind::kVersion:
      break;
  }
  return "";
}

std::string ReadPageParameters(int argc, const char* const* argv, Options* o) {
  std::vector<std::optional<std::string>> given(kOptions.size());
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const std::size_t eq = word.find('=');
    const std::string_view name = word.substr(0, eq);
    std::size_t row = 0;
    while (row < kOptions.size() && (kOptions[row].page[0] == '\0' || kOptions[row].page != name))
      ++row;
    if (row == kOptions.size()) {
      return "the page started the program with " + Shown(std::string(word)) +
             ", which it does not take; reload the page";
    }
    // As on the command line, a parameter given twice is refused before
    // any value is looked at.
    if (given[row]) return PageName(kOptions[row]) + " given twice";
    given[row] = std::string(eq == std::string_view::npos ? "" : word.substr(eq + 1));
  }
  for (std::size_t row = 0; row < kOptions.size(); ++row) {
    if (!given[row]) continue;
    if (std::string what = TakeValue(kOptions[row], PageName(kOptions[row]), *given[row], o);
        !what.empty()) {
      return what;
    }
  }
  if (!o->keys_path.empty()) return LoadScript(PageName(Option("--seed")), o);
  return "";
}

}  // namespace cli
