/*
 * Decodes an 8-bit indexed or grey PNG into memory through libpng. A libpng failure leaves its
 * message in a string of ReadPng and jumps back to the setjmp there, so success and failure share
 * one clean-up. The caller's image is written only after the whole file has been read.
 */
#include "support/png_read.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace support {
namespace {

// Closes the file on whichever return ReadPng takes.
struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f) std::fclose(f);
  }
};

// libpng requires that an error handler does not return, hence the jump. The error pointer is the
// png_error string given to png_create_read_struct.
extern "C" void OnReadError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to standard error.
extern "C" void OnReadWarning(png_structp, png_const_charp) {}

}  // namespace

bool ReadPng(const std::string& path, PngImage* image, std::string* error) {
  File file;
  file.f = std::fopen(path.c_str(), "rb");
  if (!file.f) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string png_error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &png_error, OnReadError,
                                           OnReadWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    *error = "out of memory";
    return false;
  }
  // Everything that owns memory lives outside the setjmp block: a libpng
  // error unwinds by longjmp, which runs no destructors.
  PngImage out;
  std::vector<png_bytep> rows;
  // Volatile because it changes after setjmp and is read after a possible longjmp; a plain local
  // would then be indeterminate.
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.f);
    png_read_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.color_type = png_get_color_type(png, info);
    // One byte per pixel is what makes a row exactly width bytes long, as the row pointers below
    // assume.
    if (png_get_bit_depth(png, info) != 8 ||
        (out.color_type != PNG_COLOR_TYPE_PALETTE && out.color_type != PNG_COLOR_TYPE_GRAY)) {
      png_error = "not an 8-bit indexed or grey PNG";
    } else {
      png_colorp colours = nullptr;
      int count = 0;
      if (png_get_PLTE(png, info, &colours, &count) != 0) {
        for (int i = 0; i < count; ++i) {
          out.palette += static_cast<char>(colours[i].red);
          out.palette += static_cast<char>(colours[i].green);
          out.palette += static_cast<char>(colours[i].blue);
        }
      }
      png_uint_32 px = 0, py = 0;
      int unit = 0;
      if (png_get_pHYs(png, info, &px, &py, &unit) != 0) {
        out.has_phys = true;
        out.phys_x = px;
        out.phys_y = py;
      }
      // Sized before the row pointers are taken, since a later resize could move the buffer. With
      // a width of 320, row 2 starts at byte 640.
      out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
      rows.resize(static_cast<std::size_t>(out.height));
      for (int y = 0; y < out.height; ++y) {
        rows[static_cast<std::size_t>(y)] = reinterpret_cast<png_bytep>(
            out.pixels.data() + static_cast<std::ptrdiff_t>(y) * out.width);
      }
      png_read_image(png, rows.data());
      // Reads on to the end chunk, so a file cut off after its pixels still fails.
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    *error = path + ": " + png_error;
    return false;
  }
  *image = std::move(out);
  return true;
}

}  // namespace support
