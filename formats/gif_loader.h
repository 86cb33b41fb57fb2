// giflib is opened the first time a GIF clip is begun, as libpng is for
// PNG files: a run that writes none never maps it. gif_loader.cpp defines
// each giflib function gif.cpp calls, with giflib's own signature, as a
// forwarder to the library's. In the browser build giflib is linked in.
#pragma once

#include <string>

namespace formats {

#if defined(__EMSCRIPTEN__)
inline bool LoadGifLibrary(std::string*) { return true; }
#else
// Opens libgif.so.7 and looks up every function the writer uses; done
// once, later calls give the first call's answer. False, with *error set
// to what is missing and what to do, when it cannot.
bool LoadGifLibrary(std::string* error);
#endif

}  // namespace formats
