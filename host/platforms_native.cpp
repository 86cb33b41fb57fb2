// The native build's platforms: the window first (a run without
// --headless), then the virtual clock.
#include "host/platforms.h"

namespace host {
namespace {

constexpr PlatformKind kPlatforms[] = {
    {Display::kWindow, MakeWindow},
    {Display::kHeadless, MakeHeadless},
};

}  // namespace

std::span<const PlatformKind> BuildPlatforms() { return kPlatforms; }

}  // namespace host
