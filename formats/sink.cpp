#include "formats/sink.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "os/atomic_file.h"

// The kinds themselves are the build's (sink_kinds_native.cpp,
// sink_kinds_web.cpp): each build's writers for the same rows.
namespace formats {

std::string NoFrameShown(const std::string& path, const SinkOptions& clip) {
  std::string said = os::CannotWrite(path, "no frame was shown");
  if (clip.first_pass > 0) {
    said += " from pass " + std::to_string(clip.first_pass) +
            ", where the clip begins: the flight ended before it; give an earlier --from";
  }
  return said;
}

std::span<const SinkKind> ClipKinds() { return SinkKinds().first(kClipKindCount); }

const SinkKind* ClipKindNamed(std::string_view name) {
  const std::span<const SinkKind> kinds = ClipKinds();
  const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                 [&](const SinkKind& k) { return k.name == name; });
  return kind == kinds.end() ? nullptr : &*kind;
}

std::string ListOfClipKinds(std::string_view SinkKind::*field, Clips which,
                            std::string_view before) {
  std::vector<std::string_view> words;
  for (const SinkKind& kind : ClipKinds()) {
    if (which == Clips::kAll || kind.video == (which == Clips::kVideos))
      words.push_back(kind.*field);
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    out += i == 0 ? "" : i + 1 == words.size() ? " or " : ", ";
    out.append(before).append(words[i]);
  }
  return out;
}

const SinkKind* ClipKindOfFile(std::string_view path) {
  std::string ext = os::PathOf(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::span<const SinkKind> kinds = ClipKinds();
  const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                 [&](const SinkKind& k) { return k.extension == ext; });
  return kind == kinds.end() ? nullptr : &*kind;
}

}  // namespace formats
