// Where the frames of a flight go as they are shown: one interface for
// every output that takes them (frame dumps, clips), and one table of the
// kinds, so that a new kind is its writer and its row.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace formats {

class FrameSink {
 public:
  virtual ~FrameSink() = default;  // one not finished is abandoned

  // A frame shown after pass `pass`: 64000 palette indices (320 x 200) and
  // the palette, 256 x RGB at 0..63, good for the call only. Returns false
  // once the output has failed (Finish says why); frames given after that
  // are dropped.
  virtual bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) = 0;

  // Whether the output has failed, and why (one line naming the file).
  virtual bool Failed(std::string* error) = 0;

  // Writes what is still queued and puts the files in place. False with
  // *error if any of it failed.
  virtual bool Finish(std::string* error) = 0;

  // Whether a failure ends the run (a dump with a frame missing is no
  // dump), or only this output (a clip; the flight goes on).
  virtual bool EndsRunOnFailure() const { return false; }
};

// One kind of frame output.
struct SinkKind {
  std::string_view option;     // the command line's option, "--gif"
  std::string_view extension;  // what its files are named with (".gif"); "" for a folder
  // Opens the output at `path` for a run of at most `passes` passes (0:
  // not known); null with *error (one line) on failure.
  std::unique_ptr<FrameSink> (*open)(const std::string& path, std::uint32_t passes, std::string* error);
};

// Every kind, in the order a run opens them.
std::span<const SinkKind> SinkKinds();

// The kind of `option` ("--dump"), or null.
const SinkKind* SinkKindOfOption(std::string_view option);

// The clip kind a file name asks for by its extension, any case ("x.GIF"),
// or null.
const SinkKind* ClipKindOfFile(std::string_view path);

}  // namespace formats
