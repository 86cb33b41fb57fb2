// What the build makes from the option table, on standard output:
//
//   ps_option_files bash|zsh|fish   the shell's completion file
//   ps_option_files page            the page's parameters, JavaScript
//                                   that the page's modules read (web/page/)
//   ps_option_files rows            the rows as JSON, for the tests that
//                                   hold the man page and the README to them
//
// Built for the build's own machine: in the browser build it runs under
// node, as the toolchain's emulator.
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"

namespace cli {
namespace {

// A number's values are listed when there are few of them.
bool Listed(const OptionRow& row) { return row.kind == Kind::kNumber && row.hi - row.lo < 32; }

// `item` added to the list `list`, after `separator` when it is not the first.
void Join(std::string* list, std::string_view item, std::string_view separator = " ") {
  if (!list->empty()) list->append(separator);
  list->append(item);
}

// A listed number's values, or a word's.
std::string Values(const OptionRow& row) {
  // The table holds a word's choices already separated by spaces, the form in which a number's
  // values are joined below.
  if (row.kind == Kind::kWord) return row.words;
  std::string values;
  // Both ends count: --clip-scale, 1 to 4, gives "1 2 3 4". Bash and Zsh call this for a number
  // only when Listed holds, so at most 32 values are spelt out.
  for (std::uint64_t v = row.lo; v <= row.hi; ++v) Join(&values, std::to_string(v));
  return values;
}

// `s` inside single quotes, for a shell.
std::string Quoted(std::string_view s, std::string_view quote_in_quotes) {
  // Shells differ in how a quote gets inside single quotes, so the caller passes the form: don't
  // becomes 'don'\''t' for zsh and 'don\'t' for fish.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string(quote_in_quotes) : std::string(1, c);
  return q + "'";
}

// Builds the script in two parts: a case on the previous word, which completes that option's
// value, and a fallback that offers option names. Options whose values complete alike share one
// arm, the arm's shell text being the key they are grouped by.
std::string Bash() {
  // One arm of the case for each way of completing a value, with the
  // options that complete so.
  std::vector<std::pair<std::string, std::string>> arms;  // body, names
  for (const OptionRow& row : kOptions) {
    // A row without a value gets no arm, so that after it the script goes on to offer the option
    // names.
    if (!Valued(row)) continue;
    std::string body;
    // Tested before the plain number below, as a listed number is of kind kNumber too.
    if (Listed(row) || row.kind == Kind::kWord) {
      body = "      mapfile -t COMPREPLY < <(compgen -W \"" + Values(row) + "\" -- \"$cur\")\n";
    } else if (row.kind == Kind::kNumber) {
      // The arm is still written, with only its return: after --seed nothing is offered, rather
      // than option names where a number belongs.
      body = "";
    } else if (row.kind == Kind::kFolder) {
      body =
          "      compopt -o filenames 2>/dev/null\n"
          "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n";
    } else if (row.extension[0] == '\0') {
      body =
          "      compopt -o filenames 2>/dev/null\n"
          "      mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n";
    } else {
      // The -X pattern drops the files without the extension; folders are added by -d, so that the
      // user can still step into them.
      body = std::string(
                 "      compopt -o filenames 2>/dev/null\n"
                 "      mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"; compgen -f -X \"!*") +
             row.extension + "\" -- \"$cur\")\n";
    }
    // Arms keep the order in which their bodies first appear. --screenshot and --export-heightmap
    // both take .png files, so they end up in one arm, "--screenshot | --export-heightmap)".
    bool joined = false;
    for (auto& [arm_body, names] : arms) {
      if (arm_body != body) continue;
      Join(&names, row.name, " | ");
      joined = true;
    }
    if (!joined) arms.emplace_back(body, row.name);
  }
  std::string names;
  for (const OptionRow& row : kOptions) Join(&names, row.name);

  std::string s =
      "# bash completion for plasmascape(6), made from the option table\n"
      "\n"
      "_plasmascape() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]}\n"
      "  local prev=\n"
      "  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "  COMPREPLY=()\n"
      "\n"
      "  case $prev in\n";
  for (const auto& [body, arm_names] : arms)
    s += "    " + arm_names + ")\n" + body + "      return ;;\n";
  // Reached only when no arm has returned. The slice of COMP_WORDS starts after the program's name
  // and stops before the word being completed, so a half-typed option does not count itself as
  // used.
  s += "  esac\n"
       "\n"
       "  [[ $cur == -* || -z $cur ]] || return\n"
       "  # Each option once: the program refuses one given twice.\n"
       "  local options=\"" +
       names +
       "\"\n"
       "  local left=() option word used\n"
       "  for option in $options; do\n"
       "    used=0\n"
       "    for word in \"${COMP_WORDS[@]:1:COMP_CWORD-1}\"; do\n"
       "      [[ $word == \"$option\" ]] && used=1\n"
       "    done\n"
       "    ((used)) || left+=(\"$option\")\n"
       "  done\n"
       "  mapfile -t COMPREPLY < <(compgen -W \"${left[*]}\" -- \"$cur\")\n"
       "}\n"
       "complete -F _plasmascape plasmascape\n";
  return s;
}

std::string Zsh() {
  // Gathered first because the script must define the window array before --headless's argument
  // refers to it.
  std::string window;
  for (const OptionRow& row : kOptions) {
    if (row.run == Run::kWindow) Join(&window, row.name);
  }
  std::string s =
      "#compdef plasmascape\n"
      "# zsh completion for plasmascape(6), made from the option table\n"
      "\n"
      "local -a window=(" +
      window +
      ")\n"
      "_arguments -s -S";
  for (const OptionRow& row : kOptions) {
    std::string brief = row.brief;
    // Only the first letter is lowered, "Print the options" to "print the options". The cast
    // matters because tolower is undefined for a negative char.
    brief[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(brief[0])));
    std::string argument;  // the row's _arguments word
    if (row.kind == Kind::kHelp) {
      // The braces stay outside the quotes so that zsh expands them into two arguments, one for -h
      // and one for --help. "(- *)" stops offering anything else beside either.
      argument = "'(- *)'{-h," + std::string(row.name) + "}" + Quoted("[" + brief + "]", "'\\''");
    } else if (row.kind == Kind::kVersion) {
      argument = Quoted("(- *)" + std::string(row.name) + "[" + brief + "]", "'\\''");
    } else {
      std::string value;
      if (!Valued(row)) {
        value = "";
      } else if (Listed(row) || row.kind == Kind::kWord) {
        value = ":" + std::string(row.noun) + ":(" + Values(row) + ")";
      } else if (row.kind == Kind::kNumber) {
        // The action after the last colon is a single space: zsh shows the message, such as "seed
        // (0-65535)", and offers no matches.
        value = ":" + std::string(row.noun) + " (" + std::to_string(row.lo) + "-" +
                std::to_string(row.hi) + "): ";
      } else if (row.kind == Kind::kFolder) {
        value = ":" + std::string(row.noun) + ":_directories";
      } else if (row.extension[0] == '\0') {
        value = ":" + std::string(row.noun) + ":_files";
      } else {
        value = ":" + std::string(row.noun) + ":_files -g \"*" + row.extension + "(-.)\"";
      }
      const std::string plain = std::string(row.name) + "[" + brief + "]" + value;
      // The exclusion works from both sides: each window option rules out --headless, and
      // --headless rules out all of them through $window.
      if (row.run == Run::kWindow) {
        argument = Quoted("(--headless)" + plain, "'\\''");
      } else if (row.name == std::string_view("--headless")) {
        // Double quotes, unlike the other rows' single ones, let zsh expand $window. Nothing is
        // escaped here, so this row's brief must hold no double quote, dollar sign or backtick.
        argument = "\"($window)" + plain + "\"";  // the window options, from the line above
      } else {
        argument = Quoted(plain, "'\\''");
      }
    }
    // The continuation goes before each argument, not after it, so the last line ends the command.
    s += " \\\n  " + argument;
  }
  return s + "\n";
}

// The opening -f turns file completion off for the whole command; the rows that take a file turn
// it back on for themselves with -F.
std::string Fish() {
  std::string s =
      "# fish completion for plasmascape(6), made from the option table\n"
      "\n"
      "complete -c plasmascape -f\n";
  for (const OptionRow& row : kOptions) {
    std::string line = "complete -c plasmascape";
    if (row.kind == Kind::kHelp) line += " -s h";
    // Skips the two dashes, as -l wants the bare name: "seed" for --seed. Each name in the table
    // must therefore begin with "--".
    line += " -l " + std::string(row.name + 2);
    if (Listed(row)) {
      line += " -x -a '(seq " + std::to_string(row.lo) + " " + std::to_string(row.hi) + ")'";
    } else if (row.kind == Kind::kWord) {
      line += " -x -a " + Quoted(Values(row), "\\'");
    } else if (row.kind == Kind::kNumber) {
      line += " -x";
    } else if (row.kind == Kind::kFolder) {
      line += " -x -a '(__fish_complete_directories (commandline -ct))'";
    } else if (row.kind == Kind::kFile) {
      line += " -r -F";
    }
    s += line + " -d " + Quoted(row.brief, "\\'") + "\n";
  }
  return s;
}

// Escapes quotes, backslashes and newlines, the last for help texts of several lines. Other
// control characters pass through unchanged, so the table's texts must not contain them.
std::string Json(std::string_view s) {
  std::string j = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') j += '\\';
    if (c == '\n') {
      j += "\\n";
      continue;
    }
    j += c;
  }
  return j + "\"";
}

// What a row's value is called in the page's messages: a number's
// type name ("N"); a file's, which the address gives as its text, the last
// word of its noun ("SCRIPT" for a key script).
std::string PageValueName(const OptionRow& row) {
  if (row.kind == Kind::kNumber) return row.type_name;
  if (row.kind != Kind::kFile) return "";
  const std::string_view noun = row.noun;
  // For a noun of one word rfind gives npos, and adding 1 wraps it to 0, so the whole noun is
  // taken.
  std::string word(noun.substr(noun.rfind(' ') + 1));
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word;
}

std::string Page() {
  // Indexed by the row's kind, in the order of kKinds in Rows but without its last entry. A word
  // row must therefore have no page name; help, version and folder rows would get an empty kind.
  constexpr const char* kPageKinds[] = {"", "", "flag", "number", "file", ""};
  std::string rows;
  for (const OptionRow& row : kOptions) {
    const std::string_view page = row.page;
    if (page.empty()) continue;
    std::string r = "  " + Json(page) + ": { kind: " + Json(kPageKinds[static_cast<int>(row.kind)]);
    if (row.kind == Kind::kNumber) {
      // Made by the function that words the command line's own message, so the two cannot drift
      // apart. For the seed: "@NAME@: '@VALUE@' is not a whole number from 0 to 65535".
      r += ", lo: " + std::to_string(row.lo) + ", hi: " + std::to_string(row.hi) +
           ", refused: " + Json(NotAWholeNumber("@NAME@", "'@VALUE@'", row.lo, row.hi));
    }
    if (const std::string value = PageValueName(row); !value.empty())
      r += ", value: " + Json(value);
    if (row.from_address) r += ", address: true";
    // The key script is known by the field it fills, so renaming the option does not lose the
    // mark.
    if (row.text == &Options::keys_path) r += ", script: true";
    rows += r + " },\n";
  }
  return std::string(
             "// The page's parameters, made by the build from the option table\n"
             "// (cli/option_table.cpp): each row that has a page name, by that name and\n"
             "// in the table's order: its kind, a number's range and what a value out\n"
             "// of it is told (@NAME@ and @VALUE@ stand for the name and the value\n"
             "// given), what the page's messages call its value, whether the page's\n"
             "// address gives it, whether it is the key script.\n"
             "const kPageRows = {\n")
      .append(rows)
      .append(
          "};\n"
          "// What the page shows of the settings it does not take (cli/flight.h).\n"
          "const kPageDefaults = { 'clip-seconds': ")
      .append(std::to_string(Options{}.clip_seconds))
      .append(", 'clip-rate': ")
      .append(std::to_string(kClipRate))
      .append(" };\n");
}

std::string Rows() {
  // Both arrays are indexed by the enumerators' values: reordering Kind or Run, or adding to them,
  // means changing these in step.
  constexpr const char* kKinds[] = {"help", "version", "flag", "number", "file", "folder", "word"};
  constexpr const char* kRuns[] = {"any", "headless", "window", "export"};
  std::string s = "[\n";
  for (const OptionRow& row : kOptions) {
    // JSON allows no comma after the last item, so each row but the first writes the one before
    // it. Comparing addresses works because the loop refers to the rows in place.
    if (&row != &kOptions.front()) s += ",\n";
    s += "  {\"name\": " + Json(row.name) +
         ", \"kind\": " + Json(kKinds[static_cast<int>(row.kind)]) +
         ", \"lo\": " + std::to_string(row.lo) + ", \"hi\": " + std::to_string(row.hi) +
         ", \"type_name\": " + Json(row.type_name) +
         ", \"run\": " + Json(kRuns[static_cast<int>(row.run)]) +
         ", \"with_export\": " + (row.with_export ? "true" : "false") +
         ", \"output\": " + std::to_string(row.output) + ", \"extension\": " + Json(row.extension) +
         ", \"page\": " + Json(row.page) +
         ", \"from_address\": " + (row.from_address ? "true" : "false") +
         ", \"words\": " + Json(row.words) + ", \"help\": " + Json(row.help) + "}";
  }
  return s + "\n]\n";
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
  // Any other number of arguments becomes the empty string, which matches no name and ends in the
  // usage message.
  const std::string_view what = argc == 2 ? argv[1] : "";
  std::string text;
  if (what == "bash") {
    text = cli::Bash();
  } else if (what == "zsh") {
    text = cli::Zsh();
  } else if (what == "fish") {
    text = cli::Fish();
  } else if (what == "page") {
    text = cli::Page();
  } else if (what == "rows") {
    text = cli::Rows();
  } else {
    std::fputs("plasmascape: ps_option_files takes one of bash, zsh, fish, page, rows\n", stderr);
    return 2;
  }
  std::fputs(text.c_str(), stdout);
  return 0;
}
