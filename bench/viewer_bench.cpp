// The viewer's costs on the landscape of seed 1: one pass of the frame loop
// against the memory work no pass can avoid, the units one by one, and the
// whole headless program in-process.
//
// Every benchmark builds the scene the driver builds (tables, terrain,
// rescaled heights, the landscape, graphics mode, the palette, the keyb
// object) and leaves the globals as it found them, so they can run in any
// order and with --benchmark_filter.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "app/app.h"
#include "cli/run.h"
#include "formats/png.h"
#include "host/host.h"
#include "host/windowed/frame_ring.h"
#include "host/windowed/rgb.h"
#include "host/windowed/windowed.h"
#include "input/actions.h"
#include "keyboard/keyboard.h"
#include "landscape/landscape.h"
#include "mode13h/mode13h.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "plasma/plasma.h"
#include "sincos/sincos.h"

namespace {

constexpr pc::uint16 kSeed = 1;
constexpr pc::int16 kMapSide = 150;
constexpr int kRepetitions = 5;

void FreeMap(std::uint8_t** m, int side) {
  for (int x = 0; x < side; ++x) delete[] m[x];
  delete[] m;
}

// The driver's set-up, from the tables to the keyb object, and its undoing.
class Scene {
 public:
  Scene() {
    backend_ = host::StartHeadlessMachine();
    InitTrigTables();
    pc::srand(kSeed);
    map = GeneratePlasma(kMapSide);
    for (int x = 0; x < kMapSide; ++x) {
      for (int y = 0; y < kMapSide; ++y) map[x][y] = static_cast<std::uint8_t>(map[x][y] / 9 + 1);
    }
    scape = std::make_unique<landscape>(-40, -30, 35, 40, 40);
    EnterMode();
    SetPallete();
    // The driver's watched keys, in the order of its slots.
    using enum input::Action;
    char codes[11];
    int slot = 0;
    for (const input::Action key : {kQ, kA, kO, kP, kSpace, kW, kS, kK, kL, kEscape, kM}) {
      codes[slot++] = static_cast<char>(input::MakeOf(key));
    }
    k = new keyb(codes, 11);
  }

  ~Scene() {
    ExitMode();
    VirtualScreen = nullptr;
    delete k;
    k = nullptr;
    scape.reset();
    FreeMap(map, kMapSide);
    map = nullptr;
    pc::StopMachine();
  }

  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  std::unique_ptr<landscape> scape;

 private:
  std::unique_ptr<pc::Backend> backend_;
};

// What a displaying backend does with each frame: video memory to 32-bit
// pixels through the palette.
struct Display {
  host::RgbTable table;
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(pc::kScreenBytes);

  void Convert() {
    table.Refresh(pc::Palette(), pc::PaletteGeneration());
    host::ConvertFrame(pc::VideoMemory(), table, pixels.data());
  }
};

// ---- the frame ---------------------------------------------------------------

// One pass of the frame loop without its wait for the retrace, plus the
// backend's conversion of the frame: all the work of a frame but handing the
// pixels to SDL.
void BM_FramePass(benchmark::State& state) {
  Scene scene;
  Display display;
  for (auto _ : state) {
    std::uint8_t running = 1;
    app::FramePass(*scene.scape, running);
    benchmark::DoNotOptimize(running);
    display.Convert();
    benchmark::DoNotOptimize(display.pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FramePass)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

// The floor under a pass: fill 64000 bytes, copy 64000 bytes, and look
// every one of 64000 indices up in a 256-entry table of 32-bit pixels,
// the fastest general way (no shortcut for runs of one colour: that would
// skip work, not do it faster). The frame converted is the viewer's own.
void ConvertFloor(const std::uint8_t* in, const std::uint32_t* t, std::uint32_t* out) {
  // Eight indices per load; eight independent lookups per step.
  for (int i = 0; i < pc::kScreenBytes; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, in + i, sizeof v);
    out[i] = t[v & 0xFF];
    out[i + 1] = t[(v >> 8) & 0xFF];
    out[i + 2] = t[(v >> 16) & 0xFF];
    out[i + 3] = t[(v >> 24) & 0xFF];
    out[i + 4] = t[(v >> 32) & 0xFF];
    out[i + 5] = t[(v >> 40) & 0xFF];
    out[i + 6] = t[(v >> 48) & 0xFF];
    out[i + 7] = t[v >> 56];
  }
}

void BM_FrameFloor(benchmark::State& state) {
  Scene scene;
  scene.scape->DisplayLines();
  FlipVirtual();
  host::RgbTable table;
  table.Refresh(pc::Palette(), pc::PaletteGeneration());
  std::vector<std::uint8_t> buffer(pc::kScreenBytes);
  std::vector<std::uint32_t> pixels(pc::kScreenBytes);
  std::uint8_t* video = pc::VideoMemory();
  for (auto _ : state) {
    benchmark::DoNotOptimize(buffer.data());
    std::memset(buffer.data(), 0, buffer.size());
    benchmark::ClobberMemory();
    std::memcpy(buffer.data(), video, buffer.size());
    benchmark::ClobberMemory();
    ConvertFloor(buffer.data(), table.entries, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FrameFloor)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

// ---- the units ---------------------------------------------------------------

// The whole terrain for one size, allocation and release of the map
// included; the per-cell figure shows whether the cost grows with the cells.
void BM_GeneratePlasma(benchmark::State& state) {
  const auto size = static_cast<pc::int16>(state.range(0));
  for (auto _ : state) {
    pc::srand(kSeed);
    std::uint8_t** m = GeneratePlasma(size);
    benchmark::DoNotOptimize(m);
    FreeMap(m, size);
  }
  state.counters["per_cell"] = benchmark::Counter(
      static_cast<double>(size) * size,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GeneratePlasma)
    ->Arg(6)
    ->Arg(12)
    ->Arg(25)
    ->Arg(50)
    ->Arg(100)
    ->Arg(150)
    ->Arg(181)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

// One rotation step of all 1600 vertices, as the Space key does each pass.
void BM_Rotate(benchmark::State& state) {
  Scene scene;
  landscape& scape = *scene.scape;
  for (auto _ : state) {
    scape.angle = pc::add16(scape.angle, 5);
    scape.Rotate();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Rotate)->Repetitions(kRepetitions)->DisplayAggregatesOnly();

void BM_Project(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.scape->Project();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Project)->Repetitions(kRepetitions)->DisplayAggregatesOnly();

// The wire frame of the landscape as built (3042 lines).
void BM_DisplayLines(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.scape->DisplayLines();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DisplayLines)->Repetitions(kRepetitions)->DisplayAggregatesOnly();

// The top-down map and the window's outline, as the M key draws them.
void BM_Map(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.scape->Map();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Map)->Repetitions(kRepetitions)->DisplayAggregatesOnly();

struct Segment {
  const char* name;
  int x1, x2, y1, y2;
  int pixels;
};

// Mesh edges are a few pixels long (the vertices are 2 units apart at a
// depth of 35 to 113, so 3 to 12 pixels on the screen); the long ones show
// the per-pixel cost, the last one the path for ends off the screen.
constexpr Segment kSegments[] = {
    {"mesh_near", 150, 161, 120, 123, 11}, {"mesh_far", 200, 202, 90, 94, 5},
    {"diagonal", 1, 318, 1, 198, 317},     {"horizontal", 1, 318, 100, 100, 317},
    {"vertical", 160, 160, 1, 198, 198},   {"off_screen_end", 300, 400, 50, 150, 20},
};

void BM_DrawLine(benchmark::State& state) {
  Scene scene;
  const Segment& s = kSegments[state.range(0)];
  for (auto _ : state) {
    DrawLine(s.x1, s.x2, s.y1, s.y2, 87);
    benchmark::ClobberMemory();
  }
  state.SetLabel(s.name);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * s.pixels);
}
BENCHMARK(BM_DrawLine)
    ->DenseRange(0, static_cast<int>(std::size(kSegments)) - 1)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

// One scan-code byte through the keyboard controller: latched, the
// interrupt routine run over the 11 slots, acknowledged. The key goes down
// and up in turn.
void BM_KeyboardByte(benchmark::State& state) {
  Scene scene;
  std::uint8_t byte = input::MakeOf(input::Action::kQ);
  for (auto _ : state) {
    pc::QueueScanCode(byte);
    pc::DeliverScanCodes();
    byte ^= 0x80;
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(k->KeyDown(0));
}
BENCHMARK(BM_KeyboardByte)->Repetitions(kRepetitions)->DisplayAggregatesOnly();

// ---- the files ---------------------------------------------------------------

// 200 frames of a turning flight, every tenth of 2,000 passes, the map
// shown in 60 passes of each 400 (as in bench/flight.txt), with their
// palette.
struct FlightFrames {
  std::vector<std::vector<std::uint8_t>> frames;
  std::vector<std::uint8_t> palette;
};

const FlightFrames& Flight() {
  static const FlightFrames flight = [] {
    FlightFrames f;
    Scene scene;
    constexpr std::uint8_t kSpace = input::MakeOf(input::Action::kSpace);
    constexpr std::uint8_t kMap = input::MakeOf(input::Action::kM), kBreak = 0x80;
    pc::QueueScanCode(kSpace);
    for (int pass = 0; pass < 2000; ++pass) {
      if (pass % 400 == 340) pc::QueueScanCode(kMap);
      if (pass % 400 == 0 && pass > 0) pc::QueueScanCode(kMap | kBreak);
      pc::DeliverScanCodes();
      std::uint8_t running = 1;
      app::FramePass(*scene.scape, running);
      if (pass % 10 == 0)
        f.frames.emplace_back(pc::VideoMemory(), pc::VideoMemory() + pc::kScreenBytes);
    }
    f.palette.assign(pc::Palette(), pc::Palette() + 768);
    return f;
  }();
  return flight;
}

struct PngSetting {
  const char* name = nullptr;
  formats::PngOptions options;
};

using Strategy = formats::PngOptions::Strategy;
// Level 0 stores the pixels as they are: what a file costs besides packing.
const PngSetting kPngSettings[] = {
    {"libpng_default", {}},
    {"level_0_stored", {0, Strategy::kDefault}},
    {"level_1", {1, Strategy::kDefault}},
    {"level_3", {3, Strategy::kDefault}},
    {"level_9", {9, Strategy::kDefault}},
    {"run_length_level_1_dump", formats::kDumpPng},
};

// One frame of the flight written as a PNG file with each setting, on one
// thread: the time a frame takes and the bytes it takes.
void BM_FramePng(benchmark::State& state) {
  const FlightFrames& flight = Flight();
  const PngSetting& setting = kPngSettings[state.range(0)];
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("plasmascape-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "frame.png").string();
  std::size_t next = 0;
  std::uintmax_t bytes = 0;
  std::string error;
  for (auto _ : state) {
    const std::vector<std::uint8_t>& frame = flight.frames[next++ % flight.frames.size()];
    if (!formats::WriteFramePng(path, frame.data(), flight.palette.data(), &error,
                                setting.options)) {
      state.SkipWithError(error.c_str());
      break;
    }
    state.PauseTiming();
    bytes += std::filesystem::file_size(path);
    state.ResumeTiming();
  }
  std::filesystem::remove_all(dir);
  state.SetLabel(setting.name);
  state.counters["bytes"] = benchmark::Counter(static_cast<double>(bytes),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FramePng)
    ->DenseRange(0, static_cast<int>(std::size(kPngSettings)) - 1)
    ->Unit(benchmark::kMicrosecond);

// ---- the program ---------------------------------------------------------------

class NullBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// The whole program in-process once per iteration, standard output
// discarded; returns the statuses or'ed together.
int RunEachIteration(benchmark::State& state, int argc, const char* const* argv) {
  NullBuffer sink;
  std::streambuf* const saved = std::cout.rdbuf(&sink);
  int status = 0;
  for (auto _ : state) {
    status |= cli::Run(argc, argv);
    // The program keeps its height map to the end of the process; a run
    // in a loop releases it.
    FreeMap(map, kMapSide);
    map = nullptr;
  }
  std::cout.rdbuf(saved);
  k = nullptr;
  VirtualScreen = nullptr;
  // The run installs its own handlers for these; the benchmark program
  // should still stop on Ctrl-C.
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
  return status;
}

// The whole headless program in-process, from the command line to the FPS
// line: tables, terrain, mesh, and the passes (the argument).
void BM_HeadlessRun(benchmark::State& state) {
  const std::string frames = std::to_string(state.range(0));
  const char* const argv[] = {"plasmascape", "--headless", "--seed",
                              "1",           "--frames",   frames.c_str()};
  if (RunEachIteration(state, static_cast<int>(std::size(argv)), argv) != 0) {
    state.SkipWithError("the headless run did not end with status 0");
  }
}
BENCHMARK(BM_HeadlessRun)
    ->Arg(1)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

// A flight for the clip's cost: the mesh turning all along, the terrain and
// the mesh moving, the map shown now and then.
constexpr char kFlyingScript[] =
    "seed 1\n0 down SPACE\n0 down P\n300 up P\n300 down Q\n600 up Q\n600 down M\n700 up M\n"
    "700 down W\n900 up W\n900 down S\n1100 up S\n1100 down O\n1400 up O\n1400 down M\n"
    "1500 up M\n1500 down A\n1800 up A\n";

// --gif beside the same 2,000-pass headless run without it, in-process as
// BM_HeadlessRun: the still scene of seed 1 (still: 0) and a flight that
// turns, moves and shows the map (still: 1), each without (gif: 0) and
// with (gif: 1) the clip, written to a temporary folder.
void BM_HeadlessClip(benchmark::State& state) {
  const bool flying = state.range(0) != 0;
  const bool gif = state.range(1) != 0;
  char name[] = "/tmp/plasmascape-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  const std::filesystem::path dir = name;
  const std::string keys = (dir / "flight.keys").string();
  const std::string clip = (dir / "flight.gif").string();
  std::ofstream(keys) << kFlyingScript;
  std::vector<const char*> argv = {"plasmascape", "--headless", "--frames", "2000"};
  if (flying) {
    argv.insert(argv.end(), {"--keys", keys.c_str()});
  } else {
    argv.insert(argv.end(), {"--seed", "1"});
  }
  if (gif) argv.insert(argv.end(), {"--gif", clip.c_str()});

  const int status = RunEachIteration(state, static_cast<int>(argv.size()), argv.data());
  std::error_code ec;
  if (gif)
    state.counters["clip_KiB"] = static_cast<double>(std::filesystem::file_size(clip, ec)) / 1024.0;
  std::filesystem::remove_all(dir, ec);
  if (status != 0) state.SkipWithError("the headless run did not end with status 0");
}
BENCHMARK(BM_HeadlessClip)
    ->ArgNames({"flying", "gif"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->DisplayAggregatesOnly();

// ---- the window's F9 ------------------------------------------------------------

// The frames of the last seconds of a turning flight (Space and Q held from
// the start): 700 passes, every frame new.
const std::vector<std::vector<std::uint8_t>>& TurningFrames() {
  static const std::vector<std::vector<std::uint8_t>> frames = [] {
    std::vector<std::vector<std::uint8_t>> f;
    Scene scene;
    pc::QueueScanCode(input::MakeOf(input::Action::kSpace));
    pc::QueueScanCode(input::MakeOf(input::Action::kQ));
    for (int pass = 0; pass < 700; ++pass) {
      pc::DeliverScanCodes();
      std::uint8_t running = 1;
      app::FramePass(*scene.scape, running);
      f.emplace_back(pc::VideoMemory(), pc::VideoMemory() + pc::kScreenBytes);
      f.back().insert(f.back().end(), pc::Palette(), pc::Palette() + 768);
    }
    return f;
  }();
  return frames;
}

// F9 in the window after a flight of `seconds` (the argument: half a
// minute, five minutes, an hour), from the key to the clip written: the
// last 10 s saved at the default scale from the frames the window kept.
// The flight is still up to its last 10 s and turns in them (every frame
// of the clip new), so that an hour is kept in a few seconds; what the
// window keeps, and so what F9 costs, is the last 10 s whatever came
// before. Counters: the kept frames' bytes, and the flight's passes.
void BM_SaveLastSeconds(benchmark::State& state) {
  const std::vector<std::vector<std::uint8_t>>& turning = TurningFrames();
  const std::uint32_t passes = static_cast<std::uint32_t>(state.range(0)) * 70;
  char name[] = "/tmp/plasmascape-bench-XXXXXX";
  if (mkdtemp(name) == nullptr) {
    state.SkipWithError("cannot make a temporary folder");
    return;
  }
  const std::filesystem::path dir = name;
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const std::vector<formats::KeyEvent> flight = {{0, input::MakeOf(input::Action::kSpace)},
                                                 {0, input::MakeOf(input::Action::kQ)}};
  {
    host::WindowFeatures features({}, flight, [](const std::string&) {});
    const std::uint32_t moving = passes - static_cast<std::uint32_t>(turning.size());
    for (std::uint32_t pass = 0; pass < passes; ++pass) {
      const std::vector<std::uint8_t>& f = turning[pass < moving ? 0 : pass - moving];
      features.FrameShown(pass, f.data(), f.data() + pc::kScreenBytes);
    }
    std::streambuf* const saved = std::cerr.rdbuf(nullptr);  // the clips' names
    for (auto _ : state) {
      features.SaveLastSeconds(kSeed, flight, passes, 10, 2);
      features.Finish();
    }
    std::cerr.rdbuf(saved);
    state.counters["kept_MB"] = static_cast<double>(features.kept().bytes()) / 1e6;
  }
  std::filesystem::current_path(previous);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
// What keeping the frames costs the flight, a pass: a turning flight's
// frame, every one new (packed against the one before), and a still one
// (the same frame again, compared and counted); the memory kept for the
// default 10 s and for the longest, 120 s (once the bench has run past
// them: counters kept_MB and kept_frames).
void BM_KeepFrame(benchmark::State& state) {
  const std::vector<std::vector<std::uint8_t>>& turning = TurningFrames();
  const bool still = state.range(0) != 0;
  host::FrameRing ring(static_cast<std::uint32_t>(70 * state.range(1)));
  std::uint32_t pass = 0;
  for (auto _ : state) {
    const std::vector<std::uint8_t>& f = turning[still ? 0 : pass % turning.size()];
    ring.Add(pass++, f.data(), f.data() + pc::kScreenBytes);
  }
  state.counters["kept_MB"] = static_cast<double>(ring.bytes()) / 1e6;
  state.counters["kept_frames"] = static_cast<double>(ring.frames());
  state.counters["passes"] = static_cast<double>(pass);
}
BENCHMARK(BM_KeepFrame)
    ->ArgNames({"still", "span_s"})
    ->Args({0, 10})
    ->Args({0, 120})
    ->Args({1, 10})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_SaveLastSeconds)
    ->ArgName("flight_s")
    ->Arg(30)
    ->Arg(300)
    ->Arg(3600)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->Repetitions(3)
    ->DisplayAggregatesOnly();

}  // namespace
