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
#include "cli/words.h"
#include "formats/dump.h"
#include "formats/sink.h"
#include "input/actions.h"
#include "os/atomic_file.h"

namespace cli {
namespace {

// Names that say which format the file is in must say the right one; a
// name without an extension is taken as it is.
bool ExtensionFits(const std::string& path, const char* extension) {
  std::string ext = os::PathOf(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext.empty() || ext == extension;
}

// --help's closing part: the keys (the flight's from the actions' table),
// and a key script's lines.
const std::string kHelpFooter =
    input::FlightKeysHelp() +
    "Window keys: F12 writes the frame as plasmascape-NNNN.png, Alt+Enter toggles\n"
    "  fullscreen, F9 saves the last --clip-seconds as plasmascape-NNNN" +
    std::string(formats::ClipKinds().front().extension) +
    " (or\n"
    "  the kind --clip-kind or --clip FILE names), Shift+F9 starts and stops a clip.\n"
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
      case Kind::kWord:
        cli.add_option(row.name, texts[i], help)->type_name(row.type_name);
        break;
    }
  }

  cli.footer(kHelpFooter);

  const auto bad = [&](const std::string& what) -> std::optional<int> { return Refuse(err, what); };

  // CLI11 parses; what it would refuse is refused first, in our words.
  if (const std::string what = CheckWords(argc, argv); !what.empty()) {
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
    if ((row.kind != Kind::kNumber && row.kind != Kind::kWord) || !given(row)) continue;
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
    return bad("--clip " + Cut(o.clip_path) + ": a clip is a " +
               formats::ListOfClipKinds(&formats::SinkKind::label) + "; name it with " +
               formats::ListOfClipKinds(&formats::SinkKind::extension));
  }
  // Each clip the run or the window writes takes its kind's sizes; a rate
  // is a video's.
  std::vector<const formats::SinkKind*> clips;
  for (const formats::SinkKind& kind : formats::ClipKinds()) {
    if (!kind.option.empty() && !(o.*Option(kind.option).text).empty()) clips.push_back(&kind);
  }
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
      return bad(
          "--clip-rate is a video's; give --clip " +
          formats::ListOfClipKinds(&formats::SinkKind::extension, formats::Clips::kVideos, "FILE"));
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

}  // namespace cli
