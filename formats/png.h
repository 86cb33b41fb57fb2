// PNG files of frames and height maps (libpng). Every file is written to a
// temporary name beside the target and renamed into place, so a failed
// write leaves no partial file.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

// A 320 x 200 indexed frame: bit depth 8, colour type 3, a PLTE of 256
// entries (6-bit component c written as (c << 2) | (c >> 4)), and a pHYs of
// 6 pixels per unit across and 5 down, so the picture shows at 4:3.
// `pixels` holds 64000 palette indices, `palette` 256 x RGB at 0..63.
bool WriteFramePng(const std::string& path, const std::uint8_t* pixels,
                   const std::uint8_t* palette, std::string* error);

// A width x height 8-bit grayscale image; `pixels` row-major.
bool WriteGrayPng(const std::string& path, const std::uint8_t* pixels, int width,
                  int height, std::string* error);

// Reads an 8-bit indexed or grayscale PNG back (for tests and tools):
// pixels row-major, and for indexed files the PLTE as 8-bit RGB triples.
struct PngImage {
  int width = 0;
  int height = 0;
  int color_type = -1;
  std::string pixels;
  std::string palette;
  bool has_phys = false;
  std::uint32_t phys_x = 0, phys_y = 0;
};
bool ReadPng(const std::string& path, PngImage* image, std::string* error);

}  // namespace pc
