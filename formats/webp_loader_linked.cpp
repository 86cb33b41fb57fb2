// The page's WebP encoder has libwebp linked in: there is nothing to open.
#include "formats/webp_loader.h"

namespace formats {

bool LoadWebpLibrary(std::string*) { return true; }

}  // namespace formats
