// PNG files of frames and height maps (libpng), written through the
// temporary-then-rename writer, so that a failed write leaves no partial
// file.
#pragma once

#include <cstdint>
#include <string>

namespace formats {

// A 320 x 200 indexed frame: bit depth 8, colour type 3, a PLTE of 256
// entries (6-bit component c written as (c << 2) | (c >> 4)), and a pHYs of
// 6 pixels per unit across and 5 down, so the picture shows at 4:3.
// `pixels` holds 64000 palette indices, `palette` 256 x RGB at 0..63.
bool WriteFramePng(const std::string& path, const std::uint8_t* pixels,
                   const std::uint8_t* palette, std::string* error);

// A width x height 8-bit grayscale image; `pixels` row-major.
bool WriteGrayPng(const std::string& path, const std::uint8_t* pixels, int width,
                  int height, std::string* error);

}  // namespace formats
