#include "formats/sink.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "os/atomic_file.h"

// The kinds themselves are the build's (sink_kinds_native.cpp,
// sink_kinds_web.cpp): each build's writers for the same rows.
namespace formats {

std::string NoFrameShown(const std::string& path, const SinkOptions& clip) {
  std::string said = "cannot write " + os::ShownPath(path) + ": no frame was shown";
  if (clip.first_pass > 0) {
    said += " from pass " + std::to_string(clip.first_pass) +
            ", where the clip begins: the flight ended before it; give an earlier --from";
  }
  return said;
}

const SinkKind* SinkKindOfOption(std::string_view option) {
  if (option.empty()) return nullptr;
  const std::span<const SinkKind> kinds = SinkKinds();
  const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                 [&](const SinkKind& k) { return k.option == option; });
  return kind == kinds.end() ? nullptr : &*kind;
}

const SinkKind* ClipKindOfFile(std::string_view path) {
  std::string ext = os::PathOf(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::span<const SinkKind> kinds = SinkKinds();
  const auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const SinkKind& k) {
    return !k.extension.empty() && k.extension == ext;
  });
  return kind == kinds.end() ? nullptr : &*kind;
}

}  // namespace formats
