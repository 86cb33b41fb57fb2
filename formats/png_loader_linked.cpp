// The page has libpng linked in: there is nothing to open.
#include "formats/png_loader.h"

namespace formats {

bool LoadPngLibrary(std::string*) { return true; }

}  // namespace formats
