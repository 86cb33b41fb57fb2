#include "pc/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

namespace pc {
namespace {

struct File {
  std::FILE* f = nullptr;
  ~File() {
    if (f) std::fclose(f);
  }
};

// A temporary name in the target's folder, so that the rename stays on one
// file system.
std::string TempName(const std::string& path) {
  return path + ".tmp" + std::to_string(static_cast<long>(::getpid()));
}

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// Writes rows with the header the caller sets up in `header`.
template <typename Header>
bool Write(const std::string& path, int width, int height, const std::uint8_t* pixels,
           Header header, std::string* error) {
  const std::string tmp = TempName(path);
  File file;
  file.f = std::fopen(tmp.c_str(), "wb");
  if (!file.f) {
    *error = "cannot write " + path + ": " + std::strerror(errno) + "; choose a writable path";
    return false;
  }
  std::string png_error;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &png_error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::remove(tmp.c_str());
    *error = "cannot write " + path + ": out of memory";
    return false;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(pixels + static_cast<std::ptrdiff_t>(y) * width);
  }
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.f);
    header(png, info);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  const bool flushed = ok && std::fflush(file.f) == 0 && std::ferror(file.f) == 0;
  const int saved = errno;
  const bool closed = std::fclose(file.f) == 0;
  file.f = nullptr;
  if (!flushed || !closed) {
    std::remove(tmp.c_str());
    *error = "cannot write " + path + ": " +
             (!ok ? png_error : std::string(std::strerror(saved ? saved : EIO))) +
             "; choose a writable path";
    return false;
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    std::remove(tmp.c_str());
    *error = "cannot write " + path + ": " + std::strerror(e) + "; choose a writable path";
    return false;
  }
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

bool ReadPng(const std::string& path, PngImage* image, std::string* error) {
  File file;
  file.f = std::fopen(path.c_str(), "rb");
  if (!file.f) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  std::string png_error;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &png_error, OnPngError, OnPngWarning);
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
  volatile bool ok = false;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file.f);
    png_read_info(png, info);
    out.width = static_cast<int>(png_get_image_width(png, info));
    out.height = static_cast<int>(png_get_image_height(png, info));
    out.color_type = png_get_color_type(png, info);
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
      out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
      rows.resize(static_cast<std::size_t>(out.height));
      for (int y = 0; y < out.height; ++y) {
        rows[static_cast<std::size_t>(y)] =
            reinterpret_cast<png_bytep>(out.pixels.data() + static_cast<std::ptrdiff_t>(y) * out.width);
      }
      png_read_image(png, rows.data());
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

}  // namespace pc
