// The browser build's platforms: the page first (its flights), then the
// virtual clock.
#include "host/platforms.h"

namespace host {
namespace {

constexpr PlatformKind kPlatforms[] = {
    {Display::kWeb, MakePage},
    {Display::kHeadless, MakeHeadless},
};

}  // namespace

std::span<const PlatformKind> BuildPlatforms() { return kPlatforms; }

}  // namespace host
