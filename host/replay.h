// The flight's last seconds as a clip, made while the flight goes on: the
// flight kept so far is replayed, exactly, by a headless run of this same
// program in a process of its own (a run's frames are a function of its
// seed and its key bytes alone), which writes the clip of the passes asked
// for. No frame is kept for it, and the flight never waits for it.
// Starting and waiting for the process are each system's own
// (replay_posix.cpp, replay_windows.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/keyscript.h"

namespace host {

// What the window says when F9's replay could not write `path`, from the
// line the replay said (a headless run's message, in command-line terms):
// the reason, in the window's terms; a full disk as a full disk.
std::string ReplayFailure(const std::string& path, const std::string& said);

struct ReplayClip {
  std::string path;         // the clip to write; its kind is its extension
  std::uint32_t first = 0;  // the first pass whose frame it shows
  std::uint32_t last = 0;   // and the last
  int scale = 2;            // --clip-scale
  int rate = 0;             // --clip-rate of a video; 0: not given
};

class Replay {
 public:
  Replay();
  ~Replay();  // a replay still running is left to finish its file

  // Starts the replay of `flight` (the seed and every key byte so far,
  // with their passes) to the clip. False with *error when it cannot be
  // started.
  bool Start(std::uint16_t seed, const std::vector<formats::KeyEvent>& flight,
             const ReplayClip& clip, std::string* error);

  bool running() const { return child_ != nullptr; }
  const std::string& path() const { return path_; }

  // Whether the replay has ended (at once, unless `wait`: then when it
  // has); then *ok says whether it wrote its clip. Where its standard
  // error is kept (POSIX), *said is what it said there, for the window to
  // tell in its own words (ReplayFailure); elsewhere it said it on the
  // flight's standard error itself, and *said is empty.
  bool Ended(bool* ok, bool wait, std::string* said);

 private:
  struct Child;  // the process and its key script, the system's own
  std::unique_ptr<Child> child_;
  std::string path_;
};

}  // namespace host
