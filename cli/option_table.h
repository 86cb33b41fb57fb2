// The options, one row each, in --help's order: what the command line
// registers with its parser and checks (known names, values, empty names,
// extensions, the modes an option fits, the outputs before the run), what
// the run names as its outputs, the page's parameters (cli/page.cpp takes
// the rows that have a page name; web/page/address.js gets the list made from
// them at build time), and the shell completions (made from the rows at
// build time). The man page and the README are checked against the rows
// by the install test. cli/option_files.cpp prints what is made from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flight.h"

namespace cli {

enum class Kind {
  kHelp,     // -h, --help: prints --help and exits
  kVersion,  // prints the version and exits
  kFlag,     // no value
  kNumber,   // a whole number from lo to hi
  kFile,     // a file's name
  kFolder,   // a folder's name
  kWord,     // one of the row's words
};

// The runs an option fits.
enum class Run {
  kAny,
  kHeadless,  // with --headless only ("--frames needs --headless")
  kWindow,    // a window option: not with --headless
  kExport,    // the export: instead of a flight, a file, then exit
};

struct OptionRow {
  const char* name = "";  // with its two dashes
  Kind kind = Kind::kFlag;
  std::uint64_t lo = 0, hi = 0;  // a number's range
  const char* type_name = "";    // the value in --help: N, FILE, DIR
  const char* help = "";         // the line(s) in --help
  const char* brief = "";        // what the completions say of it
  const char* noun = "";         // what its value is, in zsh's completion
  Run run = Run::kAny;
  bool with_export = false;  // goes with the export (the row of Run::kExport)
  // An output: its place (1, 2, ...) in the checks before the run, which
  // is the order their messages name them in; 0 for none.
  int output = 0;
  const char* extension = "";  // an output whose format its name says: ".png"
  const char* what = "";       // that format, in a message: "a PNG"
  const char* words = "";      // a word's values, each after a space: "gif webp"
  // The page's parameter of the same value ("seed" for ?seed=), "" for
  // none; from_address when the page takes it from its address, not only
  // from its own buttons.
  const char* page = "";
  bool from_address = false;
  // Where the value goes.
  bool Options::*flag = nullptr;
  void (*number)(Options&, std::uint64_t) = nullptr;
  std::string Options::*text = nullptr;  // a file's or folder's name, a word
};

extern const std::span<const OptionRow> kOptions;

// The row named `name` ("--seed"); every caller names one that exists.
const OptionRow& Option(std::string_view name);

// The outputs, in the order the checks before the run take them.
std::vector<const OptionRow*> Outputs();

// Whether the row takes a value.
constexpr bool Valued(const OptionRow& row) {
  return row.kind == Kind::kNumber || row.kind == Kind::kFile || row.kind == Kind::kFolder ||
         row.kind == Kind::kWord;
}

// A file the flight itself writes (not a folder, not the export).
inline bool IsRunOutput(const OptionRow& row) {
  return row.output != 0 && row.kind == Kind::kFile && row.run != Run::kExport;
}

// The row's page parameter as the page's messages name it: "?seed=".
inline std::string PageName(const OptionRow& row) { return std::string("?") + row.page + "="; }

// The front ends' common reading of a row's value: the number checked and
// stored, a name stored. `shown` is the name the message gives ("--seed",
// "?seed="). "" when the value is taken, else the message.
std::string TakeValue(const OptionRow& row, std::string_view shown, const std::string& text,
                      Options* options);

// The page's parameters, as the page gives them to its main: one word
// each, NAME=VALUE, NAME a page name of the table. "" with *options set
// (the key script read) when all are taken, else the message.
std::string ReadPageParameters(int argc, const char* const* argv, Options* options);

}  // namespace cli
