// The flight a picture or a video carries, read from any bytes as each
// kind of file: either a key script, or one line that names the file. The
// page's own walkers of a PNG's chunks and a GIF's blocks read the same
// bytes too: a note they give is one a picture may hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/flight_note.h"
#include "formats/note_walkers.h"
#include "support/memory_bytes.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const formats::PictureKind kind :
       {formats::PictureKind::kPng, formats::PictureKind::kGif, formats::PictureKind::kWebp,
        formats::PictureKind::kMp4, formats::PictureKind::kWebm}) {
    formats::KeyScript script;
    std::string error;
    support::MemoryBytes input(bytes);
    if (formats::ReadPictureFlight("f", kind, input, &script, &error)) continue;
    Check(error.rfind("f: ", 0) == 0);
    Check(error.find('\n') == std::string::npos);
  }
  for (const auto walk : {formats::WalkPngNote, formats::WalkGifNote}) {
    support::MemoryBytes input(bytes);
    std::string note;
    const formats::NoteFound found = walk(input, &note);
    Check(found != formats::NoteFound::kNoLibrary && found != formats::NoteFound::kUnreadable);
    Check(found != formats::NoteFound::kNote || note.size() <= formats::kMaxNoteBytes);
  }
  return 0;
}
