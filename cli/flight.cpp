#include "cli/flight.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "app/app.h"
#include "cli/option_table.h"
#include "formats/flight_note.h"
#include "formats/keyscript.h"
#include "formats/png.h"
#include "formats/sink.h"
#include "host/host.h"
#include "input/actions.h"
#include "os/atomic_file.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace cli {
namespace {

// What the run keeps for the screenshot written after it.
struct Keep {
  host::Host* host = nullptr;
  bool screenshot = false;
  std::uint32_t pass = 0;                // the last frame's
  std::vector<std::uint8_t> last_frame;  // --screenshot
  std::array<std::uint8_t, 768> palette{};
};

void OnLastFrame(void* context, const std::uint8_t* pixels) {
  Keep& keep = *static_cast<Keep*>(context);
  keep.host->LastFrame(pixels);
  if (!keep.screenshot) return;
  keep.last_frame.assign(pixels, pixels + pc::kScreenBytes);
  keep.pass = pc::Retraces();
  const std::uint8_t* palette = pc::Palette();
  std::copy(palette, palette + keep.palette.size(), keep.palette.begin());
}

}  // namespace

std::string Shown(const std::string& value) {
  std::string s = value.substr(0, 24);
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "'" + s + (value.size() > 24 ? "...'" : "'");
}

std::string ParseWholeNumber(std::string_view name, const std::string& text, std::uint64_t lo,
                             std::uint64_t hi, std::uint64_t* value) {
  std::uint64_t v = 0;
  bool whole = !text.empty() && text.size() <= 20 && text[0] != '+' && text[0] != '-';
  if (whole) {
    const char* const end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, v, 10);
    whole = ec == std::errc() && stop == end;
  }
  if (!whole || v < lo || v > hi) {
    return NotAWholeNumber(name, Shown(text), lo, hi);
  }
  *value = v;
  return "";
}

std::string LoadScript(std::string_view seed_name, Options* o) {
  std::string error;
  if (!formats::LoadKeyScript(o->keys_path, &o->script, &error)) return error;
  if (o->seed && o->script.seed && *o->seed != *o->script.seed) {
    return std::string(seed_name) + " " + std::to_string(*o->seed) + " and the seed line of " +
           o->keys_path + " (seed " + std::to_string(*o->script.seed) + ") disagree; give one seed";
  }
  return "";
}

std::vector<std::string> RunOutputs(const Options& o) {
  std::vector<std::string> outputs;
  for (const OptionRow& row : kOptions) {
    if (IsRunOutput(row) && !(o.*row.text).empty()) outputs.push_back(o.*row.text);
  }
  return outputs;
}

const formats::SinkKind& WindowClipKind(const Options& o) {
  if (const formats::SinkKind* kind = formats::ClipKindNamed(o.clip_kind)) return *kind;
  if (const formats::SinkKind* kind = formats::ClipKindOfFile(o.clip_path)) return *kind;
  return formats::ClipKinds().front();
}

host::Config MakeHostConfig(const Options& o) {
  host::Config config;
  config.display = o.headless ? host::Display::kHeadless : host::InteractiveDisplay();
  config.keys = o.script.events;
  // The record, and the pictures that carry their flight.
  config.keep_flight = !o.record_path.empty() || !o.screenshot_path.empty() ||
                       !o.gif_path.empty() || !o.clip_path.empty();
  const formats::SinkKind& saved = WindowClipKind(o);
  config.clip_extension = std::string(saved.extension);
  config.clip_scale = o.clip_scale.value_or(saved.default_scale);
  config.clip_rate = saved.video ? o.clip_rate.value_or(kClipRate) : 0;
  config.clip_seconds = o.clip_seconds;
  config.scale = o.scale;
  config.fullscreen = o.fullscreen;
  config.vsync = o.vsync;
  config.run_outputs = RunOutputs(o);
  if (o.frames) {
    config.frames = *o.frames;
  } else {
    // As many passes as the script's last Escape press takes. Without one,
    // until the last event shows: what its pass draws is flipped by the
    // next, so that pass + 2 passes. Without events, one.
    std::uint64_t frames = 1;
    bool escape = false;
    for (const formats::KeyEvent& e : o.script.events) {
      if (e.byte == input::MakeOf(input::Action::kEscape)) {
        escape = true;
        frames = std::max<std::uint64_t>(frames, std::uint64_t{e.pass} + 1);
      }
    }
    if (!escape && !o.script.events.empty())
      frames = std::uint64_t{o.script.events.back().pass} + 2;
    config.frames = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(frames, std::numeric_limits<std::uint32_t>::max()));
  }
  return config;
}

int Fly(const Options& o, bool console_to_error) {
  // Before any output is opened: a signal from here on ends the run in
  // order, its temporaries removed.
  host::InstallSignalHandlers();
  std::string error;
  host::Config config = MakeHostConfig(o);
  // The frame outputs are written while the flight goes on, from every
  // frame shown.
  std::vector<std::unique_ptr<formats::FrameSink>> sinks;
  std::vector<const char*> sink_options;  // the option that asked for each
  formats::SinkOptions sink;
  sink.rate = o.clip_rate.value_or(kClipRate);
  sink.first_pass = o.from_pass.value_or(0);
  sink.last_pass = o.to_pass.value_or(std::numeric_limits<std::uint32_t>::max());
  sink.passes = o.headless ? config.frames : 0;
  for (const formats::SinkKind& kind : formats::SinkKinds()) {
    // The kind's own option, and --clip when its name asks for the kind.
    std::vector<const char*> asked;
    if (!kind.option.empty() && !(o.*Option(kind.option).text).empty()) {
      asked.push_back(Option(kind.option).name);
    }
    if (!o.clip_path.empty() && formats::ClipKindOfFile(o.clip_path) == &kind) {
      asked.push_back("--clip");
    }
    sink.scale = o.clip_scale.value_or(kind.default_scale);
    for (const char* option : asked) {
      sinks.push_back(kind.open(o.*Option(option).text, sink, &error));
      if (!sinks.back()) {
        pc::ReportError(error);
        return 1;
      }
      config.sinks.push_back(sinks.back().get());
      sink_options.push_back(option);
    }
  }
  // A flight longer than a day is told before it starts: a few bytes of a
  // script or a picture's note (`4294967295 down ESC`) ask for one.
  if (!o.keys_path.empty() && !o.script.events.empty() && (!o.headless || !o.frames)) {
    const std::uint64_t passes = o.headless ? config.frames
                                            : std::uint64_t{o.script.events.back().pass} + 1;
    constexpr double kRetraceHz = 25175000.0 / (800 * 449);
    const double days = static_cast<double>(passes) / kRetraceHz / 86400;
    if (days > 1) {
      char said[64];
      std::snprintf(said, sizeof said, "%.1f", days);
      pc::ReportError("the flight of " + os::ShownPath(o.keys_path) + " lasts " +
                      std::to_string(passes) + " passes, " + said +
                      " days at 70 a second; flying it: Ctrl-C ends it sooner, its files written");
    }
  }
  std::unique_ptr<host::Host> backend = host::MakeHost(config, &error);
  if (!backend) {
    pc::ReportError(error);
    return 1;
  }

  Keep keep;
  keep.host = backend.get();
  keep.screenshot = !o.screenshot_path.empty();
  pc::Setup setup;
  setup.backend = backend.get();
  setup.seed = o.seed ? o.seed : o.script.seed;
  setup.console_to_error = console_to_error;
  pc::StartMachine(setup);

  int status = 0;
  bool flown = true;
  try {
    status = app::Main(OnLastFrame, &keep);
  } catch (const host::StoppedInKeyWait&) {
    // Stopped before the first pass: no frame and no rate, but the record
    // (the seed) is written.
    flown = false;
  }
  pc::StopMachine();

  // Each output is written whatever became of the others, and each failure
  // told on its own line.
  if (!o.record_path.empty()) {
    std::string reason;
    if (!os::WriteFileAtomically(
            o.record_path, formats::FormatKeyScript(pc::LastSeed(), backend->flight()), &reason)) {
      pc::ReportError("cannot write the record " + os::ShownPath(o.record_path) + ": " + reason +
                      "; choose a writable --record path");
      status = 1;
    }
  }
  if (!flown) {
    // No frame was drawn: the outputs made of frames are not written (their
    // temporaries go with them), and the signal's status stands.
    const auto not_written = [](const char* option, const std::string& path) {
      pc::ReportError(std::string(option) + " " + os::ShownPath(path) +
                      ": not written, the run ended before its first frame");
    };
    if (keep.screenshot) not_written("--screenshot", o.screenshot_path);
    for (std::size_t i = 0; i < sinks.size(); ++i) {
      if (!sinks[i]->EndsRunOnFailure())
        not_written(sink_options[i], o.*Option(sink_options[i]).text);
    }
    sinks.clear();
  } else {
    if (!keep.last_frame.empty()) {
      if (!formats::WriteFramePng(
              o.screenshot_path, keep.last_frame.data(), keep.palette.data(), &error, {},
              formats::FlightNote(pc::LastSeed(), backend->flight(), keep.pass))) {
        pc::ReportError(error);
        status = 1;
      }
    }
    // The clips carry the flight up to their last frames. The dump was
    // finished with the flight; a failure of any frame output has been
    // told as it was found.
    for (const std::unique_ptr<formats::FrameSink>& output : sinks) {
      output->SetFlight(pc::LastSeed(), backend->flight());
    }
    if (!backend->FinishOutputs()) status = 1;
  }
  if (backend->PlatformFailed()) status = 1;
  if (const int signal = host::PendingSignal(); signal != 0 && status == 0) status = 128 + signal;
  return status;
}

int ExportHeightmap(const Options& o) {
  // The machine as a run would start it: the given seed, else the clock;
  // the map is the one the program would make on it.
  // A signal meanwhile lets the file be finished (or its temporary
  // removed), then tells in the status.
  host::InstallSignalHandlers();
  pc::Setup setup;
  setup.seed = o.seed ? o.seed : o.script.seed;
  pc::StartMachine(setup);
  const std::vector<std::uint8_t> heights = app::Terrain();
  std::string error;
  if (!formats::WriteGrayPng(o.export_heightmap_path, heights.data(), app::kMapSide, app::kMapSide,
                             &error)) {
    pc::ReportError(error);
    return 1;
  }
  return host::PendingSignal() != 0 ? 128 + host::PendingSignal() : 0;
}

}  // namespace cli
