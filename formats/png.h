// PNG files of frames and height maps (libpng), written through the
// temporary-then-rename writer, so that a failed write leaves no partial
// file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/flight_note.h"

namespace formats {

// How zlib packs the pixels; what a file decodes to is the same whatever
// is chosen. The default is libpng's own choice (zlib level 6, no row
// filter for indexed pixels): of the settings that pack in under 2 ms the
// smallest files, about 1 ms of packing a frame. kDumpPng packs a frame in
// about a fifth of that, in files about a fifth larger (7 KB); row filters
// made frames both larger and slower. BM_FramePng in bench/viewer_bench.cpp
// measures the settings.
struct PngOptions {
  enum class Strategy { kDefault, kRunLength };
  int level = -1;  // zlib level 0..9; -1: zlib's default
  Strategy strategy = Strategy::kDefault;
  // What a failure's message ends with.
  const char* advice = "choose a writable path";
};

// What --dump writes each frame with: run-length matching at level 1.
inline constexpr PngOptions kDumpPng{1, PngOptions::Strategy::kRunLength,
                                     "choose a writable --dump folder"};

// A 320 x 200 indexed frame: bit depth 8, colour type 3, a PLTE of 256
// entries (6-bit component c written as (c << 2) | (c >> 4)), and a pHYs of
// 6 pixels per unit across and 5 down, so the picture shows at 4:3.
// `pixels` holds 64000 palette indices, `palette` 256 x RGB at 0..63.
// A `note` (formats/flight_note.h) goes before the pixels in a zTXt chunk
// with the keyword "plasmascape". Safe to call from several threads at
// once.
bool WriteFramePng(const std::string& path, const std::uint8_t* pixels, const std::uint8_t* palette,
                   std::string* error, const PngOptions& options = {}, std::string_view note = {});

// The flight note a PNG carries (the zTXt chunk WriteFramePng writes),
// from the file's first byte. Natively read by libpng up to the first
// IDAT (png_note_native.cpp): the pixels are never read nor decoded, and
// the chunk's CRC and the file's structure up to the note are libpng's
// to check. In the page by WalkPngNote (note_walkers.h, notes_web.cpp),
// so that the page's module links none of libpng's reading.
NoteFound ReadPngNote(PictureBytes& in, std::string* note);

// A zlib stream (a zTXt chunk's text) inflated into *out: false when it
// is not whole or not zlib's, or inflates to more than `most` bytes.
bool InflateZlib(std::string_view stream, std::string* out, std::size_t most);

// A width x height 8-bit grayscale image; `pixels` row-major.
bool WriteGrayPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  std::string* error);

}  // namespace formats
