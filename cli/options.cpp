#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <string_view>
#include <vector>

#include "formats/atomic_file.h"
#include "host/actions.h"

namespace cli {
namespace {

constexpr int kMaxScale = 16;

// A name as it may be shown in a message: at most 24 characters.
std::string Cut(const std::string& name) {
  return name.size() > 24 ? name.substr(0, 24) + "..." : name;
}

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

// The long options the parser knows, as it knows them.
std::vector<LongName> LongNames(CLI::App& cli) {
  std::vector<LongName> names;
  for (const CLI::Option* option : cli.get_options()) {
    for (const std::string& name : option->get_lnames()) {
      names.push_back({"--" + name, option->get_expected_max() > 0});
    }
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

// What the parser would reject, in our own words: the first word of argv
// that is not an option we know, an option given twice, an option without
// its value or a flag with one, a long name with a single dash. Empty when
// all of argv is well formed.
std::string CheckWords(int argc, const char* const* argv, const std::vector<LongName>& names) {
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
      if (has_value) continue;
      // The next word is the value, unless it is an option itself (a
      // negative number is a value, and is refused as one).
      const bool next_is_value =
          i + 1 < argc && (argv[i + 1][0] != '-' || argv[i + 1][1] == '\0' ||
                           std::isdigit(static_cast<unsigned char>(argv[i + 1][1])));
      if (!next_is_value) return name + " needs a value";
      ++i;
    } else if (arg == "-h") {
      if (std::find(seen.begin(), seen.end(), "--help") != seen.end()) return "--help given twice";
      seen.push_back("--help");
    } else if (arg.size() > 2 && arg[0] == '-' && arg[1] != '-') {
      // -headless would read as -h followed by letters.
      const std::string name = "-" + arg.substr(0, arg.find('='));
      const bool known = std::any_of(names.begin(), names.end(),
                                     [&](const LongName& n) { return n.name == name; });
      if (known) return Cut(name.substr(1)) + " has one dash; the option is " + name;
      return "unknown option " + Cut(name.substr(1)) + Suggestion(name, names);
    } else if (arg.size() == 2 && arg[0] == '-' && arg[1] != '-') {
      return "unknown option " + arg;
    } else {
      return "unexpected argument " + Shown(arg) + "; options begin with --";
    }
  }
  return "";
}

// Names that say which format the file is in must say the right one; a
// name without an extension is taken as it is.
bool ExtensionFits(const std::string& path, const char* extension) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext.empty() || ext == extension;
}

// --help's closing part: the keys (the flight's from the actions' table),
// and a key script's lines.
const std::string kHelpFooter =
    host::FlightKeysHelp() +
    "Window keys: F12 writes the frame as plasmascape-NNNN.png, Alt+Enter toggles\n"
    "  fullscreen, F9 starts and stops a clip (plasmascape-NNNN.gif).\n"
    "Key script (--keys, --record), one line an event, # starts a comment:\n"
    "  seed N            the run's seed (--seed, if given, must agree)\n"
    "  PASS down KEY     KEY goes down before pass PASS reads the keys\n"
    "  PASS up KEY       KEY comes up; KEY is " + host::ScriptNames() + "\n"
    "  PASS byte 0xNN    any scan-code byte as it stands";

// Bad input: one line on `err` with the hint to --help, exit status 2. A
// file name given on the command line may hold any byte; the message stays
// one line whatever it holds.
int Refuse(std::ostream& err, std::string what) {
  for (char& c : what) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  err << "plasmascape: " << what << "; see 'plasmascape --help'\n";
  return 2;
}

}  // namespace

std::optional<int> ParseOptions(int argc, const char* const* argv, Options* options,
                                std::ostream& out, std::ostream& err) {
  Options o;
  std::string seed, frames, scale;

  CLI::App cli{
      "plasmascape: a fractal landscape, flown over with held keys.\n"
      "With no option: the key list, a key on the terminal, the window, the frame loop\n"
      "until Escape, the frame rate.",
      "plasmascape"};
  cli.set_help_flag("-h,--help", "Print this help and exit");
  cli.set_version_flag("--version", std::string("plasmascape ") + PLASMASCAPE_VERSION,
                       "Print the version and exit");
  cli.add_option("--seed", seed, "Seed the terrain with N (0..65535) instead of the clock")
      ->type_name("N");
  cli.add_flag("--headless", o.headless, "No window and no key wait; a virtual 70 Hz clock");
  cli.add_option("--frames", frames,
                 "With --headless: at most N passes (default 1; with a key script, up to its\n"
                 "Escape, or its last event's pass + 2)")
      ->type_name("N");
  cli.add_option("--keys", o.keys_path, "Deliver the key script FILE (merged with real keys in the window)")
      ->type_name("FILE");
  cli.add_option("--dump", o.dump_dir, "With --headless: write every frame as DIR/frame-NNNNN.png")
      ->type_name("DIR");
  cli.add_option("--screenshot", o.screenshot_path, "When the loop ends, write the last frame drawn as a PNG")
      ->type_name("FILE");
  cli.add_option("--record", o.record_path, "Write the seed and every key byte as a key script")
      ->type_name("FILE");
  cli.add_option("--gif", o.gif_path, "Write the flight as an animated GIF clip, 640 x 480, 35 frames a second")
      ->type_name("FILE");
  cli.add_option("--export-heightmap", o.export_heightmap_path,
                 "Write the terrain's heights as a 150 x 150 grey PNG, then exit")
      ->type_name("FILE");
  cli.add_option("--scale", scale, "Window size: N x (320 x 240), default 3")->type_name("N");
  cli.add_flag("--fullscreen", o.fullscreen, "Start in fullscreen (Alt+Enter toggles)");
  cli.add_flag("--vsync", o.vsync, "Pace the frame loop by the display's refresh, not 70.086 Hz");

  cli.footer(kHelpFooter);

  const auto bad = [&](const std::string& what) -> std::optional<int> { return Refuse(err, what); };

  // CLI11 parses; what it would refuse is refused first, in our words.
  if (const std::string what = CheckWords(argc, argv, LongNames(cli)); !what.empty()) {
    return bad(what);
  }
  try {
    cli.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    out << cli.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    out << cli.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << "plasmascape " << PLASMASCAPE_VERSION << "\n";
    return 0;
  } catch (const CLI::ParseError&) {
    return bad("the command line is not understood");
  }

  const auto given = [&](const char* name) { return cli.get_option(name)->count() > 0; };

  std::uint64_t number = 0;
  if (given("--seed")) {
    if (const std::string what = ParseWholeNumber("--seed", seed, 0, 65535, &number); !what.empty()) {
      return bad(what);
    }
    o.seed = static_cast<std::uint16_t>(number);
  }
  if (given("--frames")) {
    if (const std::string what =
            ParseWholeNumber("--frames", frames, 1, std::numeric_limits<std::uint32_t>::max(), &number);
        !what.empty()) {
      return bad(what);
    }
    o.frames = static_cast<std::uint32_t>(number);
  }
  if (given("--scale")) {
    if (const std::string what = ParseWholeNumber("--scale", scale, 1, kMaxScale, &number); !what.empty()) {
      return bad(what);
    }
    o.scale = static_cast<int>(number);
  }
  for (const char* name : {"--keys", "--dump", "--screenshot", "--record", "--gif", "--export-heightmap"}) {
    if (given(name) && cli.get_option(name)->results().front().empty()) {
      return bad(std::string(name) + " needs a file name");
    }
  }

  // Files in a format: a name that says another one is a mistake.
  struct Format {
    const char* option;
    const std::string* path;
    const char* extension;
    const char* what;
  };
  const Format formats[] = {
      {"--screenshot", &o.screenshot_path, ".png", "a PNG"},
      {"--export-heightmap", &o.export_heightmap_path, ".png", "a PNG"},
      {"--gif", &o.gif_path, ".gif", "a GIF"},
  };
  for (const Format& f : formats) {
    if (!ExtensionFits(*f.path, f.extension)) {
      return bad(std::string(f.option) + " " + Cut(*f.path) + ": the file is " + f.what +
                 "; name it with " + f.extension + " or with no extension");
    }
  }

  if (!o.export_heightmap_path.empty()) {
    for (const char* name : {"--frames", "--dump", "--screenshot", "--record", "--gif",
                             "--scale", "--fullscreen", "--vsync"}) {
      if (given(name)) return bad(std::string(name) + " does not go with --export-heightmap");
    }
  }
  if (o.headless) {
    for (const char* name : {"--scale", "--fullscreen", "--vsync"}) {
      if (given(name)) return bad(std::string(name) + " is a window option and does not go with --headless");
    }
  } else {
    for (const char* name : {"--frames", "--dump"}) {
      if (given(name)) return bad(std::string(name) + " needs --headless");
    }
  }

  if (!o.keys_path.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(o.keys_path, ec)) {
      return bad(o.keys_path + ": is a folder, not a key script");
    }
    if (const std::string what = LoadScript("--seed", &o); !what.empty()) return bad(what);
  }

  *options = std::move(o);
  return std::nullopt;
}

namespace {

// Why a file cannot be made at `path` (by the writer's own temporary name,
// which is created and removed), or "" when it can.
std::string CannotCreate(const std::filesystem::path& path) {
  formats::AtomicFile probe;
  std::string reason;
  if (!probe.Open(path.string(), &reason)) return reason;
  probe.Abandon();
  return "";
}

// Why the file `path` cannot be written, or "".
std::string FileProblem(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::exists(folder, ec)) return "there is no folder " + folder.string();
  if (!fs::is_directory(folder, ec)) return folder.string() + " is not a folder";
  const fs::file_status target = fs::status(path, ec);
  if (fs::is_directory(target)) return "it is a folder";
  // A device or a pipe is written as it is, with nothing made beside it;
  // opening it here could take the one reader a pipe has.
  if (fs::exists(target) && !fs::is_regular_file(target)) {
    if (::access(path.c_str(), W_OK) != 0) return std::string("it cannot be written (") + std::strerror(errno) + ")";
    return "";
  }
  if (const std::string why = CannotCreate(path); !why.empty()) {
    return "no file can be made in " + folder.string() + " (" + why + ")";
  }
  return "";
}

// Why the frames cannot go to the folder `dir` (made if missing), or "".
std::string FolderProblem(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) return "it is not a folder";
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      const bool frame = name.size() == 15 && name.rfind("frame-", 0) == 0 &&
                         name.compare(11, 4, ".png") == 0 &&
                         std::all_of(name.begin() + 6, name.begin() + 11,
                                     [](unsigned char c) { return std::isdigit(c) != 0; });
      // Frames of two runs never mix, and none is deleted.
      if (frame) return "it already holds frames (" + name + "); choose a new or empty folder";
    }
    if (const std::string why = CannotCreate(dir / "frame-00000.png"); !why.empty()) {
      return "no file can be made in it (" + why + ")";
    }
    return "";
  }
  // Made at the start of the run: the nearest folder that exists must take
  // a new entry, the first of those missing.
  fs::path missing = dir.lexically_normal();
  if (missing.filename().empty()) missing = missing.parent_path();
  fs::path existing;
  for (;;) {
    existing = missing.has_parent_path() ? missing.parent_path() : fs::path(".");
    if (fs::exists(existing, ec) || existing == missing) break;
    missing = existing;
  }
  if (!fs::is_directory(existing, ec)) return existing.string() + " is not a folder";
  if (const std::string why = CannotCreate(missing); !why.empty()) {
    return "it cannot be made in " + existing.string() + " (" + why + ")";
  }
  return "";
}

}  // namespace

std::optional<int> CheckOutputs(const Options& o, std::ostream& err) {
  // Every file the run writes, one row each.
  struct Output {
    const char* option;
    const std::string* path;
    bool folder;
  };
  const Output outputs[] = {
      {"--record", &o.record_path, false},
      {"--screenshot", &o.screenshot_path, false},
      {"--dump", &o.dump_dir, true},
      {"--gif", &o.gif_path, false},
      {"--export-heightmap", &o.export_heightmap_path, false},
  };
  // Two outputs in one file: one of them would be lost at the end of the
  // run. A device or a pipe (/dev/null) may take several.
  namespace fs = std::filesystem;
  std::array<fs::path, std::size(outputs)> named;
  for (std::size_t i = 0; i < named.size(); ++i) {
    const std::string& path = *outputs[i].path;
    if (path.empty()) continue;
    std::error_code ec;
    const fs::file_status target = fs::status(path, ec);
    if (fs::exists(target) && !fs::is_regular_file(target) && !fs::is_directory(target)) continue;
    named[i] = formats::ResolvedTarget(path);
    for (std::size_t j = 0; j < i; ++j) {
      if (named[j].empty() || named[j] != named[i]) continue;
      return Refuse(err, std::string(outputs[j].option) + " and " + outputs[i].option + " both name " +
                             *outputs[j].path + "; give each its own file");
    }
  }
  for (const Output& output : outputs) {
    if (output.path->empty()) continue;
    const std::string problem = output.folder ? FolderProblem(*output.path) : FileProblem(*output.path);
    if (problem.empty()) continue;
    return Refuse(err, std::string(output.option) + " " + *output.path + ": " + problem);
  }
  return std::nullopt;
}

}  // namespace cli
