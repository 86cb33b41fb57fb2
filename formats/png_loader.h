// libpng is opened the first time a PNG file is written or read for its
// flight, so that a run that does neither never maps it nor zlib.
// png_loader.cpp defines each libpng function png.cpp and
// png_note_native.cpp call, with libpng's own signature, as a forwarder to
// the library's. In the browser build libpng is linked in
// (png_loader_linked.cpp).
#pragma once

#include <string>

namespace formats {

// Opens libpng16.so.16 and looks up every function the writer and the
// note's reader use; done once, later calls give the first call's answer. False, with *error set
// to what is missing and what to do, when it cannot. Where libpng is
// linked in, true.
bool LoadPngLibrary(std::string* error);

}  // namespace formats
