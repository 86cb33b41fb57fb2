// giflib, opened when the first GIF clip is begun.
//
// The binary is not linked with -lgif: every giflib function gif.cpp calls
// is defined here with giflib's exact signature (gif_lib.h's own
// declaration makes the compiler check it) and forwards to the function of
// the same name in libgif.so.7. A clip calls LoadGifLibrary() when it is
// opened, before the first of them, and reports its error as a clip that
// could not be written.
//
// A new giflib call in gif.cpp is one row of PS_GIF_FUNCTIONS: without it
// the link stops at "undefined reference to ...Gif...".
#include "formats/gif_loader.h"

#include <gif_lib.h>

#include <cstddef>

#include "formats/library.h"

// (return type, name, parameters, arguments), one row per function.
#define PS_GIF_FUNCTIONS(X)                                                                        \
  X(GifFileType*, EGifOpen, (void* user, OutputFunc write, int* error), (user, write, error))      \
  X(int, EGifCloseFile, (GifFileType * gif, int* error), (gif, error))                             \
  X(void, EGifSetGifVersion, (GifFileType * gif, const bool gif89), (gif, gif89))                  \
  X(int, EGifPutScreenDesc,                                                                        \
    (GifFileType * gif, const int width, const int height, const int colour_resolution,            \
     const int background, const ColorMapObject* map),                                             \
    (gif, width, height, colour_resolution, background, map))                                      \
  X(int, EGifPutImageDesc,                                                                         \
    (GifFileType * gif, const int left, const int top, const int width, const int height,          \
     const bool interlace, const ColorMapObject* map),                                             \
    (gif, left, top, width, height, interlace, map))                                               \
  X(int, EGifPutLine, (GifFileType * gif, GifPixelType * line, int length), (gif, line, length))   \
  X(int, EGifPutComment, (GifFileType * gif, const char* comment), (gif, comment))                 \
  X(int, EGifPutExtensionLeader, (GifFileType * gif, const int code), (gif, code))                 \
  X(int, EGifPutExtensionBlock, (GifFileType * gif, const int length, const void* extension),      \
    (gif, length, extension))                                                                      \
  X(int, EGifPutExtensionTrailer, (GifFileType * gif), (gif))                                      \
  X(int, EGifPutExtension,                                                                         \
    (GifFileType * gif, const int code, const int length, const void* extension),                  \
    (gif, code, length, extension))                                                                \
  X(std::size_t, EGifGCBToExtension, (const GraphicsControlBlock* gcb, GifByteType* extension),    \
    (gcb, extension))                                                                              \
  X(const char*, GifErrorString, (int error), (error))                                             \
  X(ColorMapObject*, GifMakeMapObject, (int count, const GifColorType* colours), (count, colours)) \
  X(void, GifFreeMapObject, (ColorMapObject * map), (map))

namespace formats {
namespace {

constexpr char kLibrary[] = "libgif.so.7";

enum Function : int {
#define PS_GIF_INDEX(ret, name, params, args) k_##name,
  PS_GIF_FUNCTIONS(PS_GIF_INDEX)
#undef PS_GIF_INDEX
      kFunctionCount
};

constexpr const char* kNames[kFunctionCount] = {
#define PS_GIF_NAME(ret, name, params, args) #name,
    PS_GIF_FUNCTIONS(PS_GIF_NAME)
#undef PS_GIF_NAME
};

const RuntimeLibrary& Loaded() {
  static const RuntimeLibrary library = OpenRuntimeLibrary(kLibrary, "the GIF library", kNames,
                                                           "install libgif7, or write a .webp",
                                                           "install giflib 5.1 or later");
  return library;
}

void* GifFunction(int index) { return Loaded().Function(index); }

}  // namespace

bool LoadGifLibrary(std::string* error) { return Loaded().Usable(error); }

}  // namespace formats

extern "C" {
// NOLINTBEGIN(bugprone-macro-parentheses): a type and a parameter list
// cannot be put in parentheses.
#define PS_GIF_FORWARD(ret, name, params, args)                                           \
  ret name params {                                                                       \
    return reinterpret_cast<ret(*) params>(formats::GifFunction(formats::k_##name)) args; \
  }
PS_GIF_FUNCTIONS(PS_GIF_FORWARD)
// NOLINTEND(bugprone-macro-parentheses)
#undef PS_GIF_FORWARD
}
