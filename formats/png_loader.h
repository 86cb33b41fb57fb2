// libpng is opened the first time a PNG file is written, so that a run
// that writes none never maps it nor zlib. png_loader.cpp defines each
// libpng function png.cpp calls, with libpng's own signature, as a
// forwarder to the library's. In the browser build libpng is linked in
// (png_loader_linked.cpp).
#pragma once

#include <string>

namespace formats {

// Opens libpng16.so.16 and looks up every function the writer uses; done
// once, later calls give the first call's answer. False, with *error set
// to what is missing and what to do, when it cannot. Where libpng is
// linked in, true.
bool LoadPngLibrary(std::string* error);

}  // namespace formats
