// What a windowed host does beside showing the frame, the same in any
// window (the SDL window today; a later Windows host, the page where it
// fits): F12's picture of the frame on screen, F9's clip of the flight's
// last seconds and Shift+F9's clip of the frames shown, each under the
// next free plasmascape-NNNN name of the current folder (reserved as it is
// chosen: made there at once, empty, so that no other use, in this window
// or another, takes it), and the title that names the seed and, while a
// clip records or is saved, its state. No window library here: the host
// gives the frames and shows the titles it is handed.
// Not here: which keys give these commands, fullscreen, the window itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "formats/keyscript.h"
#include "formats/sink.h"
#include "host/windowed/clip.h"
#include "host/windowed/frame_ring.h"
#include "os/pool.h"

namespace host {

// The clips F9 and Shift+F9 write: their kind by its extension, their
// size (formats::SinkOptions::scale) and a video's rate (0: a picture's,
// which has its own).
struct SavedClips {
  std::string extension{formats::ClipKinds().front().extension};
  int scale = 2;
  int rate = 0;      // a video's (0: its default)
  int seconds = 10;  // F9's (--clip-seconds)
};

// How F9's clip that could not be saved at `path` is told, from its
// writer's `error`: a full disk as a full disk, anything else as said.
std::string SaveFailure(const std::string& path, const std::string& error);

class WindowFeatures {
 public:
  // `run_outputs`: the files the run writes itself (Config::run_outputs),
  // which appear only at its end; F12, F9 and Shift+F9 pass over their
  // names.
  // `flight`: the flight so far (Host::flight), which F12's pictures and
  // the clips carry up to their last frame (formats/flight_note.h).
  // `show_title`: puts a title on the window; called when the title
  // changes while a clip records, and when the clip ends. `saved`: the
  // kind, size and rate of F9's and Shift+F9's clips, and how many seconds
  // F9 saves (--clip-seconds): the frames shown over that long are kept
  // for it.
  WindowFeatures(const std::vector<std::string>& run_outputs,
                 const std::vector<formats::KeyEvent>& flight,
                 std::function<void(const std::string&)> show_title, SavedClips saved = {});
  ~WindowFeatures();  // a clip still being saved is waited for

  // The window's title: "plasmascape — seed N", the seed the terrain came
  // from (pc::LastSeed).
  static std::string Title();

  // F12: the frame on screen (`pixels` and `palette` as last presented,
  // the frame shown after pass pc::Retraces() - 1) as the next free
  // plasmascape-NNNN.png carrying its flight, named on standard error; one
  // that cannot be written is reported, and the flight goes on.
  void WriteScreenshot(const std::uint8_t* pixels, const std::uint8_t* palette);

  // Shift+F9: starts a clip of the frames shown from the next one on, as
  // the next free plasmascape-NNNN with the kind's extension, the title
  // saying " ● REC m:ss" (70 frames a second) meanwhile; or, while one
  // records, writes it (FinishClip).
  void ToggleClip();

  // F9: the flight's last `seconds` (at most the kept seconds; all of it,
  // if shorter) as the next free plasmascape-NNNN of the kind at `scale`,
  // made from the frames shown (kept as they came, host/windowed/frame_ring.h) by a
  // worker while the flight goes on, the title saying " ● SAVING"
  // meanwhile; `passes` are the passes whose frames have been shown, and
  // the clip carries `flight` (the seed and every key byte so far) up to
  // its last frame. The same file as a headless replay of the flight
  // makes of those passes. Named on standard error once written.
  void SaveLastSeconds(std::uint16_t seed, const std::vector<formats::KeyEvent>& flight,
                       std::uint32_t passes, int seconds, int scale);

  // A frame shown after pass `pass`: kept for F9, and added to the clip
  // while one records. A clip that fails is finished (reported) and the
  // flight goes on.
  void FrameShown(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette);

  // Writes the clip being recorded, if any (also at the end of the
  // flight), names it on standard error or says why it could not be
  // written, and gives the title back.
  void FinishClip();

  // The end of the flight: the clip being recorded written, and a saving
  // still being made waited for.
  void Finish();

  bool recording() const { return clip_.recording(); }

  // The frames kept for F9.
  const FrameRing& kept() const { return ring_; }

 private:
  struct Saving;  // F9's clip, made on the worker

  std::string ReserveNextName(const char* format, int* number, std::string* error) const;
  void SavingEnded(bool wait);
  void ShowClipTime();

  std::vector<std::filesystem::path> run_outputs_;  // resolved
  const std::vector<formats::KeyEvent>& flight_;
  std::function<void(const std::string&)> show_title_;
  SavedClips saved_;
  int shot_number_ = 0;
  int clip_number_ = 0;
  ClipRecorder clip_;
  FrameRing ring_;                          // the frames F9 saves from
  std::shared_ptr<Saving> saving_;          // F9's clip being made, if any
  std::unique_ptr<os::WorkerPool> worker_;  // F9's, begun at the first
  std::string title_;                       // the title without the clip's time
  std::string rec_title_;                   // the title last shown while recording
};

}  // namespace host
