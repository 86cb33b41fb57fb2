// The flight a picture or a video carries, read from any bytes as each
// kind of file: either a key script, or one line that names the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "formats/flight_note.h"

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
    if (formats::ReadPictureFlight("f", kind, bytes, &script, &error)) continue;
    Check(error.rfind("f: ", 0) == 0);
    Check(error.find('\n') == std::string::npos);
  }
  return 0;
}
