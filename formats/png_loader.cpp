// libpng, opened when the first PNG file is written or read for its
// flight.
//
// The binary is not linked with -lpng: every libpng function png.cpp and
// png_note_native.cpp (the flight's reader) call is defined here with
// libpng's exact signature (png.h's own declaration makes the compiler check
// it) and forwards to the function of the same name in libpng16.so.16. Every
// write calls LoadPngLibrary() before the first of them and reports its
// error as a file that could not be written.
//
// A new libpng call in either is one row of PS_PNG_FUNCTIONS: without it
// the link stops at "undefined reference to png_...". zlib's inflate, for
// the text chunks read back, comes the same way from the zlib that libpng
// itself loads. Reading a flight calls LoadPngLibrary() the same way.
#include "formats/png_loader.h"

#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "os/library.h"

// (return type, name, parameters, arguments), one row per function.
#define PS_PNG_FUNCTIONS(X)                                                                       \
  X(png_structp, png_create_write_struct_2,                                                       \
    (png_const_charp version, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn, \
     png_voidp mem_ptr, png_malloc_ptr malloc_fn, png_free_ptr free_fn),                          \
    (version, error_ptr, error_fn, warn_fn, mem_ptr, malloc_fn, free_fn))                         \
  X(png_infop, png_create_info_struct, (png_const_structrp png), (png))                           \
  X(void, png_destroy_write_struct, (png_structpp png, png_infopp info), (png, info))             \
  X(png_voidp, png_get_error_ptr, (png_const_structrp png), (png))                                \
  X(png_voidp, png_get_mem_ptr, (png_const_structrp png), (png))                                  \
  X(jmp_buf*, png_set_longjmp_fn, (png_structrp png, png_longjmp_ptr fn, size_t size),            \
    (png, fn, size))                                                                              \
  X(void, png_set_write_fn,                                                                       \
    (png_structrp png, png_voidp io_ptr, png_rw_ptr write_fn, png_flush_ptr flush_fn),            \
    (png, io_ptr, write_fn, flush_fn))                                                            \
  X(png_voidp, png_get_io_ptr, (png_const_structrp png), (png))                                   \
  X(void, png_set_compression_level, (png_structrp png, int level), (png, level))                 \
  X(void, png_set_compression_strategy, (png_structrp png, int strategy), (png, strategy))        \
  X(void, png_set_IHDR,                                                                           \
    (png_const_structrp png, png_inforp info, png_uint_32 width, png_uint_32 height,              \
     int bit_depth, int color_type, int interlace, int compression, int filter),                  \
    (png, info, width, height, bit_depth, color_type, interlace, compression, filter))            \
  X(void, png_set_PLTE,                                                                           \
    (png_structrp png, png_inforp info, png_const_colorp palette, int entries),                   \
    (png, info, palette, entries))                                                                \
  X(void, png_set_pHYs,                                                                           \
    (png_const_structrp png, png_inforp info, png_uint_32 x, png_uint_32 y, int unit),            \
    (png, info, x, y, unit))                                                                      \
  X(void, png_write_info, (png_structrp png, png_const_inforp info), (png, info))                 \
  X(void, png_write_image, (png_structrp png, png_bytepp rows), (png, rows))                      \
  X(void, png_write_end, (png_structrp png, png_inforp info), (png, info))                        \
  X(void, png_set_text,                                                                           \
    (png_const_structrp png, png_inforp info, png_const_textp text, int count),                   \
    (png, info, text, count))                                                                     \
  /* reading a picture's flight note */                                                           \
  X(png_structp, png_create_read_struct,                                                          \
    (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn,                   \
     png_error_ptr warn_fn),                                                                      \
    (user_png_ver, error_ptr, error_fn, warn_fn))                                                 \
  X(void, png_destroy_read_struct, (png_structpp png, png_infopp info, png_infopp end_info),      \
    (png, info, end_info))                                                                        \
  X(void, png_set_read_fn, (png_structrp png, png_voidp io_ptr, png_rw_ptr read_fn),              \
    (png, io_ptr, read_fn))                                                                       \
  X(void, png_set_keep_unknown_chunks,                                                            \
    (png_structrp png, int keep, png_const_bytep chunk_list, int num_chunks),                     \
    (png, keep, chunk_list, num_chunks))                                                          \
  X(void, png_set_read_user_chunk_fn,                                                             \
    (png_structrp png, png_voidp user_chunk_ptr, png_user_chunk_ptr read_user_chunk_fn),          \
    (png, user_chunk_ptr, read_user_chunk_fn))                                                    \
  X(void, png_set_chunk_malloc_max, (png_structrp png, png_alloc_size_t most), (png, most))       \
  X(void, png_set_crc_action, (png_structrp png, int crit_action, int ancil_action),              \
    (png, crit_action, ancil_action))                                                             \
  X(void, png_set_benign_errors, (png_structrp png, int allowed), (png, allowed))                 \
  X(void, png_read_info, (png_structrp png, png_inforp info), (png, info))                        \
  X(png_uint_32, png_get_io_chunk_type, (png_const_structrp png), (png))                          \
  X(int, png_set_interlace_handling, (png_structrp png), (png))                                   \
  X(void, png_read_update_info, (png_structrp png, png_inforp info), (png, info))                 \
  X(size_t, png_get_rowbytes, (png_const_structrp png, png_const_inforp info), (png, info))       \
  X(png_uint_32, png_get_image_height, (png_const_structrp png, png_const_inforp info),           \
    (png, info))                                                                                  \
  X(void, png_read_row, (png_structrp png, png_bytep row, png_bytep display_row),                 \
    (png, row, display_row))                                                                      \
  X(void, png_read_end, (png_structrp png, png_inforp info), (png, info))                         \
  /* zlib's, found through libpng's own dependency */                                             \
  X(int, uncompress, (Bytef * dest, uLongf * dest_len, const Bytef* source, uLong source_len),    \
    (dest, dest_len, source, source_len))

namespace formats {
namespace {

constexpr char kLibrary[] = "libpng16.so.16";

enum Function : int { PS_PNG_FUNCTIONS(PS_LIBRARY_INDEX) kFunctionCount };

constexpr const char* kNames[kFunctionCount] = {PS_PNG_FUNCTIONS(PS_LIBRARY_NAME)};

const os::RuntimeLibrary& Loaded() {
  static const os::RuntimeLibrary library = os::OpenRuntimeLibrary(
      kLibrary, "the PNG library", kNames, "install libpng 1.6", "install libpng 1.6");
  return library;
}

void* PngFunction(int index) { return Loaded().Function(index); }

}  // namespace

bool LoadPngLibrary(std::string* error) { return Loaded().Usable(error); }

}  // namespace formats

extern "C" {
#define PS_LIBRARY_CALL PNGAPI
#define PS_LIBRARY_FUNCTION(index) formats::PngFunction(formats::index)
PS_PNG_FUNCTIONS(PS_LIBRARY_FORWARD)
}
