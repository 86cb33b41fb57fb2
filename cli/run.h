// A whole run of the program from its command line.
#pragma once

namespace cli {

// Parses the options, writes an export or starts the chosen host's machine,
// runs the classic driver on it, then writes what the options asked for
// (the record, the screenshot, the clip). Returns the exit status: the
// driver's, 2 for bad options, 1 when a file cannot be written, 128 + the
// signal that ended the run.
int Run(int argc, const char* const* argv);

}  // namespace cli
