// libwebp, opened when the first WebP clip is written.
//
// The binary is not linked with -lwebpmux: every libwebp function webp.cpp
// calls is defined here with libwebp's exact signature (its headers' own
// declarations make the compiler check it) and forwards to the function of
// the same name in libwebpmux.so.3, which it loads, and libwebp.so.7 with
// it (the clip's container is our own, webp.cpp).
// The writer calls LoadWebpLibrary() before the first of them and reports
// its error as a clip that could not be written.
//
// A new libwebp call in webp.cpp is one row of PS_WEBP_FUNCTIONS: without
// it the link stops at "undefined reference to WebP...".
#include "formats/webp_loader.h"

#include <webp/encode.h>

#include <cstdlib>
#include <vector>

#include "os/library.h"

// (return type, name, parameters, arguments), one row per function.
#define PS_WEBP_FUNCTIONS(X)                                                                \
  X(int, WebPConfigInitInternal,                                                            \
    (WebPConfig * config, WebPPreset preset, float quality, int version),                   \
    (config, preset, quality, version))                                                     \
  X(int, WebPValidateConfig, (const WebPConfig* config), (config))                          \
  X(int, WebPPictureInitInternal, (WebPPicture * picture, int version), (picture, version)) \
  X(int, WebPPictureAlloc, (WebPPicture * picture), (picture))                              \
  X(void, WebPPictureFree, (WebPPicture * picture), (picture))                              \
  X(void, WebPFree, (void* pointer), (pointer))                                             \
  X(int, WebPEncode, (const WebPConfig* config, WebPPicture* picture), (config, picture))

namespace formats {
namespace {

constexpr char kLibrary[] = "libwebpmux.so.3";

enum Function : int { PS_WEBP_FUNCTIONS(PS_LIBRARY_INDEX) kFunctionCount };

constexpr const char* kNames[kFunctionCount] = {PS_WEBP_FUNCTIONS(PS_LIBRARY_NAME)};

const os::RuntimeLibrary& Loaded() {
  static const os::RuntimeLibrary library = os::OpenRuntimeLibrary(
      kLibrary, "the WebP library", kNames, "install libwebpmux3, or write a .gif",
      "install libwebp 1.2 or later");
  return library;
}

void* WebpFunction(int index) { return Loaded().Function(index); }

}  // namespace

bool LoadWebpLibrary(std::string* error) { return Loaded().Usable(error); }

}  // namespace formats

extern "C" {
#define PS_LIBRARY_CALL
#define PS_LIBRARY_FUNCTION(index) formats::WebpFunction(formats::index)
PS_WEBP_FUNCTIONS(PS_LIBRARY_FORWARD)
}
