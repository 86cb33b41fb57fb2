// What the command line does its own way on each system (system_posix.cpp,
// system_windows.cpp).
#pragma once

#include <filesystem>
#include <string>

namespace cli {

// Before anything is opened: standard input, output and error that came
// closed are held open on the null device (else the first file opened
// would take one of them, and the key list or a message would be written
// into it); on Windows the console shows the program's UTF-8.
void PrepareStandardStreams();

// Whether writing `path` writes into this process's standard output: the
// same file, pipe or socket as descriptor 1, by its device and inode
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1 or the file's own name). A
// terminal or a device is not: what goes to it is read apart already.
// Never on Windows, which has no such names.
bool IsStandardOutput(const std::string& path);

// 0 when the user may write `path`, else why not (an errno value).
int WriteAccess(const std::filesystem::path& path);

// Why the system would write a file named `path` under another name, or
// "": on Windows, a name that ends with a dot or a space (Windows drops
// them, so that "x." is written as "x").
std::string NameProblem(const std::filesystem::path& path);

}  // namespace cli
