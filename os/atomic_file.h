// One way to write a file: where its path points, under a temporary name
// beside the target, renamed into place once complete, so that no reader
// ever sees a partial file and a failed write leaves nothing behind.
//
//   - A symbolic link stays: the file it leads to (through every link) is
//     the one written, and replaced atomically when it is a regular file;
//     a link is followed only where the system itself would follow it
//     (UnfollowedLink), and a loop of links is refused, never replaced.
//   - A target that is not a regular file (a device such as /dev/null, a
//     pipe, a terminal), anything in /dev, and the process's own
//     descriptors by name (/dev/stdout, /dev/fd/N, /proc/self/fd/N) are
//     written straight into: nothing is ever renamed over them.
//   - A regular file replaced keeps its mode (and its owner, where the
//     user may give it); one the user may not write is not replaced.
//   - The temporary's name fits the folder's name limit whatever the
//     target's name (the target's own part is shortened, not the suffix).
//   - No temporary outlives its run: where the system has unnamed files
//     (Linux's O_TMPFILE) the temporary has no name until it is complete;
//     elsewhere its name carries the run's process id and start time, and
//     the temporaries of runs that have ended (killed, say) are removed
//     when their folder is next written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace os {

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
  // an unnamed temporary given a name beside the target, complete and
  // still open (true at once when it has one), `temp` put in the place of
  // `target` in one step (false with *reason), and a temporary file
  // removed.
  bool NameTemporary(std::string* reason);
  static bool Replace(const std::string& temp, const std::string& target, std::string* reason);
  static void Remove(const std::string& temp);

  std::string target_;     // the file the path leads to
  std::string temp_;       // empty when the target is written straight into
  bool unnamed_ = false;   // the temporary has no name yet (O_TMPFILE)
  bool in_place_ = false;  // it was linked straight to the target, new (Commit's own)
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

// The file a write to `path` lands in, whether it exists yet or not, as
// one absolute path without ".", ".." or a trailing slash, links followed
// (a dangling one to the file it would create): two names of one target
// resolve alike ("out.gif", "./sub/../out.gif"; "frames/", "frames"; a
// link and its target). Where the system's names ignore case and trailing
// dots and spaces (Windows), names that differ only so resolve alike
// (ComparedName).
std::filesystem::path ResolvedTarget(const std::string& path);

// `path` as the system compares names: as it is on POSIX; on Windows each
// part in upper case and without the dots and spaces it ends with, which
// Windows drops ("S.png", "s.png", "s.png." and "s.png " are one file),
// and a device's name (NUL) empty: it is no file, and takes any number of
// outputs.
std::filesystem::path ComparedName(const std::filesystem::path& path);

// The file a write to `path` lands in: `path` with every symbolic link
// followed (a relative link from its own folder), the last part included;
// the path itself when it is no link. At most 40 links are followed: a
// loop ends on a link (IsLinkLoop).
std::string FollowLinks(const std::string& path);

// Whether `path` is a link that leads, through links, back into itself or
// past the 40 links the system follows.
bool IsLinkLoop(const std::string& path);

// The first link on the way from `path` to the file it leads to that the
// system would not follow, else "". On Linux, whatever its settings say,
// the rule of fs.protected_symlinks: a link in a sticky folder anyone may
// write to (such as /tmp) is followed only by its owner or when the
// folder's owner made it, so that no other user can plant one to make a
// run write over a file of its user's.
std::string UnfollowedLink(const std::string& path);

// The file `path` made new, empty, and never one that is there already:
// a name is taken when anything at all has it (a file, a folder, a link
// even if it leads nowhere). kTaken then; kFailed with *reason when it
// cannot be made for another reason (a folder that takes no file).
enum class Reservation { kMade, kTaken, kFailed };
Reservation ReserveName(const std::string& path, std::string* reason);

// A name reserved by ReserveName given back: removed if it is still the
// empty file it was made as.
void ReleaseName(const std::string& path);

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

// The one line for a file that cannot be written: "cannot write PATH:
// REASON", the path as ShownPath shows it, then "; ADVICE" when there is
// advice (what the user can do).
std::string CannotWrite(const std::string& path, const std::string& reason,
                        const char* advice = nullptr);

}  // namespace os
