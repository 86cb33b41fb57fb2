// The browser build's backends: the page first (its flights), then the
// virtual clock.
#include "host/backends.h"

namespace host {
namespace {

constexpr BackendKind kBackends[] = {
    {Display::kWeb, MakePage},
    {Display::kHeadless, MakeHeadless},
};

}  // namespace

std::span<const BackendKind> BuildBackends() { return kBackends; }

}  // namespace host
