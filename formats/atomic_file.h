// One way to write a file: under a temporary name beside the target, renamed
// into place once complete, so that no reader ever sees a partial file and a
// failed write leaves nothing behind. A target that exists and is not a
// regular file (a device such as /dev/null, a pipe) is written directly and
// stays what it is.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace formats {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // an uncommitted file is removed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file beside `path`. On failure returns false and
  // sets *reason (the system's words, such as "No such file or directory").
  bool Open(const std::string& path, std::string* reason);

  // The open temporary file, for writers that take a FILE*.
  std::FILE* file() const { return file_; }

  // Flushes, closes and renames the temporary file into place. On failure
  // the temporary file is removed and *reason says why.
  bool Commit(std::string* reason);

  // Closes and removes the temporary file (nothing is written).
  void Abandon();

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};

// The whole of `bytes` as the file `path`, atomically as above.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* reason);

// The file `path` names, whether it exists yet or not, as one absolute path
// without ".", ".." or a trailing slash: two names of one target resolve
// alike ("out.gif", "./sub/../out.gif"; "frames/", "frames").
std::filesystem::path ResolvedTarget(const std::string& path);

}  // namespace formats
