// Reading PNG files back, for tests: the frames, height maps and icons the
// program writes, with their palette and pixel aspect.
#pragma once

#include <cstdint>
#include <string>

namespace support {

// An 8-bit indexed or grayscale PNG: pixels row-major, and for indexed
// files the PLTE as 8-bit RGB triples.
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

}  // namespace support
