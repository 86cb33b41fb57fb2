#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "cli/system.h"
#include "formats/dump.h"
#include "formats/sink.h"
#include "input/actions.h"
#include "os/atomic_file.h"

namespace cli {
namespace {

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

// The long options the command line knows: the table's.
std::vector<LongName> LongNames() {
  std::vector<LongName> names;
  for (const OptionRow& row : kOptions) {
    const bool valued = row.kind == Kind::kNumber || row.kind == Kind::kFile ||
                        row.kind == Kind::kFolder;
    names.push_back({row.name, valued});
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
      const std::string name = "-" + arg.substr(0, arg.find('='));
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

// Names that say which format the file is in must say the right one; a
// name without an extension is taken as it is.
bool ExtensionFits(const std::string& path, const char* extension) {
  std::string ext = os::PathOf(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext.empty() || ext == extension;
}

// The clip kinds' extensions, as a message lists them: ".gif or .webp".
std::string ClipExtensions() {
  std::vector<std::string> names;
  for (const formats::SinkKind& kind : formats::SinkKinds()) {
    if (!kind.extension.empty()) names.emplace_back(kind.extension);
  }
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return out;
}

// --help's closing part: the keys (the flight's from the actions' table),
// and a key script's lines.
const std::string kHelpFooter =
    input::FlightKeysHelp() +
    "Window keys: F12 writes the frame as plasmascape-NNNN.png, Alt+Enter toggles\n"
    "  fullscreen, F9 saves the last --clip-seconds as plasmascape-NNNN.gif (or\n"
    "  the kind of --clip FILE), Shift+F9 starts and stops a clip.\n"
    "Key script (--keys, --record), one line an event, # starts a comment:\n"
    "  seed N            the run's seed (--seed, if given, must agree)\n"
    "  PASS down KEY     KEY goes down before pass PASS reads the keys\n"
    "  PASS up KEY       KEY comes up; KEY is " +
    input::ScriptNames() +
    "\n"
    "  PASS byte 0xNN    any scan-code byte as it stands\n"
    "Exit status:\n"
    "  0      the flight ended (Escape, a closed window); --help, --version\n"
    "  1      a failure while running (no display, a file not written), each told\n"
    "  2      bad input: nothing runs and no file is written\n"
    "  128+N  signal N ended the run as Escape does (INT 130, TERM 143, PIPE 141)";

// --help's text of a row: its words in lines that end within 80 columns
// after the option column.
std::string Wrapped(std::string_view text, std::size_t width) {
  std::string out, line;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(" \n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    if (!word.empty()) line += (line.empty() ? "" : " ") + std::string(word);
    start = end + 1;
  }
  return out + line;
}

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
  std::vector<std::string> texts(kOptions.size());  // each value as given

  CLI::App cli{
      "plasmascape: a fractal landscape, flown over with held keys.\n"
      "With no option: the key list, a key on the terminal, the window, the frame loop\n"
      "until Escape, the frame rate.",
      "plasmascape"};
  // The option column is 30 wide: the help after it takes the rest of 80.
  constexpr std::size_t kHelpWidth = 80 - 30;
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const OptionRow& row = kOptions[i];
    const std::string help = Wrapped(row.help, kHelpWidth);
    switch (row.kind) {
      case Kind::kHelp:
        cli.set_help_flag(std::string("-h,") + row.name, help);
        break;
      case Kind::kVersion:
        cli.set_version_flag(row.name, std::string("plasmascape ") + PLASMASCAPE_VERSION, help);
        break;
      case Kind::kFlag:
        cli.add_flag(row.name, o.*row.flag, help);
        break;
      case Kind::kNumber:
      case Kind::kFile:
      case Kind::kFolder:
        cli.add_option(row.name, texts[i], help)->type_name(row.type_name);
        break;
    }
  }

  cli.footer(kHelpFooter);

  const auto bad = [&](const std::string& what) -> std::optional<int> { return Refuse(err, what); };

  // CLI11 parses; what it would refuse is refused first, in our words.
  if (const std::string what = CheckWords(argc, argv, LongNames()); !what.empty()) {
    return bad(what);
  }
  // Help wins over everything else given with it, --version too.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h") {
      out << cli.help();
      return 0;
    }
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

  const auto given = [&](const OptionRow& row) { return cli.get_option(row.name)->count() > 0; };

  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const OptionRow& row = kOptions[i];
    if (row.kind != Kind::kNumber || !given(row)) continue;
    if (const std::string what = TakeValue(row, row.name, texts[i], &o); !what.empty())
      return bad(what);
  }
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const OptionRow& row = kOptions[i];
    if ((row.kind != Kind::kFile && row.kind != Kind::kFolder) || !given(row)) continue;
    if (texts[i].empty()) {
      return bad(std::string(row.name) +
                 (row.kind == Kind::kFolder ? " needs a folder name" : " needs a file name"));
    }
    TakeValue(row, row.name, texts[i], &o);
  }

  // Files in a format: a name that says another one is a mistake. Format by
  // format, in the order the table first names each.
  for (std::size_t i = 0; i < kOptions.size(); ++i) {
    const std::string_view extension = kOptions[i].extension;
    const auto same_format = [&](const OptionRow& row) { return row.extension == extension; };
    if (extension.empty() ||
        std::any_of(kOptions.begin(), kOptions.begin() + static_cast<std::ptrdiff_t>(i),
                    same_format)) {
      continue;
    }
    for (const OptionRow& f : kOptions.subspan(i)) {
      if (!same_format(f) || ExtensionFits(o.*f.text, f.extension)) continue;
      return bad(std::string(f.name) + " " + Cut(o.*f.text) + ": the file is " + f.what +
                 "; name it with " + f.extension + " or with no extension");
    }
  }

  // A clip's kind is its name's extension.
  if (!o.clip_path.empty() && formats::ClipKindOfFile(o.clip_path) == nullptr) {
    return bad("--clip " + Cut(o.clip_path) +
               ": a clip is a GIF, WebP, MP4 or WebM; name it with " + ClipExtensions());
  }
  // Each clip the run or the window writes takes its kind's sizes; a rate
  // is a video's.
  std::vector<const formats::SinkKind*> clips;
  if (!o.gif_path.empty()) clips.push_back(formats::SinkKindOfOption("--gif"));
  if (!o.clip_path.empty()) clips.push_back(formats::ClipKindOfFile(o.clip_path));
  if (!o.headless) clips.push_back(&WindowClipKind(o));
  for (const formats::SinkKind* kind : clips) {
    if (!o.clip_scale || formats::TakesScale(*kind, *o.clip_scale)) continue;
    std::vector<std::string> scales;
    for (int n = 1; n < 32; ++n) {
      if (formats::TakesScale(*kind, n)) scales.push_back(std::to_string(n));
    }
    std::string list;
    for (std::size_t i = 0; i < scales.size(); ++i) {
      list += (i == 0 ? "" : i + 1 == scales.size() ? " or " : ", ") + scales[i];
    }
    return bad("--clip-scale " + std::to_string(*o.clip_scale) + ": a " +
               std::string(kind->extension) + " clip takes " + list +
               (kind->video ? " (each pixel a square of whole pixels)" : ""));
  }
  if (o.clip_rate) {
    if (*o.clip_rate != 30 && *o.clip_rate != 60 && *o.clip_rate != 70) {
      return bad("--clip-rate " + std::to_string(*o.clip_rate) +
                 ": a video's rate is 30, 60 or 70 (every pass)");
    }
    if (std::none_of(clips.begin(), clips.end(),
                     [](const formats::SinkKind* kind) { return kind->video; })) {
      return bad("--clip-rate is a video's; give --clip FILE.mp4 or FILE.webm");
    }
  }
  if ((o.from_pass || o.to_pass) && o.gif_path.empty() && o.clip_path.empty()) {
    return bad(std::string(o.from_pass ? "--from" : "--to") + " needs --gif or --clip");
  }
  if (o.from_pass && o.to_pass && *o.from_pass > *o.to_pass) {
    return bad("--from " + std::to_string(*o.from_pass) + " is after --to " +
               std::to_string(*o.to_pass) + "; give the first pass first");
  }

  const OptionRow& export_row = *std::find_if(
      kOptions.begin(), kOptions.end(),
      [](const OptionRow& row) { return row.run == Run::kExport; });
  if (!(o.*export_row.text).empty()) {
    for (const OptionRow& row : kOptions) {
      if (!row.with_export && given(row)) {
        return bad(std::string(row.name) + " does not go with " + export_row.name);
      }
    }
  }
  for (const OptionRow& row : kOptions) {
    if (!given(row)) continue;
    if (o.headless && row.run == Run::kWindow) {
      return bad(std::string(row.name) + " is a window option and does not go with --headless");
    }
    if (!o.headless && row.run == Run::kHeadless)
      return bad(std::string(row.name) + " needs --headless");
  }

  if (!o.keys_path.empty()) {
    std::error_code ec;
    if (std::filesystem::is_directory(os::PathOf(o.keys_path), ec)) {
      return bad(o.keys_path + ": is a folder, not a key script");
    }
    if (const std::string what = LoadScript("--seed", &o); !what.empty()) return bad(what);
  }
  // A headless run's last pass is known before it starts: a clip that
  // would begin after it would show nothing.
  if (o.headless && o.from_pass) {
    const std::uint32_t passes = MakeHostConfig(o).frames;
    if (*o.from_pass >= passes) {
      return bad("--from " + std::to_string(*o.from_pass) +
                 " is past the flight's end (its last pass is " + std::to_string(passes - 1) +
                 "); give an earlier --from, or more --frames");
    }
  }

  *options = std::move(o);
  return std::nullopt;
}

namespace {

// Why a file cannot be made at `path` (by the writer's own temporary name,
// which is created and removed), or "" when it can.
std::string CannotCreate(const std::filesystem::path& path) {
  os::AtomicFile probe;
  std::string reason;
  if (!probe.Open(path.string(), &reason)) return reason;
  probe.Abandon();
  return "";
}

// Why the file `name` cannot be written, or "". Through links: a link that
// leads nowhere yet is the file it would make, in the folder it names.
std::string FileProblem(const std::string& name) {
  namespace fs = std::filesystem;
  if (os::IsLinkLoop(name)) {
    return "it is a loop of links, which leads to no file; remove it or choose another path";
  }
  if (std::string problem = NameProblem(os::PathOf(name)); !problem.empty()) return problem;
  // A device or one of the run's own descriptors (/dev/stdout, which leads
  // to a pipe that no folder holds) is written as it is.
  if (os::WrittenInPlace(name)) {
    if (const int error = WriteAccess(os::PathOf(name)); error != 0)
      return std::string("it cannot be written (") + std::strerror(error) + ")";
    return "";
  }
  const fs::path path = os::PathOf(os::FollowLinks(name));
  std::error_code ec;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::exists(folder, ec)) return "there is no folder " + folder.string();
  if (!fs::is_directory(folder, ec)) return folder.string() + " is not a folder";
  const fs::file_status target = fs::status(path, ec);
  if (fs::is_directory(target)) return "it is a folder";
  // A device or a pipe is written as it is, with nothing made beside it;
  // opening it here could take the one reader a pipe has.
  if (fs::exists(target) && !fs::is_regular_file(target)) {
    if (const int error = WriteAccess(path); error != 0)
      return std::string("it cannot be written (") + std::strerror(error) + ")";
    return "";
  }
  // A file the user may not write is not replaced, whoever owns the folder.
  if (const int error = fs::exists(target) ? WriteAccess(path) : 0; error != 0) {
    return std::string("it cannot be written (") + std::strerror(error) + ")";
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
    // A run writing frames into it now holds its lock.
    std::string held;
    const int lock = formats::LockDumpFolder(dir.string(), &held);
    if (lock < 0) return held + "; choose another folder";
    formats::UnlockDumpFolder(lock);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      // Frames of two runs never mix, and none is deleted.
      if (formats::IsFrameName(name)) {
        return "it already holds frames (" + os::ShownPath(name) +
               "); choose a new or empty folder";
      }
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

// Whether `inner` is `outer` or lies below it (both resolved).
bool Within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto p = outer.begin(); p != outer.end(); ++p, ++i) {
    if (i == inner.end() || *i != *p) return false;
  }
  return true;
}

// Whether two names lead to one file: by name, or as one file that exists
// (a hard link).
bool SameFile(const std::string& a, const std::string& b) {
  if (os::ResolvedTarget(a) == os::ResolvedTarget(b)) return true;
  std::error_code ec;
  return std::filesystem::equivalent(os::PathOf(a), os::PathOf(b), ec) && !ec;
}

}  // namespace

std::optional<int> CheckOutputs(const Options& o, std::ostream& err) {
  // Every file the run writes, in the order of the checks.
  const std::vector<const OptionRow*> outputs = Outputs();
  // A link the system would not follow is not followed: another user may
  // have planted it in a shared folder, to have this run write over a file
  // of its user's.
  for (const OptionRow* output : outputs) {
    const std::string& path = o.*output->text;
    if (path.empty()) continue;
    if (const std::string link = os::UnfollowedLink(path); !link.empty()) {
      return Refuse(err, std::string(output->name) + " " + os::ShownPath(path) + ": the link " +
                             os::ShownPath(link) +
                             " is another user's, in a folder anyone may write to, and is not "
                             "followed there; remove it or choose another path");
    }
  }
  // Two outputs in one file: one of them would be lost at the end of the
  // run. A device or a pipe (/dev/null) may take several.
  namespace fs = std::filesystem;
  std::vector<fs::path> named(outputs.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    const std::string& path = o.*outputs[i]->text;
    if (path.empty()) continue;
    std::error_code ec;
    const fs::file_status target = fs::status(os::PathOf(path), ec);
    if (fs::exists(target) && !fs::is_regular_file(target) && !fs::is_directory(target)) continue;
    named[i] = os::ResolvedTarget(path);
    for (std::size_t j = 0; j < i; ++j) {
      if (named[j].empty() || named[j] != named[i]) continue;
      return Refuse(err, std::string(outputs[j]->name) + " and " + outputs[i]->name +
                             " both name " + os::ShownPath(o.*outputs[j]->text) +
                             "; give each its own file");
    }
  }
  // An output that is one of the run's inputs would be lost as it is read.
  if (!o.keys_path.empty() && o.keys_path != "-" && !os::WrittenInPlace(o.keys_path)) {
    for (const OptionRow* output : outputs) {
      const std::string& path = o.*output->text;
      if (path.empty() || os::WrittenInPlace(path) || !SameFile(path, o.keys_path)) continue;
      return Refuse(err, std::string(output->name) + " " + os::ShownPath(path) +
                             " is the key script the run reads (--keys); give it another name");
    }
  }
  // The dump folder holds its frames alone: another output in it would
  // take a frame's place or mix with them.
  if (!o.dump_dir.empty()) {
    const fs::path dump = os::ResolvedTarget(os::FollowLinks(o.dump_dir));
    for (const OptionRow* output : outputs) {
      const std::string& path = o.*output->text;
      if (path.empty() || output->kind == Kind::kFolder || os::WrittenInPlace(path)) continue;
      if (!Within(os::ResolvedTarget(path), dump)) continue;
      return Refuse(err, std::string(output->name) + " " + os::ShownPath(path) +
                             " is inside the --dump folder " + os::ShownPath(o.dump_dir) +
                             ", which holds its frames alone; put it elsewhere");
    }
  }
  for (const OptionRow* output : outputs) {
    const std::string& path = o.*output->text;
    if (path.empty()) continue;
    const std::string problem = output->kind == Kind::kFolder
                                    ? FolderProblem(os::PathOf(os::FollowLinks(path)))
                                    : FileProblem(path);
    if (problem.empty()) continue;
    return Refuse(err, std::string(output->name) + " " + os::ShownPath(path) + ": " + problem);
  }
  return std::nullopt;
}

}  // namespace cli
