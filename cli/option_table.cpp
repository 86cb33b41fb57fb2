/*
 * Defines the command line's options as one constant table, from which the parser's checks,
 * completion files and page parameters can be drawn. The clip kinds are read from an included list
 * and joined into help texts at compile time, so a kind added there shows up in the options
 * without an edit here. The rows point into those texts, which is why the texts come first. A
 * compile-time check then holds the rows to the rules their readers depend on. At run time the
 * table is only read: whole through kOptions, by name through Option, or as the sorted file
 * outputs through Outputs.
 */
#include "cli/option_table.h"

#include <algorithm>
#include <array>
#include <limits>

namespace cli {
namespace {

// The upper end of --scale. With 1 as the lower end it gives 16 values, few enough for the
// completion files to list one by one.
constexpr int kMaxScale = 16;

// What the texts below say of each clip kind (formats/clip_kinds.inc).
struct ClipKindWords {
  // The name is what --clip-kind takes and the extension is what --clip's texts show; about is a
  // remark for the help and may be empty.
  std::string_view name, extension, about;
};
// Each row of the included list expands to one element here. The macro must name every column in
// the list's order, although it keeps only three, and the order of the rows is the order in which
// the texts list the kinds.
constexpr ClipKindWords kClipKinds[] = {
#define PS_CLIP_KIND(name, label, extension, mime, option, picture, scales, default_scale, rate, \
                     about, native, page, page_encoder)                                          \
  {name, extension, about},
#include "formats/clip_kinds.inc"
#undef PS_CLIP_KIND
};

// A text made once, at compile time, from the kinds' rows. `size` counts
// what did not fit too, so that a first making at a large N gives the N
// the text needs.
template <std::size_t N>
struct Text {
  // Zeroed at the start, and Add never writes the last element, so s is a terminated C string even
  // when the text was cut short.
  char s[N] = {};
  // The length the whole text needs, without its terminator; it may exceed what s holds.
  std::size_t size = 0;
  // Keeps counting after the room is used up. With N = 4, adding "abcd" stores "abc" and leaves
  // size at 4, so size + 1 = 5 is the N that would hold it all. PS_KINDS_TEXT measures with this
  // at 1024, then makes the text again at the exact size.
  constexpr void Add(std::string_view part) {
    for (const char c : part) {
      if (size + 1 < N) s[size] = c;
      ++size;
    }
  }
};

// `start`, then each kind as `word` adds it, listed ("a, b or c", or with
// `between` for ", " and `last` for " or "), then `end`.
template <std::size_t N, typename Word>
constexpr Text<N> KindsText(std::string_view start, Word word, std::string_view end,
                            std::string_view between = ", ", std::string_view last = " or ") {
  Text<N> text;
  text.Add(start);
  for (std::size_t i = 0; i < std::size(kClipKinds); ++i) {
    // The first kind is tested for before the last, so a list of a single kind gets no separator.
    // With three kinds the separators are nothing, `between` and `last`, which gives "a, b or c".
    text.Add(i == 0 ? "" : i + 1 == std::size(kClipKinds) ? last : between);
    word(kClipKinds[i], text);
  }
  text.Add(end);
  return text;
}

// A text `name` of KindsText's arguments, at the size it needs.
#define PS_KINDS_TEXT(name, ...)                                            \
  constexpr std::size_t name##Size = KindsText<1024>(__VA_ARGS__).size + 1; \
  static_assert(name##Size <= 1024);                                        \
  constexpr Text<name##Size> name = KindsText<name##Size>(__VA_ARGS__)

// The text parameter is auto& because each of these is called with two types: the 1024-character
// trial and the final text of exact size.
constexpr auto kExtension = [](const ClipKindWords& kind, auto& text) { text.Add(kind.extension); };
constexpr auto kName = [](const ClipKindWords& kind, auto& text) { text.Add(kind.name); };
constexpr auto kExtensionAndAbout = [](const ClipKindWords& kind, auto& text) {
  text.Add(kind.extension);
  // Without a remark the extension stands alone, with no empty brackets after it.
  if (kind.about.empty()) return;
  text.Add(" (");
  text.Add(kind.about);
  text.Add(")");
};

// The empty string is the text's end and "; " replaces the comma, as the remarks in brackets make
// the items long. The last kind is still joined with " or ".
PS_KINDS_TEXT(kClipHelp, "Write the flight as a clip, by FILE's extension: ", kExtensionAndAbout,
              "", "; ");
PS_KINDS_TEXT(kClipBrief, "Write the flight as a ", kExtension, " clip");
PS_KINDS_TEXT(kClipKindHelp, "The kind of clip the window's F9 and Shift+F9 write: ", kName,
              " (default: that of --clip FILE, else gif)");
// Spaces throughout, with no " or ": this is the row's list of words, which the completion scripts
// hand to the shell as it stands.
PS_KINDS_TEXT(kClipKindWords, "", kName, "", " ", " ");

// The order of the rows is the order of the completion names and the page's parameters, and --help
// and --version must stay first and second. Fields left out keep their defaults. `brief` is the
// short text for completions, while `help` may run over several lines. The setters narrow the
// parsed value without checking it, so `hi` must fit the field: 65535 is the most the 16-bit seed
// holds. `output` is a place among the file outputs, not a count, and a new output takes the next
// free number.
constexpr OptionRow kRows[] = {
    {.name = "--help",
     .kind = Kind::kHelp,
     .help = "Print this help and exit",
     .brief = "Print the options and exit",
     .with_export = true},
    {.name = "--version",
     .kind = Kind::kVersion,
     .help = "Print the version and exit",
     .brief = "Print the version and exit",
     .with_export = true},
    {.name = "--seed",
     .kind = Kind::kNumber,
     .lo = 0,
     .hi = 65535,
     .type_name = "N",
     .help = "Seed the terrain with N (0..65535), not the clock",
     .brief = "Seed the terrain with N (0..65535)",
     .noun = "seed",
     .with_export = true,
     .page = "seed",
     .from_address = true,
     .number = [](Options& o, std::uint64_t v) { o.seed = static_cast<std::uint16_t>(v); }},
    {.name = "--headless",
     .kind = Kind::kFlag,
     .help = "No window and no key wait; a virtual 70 Hz clock",
     .brief = "No window and no key wait; a virtual 70 Hz clock",
     .with_export = true,
     .page = "headless",
     .flag = &Options::headless},
    {.name = "--frames",
     .kind = Kind::kNumber,
     .lo = 1,
     .hi = std::numeric_limits<std::uint32_t>::max(),
     .type_name = "N",
     .help = "With --headless: at most N passes (default 1; with a\n"
             "key script, up to its Escape, or its last event's\n"
             "pass + 2)",
     .brief = "With --headless: at most N passes",
     .noun = "passes",
     .run = Run::kHeadless,
     .page = "frames",
     .number = [](Options& o, std::uint64_t v) { o.frames = static_cast<std::uint32_t>(v); }},
    {.name = "--keys",
     .kind = Kind::kFile,
     .type_name = "FILE",
     .help = "Deliver the key script FILE (- reads standard input;\n"
             "in the window, merged with the real keys)",
     .brief = "Deliver a key script",
     .noun = "key script",
     .with_export = true,
     .page = "keys",
     .from_address = true,
     .text = &Options::keys_path},
    {.name = "--dump",
     .kind = Kind::kFolder,
     .type_name = "DIR",
     .help = "With --headless: each frame as DIR/frame-NNNNN.png",
     .brief = "With --headless: write every frame as DIR/frame-NNNNN.png",
     .noun = "folder",
     .run = Run::kHeadless,
     .output = 3,
     .text = &Options::dump_dir},
    {.name = "--screenshot",
     .kind = Kind::kFile,
     .type_name = "FILE",
     .help = "When the loop ends, the last frame drawn as a PNG",
     .brief = "When the loop ends, write the last frame drawn as a PNG",
     .noun = "PNG file",
     .output = 2,
     .extension = ".png",
     .what = "a PNG",
     .text = &Options::screenshot_path},
    {.name = "--record",
     .kind = Kind::kFile,
     .type_name = "FILE",
     .help = "Write the seed and every key byte as a key script",
     .brief = "Write the seed and every key byte as a key script",
     .noun = "key script",
     .output = 1,
     .text = &Options::record_path},
    {.name = "--gif",
     .kind = Kind::kFile,
     .type_name = "FILE",
     .help = "Write the flight as a GIF clip (640 x 480, 35 fps)",
     .brief = "Write the flight as an animated GIF clip",
     .noun = "GIF file",
     .output = 4,
     .extension = ".gif",
     .what = "a GIF",
     .text = &Options::gif_path},
    {.name = "--clip",
     .kind = Kind::kFile,
     .type_name = "FILE",
     .help = kClipHelp.s,
     .brief = kClipBrief.s,
     .noun = "clip file",
     .output = 5,
     .page = "clip",
     .text = &Options::clip_path},
    {.name = "--clip-scale",
     .kind = Kind::kNumber,
     .lo = 1,
     .hi = 4,
     .type_name = "N",
     .help = "Clips at N x (320 x 240): 1, 2 (default, 640 x 480) or 3; videos at\n"
             "N x (320 x 200) shown 4:3: 2 or 4 (default, 1280 x 800), each pixel a\n"
             "square of whole pixels, as a video's colour is stored per 2 x 2 block",
     .brief = "Clips at N x (320 x 240); videos at N x (320 x 200)",
     .noun = "clip scale",
     .page = "clip-scale",
     .number = [](Options& o, std::uint64_t v) { o.clip_scale = static_cast<int>(v); }},
    {.name = "--clip-rate",
     .kind = Kind::kNumber,
     .lo = 30,
     .hi = 70,
     .type_name = "N",
     .help = "A video's frames a second: 60 (default), 30, or 70 (every pass, at the\n"
             "screen's exact 70.086 Hz)",
     .brief = "A video clip's frames a second: 30, 60 or 70",
     .noun = "frame rate",
     .number = [](Options& o, std::uint64_t v) { o.clip_rate = static_cast<int>(v); }},
    {.name = "--clip-seconds",
     .kind = Kind::kNumber,
     .lo = 1,
     .hi = 120,
     .type_name = "N",
     .help = "The window's last-seconds clip keeps N seconds (1..120, default 10)",
     .brief = "Seconds the last-seconds clip keeps",
     .noun = "seconds",
     .run = Run::kWindow,
     .number = [](Options& o, std::uint64_t v) { o.clip_seconds = static_cast<int>(v); }},
    {.name = "--clip-kind",
     .kind = Kind::kWord,
     .type_name = "KIND",
     .help = kClipKindHelp.s,
     .brief = "The kind of clip F9 and Shift+F9 write",
     .noun = "clip kind",
     .run = Run::kWindow,
     .words = kClipKindWords.s,
     .text = &Options::clip_kind},
    {.name = "--from",
     .kind = Kind::kNumber,
     .lo = 0,
     .hi = std::numeric_limits<std::uint32_t>::max(),
     .type_name = "PASS",
     .help = "Clips begin with the frame shown after pass PASS (default 0)",
     .brief = "Clips begin at pass PASS",
     .noun = "pass",
     .page = "from",
     .number = [](Options& o, std::uint64_t v) { o.from_pass = static_cast<std::uint32_t>(v); }},
    {.name = "--to",
     .kind = Kind::kNumber,
     .lo = 0,
     .hi = std::numeric_limits<std::uint32_t>::max(),
     .type_name = "PASS",
     .help = "Clips show no frame after pass PASS (default: the flight's end)",
     .brief = "Clips end at pass PASS",
     .noun = "pass",
     .page = "to",
     .number = [](Options& o, std::uint64_t v) { o.to_pass = static_cast<std::uint32_t>(v); }},
    {.name = "--export-heightmap",
     .kind = Kind::kFile,
     .type_name = "FILE",
     .help = "Write the heights as a 150 x 150 grey PNG and exit",
     .brief = "Write the heights as a 150 x 150 grey PNG, then exit",
     .noun = "PNG file",
     .run = Run::kExport,
     .with_export = true,
     .output = 6,
     .extension = ".png",
     .what = "a PNG",
     .page = "heightmap",
     .text = &Options::export_heightmap_path},
    {.name = "--scale",
     .kind = Kind::kNumber,
     .lo = 1,
     .hi = kMaxScale,
     .type_name = "N",
     .help = "Window size: N x (320 x 240), default 3",
     .brief = "Window size: N x (320 x 240)",
     .noun = "scale",
     .run = Run::kWindow,
     .number = [](Options& o, std::uint64_t v) { o.scale = static_cast<int>(v); }},
    {.name = "--fullscreen",
     .kind = Kind::kFlag,
     .help = "Start in fullscreen (Alt+Enter toggles)",
     .brief = "Start in fullscreen",
     .run = Run::kWindow,
     .flag = &Options::fullscreen},
    {.name = "--vsync",
     .kind = Kind::kFlag,
     .help = "Pace by the display's refresh, not 70.086 Hz",
     .brief = "Pace the frame loop by the display refresh",
     .run = Run::kWindow,
     .flag = &Options::vsync},
};

// What the code that reads the rows relies on.
constexpr bool RowsAreWhole() {
  int outputs = 0;
  for (const OptionRow& row : kRows) {
    // A row has a type name exactly when it takes a value.
    if (Valued(row) != (row.type_name[0] != '\0')) return false;
    // From here to the text check, each kind is tied to the one member that stores its value, in
    // both directions. Code that has looked at the kind can then use that member without testing
    // it for null.
    if ((row.kind == Kind::kFlag) != (row.flag != nullptr)) return false;
    if ((row.kind == Kind::kNumber) != (row.number != nullptr)) return false;
    if ((row.kind == Kind::kFile || row.kind == Kind::kFolder || row.kind == Kind::kWord) !=
        (row.text != nullptr))
      return false;
    if ((row.kind == Kind::kWord) != (row.words[0] != '\0')) return false;
    // The completion code subtracts lo from hi and counts up from lo, so a reversed range would
    // mislead both. Rows without a number pass with their equal defaults.
    if (row.lo > row.hi) return false;
    if (row.output != 0) ++outputs;
    // An output's path is read through `text`, so a row with a place but no text field has nothing
    // to name its file.
    if (row.output != 0 && row.text == nullptr) return false;
    // The extension and the words that describe it are given together or not at all.
    if ((row.extension[0] != '\0') != (row.what[0] != '\0')) return false;
  }
  // The outputs' places are 1 to their number, each once.
  for (int place = 1; place <= outputs; ++place) {
    // Counting the holders of each place finds gaps as well as duplicates. With six outputs, two
    // rows at 3 fail there at once; a row at 7 leaves one of the places 1 to 6 empty and fails at
    // that one.
    int holders = 0;
    for (const OptionRow& row : kRows) holders += row.output == place ? 1 : 0;
    if (holders != 1) return false;
  }
  // Exactly one row may be the export.
  int exports = 0;
  for (const OptionRow& row : kRows) exports += row.run == Run::kExport ? 1 : 0;
  return exports == 1 && kRows[0].kind == Kind::kHelp && kRows[1].kind == Kind::kVersion;
}
// A row that breaks a rule stops the build, so none of this is checked again at run time.
static_assert(RowsAreWhole());

}  // namespace

const std::span<const OptionRow> kOptions{kRows};

// The name must be one of the table's, dashes included, as there is no result for an unknown one;
// Fly tests a kind's option for emptiness before asking. The reference is to a static row and
// stays valid for the whole run.
const OptionRow& Option(std::string_view name) {
  return *std::find_if(std::begin(kRows), std::end(kRows),
                       [&](const OptionRow& row) { return row.name == name; });
}

// Gives the rows that write files in the order of their places, which differs from the table's:
// --record comes first, then --screenshot and --dump. The pointers refer to the static rows, so
// the caller frees nothing.
std::vector<const OptionRow*> Outputs() {
  std::vector<const OptionRow*> outputs;
  for (const OptionRow& row : kRows) {
    if (row.output != 0) outputs.push_back(&row);
  }
  // RowsAreWhole has shown the places to be distinct, so the order is fully determined although
  // std::sort is not stable.
  std::sort(outputs.begin(), outputs.end(),
            [](const OptionRow* a, const OptionRow* b) { return a->output < b->output; });
  return outputs;
}

}  // namespace cli
