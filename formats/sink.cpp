#include "formats/sink.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>

#include "formats/atomic_file.h"
#include "formats/dump.h"
#include "formats/gif.h"
#if !defined(__EMSCRIPTEN__)
#include "formats/webp.h"
#endif

namespace formats {
namespace {

// In the order a run opens them: the clips before the dump folder. The
// browser build has no WebP encoder yet.
constexpr SinkKind kKinds[] = {
    {"--gif", ".gif", OpenGifClip},
#if !defined(__EMSCRIPTEN__)
    {"", ".webp", OpenWebpClip},
#endif
    {"--dump", "", OpenFrameDump},
};

}  // namespace

std::span<const SinkKind> SinkKinds() { return kKinds; }

const SinkKind* SinkKindOfOption(std::string_view option) {
  if (option.empty()) return nullptr;
  const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds),
                                 [&](const SinkKind& k) { return k.option == option; });
  return kind == std::end(kKinds) ? nullptr : kind;
}

const SinkKind* ClipKindOfFile(std::string_view path) {
  std::string ext = PathOf(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&](const SinkKind& k) {
    return !k.extension.empty() && k.extension == ext;
  });
  return kind == std::end(kKinds) ? nullptr : kind;
}

}  // namespace formats
