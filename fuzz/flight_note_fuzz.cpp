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

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// The input as a file the reader goes through once, as it goes through a
// file on disk.
class InputBytes final : public formats::PictureBytes {
 public:
  explicit InputBytes(std::string_view bytes) : bytes_(bytes) {}
  bool Read(std::size_t n, std::string* out) override {
    const std::size_t got = std::min(n, bytes_.size() - at_);
    out->append(bytes_.substr(at_, got));
    at_ += got;
    return got == n;
  }
  bool Skip(std::uint64_t n) override {
    if (n > bytes_.size() - at_) {
      at_ = bytes_.size();
      return false;
    }
    at_ += static_cast<std::size_t>(n);
    return true;
  }
  bool Unreadable() const override { return false; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const formats::PictureKind kind :
       {formats::PictureKind::kPng, formats::PictureKind::kGif, formats::PictureKind::kWebp,
        formats::PictureKind::kMp4, formats::PictureKind::kWebm}) {
    formats::KeyScript script;
    std::string error;
    InputBytes input(bytes);
    if (formats::ReadPictureFlight("f", kind, input, &script, &error)) continue;
    Check(error.rfind("f: ", 0) == 0);
    Check(error.find('\n') == std::string::npos);
  }
  for (const auto walk : {formats::WalkPngNote, formats::WalkGifNote}) {
    InputBytes input(bytes);
    std::string note;
    const formats::NoteFound found = walk(input, &note);
    Check(found != formats::NoteFound::kNoLibrary && found != formats::NoteFound::kUnreadable);
    Check(found != formats::NoteFound::kNote || note.size() <= formats::kMaxNoteBytes);
  }
  return 0;
}
