// A flight as the command line and the page ask for one: the settings
// both give, the checks of the values both take (each front end names its
// own option or parameter in the messages), and the run itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/keyscript.h"
#include "formats/sink.h"
#include "host/host.h"

namespace cli {

// A video clip's frames a second when none is given.
constexpr int kClipRate = 60;

struct Options {
  std::optional<std::uint16_t> seed;
  bool headless = false;
  std::optional<std::uint32_t> frames;
  std::string keys_path;
  formats::KeyScript script;  // the one copy of the script; hosts see a view
  std::string dump_dir;
  std::string screenshot_path;
  std::string record_path;
  std::string gif_path;
  std::string clip_path;  // --clip: a clip of the kind its extension names
  std::string clip_kind;  // --clip-kind: the name of the kind the window's F9 and Shift+F9 write
  // Clips at N x (320 x 240) for pictures, N x (320 x 200) for videos;
  // none given: each kind's own default (formats::SinkKind).
  std::optional<int> clip_scale;
  std::optional<int> clip_rate;  // a video's frames a second: 30, 60 (kClipRate) or 70
  int clip_seconds = 10;         // what the window's and the page's "save the last seconds" keep
  // The passes a clip shows: its first frame is the one shown after
  // from_pass, none after to_pass.
  std::optional<std::uint32_t> from_pass;
  std::optional<std::uint32_t> to_pass;
  std::string export_heightmap_path;
  int scale = 3;
  bool fullscreen = false;
  bool vsync = false;
};

// A value as a message shows it: quoted, at most 24 characters, control
// characters as '?'.
std::string Shown(const std::string& value);

// `text` as a whole number from lo to hi, the value of `name`: "" with
// *value set, else the message ("--seed: '70000' is not a whole number
// from 0 to 65535").
std::string ParseWholeNumber(std::string_view name, const std::string& text, std::uint64_t lo,
                             std::uint64_t hi, std::uint64_t* value);
// That message, the value as `shown` ("'70000'"); the page's seed field
// tells its own from it.
inline std::string NotAWholeNumber(std::string_view name, std::string_view shown, std::uint64_t lo,
                                   std::uint64_t hi) {
  return std::string(name) + ": " + std::string(shown) + " is not a whole number from " +
         std::to_string(lo) + " to " + std::to_string(hi);
}

// Reads the key script options->keys_path into options->script: "" when
// it is one and its seed line (if any) agrees with options->seed, given
// as `seed_name`; else the message.
std::string LoadScript(std::string_view seed_name, Options* options);

// The kind of clip the window's F9 and Shift+F9 write: --clip-kind's,
// else that of --clip FILE when given, else a GIF.
const formats::SinkKind& WindowClipKind(const Options& options);

// The host's configuration for a flight with these options. It views
// options.script, which must outlive it.
host::Config MakeHostConfig(const Options& options);

// The files the flight itself writes (--screenshot, --record, the clips),
// as given.
std::vector<std::string> RunOutputs(const Options& options);

// Starts the host's machine, runs the classic driver on it, then writes
// what the options ask for (the record, the screenshot, the clip).
// Returns the exit status: the driver's, 1 when a file cannot be written
// or the host cannot start, 128 + the signal that ended the run. With
// `console_to_error` (an output is the process's standard output), the
// program's texts go to standard error.
int Fly(const Options& options, bool console_to_error = false);

// The terrain the flight would fly over (same seed, same generator), as a
// 150 x 150 grey PNG of heights 0..255 at options.export_heightmap_path.
// Returns the exit status.
int ExportHeightmap(const Options& options);

}  // namespace cli
