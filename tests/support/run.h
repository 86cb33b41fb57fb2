// Running the real binary: its standard output, standard error and exit
// status; temp folders; dumped frames.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/png_read.h"

namespace support {

struct Result {
  int status = -1;      // exit status, or 128 + the signal that killed it
  bool killed = false;  // ended by a signal (or by the deadline)
  std::string out;
  std::string err;
};

// Called with the pid and the standard output gathered so far, whenever
// more arrives and at least every 20 ms.
using OnOutput = std::function<void(pid_t pid, const std::string& out)>;

// How to start the binary. It starts with default signal dispositions and
// nothing blocked, whatever the test runner set, and under the sanitizers
// with the system-library leak suppressions (tests/lsan.supp).
struct Launch {
  std::vector<std::string> args;
  std::filesystem::path cwd;  // empty: the test's own
  int stdin_fd = -1;          // -1: /dev/null
  std::vector<std::string> unset_env;
  std::vector<std::pair<std::string, std::string>> set_env;
  OnOutput watch;
  double deadline_s = 60;            // then it is killed (and reported as killed)
  std::vector<int> ignored_signals;  // started with these ignored, as nohup does
  bool core_dumps = false;           // a crash leaves a core file in its working folder
  // >= 0: the binary, opened already, is run from this descriptor (for a
  // child that gives up root and may not reach the build's folder).
  int binary_fd = -1;
};

Result RunBinary(const Launch& launch);

// Starts the binary as `launch` says (its watch and deadline aside), with
// standard output and standard error on the given descriptors; returns
// its pid. The one place a test starts the binary: RunBinary and the
// window tests' Viewer both come here.
pid_t Spawn(const Launch& launch, int out_fd, int err_fd);

// The child's side of Spawn, for a child made otherwise (forkpty): the
// working folder, signals, environment, then the binary. Never returns.
[[noreturn]] void ExecInChild(const Launch& launch);

// Runs plasmascape with `args`, standard input at /dev/null.
Result RunBinary(const std::vector<std::string>& args, const OnOutput& on_output = {},
                 double deadline_s = 20);

// The six lines the program prints before the terrain.
inline const std::string kKeyList =
    "OK, here's the keys:\n"
    "\tQ,A,O,P : move in scape\n"
    "\tW,S,K,L : move scape\n"
    "\tSPC     : rotate scape\n"
    "\tM       : map scape\n"
    "\tESC     : e scape\n";

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::string& path, const std::string& text);

// The whole of a file's bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// What a run's outputs are when whole: a record (its header, whole lines),
// a 320 x 200 PNG frame that decodes, a GIF with its signature and trailer.
bool IsWholeRecord(const std::string& text);
bool IsFramePng(const std::filesystem::path& path);
bool IsWholeGif(const std::string& bytes);

// A clip decoded by Pillow (tests/support/clip_check.py, given `args`: the
// clip, then the frames or picture it is held to, after any options): its
// report, standard error included, and its exit status in *status (-1
// when it could not be run).
std::string CheckClip(const std::vector<std::string>& args, int* status = nullptr);

// Everything below `dir`, as paths relative to it ("a", "a/b"); empty when
// it cannot be read.
std::set<std::string> Listing(const std::filesystem::path& dir);

// frame-00000.png, frame-00001.png, ... as long as they follow on; fails
// the test on an unreadable file or an extra file in the folder.
std::vector<support::PngImage> ReadFrames(const std::string& dir);

support::PngImage ReadImage(const std::string& path);

}  // namespace support
