// Animated GIF clips of a flight (giflib), written while it flies through
// the temporary-then-rename writer: memory stays flat however long the
// flight, and a clip that fails leaves no file.
//
// The clip: GIF89a, 640 x 480 (or 320 x 240, 960 x 720: SinkOptions),
// looping forever (NETSCAPE2.0). Clip pixel (c, r) is frame pixel (c / N,
// r * 200 / (240 N)), the exact palette index. The writer is given every
// frame shown and keeps every other one of its passes, the first
// included: clip frame k is the frame shown after pass 2k of the clip, 35
// a second. The flight given (SetFlight) goes in a comment extension
// before the trailer (formats/flight_note.h). Clip frame k starts at round(2k * 100 / 70) cs, so
// the delays run 3, 3, 3, 2, 3, 3, 3, ... (never under 2 cs, which browsers slow to 10 cs) and the
// clip's clock stays within half a centisecond of the flight's. Every clip frame lasts two passes,
// the last one too: the clip of a flight of an odd number of passes is one pass (1/70 s) longer
// than the flight.
//
// The global colour table is the first frame's palette, each 6-bit DAC
// component c widened to (c << 2) | (c >> 4) as in the PNG frames. Frames
// after the first store only the rectangle that changed; the pixels inside
// it that did not change are left transparent (an index that no changed
// pixel uses) when that makes the frame smaller, and stored as they are
// when it does not or when all 256 indices are in use. A palette change
// mid-flight: a frame whose palette is not the global one carries its own
// as a local colour table, and a frame whose palette differs from the
// frame before is stored whole, since a new palette recolours every pixel.
// What a decoder composes is the full frame.
//
// Encoding runs on worker threads natively (a few frames in flight at
// most, so a fast flight waits rather than grows), on the calling thread in
// the browser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/flight_note.h"
#include "formats/sink.h"

namespace formats {

class GifClip final : public FrameSink {
 public:
  GifClip();
  ~GifClip() override;  // a clip not finished is abandoned: no file
  GifClip(const GifClip&) = delete;
  GifClip& operator=(const GifClip&) = delete;

  // Starts a clip that Finish will put at `path`; its temporary file is
  // made beside it now. On failure returns false with *error, one line
  // naming the file and the system's reason.
  bool Open(const std::string& path, const SinkOptions& clip, std::string* error);

  // A frame shown: 64000 palette indices (320 x 200) and the palette, 256 x
  // RGB at 0..63, dropped unless `pass` is in the clip's passes. Returns
  // false once the clip has failed (Finish says why); the caller may go on
  // giving frames, they are dropped.
  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) override;

  void SetFlight(std::uint16_t seed, const std::vector<KeyEvent>& flight) override;

  // Whether the clip has failed, and why.
  bool Failed(std::string* error) override;

  // Encodes the frames still queued, ends the file and renames it into
  // place. False with *error if any step failed (the temporary file is then
  // removed) or no frame was given. The writer can then Open again.
  bool Finish(std::string* error) override;

 private:
  bool AddKeptFrame(const std::uint8_t* pixels, const std::uint8_t* palette);

  struct State;
  std::unique_ptr<State> state_;
};

// A clip at `path`, opened; null with *error.
std::unique_ptr<FrameSink> OpenGifClip(const std::string& path, const SinkOptions& clip,
                                       std::string* error);

// The flight note a GIF carries (the comment extension a clip ends with),
// from the file's first byte. Natively read by giflib (gif_note_native.cpp):
// each block in turn, the frames' compressed data passed over as it comes,
// never decoded; a comment that does not begin as the note does is passed
// over the same way, and one past kMaxNoteBytes is refused as it grows. In
// the page by WalkGifNote (note_walkers.h, notes_web.cpp), so that the
// page's module links none of giflib's reading.
NoteFound ReadGifNote(PictureBytes& in, std::string* note);

}  // namespace formats
