// The viewer's entry, callable in-process (tests, benchmarks).
#pragma once

namespace app {

// The whole program: command line, start-up, the frame loop, the end.
// Returns the exit status.
int Main(int argc, const char* const* argv);

}  // namespace app
