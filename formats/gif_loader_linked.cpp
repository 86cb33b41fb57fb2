// The page and the Windows exe have giflib linked in: there is nothing to
// open.
#include "formats/gif_loader.h"

namespace formats {

bool LoadGifLibrary(std::string*, GifUse) { return true; }

}  // namespace formats
