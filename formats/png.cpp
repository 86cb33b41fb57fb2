#include "formats/png.h"

#include <png.h>

#include <csetjmp>
#include <vector>

#include "formats/atomic_file.h"

namespace formats {
namespace {

extern "C" void OnWriteError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

extern "C" void OnWriteWarning(png_structp, png_const_charp) {}

// Writes rows with the header the caller sets up in `header`.
template <typename Header>
bool Write(const std::string& path, int width, int height, const std::uint8_t* pixels,
           Header header, std::string* error) {
  const auto fail = [&](const std::string& reason) {
    *error = "cannot write " + path + ": " + reason + "; choose a writable path";
    return false;
  };
  AtomicFile file;
  std::string reason;
  if (!file.Open(path, &reason)) return fail(reason);
  std::string png_error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &png_error, OnWriteError, OnWriteWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    *error = "cannot write " + path + ": out of memory";
    return false;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<std::ptrdiff_t>(y) * width);
  }
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.file());
    header(png, info);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  if (!ok) return fail(png_error);
  if (!file.Commit(&reason)) return fail(reason);
  return true;
}

}  // namespace

bool WriteFramePng(const std::string& path, const std::uint8_t* pixels, const std::uint8_t* palette,
                   std::string* error) {
  return Write(path, 320, 200, pixels,
               [palette](png_structp png, png_infop info) {
                 png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                              PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
                 png_color colours[256];
                 for (int i = 0; i < 256; ++i) {
                   // The DAC's 6 bits widened to 8 with the top bits repeated.
                   const auto widen = [](std::uint8_t c) {
                     c &= 0x3F;
                     return static_cast<png_byte>((c << 2) | (c >> 4));
                   };
                   colours[i].red = widen(palette[3 * i]);
                   colours[i].green = widen(palette[3 * i + 1]);
                   colours[i].blue = widen(palette[3 * i + 2]);
                 }
                 png_set_PLTE(png, info, colours, 256);
                 // 320 x 200 pixels shown at 4:3: each pixel 5/6 as wide as tall.
                 png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
               },
               error);
}

bool WriteGrayPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  std::string* error) {
  return Write(path, width, height, pixels,
               [width, height](png_structp png, png_infop info) {
                 png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                              8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                              PNG_FILTER_TYPE_DEFAULT);
               },
               error);
}

}  // namespace formats
