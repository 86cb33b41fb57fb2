// One way to write a file: where its path points, under a temporary name
// beside the target, renamed into place once complete, so that no reader
// ever sees a partial file and a failed write leaves nothing behind.
//
//   - A symbolic link stays: the file it leads to (through every link) is
//     the one written, and replaced atomically when it is a regular file.
//   - A target that is not a regular file (a device such as /dev/null, a
//     pipe, a terminal), anything in /dev, and the process's own
//     descriptors by name (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are
//     written straight into: nothing is ever renamed over them.
//   - A regular file replaced keeps its mode (and its owner, where the
//     user may give it); one the user may not write is not replaced.
//   - The temporary's name fits the folder's name limit whatever the
//     target's name (the target's own part is shortened, not the suffix).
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

  // Creates the temporary file beside the target `path` leads to, or opens
  // the target itself when it is written straight into. On failure returns
  // false and sets *reason (the system's words, such as "No such file or
  // directory").
  bool Open(const std::string& path, std::string* reason);

  // The open temporary file, for writers that take a FILE*.
  std::FILE* file() const { return file_; }

  // Flushes, closes and renames the temporary file into place. On failure
  // the temporary file is removed and *reason says why.
  bool Commit(std::string* reason);

  // Closes and removes the temporary file (nothing is written).
  void Abandon();

 private:
  // Each system's own (atomic_file_posix.cpp, atomic_file_windows.cpp):
  // `temp` put in the place of `target` in one step (false with *reason),
  // and a temporary file removed.
  static bool Replace(const std::string& temp, const std::string& target, std::string* reason);
  static void Remove(const std::string& temp);

  std::string target_;  // the file the path leads to
  std::string temp_;    // empty when the target is written straight into
  std::FILE* file_ = nullptr;
};

// The whole of `bytes` as the file `path`, atomically as above.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* reason);

// The path a UTF-8 name stands for: its bytes as they are on a POSIX
// system, its UTF-16 on Windows, whatever the code page. Every name the
// program is given becomes a path through this.
inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(utf8.begin(), utf8.end()));  // char to char8_t, byte for byte
}

// The file `path` names, whether it exists yet or not, as one absolute path
// without ".", ".." or a trailing slash: two names of one target resolve
// alike ("out.gif", "./sub/../out.gif"; "frames/", "frames").
std::filesystem::path ResolvedTarget(const std::string& path);

// The file a write to `path` lands in: `path` with every symbolic link
// followed (a relative link from its own folder), the last part included;
// the path itself when it is no link. At most 40 links are followed.
std::string FollowLinks(const std::string& path);

// The descriptor a name of the process's own descriptors stands for
// (/dev/stdout is 1, /dev/fd/7 and /proc/self/fd/7 are 7), else -1.
int OwnDescriptor(const std::string& path);

// Whether `path` is written straight into, not replaced: it is, or leads
// to, something that is not a regular file or a folder, lies in /dev, or
// names one of the process's descriptors.
bool WrittenInPlace(const std::string& path);

// `path` as a message shows it: whole up to 200 characters, else its
// first and last 98 with "..." between.
std::string ShownPath(const std::string& path);

}  // namespace formats
