#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "formats/flight_note.h"
#include "formats/png.h"
#include "formats/png_loader.h"

// A PNG's flight note read by libpng, in the native builds: the page reads
// it with formats/note_walkers.cpp instead (notes_web.cpp), so that its
// module links none of libpng's reading.
namespace formats {
namespace {

// Chunk types as png_get_io_chunk_type gives them.
constexpr png_uint_32 kZtxt = 0x7A545874, kIend = 0x49454E44;

// What a read of the note has come to, for libpng's callbacks.
struct NoteRead {
  PictureBytes* in = nullptr;
  std::string* note = nullptr;
  std::optional<NoteFound> found;  // set once the note's chunk is read
  bool short_read = false;         // the file ended, or could not be read
  bool note_crc_warned = false;    // libpng found the zTXt's CRC wrong
  bool in_pixels = false;          // past the chunks before the first IDAT
  std::string block;
  std::string row;
};

// The most pixel bytes read through to a note after them, about a
// second's inflating: a larger picture with no note before its pixels is
// taken for one without.
constexpr std::uint64_t kMostPixelBytes = std::uint64_t{1} << 30;

NoteRead& NoteReadOf(png_structp png) { return *static_cast<NoteRead*>(png_get_io_ptr(png)); }

// libpng's errors end the read (the outcome is told from where it was);
// so does the note, once it is taken.
extern "C" [[noreturn]] void OnNoteError(png_structp png, png_const_charp) {
  std::longjmp(png_jmpbuf(png), 1);
}

// The one warning that matters is a CRC error in the note's chunk
// (read anyway, as below, and refused once its keyword says it is ours).
extern "C" void OnNoteWarning(png_structp png, png_const_charp) {
  if (png_get_io_chunk_type(png) == kZtxt) NoteReadOf(png).note_crc_warned = true;
}

extern "C" void OnNoteRead(png_structp png, png_bytep data, png_size_t length) {
  NoteRead& r = NoteReadOf(png);
  r.block.clear();
  if (!r.in->Read(length, &r.block)) {
    r.short_read = true;
    OnNoteError(png, "cut short");
  }
  std::memcpy(data, r.block.data(), length);
}

// Each zTXt chunk, whole and before libpng would inflate it: ours is the
// one of our keyword.
extern "C" int OnTextChunk(png_structp png, png_unknown_chunkp chunk) {
  NoteRead& r = NoteReadOf(png);
  const bool crc_warned = std::exchange(r.note_crc_warned, false);
  const std::string_view data(reinterpret_cast<const char*>(chunk->data), chunk->size);
  const std::string_view keyword(kFlightKeyword, sizeof kFlightKeyword);  // with its NUL
  if (data.substr(0, keyword.size()) != keyword) return 1;
  // The keyword, and the compression method, 0 (zlib), before the stream.
  if (crc_warned || data.size() < keyword.size() + 1 || data[keyword.size()] != 0) {
    r.found = NoteFound::kDamaged;
  } else {
    r.found = InflateZlib(data.substr(keyword.size() + 1), r.note, kMaxNoteBytes)
                  ? NoteFound::kNote
                  : NoteFound::kDamaged;
  }
  OnNoteError(png, "the note is read");
}

}  // namespace

NoteFound ReadPngNote(PictureBytes& in, std::string* note) {
  std::string error;
  if (!LoadPngLibrary(&error)) {
    *note = std::move(error);
    return NoteFound::kNoLibrary;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnNoteError,
                                           OnNoteWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    return NoteFound::kUnreadable;
  }
  NoteRead r;
  r.in = &in;
  r.note = note;
  volatile NoteFound found = NoteFound::kNone;
  if (setjmp(png_jmpbuf(png)) == 0) {
    png_set_read_fn(png, &r, OnNoteRead);
    // The zTXt chunks come to OnTextChunk as they are; past the note's
    // limit one is refused before it is read. A CRC error in an ancillary
    // chunk is a warning, in the note's chunk the note's damage; the
    // pixels' CRCs are never reached.
    static constexpr png_byte kText[] = {'z', 'T', 'X', 't', '\0'};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_ALWAYS, kText, 1);
    png_set_read_user_chunk_fn(png, nullptr, OnTextChunk);
    png_set_chunk_malloc_max(png, kMaxNoteBytes);
    png_set_crc_action(png, PNG_CRC_WARN_USE, PNG_CRC_WARN_USE);
    png_set_benign_errors(png, 0);
    // Up to the first IDAT: WriteFramePng's note is before it, so the
    // pixels of a picture plasmascape wrote are never read.
    png_read_info(png, info);
    // Without a note there, the pixels are read row by row (one row kept),
    // as the file must be whole, and a note after them is taken too.
    r.in_pixels = true;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (std::uint64_t{png_get_rowbytes(png, info)} * height * static_cast<unsigned>(passes) >
        kMostPixelBytes) {
      OnNoteError(png, "too many pixels to pass over");
    }
    r.row.resize(png_get_rowbytes(png, info));
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, reinterpret_cast<png_bytep>(r.row.data()), nullptr);
      }
    }
    r.in_pixels = false;
    png_read_end(png, info);
  } else {
    const png_uint_32 chunk = png_get_io_chunk_type(png);
    if (r.found) {
      found = *r.found;
    } else if (r.short_read) {
      found = in.Unreadable() ? NoteFound::kUnreadable : NoteFound::kCut;
    } else if (chunk == kZtxt) {
      found = NoteFound::kTooLarge;  // the only error a zTXt chunk's reading has
    } else if (r.in_pixels || chunk == kIend) {
      // No note before the pixels, and none past pixels that cannot be
      // read; or the whole picture read, whatever came before its end.
      found = NoteFound::kNone;
    } else {
      found = NoteFound::kBroken;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return found;
}

}  // namespace formats
