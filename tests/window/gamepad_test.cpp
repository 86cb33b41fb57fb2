// The window's gamepads, through SDL's virtual joystick under a private
// virtual X server. The pads must be attached inside the process that has
// the window, so the viewer is flown here, in this process: the window
// backend and the classic driver, as the command line runs them, with one
// more frame output that drives the pads pass by pass from the frames
// shown (on the flight's own thread, so the schedule is exact). Nothing in
// the viewer knows of it. The recorded flight then replays headless in the
// real binary.
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/app.h"
#include "formats/keyscript.h"
#include "formats/png.h"
#include "formats/sink.h"
#include "host/host.h"
#include "pc/machine.h"
#include "support/png_read.h"
#include "support/xserver.h"

namespace window {
namespace {

namespace fs = std::filesystem;

// SDL's virtual joysticks, from the library the window opens (the same
// one: dlopen gives the loaded copy), looked up apart from the functions
// the window itself uses.
struct VirtualPads {
  void* library = nullptr;
  int (*attach)(const SDL_VirtualJoystickDesc*) = nullptr;
  int (*detach)(int) = nullptr;
  SDL_Joystick* (*open)(int) = nullptr;
  void (*close)(SDL_Joystick*) = nullptr;
  int (*set_axis)(SDL_Joystick*, int, Sint16) = nullptr;
  int (*set_button)(SDL_Joystick*, int, Uint8) = nullptr;

  // "" when every function is there, else why not.
  std::string Load() {
    library = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return "libSDL2-2.0.so.0 cannot be loaded";
    const auto find = [this](auto*& function, const char* name) {
      using Function = std::remove_reference_t<decltype(function)>;
      function = reinterpret_cast<Function>(dlsym(library, name));
      return function != nullptr;
    };
    if (!find(attach, "SDL_JoystickAttachVirtualEx") ||
        !find(detach, "SDL_JoystickDetachVirtual") || !find(open, "SDL_JoystickOpen") ||
        !find(close, "SDL_JoystickClose") || !find(set_axis, "SDL_JoystickSetVirtualAxis") ||
        !find(set_button, "SDL_JoystickSetVirtualButton")) {
      return "SDL has no virtual joysticks (SDL 2.24 or later has them)";
    }
    return "";
  }

  // A pad in the game controller layout (SDL maps it as one): its device
  // index and the handle that sets its inputs.
  std::pair<int, SDL_Joystick*> Attach() const {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    const int index = attach(&desc);
    return {index, index < 0 ? nullptr : open(index)};
  }
};

// A frame output that runs the pads' schedule: at the frame shown after
// pass p, the steps for p. Whatever a step changes reaches the window in
// the wait that follows, so its keys are delivered in pass p + 1.
class PadSchedule final : public formats::FrameSink {
 public:
  std::map<std::uint32_t, std::function<void()>> steps;
  std::uint32_t last_pass = 0;

  bool Add(std::uint32_t pass, const std::uint8_t*, const std::uint8_t*) override {
    last_pass = pass;
    if (auto step = steps.find(pass); step != steps.end()) step->second();
    return true;
  }
  bool Failed(std::string*) override { return false; }
  bool Finish(std::string*) override { return true; }
};

struct LastFrame {
  std::vector<std::uint8_t> pixels;
  std::array<std::uint8_t, 768> palette{};
};

void KeepLastFrame(void* context, const std::uint8_t* pixels) {
  auto& last = *static_cast<LastFrame*>(context);
  last.pixels.assign(pixels, pixels + pc::kScreenBytes);
  const std::uint8_t* palette = pc::Palette();
  std::copy(palette, palette + last.palette.size(), last.palette.begin());
}

support::PngImage ReadFrame(const fs::path& path) {
  support::PngImage image;
  std::string error;
  EXPECT_TRUE(support::ReadPng(path.string(), &image, &error)) << error;
  return image;
}

// A pad plugged in while flying: the south button (Space), the left stick
// up (Q) and the right trigger (S) held move the flight; the button let go
// releases Space; the pad unplugged with the stick and trigger still held
// releases Q and S; a second pad's Start ends the flight with Escape. The
// flight as recorded is exactly those keys' codes at their passes, and it
// replays headless to the very frame the window's flight ended on.
// (SDL 2.26 itself reports a removed pad's inputs as let go before it
// reports the removal, so the window's own release of a removed pad's keys
// is a second guard this cannot tell apart from the first.)
TEST(WindowGamepad, PadsMoveTheFlightAsTheKeysWouldAndAPadUnpluggedReleasesThem) {
  if (const std::string missing = support::MissingXTools(); !missing.empty()) {
    PS_CANNOT_RUN(missing + " not installed; run scripts/install-deps test");
  }
  VirtualPads pads;
  if (const std::string why = pads.Load(); !why.empty()) PS_CANNOT_RUN(why);
  support::XServer server;
  ASSERT_TRUE(server.ok()) << "Xvfb did not start";
  char name[] = "/tmp/plasmascape-gamepad-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const fs::path dir = name;
  setenv("XDG_RUNTIME_DIR", name, 1);

  constexpr std::uint16_t kSeed = 4242;
  PadSchedule schedule;
  std::pair<int, SDL_Joystick*> first{-1, nullptr}, second{-1, nullptr};
  schedule.steps[1] = [] {
    // The window has the focus, as when a user flies: SDL passes a pad's
    // presses only to a focused window.
    const std::string id = support::FindWindow();
    EXPECT_FALSE(id.empty()) << "no window appeared";
    EXPECT_TRUE(support::Xdo("windowfocus --sync " + id));
  };
  schedule.steps[10] = [&] {
    first = pads.Attach();
    ASSERT_NE(first.second, nullptr) << "the virtual pad was not attached";
  };
  schedule.steps[20] = [&] {
    pads.set_button(first.second, SDL_CONTROLLER_BUTTON_A, 1);
    pads.set_axis(first.second, SDL_CONTROLLER_AXIS_LEFTY, -32767);
    pads.set_axis(first.second, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  };
  schedule.steps[90] = [&] { pads.set_button(first.second, SDL_CONTROLLER_BUTTON_A, 0); };
  schedule.steps[130] = [&] {
    pads.detach(first.first);
    pads.close(first.second);
  };
  schedule.steps[150] = [&] {
    second = pads.Attach();
    ASSERT_NE(second.second, nullptr) << "the second virtual pad was not attached";
  };
  schedule.steps[160] = [&] { pads.set_button(second.second, SDL_CONTROLLER_BUTTON_START, 1); };
  schedule.steps[400] = [] {
    ADD_FAILURE() << "Start on the second pad did not end the flight";
    support::CloseWindow(support::FindWindow());
  };

  host::Config config;
  config.display = host::Display::kWindow;
  config.keep_flight = true;
  config.scale = 1;
  config.sinks.push_back(&schedule);
  std::string error;
  std::unique_ptr<host::Host> backend = host::MakeHost(config, &error);
  ASSERT_TRUE(backend) << error;

  // The key wait reads standard input: its end is the key.
  const int saved_stdin = dup(STDIN_FILENO);
  const int null = open("/dev/null", O_RDONLY);
  dup2(null, STDIN_FILENO);
  close(null);
  LastFrame last;
  pc::Setup setup;
  setup.backend = backend.get();
  setup.seed = kSeed;
  pc::StartMachine(setup);
  testing::internal::CaptureStdout();
  const int status = app::Main(KeepLastFrame, &last);
  const std::string out = testing::internal::GetCapturedStdout();
  pc::StopMachine();
  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  EXPECT_EQ(status, 0);
  EXPECT_NE(out.find("FPS: "), std::string::npos) << out;

  const std::vector<formats::KeyEvent> expected = {
      {21, 0x10},  {21, 0x1F},  {21, 0x39},  // Q, S, Space down, in the table's order
      {91, 0xB9},                            // Space up
      {131, 0x90}, {131, 0x9F},              // the pad gone: Q and S up
      {161, 0x01},                           // Start: Escape
  };
  std::vector<std::pair<std::uint32_t, int>> got, want;
  for (const formats::KeyEvent& e : backend->flight()) got.emplace_back(e.pass, e.byte);
  for (const formats::KeyEvent& e : expected) want.emplace_back(e.pass, e.byte);
  EXPECT_EQ(got, want);
  EXPECT_EQ(schedule.last_pass, 161u) << "the flight did not end at the pass after Escape";

  std::ofstream(dir / "flight.keys") << formats::FormatKeyScript(kSeed, backend->flight());
  ASSERT_EQ(last.pixels.size(), pc::kScreenBytes);
  ASSERT_TRUE(formats::WriteFramePng((dir / "window.png").string(), last.pixels.data(),
                                     last.palette.data(), &error))
      << error;
  backend.reset();

  support::Viewer replay(dir,
                         {"--headless", "--keys", "flight.keys", "--screenshot", "replay.png"});
  replay.CloseInput();
  ASSERT_EQ(replay.Wait(), 0) << replay.err();
  const support::PngImage window = ReadFrame(dir / "window.png");
  const support::PngImage headless = ReadFrame(dir / "replay.png");
  EXPECT_TRUE(window.pixels == headless.pixels) << "the replay ended on another frame";
  EXPECT_EQ(window.palette, headless.palette);
  if (HasFailure()) {
    std::cerr << "kept " << dir.string() << " for a look\n";
  } else {
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace window
