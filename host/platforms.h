// The platforms, one file each; each build's table (platforms_*.cpp) lists
// those it has.
#pragma once

#include <memory>
#include <string>

#include "host/platform.h"

namespace host {

std::unique_ptr<Platform> MakeHeadless(Host& host, std::string* error);
std::unique_ptr<Platform> MakeWindow(Host& host, std::string* error);
std::unique_ptr<Platform> MakePage(Host& host, std::string* error);

}  // namespace host
