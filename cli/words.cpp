#include "cli/words.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "cli/option_table.h"

namespace cli {

std::string Cut(const std::string& name) {
  return name.size() > 24 ? name.substr(0, 24) + "..." : name;
}

int Refuse(std::ostream& err, std::string what) {
  for (char& c : what) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  err << "plasmascape: " << what << "; see 'plasmascape --help'\n";
  return 2;
}

namespace {

// The number of single-character edits (insert, delete, replace, swap two
// neighbours) between a and b.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

struct LongName {
  std::string name;  // with its two dashes
  bool takes_value;
};

// The long options the command line knows: the table's.
std::vector<LongName> LongNames() {
  std::vector<LongName> names;
  for (const OptionRow& row : kOptions) {
    names.push_back({row.name, Valued(row)});
  }
  return names;
}

// " (did you mean --seed?)" for the known name `typed` was meant to be:
// the one it is the start of, else the nearest if it is near (about a third
// of it may be wrong); "" when there is none.
std::string Suggestion(const std::string& typed, const std::vector<LongName>& names) {
  const std::size_t core = typed.size() - 2;
  const LongName* prefix_of = nullptr;
  int starts = 0;
  for (const LongName& n : names) {
    if (core >= 2 && n.name.rfind(typed, 0) == 0) {
      prefix_of = &n;
      ++starts;
    }
  }
  if (starts == 1) return " (did you mean " + prefix_of->name + "?)";
  const LongName* nearest = nullptr;
  std::size_t nearest_distance = core / 3 + 2;
  for (const LongName& n : names) {
    const std::size_t distance = EditDistance(typed, n.name);
    if (distance < nearest_distance) {
      nearest = &n;
      nearest_distance = distance;
    }
  }
  return nearest != nullptr ? " (did you mean " + nearest->name + "?)" : "";
}

}  // namespace

std::string CheckWords(int argc, const char* const* argv) {
  const std::vector<LongName> names = LongNames();
  std::vector<std::string> seen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
      const std::string name = arg.substr(0, arg.find('='));
      const bool has_value = name.size() < arg.size();
      const auto known = std::find_if(names.begin(), names.end(),
                                      [&](const LongName& n) { return n.name == name; });
      if (known == names.end()) return "unknown option " + Cut(name) + Suggestion(name, names);
      if (std::find(seen.begin(), seen.end(), name) != seen.end()) return name + " given twice";
      seen.push_back(name);
      if (!known->takes_value) {
        if (has_value) return name + " takes no value";
        continue;
      }
      if (has_value && arg.size() == name.size() + 1) return name + "= needs a value after '='";
      if (has_value) continue;
      // The next word is the value, unless it is an option itself (a
      // negative number is a value, and is refused as one).
      const bool next_is_value = i + 1 < argc &&
                                 (argv[i + 1][0] != '-' || argv[i + 1][1] == '\0' ||
                                  std::isdigit(static_cast<unsigned char>(argv[i + 1][1])));
      if (!next_is_value) return name + " needs a value";
      ++i;
    } else if (arg == "-h") {
      if (std::find(seen.begin(), seen.end(), "--help") != seen.end()) return "--help given twice";
      seen.emplace_back("--help");
    } else if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-') {
      // -headless would read as -h followed by letters.
      // (Appended rather than "-" + ...: GCC 12 warns of an overlap there
      // once this is inlined.)
      std::string name = "-";
      name += arg.substr(0, arg.find('='));
      const bool known = std::any_of(names.begin(), names.end(),
                                     [&](const LongName& n) { return n.name == name; });
      if (known) return Cut(name.substr(1)) + " has one dash; the option is " + name;
      return "unknown option " + Cut(name.substr(1)) + Suggestion(name, names);
    } else if (arg == "--") {
      return "'--' is not an option; plasmascape takes options only";
    } else if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
      return "unknown option " + arg;
    } else {
      return "unexpected argument " + Shown(arg) + "; options begin with --";
    }
  }
  return "";
}

}  // namespace cli
