// The backends, one file each; MakeBackend (host.cpp) picks one.
#pragma once

#include <memory>
#include <string>

#include "host/host.h"

namespace host {

std::unique_ptr<pc::Backend> MakeHeadlessBackend(const Config& config, std::string* error);
std::unique_ptr<pc::Backend> MakeSdlBackend(const Config& config, std::string* error);
std::unique_ptr<pc::Backend> MakeWebBackend(const Config& config, std::string* error);

}  // namespace host
