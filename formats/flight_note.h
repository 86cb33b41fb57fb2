// The flight a picture carries, so that it can be flown again: every PNG
// screenshot and clip plasmascape writes holds the seed and the
// key script up to its last frame, and `--keys picture` flies it.
//
// The note is the key script's own text (FormatKeyScript) after one line
// that checks it:
//
//     # plasmascape flight, crc32 1a2b3c4d
//     seed 42
//     0 down SPACE
//     ...
//
// (the CRC-32 of every byte after that line, in lower-case hex). When the
// flight went on after the last frame, an Escape goes down as that frame's
// pass reads its keys, so that the last frame a replay shows (to a dump or
// a clip) is the same one.
// Where it goes: a PNG's zTXt chunk, a GIF's comment extension, a WebP's
// XMP chunk (in an XMP packet, as <plasmascape:flight>), an MP4's metadata
// item and a WebM's tag (formats/video.h), each named after the program;
// pictures and videos keep opening as such in other tools. A PNG's note is
// read by libpng (png.h) and a GIF's by giflib (gif.h), the libraries that
// write them, up to the note and never decoding a frame of ours; the WebP,
// MP4 and WebM readers are the program's own (below), each read chunk by
// chunk, bounded by the file's bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/keyscript.h"

namespace formats {

// The keyword of the PNG chunk.
inline constexpr char kFlightKeyword[] = "plasmascape";

// The line a note begins with, before its CRC-32's hex.
inline constexpr std::string_view kNoteCheckLine = "# plasmascape flight, crc32 ";

// Whether `text`, as far as it goes, is the beginning of a note: a GIF's
// comment is read on only while it may be one.
inline bool MayBeNote(std::string_view text) {
  const std::size_t n = text.size() < kNoteCheckLine.size() ? text.size() : kNoteCheckLine.size();
  return text.substr(0, n) == kNoteCheckLine.substr(0, n);
}

// The note of the flight's events up to and including pass `last_pass`.
std::string FlightNote(std::uint16_t seed, const std::vector<KeyEvent>& flight,
                       std::uint32_t last_pass);

// The note of a picture of the frame shown after pass `frame` (the pass
// the frame outputs are given), taken while the flight goes on (a
// window's F12, the page's Screenshot): flown again, its --screenshot is
// that frame. The frame drawn after Escape is the last, and it reads the
// keys of the pass before it, so the note ends a pass earlier (the first
// frame, which nothing comes before, replays as the second).
std::string FrameFlightNote(std::uint16_t seed, const std::vector<KeyEvent>& flight,
                            std::uint32_t frame);

// The XMP packet that holds a note, and the note in one.
std::string FlightXmp(std::string_view note);

// CRC-32 (as PNG and zlib have it) of `bytes`.
std::uint32_t Crc32(std::string_view bytes);

enum class PictureKind { kNone, kPng, kGif, kWebp, kMp4, kWebm };

// What a file's first bytes say it is.
PictureKind KindOfPicture(std::string_view bytes);

// A picture's bytes from its start, as they are read: the note is looked
// for chunk by chunk, and what is not the note is passed over, never kept.
class PictureBytes {
 public:
  virtual ~PictureBytes() = default;
  // Appends the next `n` bytes to *out. False when the file ends first
  // (what there was is appended) or cannot be read.
  virtual bool Read(std::size_t n, std::string* out) = 0;
  // Passes over the next `n` bytes; false when the file ends first.
  virtual bool Skip(std::uint64_t n) = 0;
  // Whether the last failure was the system's (not the file's end).
  virtual bool Unreadable() const = 0;
};

// What looking for the note in a picture found. Each kind's reader takes
// the picture's bytes from its first byte on and, for kNote, gives the
// note as written; for kNoLibrary the library that reads the kind could
// not be opened, and the note's place holds why, one line.
enum class NoteFound {
  kNote,
  kNone,        // the whole picture read: no note of ours in it
  kDamaged,     // the note is there, but not as it was written
  kTooLarge,    // the note is past kMaxNoteBytes
  kCut,         // the file ends inside the picture, before any note
  kBroken,      // what comes before any note is not the format's
  kUnreadable,  // the system could not read the file
  kNoLibrary,   // the kind's library cannot be opened
};

// The longest note a picture may carry: a day of busy flying, ten key
// events a second at about 18 bytes each; past it, the flight's --record
// file flies it.
inline constexpr std::size_t kMaxNoteBytes = std::size_t{16} << 20;

// The readers of the program's own, each from the file's first byte (a
// PNG's is png.h's ReadPngNote, a GIF's gif.h's ReadGifNote): a WebP's XMP
// chunk and the note in it, an MP4's metadata item, a WebM's tag. They
// need no library, so that a video's flight flies where FFmpeg is not.
NoteFound ReadWebpNote(PictureBytes& in, std::string* note);
NoteFound ReadMp4Note(PictureBytes& in, std::string* note);
NoteFound ReadWebmNote(PictureBytes& in, std::string* note);

// The flight a picture file carries (`name` for the messages), as a key
// script, read from its first byte on. False with *error, one line, when
// it has none, when its note is damaged or too large, or when the picture
// ends or is damaged before its note: then *script is left as it was.
bool ReadPictureFlight(const std::string& name, PictureKind kind, PictureBytes& bytes,
                       KeyScript* script, std::string* error);

// The kind a file's name asks for by its extension, any case ("x.PNG").
PictureKind KindOfName(std::string_view name);

// "PNG", "GIF", "WebP", "MP4", "WebM".
const char* PictureKindName(PictureKind kind);

}  // namespace formats
