// The native build's backends: the window first (a run without
// --headless), then the virtual clock.
#include "host/backends.h"

namespace host {
namespace {

constexpr BackendKind kBackends[] = {
    {Display::kWindow, MakeWindow},
    {Display::kHeadless, MakeHeadless},
};

}  // namespace

std::span<const BackendKind> BuildBackends() { return kBackends; }

}  // namespace host
