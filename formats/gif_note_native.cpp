#include <gif_lib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "formats/flight_note.h"
#include "formats/gif.h"
#include "formats/gif_loader.h"

// A GIF's flight note read by giflib, in the native builds: the page reads
// it with formats/note_walkers.cpp instead (notes_web.cpp), so that its
// module links none of giflib's reading.
namespace formats {

namespace {

// The file's bytes for giflib, and whether a read came up short.
struct GifNoteRead {
  PictureBytes* in = nullptr;
  bool short_read = false;
  std::string block;
};

extern "C" int OnGifRead(GifFileType* gif, GifByteType* data, int n) {
  auto& r = *static_cast<GifNoteRead*>(gif->UserData);
  r.block.clear();
  if (n < 0 || !r.in->Read(static_cast<std::size_t>(n), &r.block)) r.short_read = true;
  std::copy(r.block.begin(), r.block.end(), data);
  return static_cast<int>(r.block.size());
}

}  // namespace

NoteFound ReadGifNote(PictureBytes& in, std::string* note) {
  std::string error;
  if (!LoadGifLibrary(&error, GifUse::kRead)) {
    *note = std::move(error);
    return NoteFound::kNoLibrary;
  }
  GifNoteRead r;
  r.in = &in;
  int code = 0;
  GifFileType* gif = DGifOpen(&r, OnGifRead, &code);
  // What a failed call of giflib's comes to: the file's end, or blocks
  // that are not a GIF's.
  const auto failed = [&] {
    if (!r.short_read) return NoteFound::kBroken;
    return in.Unreadable() ? NoteFound::kUnreadable : NoteFound::kCut;
  };
  if (gif == nullptr) return code == D_GIF_ERR_NOT_ENOUGH_MEM ? NoteFound::kUnreadable : failed();
  const auto outcome = [&](NoteFound found) {
    DGifCloseFile(gif, &code);
    return found;
  };
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &record) == GIF_ERROR) return outcome(failed());
    if (record == TERMINATE_RECORD_TYPE) return outcome(NoteFound::kNone);
    GifByteType* block = nullptr;
    if (record == IMAGE_DESC_RECORD_TYPE) {
      int code_size = 0;
      if (DGifGetImageDesc(gif) == GIF_ERROR || DGifGetCode(gif, &code_size, &block) == GIF_ERROR)
        return outcome(failed());
      while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return outcome(failed());
      }
      continue;
    }
    if (record != EXTENSION_RECORD_TYPE) return outcome(NoteFound::kBroken);
    int label = 0;
    if (DGifGetExtension(gif, &label, &block) == GIF_ERROR) return outcome(failed());
    // A comment's sub-blocks are joined for as long as it may be the note.
    std::string text;
    bool ours = label == COMMENT_EXT_FUNC_CODE;
    for (; block != nullptr; ours = ours && MayBeNote(text)) {
      if (ours) {
        if (text.size() + block[0] > kMaxNoteBytes) return outcome(NoteFound::kTooLarge);
        text.append(reinterpret_cast<const char*>(block + 1), block[0]);
      }
      if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return outcome(failed());
    }
    if (ours && text.size() >= kNoteCheckLine.size()) {
      *note = std::move(text);
      return outcome(NoteFound::kNote);
    }
  }
}

}  // namespace formats
