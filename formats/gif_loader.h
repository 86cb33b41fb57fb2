// giflib is opened the first time a GIF clip is begun or a GIF's flight is
// read, as libpng is for PNG files: a run that does neither never maps it.
// gif_loader.cpp defines each giflib function gif.cpp and
// gif_note_native.cpp call, with giflib's own signature, as a forwarder to
// the library's. The page and the Windows exe have giflib linked in
// (gif_loader_linked.cpp).
#pragma once

#include <string>

namespace formats {

// Opens libgif.so.7 and looks up every function the writer and the note's
// reader use; done once, later calls give the first call's answer. False,
// with *error set to what is missing and what to do (for a clip, writing a
// .webp instead is said too), when it cannot. Where giflib is linked in,
// true.
enum class GifUse { kWrite, kRead };
bool LoadGifLibrary(std::string* error, GifUse use = GifUse::kWrite);

}  // namespace formats
