// libpng is opened the first time a PNG file is written, so that a run
// that writes none never maps it nor zlib. png_loader.cpp defines each
// libpng function png.cpp calls, with libpng's own signature, as a
// forwarder to the library's. In the browser build libpng is linked in.
#pragma once

#include <string>

namespace formats {

#if defined(__EMSCRIPTEN__)
inline bool LoadPngLibrary(std::string*) { return true; }
#else
// Opens libpng16.so.16 and looks up every function the writer uses; done
// once, later calls give the first call's answer. False, with *error set
// to what is missing and what to do, when it cannot.
bool LoadPngLibrary(std::string* error);
#endif

}  // namespace formats
