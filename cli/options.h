// The command line: the classic viewer with no option, plus the options a
// port adds around it (seed, headless runs, key scripts, files, window).
#pragma once

#include <iosfwd>
#include <optional>

#include "cli/flight.h"

namespace cli {

// Parses argv. Returns nullopt when the program should go on with
// `options`; otherwise the exit status to end with at once: 0 after --help
// or --version (printed on `out`), 2 after one line on `err` for bad input.
std::optional<int> ParseOptions(int argc, const char* const* argv, Options* options,
                                std::ostream& out, std::ostream& err);

// The files the options ask for, checked before anything starts: each
// one's folder exists (--dump's may be made) and takes a new file, and a
// --dump folder holds no frames yet. Returns nullopt when all can be
// written; otherwise 2, after one line on `err` naming the first that
// cannot. Leaves nothing behind.
std::optional<int> CheckOutputs(const Options& options, std::ostream& err);

}  // namespace cli
