#include "formats/png.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "formats/flight_note.h"
#include "formats/palette.h"
#include "formats/png_loader.h"
#include "os/atomic_file.h"
#include "os/spares.h"

namespace formats {
namespace {

extern "C" void OnWriteError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  if (error) *error = message;
  std::longjmp(png_jmpbuf(png), 1);
}

extern "C" void OnWriteWarning(png_structp, png_const_charp) {}

// The file libpng writes to, and the system's reason when a write failed:
// libpng's own words ("Write Error") hide it.
struct Sink {
  std::FILE* file = nullptr;
  int write_errno = 0;
};

extern "C" void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->write_errno = errno != 0 ? errno : EIO;
    OnWriteError(png, "Write Error");
  }
}

extern "C" void OnFlush(png_structp png) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  errno = 0;
  if (std::fflush(sink->file) != 0) {
    sink->write_errno = errno != 0 ? errno : EIO;
    OnWriteError(png, "Write Error");
  }
}

// Memory for libpng and zlib, handed out in order and taken back whole
// when a file is done, then lent to the next file written. A file needs
// about 300 KB (zlib's window and hash chains); had each file its own from
// malloc, it would be mapped and unmapped for every file, and threads
// writing files at once would spend most of their time in the kernel on
// it.
class Arena {
 public:
  void* Allocate(std::size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (!block_) block_ = std::make_unique<unsigned char[]>(kSize);
    if (size > kSize - used_) return std::malloc(size);  // beyond the block
    void* p = block_.get() + used_;
    used_ += size;
    return p;
  }
  void Free(void* p) {
    const auto* byte = static_cast<unsigned char*>(p);
    if (!block_ || byte < block_.get() || byte >= block_.get() + kSize) std::free(p);
  }
  void Reset() { used_ = 0; }

 private:
  static constexpr std::size_t kSize = 512 * 1024;
  static constexpr std::size_t kAlign = 16;
  std::unique_ptr<unsigned char[]> block_;
  std::size_t used_ = 0;
};

// As many as files were ever written at once.
os::Spares<Arena> g_arenas;

Arena& ArenaOf(png_structp png) { return *static_cast<Arena*>(png_get_mem_ptr(png)); }
extern "C" png_voidp ArenaAllocate(png_structp png, png_alloc_size_t size) {
  return ArenaOf(png).Allocate(size);
}
extern "C" void ArenaFree(png_structp png, png_voidp p) { ArenaOf(png).Free(p); }

// Writes rows with the header the caller sets up in `header`.
template <typename Header>
bool Write(const std::string& path, int width, int height, const std::uint8_t* pixels,
           const PngOptions& options, Header header, std::string* error) {
  const auto fail = [&](const std::string& reason) {
    *error = os::CannotWrite(path, reason, options.advice);
    return false;
  };
  os::AtomicFile file;
  std::string reason;
  if (!file.Open(path, &reason)) return fail(reason);
  std::string png_error;
  if (!LoadPngLibrary(&png_error)) {
    *error = os::CannotWrite(path, png_error);
    return false;
  }
  const auto arena = g_arenas.Take();
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, &png_error, OnWriteError,
                                              OnWriteWarning, &*arena, ArenaAllocate, ArenaFree);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    arena->Reset();
    *error = os::CannotWrite(path, "out of memory");
    return false;
  }
  std::vector<png_bytep> rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows[static_cast<std::size_t>(y)] =
        const_cast<png_bytep>(pixels + static_cast<std::ptrdiff_t>(y) * width);
  }
  volatile bool ok = false;
  Sink sink{file.file()};
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_write_fn(png, &sink, OnWrite, OnFlush);
    if (options.level >= 0) png_set_compression_level(png, options.level);
    if (options.strategy == PngOptions::Strategy::kRunLength)
      png_set_compression_strategy(png, Z_RLE);
    header(png, info);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    ok = true;
  }
  png_destroy_write_struct(&png, &info);
  arena->Reset();
  if (!ok) return fail(sink.write_errno != 0 ? std::strerror(sink.write_errno) : png_error);
  if (!file.Commit(&reason)) return fail(reason);
  return true;
}

}  // namespace

bool WriteFramePng(const std::string& path, const std::uint8_t* pixels, const std::uint8_t* palette,
                   std::string* error, const PngOptions& options, std::string_view note) {
  return Write(
      path, 320, 200, pixels, options,
      [palette, note](png_structp png, png_infop info) {
        png_set_IHDR(png, info, 320, 200, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color colours[256];
        for (int i = 0; i < 256; ++i) {
          colours[i].red = WidenDac(palette[3 * i]);
          colours[i].green = WidenDac(palette[3 * i + 1]);
          colours[i].blue = WidenDac(palette[3 * i + 2]);
        }
        png_set_PLTE(png, info, colours, 256);
        // 320 x 200 pixels shown at 4:3: each pixel 5/6 as wide as tall.
        png_set_pHYs(png, info, 6, 5, PNG_RESOLUTION_UNKNOWN);
        if (!note.empty()) {
          png_text text{};
          text.compression = PNG_TEXT_COMPRESSION_zTXt;
          text.key = const_cast<png_charp>(kFlightKeyword);
          text.text = const_cast<png_charp>(note.data());
          text.text_length = note.size();
          png_set_text(png, info, &text, 1);
        }
      },
      error);
}

bool WriteGrayPng(const std::string& path, const std::uint8_t* pixels, int width, int height,
                  std::string* error) {
  return Write(
      path, width, height, pixels, PngOptions{},
      [width, height](png_structp png, png_infop info) {
        png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                     8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
      },
      error);
}

// A zlib stream (a zTXt chunk's text) inflated into *out: false when it
// is not whole or not zlib's, or inflates to more than `most` bytes.
bool InflateZlib(std::string_view stream, std::string* out, std::size_t most) {
  const uLong kMost = static_cast<uLong>(most);
  // A key script packs to a tenth or less: start there, and grow.
  for (uLong room = std::max<uLong>(4096, 16 * stream.size());; room *= 4) {
    room = std::min(room, kMost);
    out->resize(room);
    uLongf size = room;
    const int result = uncompress(reinterpret_cast<Bytef*>(out->data()), &size,
                                  reinterpret_cast<const Bytef*>(stream.data()), stream.size());
    if (result == Z_OK) {
      out->resize(size);
      return true;
    }
    if (result != Z_BUF_ERROR || room == kMost) return false;
  }
}

}  // namespace formats
