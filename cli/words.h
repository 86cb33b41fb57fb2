// The command line's words, as the options' parser and its output checks
// share them: a name cut for a message, the one-line refusal, and the
// check of argv's words before the parser (an unknown option with the
// known one it was meant to be, an option given twice, ...).
#pragma once

#include <ostream>
#include <string>

namespace cli {

// A name as it may be shown in a message: at most 24 characters.
std::string Cut(const std::string& name);

// Bad input: one line on `err` with the hint to --help, exit status 2. A
// file name given on the command line may hold any byte; the message stays
// one line whatever it holds.
int Refuse(std::ostream& err, std::string what);

// What the parser would reject, in our own words: the first word of argv
// that is not an option we know (with the known name it was meant to be,
// when one is near), an option given twice, an option without its value
// or a flag with one, a long name with a single dash. Empty when all of
// argv is well formed.
std::string CheckWords(int argc, const char* const* argv);

}  // namespace cli
