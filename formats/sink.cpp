#include "formats/sink.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "formats/atomic_file.h"

// The kinds themselves are the build's (sink_kinds_native.cpp,
// sink_kinds_web.cpp): each build's writers for the same rows.
namespace formats {

const SinkKind* ClipKindOfFile(std::string_view path) {
  std::string ext = PathOf(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::span<const SinkKind> kinds = SinkKinds();
  const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const SinkKind& k) {
    return !k.extension.empty() && k.extension == ext;
  });
  return kind == kinds.end() ? nullptr : &*kind;
}

}  // namespace formats
