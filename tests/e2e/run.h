// Running the real binary: its standard output, standard error and exit
// status, with standard input at /dev/null; temp folders; dumped frames.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pc/png.h"

namespace e2e {

struct Result {
  int status = -1;    // exit status, or 128 + the signal that killed it
  bool killed = false;  // ended by a signal (or by the deadline)
  std::string out;
  std::string err;
};

// Called with the standard output gathered so far, each time more arrives.
using OnOutput = std::function<void(pid_t pid, const std::string& out)>;

// Runs plasmascape with `args`; a run still going after `deadline_s` is
// killed (and reported as killed).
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

// frame-00000.png, frame-00001.png, ... as long as they follow on; fails
// the test on an unreadable file or an extra file in the folder.
std::vector<pc::PngImage> ReadFrames(const std::string& dir);

pc::PngImage ReadImage(const std::string& path);

}  // namespace e2e
