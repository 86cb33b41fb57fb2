// What the machine runs on: the platforms (headless, the SDL window, the
// browser page) and what they share. The command line picks one with a
// Config and hands it to the machine; program units never see any of it.
//
// Every platform runs through one Host, which owns what happens around
// each retrace the same way for all of them (host/platform.h says what a
// platform itself implements):
//
//   wait begins   the frame the finished pass copied to video memory is
//                 shown once: to the frame outputs (dump, clip) and to the
//                 platform's own (the window's clip, its title)
//   the wait      the platform presents, sleeps on its clock until the
//                 retrace, and handles its events; its keys are delivered
//                 as they come (Host::Send)
//   wait ends     the key script's bytes for the pass about to read its
//                 keys; then Escape when the run ends here (the last pass
//                 a headless run allows, a signal, a closed window)
//
// and the clock (the tick counter from the platform's time, one formula),
// and the flight: every byte the program's loop received, for --record and
// the page's Share.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/keyscript.h"
#include "formats/sink.h"
#include "pc/machine.h"

namespace host {

enum class Display {
  kWindow,    // a real window (SDL2) and the terminal for the key wait
  kHeadless,  // no window, no key wait, the virtual 70 Hz clock
  kWeb,       // a canvas in a browser page
};

// The display a run without --headless gets in this build.
Display InteractiveDisplay();

struct Config {
  Display display = Display::kHeadless;

  // Headless: the run ends after this many passes of the frame loop at the
  // latest (Escape goes down before the last pass reads its keys).
  std::uint32_t frames = 1;

  // Scan-code bytes to deliver, by pass (sorted by pass, file order kept).
  // Not owned: the script the command line read, held once.
  std::span<const formats::KeyEvent> keys;

  // Every frame shown, once each, in order: pass p's copy of the off-screen
  // buffer in video memory and the palette registers, given as pass p + 1
  // begins its wait, or when the program leaves graphics mode after pass
  // p. Not owned. One whose failure ends the run (a dump) is finished when
  // the program leaves graphics mode, the others by FinishOutputs; a
  // failure is told as it is found, and a dump's ends the run as Escape
  // does.
  std::vector<formats::FrameSink*> sinks;

  // Keep the flight (Host::flight), for --record.
  bool keep_flight = false;

  // The files the run writes itself (--screenshot, --gif, --record): the
  // window's F12 and F9 give their pictures other names.
  std::vector<std::string> run_outputs;

  // Clips the user saves: their kind (by its extension), size
  // (formats::SinkOptions::scale) and a video's rate (0 for a picture),
  // and how many seconds a clip of the last seconds keeps.
  std::string clip_extension{formats::ClipKinds().front().extension};
  int clip_scale = 2;
  int clip_rate = 0;
  int clip_seconds = 10;

  // Window.
  int scale = 3;
  bool fullscreen = false;
  bool vsync = false;
};

class Platform;

class Host final : public pc::Backend {
 public:
  explicit Host(const Config& config);
  ~Host() override;
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const Config& config() const { return config_; }

  // The flight so far: every byte the keyboard routine received from the
  // first retrace wait on, with its pass. Empty unless kept.
  const std::vector<formats::KeyEvent>& flight() const { return flight_; }

  // For platforms: their own keys' bytes, queued and delivered now; clears
  // *bytes.
  void Send(std::vector<std::uint8_t>* bytes);

  // pc::Backend.
  void SetVideoMode(std::uint8_t mode) override;
  void WaitForRetrace() override;
  pc::int32 Ticks() override;
  int GetKey() override;
  void ScanCodeDelivered(std::uint32_t pass, std::uint8_t byte) override;
  void Shutdown() override;

  // Finishes every frame output not finished yet (the dump is finished
  // when graphics end); false when any of them failed. Each failure is
  // told once, on its own line, when it is found: during the flight for
  // one that fails then.
  bool FinishOutputs();

  // The frame the run ends on (Platform::LastFrame), for the platform.
  void LastFrame(const std::uint8_t* pixels);

  // Whether the platform could not go on (the display went away); it has
  // said why.
  bool PlatformFailed() const;

 private:
  friend std::unique_ptr<Host> MakeHost(const Config& config, std::string* error);

  struct Output {
    bool reported = false;  // its failure told
    bool finished = false;
  };

  void FrameShown();
  void CheckOutputs();
  void FinishDumps();
  void FinishOutput(std::size_t i);
  void Report(std::size_t i, const std::string& error);
  void PressEscape();

  Config config_;
  std::vector<Output> outputs_;  // config_.sinks's, one each
  bool output_failed_ = false;
  bool ending_ = false;  // an output whose failure ends the run failed
  std::unique_ptr<Platform> platform_;
  std::size_t next_key_ = 0;  // the script's next event
  std::uint32_t shown_ = 0;   // retraces whose finished pass was shown
  bool flying_ = false;       // a retrace wait has begun
  bool keep_flight_ = false;
  bool escape_held_ = false;  // by the bytes delivered so far
  bool prefix_seen_ = false;  // the last byte delivered was E0h
  std::vector<formats::KeyEvent> flight_;
};

// The host for the display. On failure (no display) returns null and sets
// *error to one line without the "plasmascape: " prefix.
std::unique_ptr<Host> MakeHost(const Config& config, std::string* error);

// For running program units in-process (tests, benchmarks, fuzz targets):
// a started machine on the headless platform with no end of run, as the
// program has when it starts. Keep the platform until pc::StopMachine.
std::unique_ptr<pc::Backend> StartHeadlessMachine();

// The signals that end a run as Escape does. On a POSIX system SIGINT,
// SIGTERM, SIGHUP, SIGQUIT (Ctrl-\ too gets its files written and the
// terminal back) and SIGPIPE (standard output's reader gone, `| head`);
// on Windows the console's Ctrl+C and Ctrl+Break, which count as SIGINT,
// and its closing, logging off and shutting down, which count as SIGTERM
// (signals_posix.cpp, signals_windows.cpp).
//
// From here on the first of them received is kept for PendingSignal, and
// the host presses Escape for it. Installed before any output is opened.
// A signal the process was started with ignored (SIGHUP under nohup,
// SIGPIPE) stays ignored. Installing them again keeps a signal already
// received.
void InstallSignalHandlers();

// Thrown out of the console key wait (pc::getch) when one of those signals
// ends it: the run stops before its first pass, and the caller of the
// driver writes what it was asked to (the record) on the way out.
struct StoppedInKeyWait {};

// The first of those signals received since the handlers were installed,
// or 0.
int PendingSignal();

// Whether the pending signal says that standard output's reader went
// away (SIGPIPE), which the exit status alone tells.
bool ReaderWentAway();

}  // namespace host
