// The viewer's entry, callable in-process (tests, benchmarks).
#pragma once

#include <cstdint>

class landscape;

namespace app {

// One pass of the frame loop after its wait for the retrace: show the last
// frame, clear the buffer, apply every held key in slot order (Escape
// clears `running`), project and draw the mesh. Needs graphics mode and the
// keyboard object `k`.
void FramePass(landscape& scape, std::uint8_t& running);

// The whole program: command line, start-up, the frame loop, the end.
// Returns the exit status.
int Main(int argc, const char* const* argv);

}  // namespace app
