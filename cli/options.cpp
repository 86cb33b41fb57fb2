#include "cli/options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <ostream>

namespace cli {
namespace {

constexpr int kMaxScale = 16;

// A value as it may be shown in a message: at most 24 characters.
std::string Shown(const std::string& value) {
  std::string s = value.substr(0, 24);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "'" + s + (value.size() > 24 ? "...'" : "'");
}

template <typename T>
bool ParseNumber(const std::string& s, std::uint64_t lo, std::uint64_t hi, T* value) {
  if (s.empty() || s.size() > 20 || s[0] == '+' || s[0] == '-') return false;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi) return false;
  *value = static_cast<T>(v);
  return true;
}

// CLI11's messages can span lines; ours are one.
std::string OneLine(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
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
                 "With --headless: at most N passes (default 1, or until the key script's Escape)")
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

  // A file name given on the command line may hold any byte; the message
  // stays one line whatever it holds.
  const auto bad = [&](std::string what) -> std::optional<int> {
    for (char& c : what) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    err << "plasmascape: " << what << "; see 'plasmascape --help'\n";
    return 2;
  };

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
  } catch (const CLI::ParseError& e) {
    return bad(OneLine(e.what()));
  }

  const auto given = [&](const char* name) { return cli.get_option(name)->count() > 0; };

  if (given("--seed")) {
    std::uint16_t value = 0;
    if (!ParseNumber(seed, 0, 65535, &value)) {
      return bad("--seed: " + Shown(seed) + " is not a whole number from 0 to 65535");
    }
    o.seed = value;
  }
  if (given("--frames")) {
    std::uint32_t value = 0;
    if (!ParseNumber(frames, 1, std::numeric_limits<std::uint32_t>::max(), &value)) {
      return bad("--frames: " + Shown(frames) + " is not a whole number from 1 to 4294967295");
    }
    o.frames = value;
  }
  if (given("--scale")) {
    if (!ParseNumber(scale, 1, kMaxScale, &o.scale)) {
      return bad("--scale: " + Shown(scale) + " is not a whole number from 1 to 16");
    }
  }
  for (const char* name : {"--keys", "--dump", "--screenshot", "--record", "--gif", "--export-heightmap"}) {
    if (given(name) && cli.get_option(name)->results().front().empty()) {
      return bad(std::string(name) + " needs a file name");
    }
  }

  if (!o.export_heightmap_path.empty()) {
    for (const char* name : {"--headless", "--frames", "--dump", "--screenshot", "--record",
                             "--gif", "--scale", "--fullscreen", "--vsync"}) {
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
    std::string error;
    if (!formats::LoadKeyScript(o.keys_path, &o.script, &error)) return bad(error);
  }

  *options = std::move(o);
  return std::nullopt;
}

host::Config MakeHostConfig(const Options& o) {
  host::Config config;
  config.display = o.headless ? host::Display::kHeadless : host::kInteractiveDisplay;
  config.keys = o.script.events;
  config.dump_dir = o.dump_dir;
  config.scale = o.scale;
  config.fullscreen = o.fullscreen;
  config.vsync = o.vsync;
  if (o.frames) {
    config.frames = *o.frames;
  } else {
    // As many passes as the script's last Escape press takes, else one.
    std::uint64_t frames = 1;
    for (const formats::KeyEvent& e : o.script.events) {
      if (e.byte == 0x01) frames = std::max<std::uint64_t>(frames, std::uint64_t{e.pass} + 1);
    }
    config.frames = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(frames, std::numeric_limits<std::uint32_t>::max()));
  }
  return config;
}

}  // namespace cli
