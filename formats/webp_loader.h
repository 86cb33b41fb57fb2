// libwebp is opened the first time a WebP clip is written, as libpng is
// for PNG files: a run that writes none never maps it. webp_loader.cpp
// defines each libwebp function webp.cpp calls, with libwebp's own
// signature, as a forwarder to the library's. In the page's WebP encoder
// (web/webp_module.cpp) libwebp is linked in.
#pragma once

#include <string>

namespace formats {

// Opens libwebpmux.so.3 (which brings libwebp.so.7) and looks up every
// function the writer uses; done once, later calls give the first call's
// answer. False, with *error set to what is missing and what to do, when
// it cannot. Where libwebp is linked in (webp_loader_linked.cpp), true.
bool LoadWebpLibrary(std::string* error);

}  // namespace formats
