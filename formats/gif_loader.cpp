// giflib, opened when the first GIF clip is begun or a GIF's flight is
// read.
//
// The binary is not linked with -lgif: every giflib function gif.cpp and
// gif_note_native.cpp (the flight's reader) call is defined here with
// giflib's exact signature and parameter names (gif_lib.h's own declaration
// makes the compiler check it) and forwards to the function of the same name
// in libgif.so.7. A clip calls LoadGifLibrary() when it is opened, before
// the first of them, and reports its error as a clip that could not be
// written.
//
// A new giflib call in either is one row of PS_GIF_FUNCTIONS: without it
// the link stops at "undefined reference to ...Gif...".
#include "formats/gif_loader.h"

#include <gif_lib.h>

#include <cstddef>

#include "os/library.h"

// (return type, name, parameters, arguments), one row per function.
#define PS_GIF_FUNCTIONS(X)                                                                        \
  X(GifFileType*, EGifOpen, (void* userPtr, OutputFunc writeFunc, int* Error),                     \
    (userPtr, writeFunc, Error))                                                                   \
  X(int, EGifCloseFile, (GifFileType * GifFile, int* ErrorCode), (GifFile, ErrorCode))             \
  X(void, EGifSetGifVersion, (GifFileType * GifFile, const bool gif89), (GifFile, gif89))          \
  X(int, EGifPutScreenDesc,                                                                        \
    (GifFileType * GifFile, const int GifWidth, const int GifHeight, const int GifColorRes,        \
     const int GifBackGround, const ColorMapObject* GifColorMap),                                  \
    (GifFile, GifWidth, GifHeight, GifColorRes, GifBackGround, GifColorMap))                       \
  X(int, EGifPutImageDesc,                                                                         \
    (GifFileType * GifFile, const int GifLeft, const int GifTop, const int GifWidth,               \
     const int GifHeight, const bool GifInterlace, const ColorMapObject* GifColorMap),             \
    (GifFile, GifLeft, GifTop, GifWidth, GifHeight, GifInterlace, GifColorMap))                    \
  X(int, EGifPutLine, (GifFileType * GifFile, GifPixelType * GifLine, int GifLineLen),             \
    (GifFile, GifLine, GifLineLen))                                                                \
  X(int, EGifPutCodeNext, (GifFileType * GifFile, const GifByteType* GifCodeBlock),                \
    (GifFile, GifCodeBlock))                                                                       \
  X(int, EGifPutComment, (GifFileType * GifFile, const char* GifComment), (GifFile, GifComment))   \
  X(int, EGifPutExtensionLeader, (GifFileType * GifFile, const int GifExtCode),                    \
    (GifFile, GifExtCode))                                                                         \
  X(int, EGifPutExtensionBlock,                                                                    \
    (GifFileType * GifFile, const int GifExtLen, const void* GifExtension),                        \
    (GifFile, GifExtLen, GifExtension))                                                            \
  X(int, EGifPutExtensionTrailer, (GifFileType * GifFile), (GifFile))                              \
  X(int, EGifPutExtension,                                                                         \
    (GifFileType * GifFile, const int GifExtCode, const int GifExtLen, const void* GifExtension),  \
    (GifFile, GifExtCode, GifExtLen, GifExtension))                                                \
  X(std::size_t, EGifGCBToExtension, (const GraphicsControlBlock* GCB, GifByteType* GifExtension), \
    (GCB, GifExtension))                                                                           \
  X(const char*, GifErrorString, (int ErrorCode), (ErrorCode))                                     \
  X(ColorMapObject*, GifMakeMapObject, (int ColorCount, const GifColorType* ColorMap),             \
    (ColorCount, ColorMap))                                                                        \
  X(void, GifFreeMapObject, (ColorMapObject * Object), (Object))                                   \
  /* reading a clip's flight note */                                                               \
  X(GifFileType*, DGifOpen, (void* userPtr, InputFunc readFunc, int* Error),                       \
    (userPtr, readFunc, Error))                                                                    \
  X(int, DGifCloseFile, (GifFileType * GifFile, int* ErrorCode), (GifFile, ErrorCode))             \
  X(int, DGifGetRecordType, (GifFileType * GifFile, GifRecordType * GifType), (GifFile, GifType))  \
  X(int, DGifGetImageDesc, (GifFileType * GifFile), (GifFile))                                     \
  X(int, DGifGetCode, (GifFileType * GifFile, int* GifCodeSize, GifByteType** GifCodeBlock),       \
    (GifFile, GifCodeSize, GifCodeBlock))                                                          \
  X(int, DGifGetCodeNext, (GifFileType * GifFile, GifByteType * *GifCodeBlock),                    \
    (GifFile, GifCodeBlock))                                                                       \
  X(int, DGifGetExtension, (GifFileType * GifFile, int* GifExtCode, GifByteType** GifExtension),   \
    (GifFile, GifExtCode, GifExtension))                                                           \
  X(int, DGifGetExtensionNext, (GifFileType * GifFile, GifByteType * *GifExtension),               \
    (GifFile, GifExtension))

namespace formats {
namespace {

constexpr char kLibrary[] = "libgif.so.7";

enum Function : int { PS_GIF_FUNCTIONS(PS_LIBRARY_INDEX) kFunctionCount };

constexpr const char* kNames[kFunctionCount] = {PS_GIF_FUNCTIONS(PS_LIBRARY_NAME)};

constexpr char kInstall[] = "install libgif7";

const os::RuntimeLibrary& Loaded() {
  static const os::RuntimeLibrary library = os::OpenRuntimeLibrary(
      kLibrary, "the GIF library", kNames, kInstall, "install giflib 5.1 or later");
  return library;
}

void* GifFunction(int index) { return Loaded().Function(index); }

}  // namespace

bool LoadGifLibrary(std::string* error, GifUse use) {
  if (Loaded().Usable(error)) return true;
  // A clip can be a WebP instead; a GIF's flight is read by giflib alone.
  if (use == GifUse::kWrite && error->ends_with(kInstall)) *error += ", or write a .webp";
  return false;
}

}  // namespace formats

extern "C" {
#define PS_LIBRARY_CALL
#define PS_LIBRARY_FUNCTION(index) formats::GifFunction(formats::index)
PS_GIF_FUNCTIONS(PS_LIBRARY_FORWARD)
}
