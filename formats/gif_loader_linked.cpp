// The page and the Windows exe have giflib linked in: there is nothing to
// open.
#include "formats/gif_loader.h"

namespace formats {

bool LoadGifLibrary(std::string*) { return true; }

}  // namespace formats
