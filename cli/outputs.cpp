#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/system.h"
#include "cli/words.h"
#include "formats/dump.h"
#include "os/atomic_file.h"
#include "os/dump_lock.h"

namespace cli {

namespace {

// Why a file cannot be made at `path` (by the writer's own temporary name,
// which is created and removed), or "" when it can.
std::string CannotCreate(const std::filesystem::path& path) {
  os::AtomicFile probe;
  std::string reason;
  if (!probe.Open(path.string(), &reason)) return reason;
  probe.Abandon();
  return "";
}

// Why the file `name` cannot be written, or "". Through links: a link that
// leads nowhere yet is the file it would make, in the folder it names.
std::string FileProblem(const std::string& name) {
  namespace fs = std::filesystem;
  if (os::IsLinkLoop(name)) {
    return "it is a loop of links, which leads to no file; remove it or choose another path";
  }
  if (std::string problem = NameProblem(os::PathOf(name)); !problem.empty()) return problem;
  // A device or one of the run's own descriptors (/dev/stdout, which leads
  // to a pipe that no folder holds) is written as it is.
  if (os::WrittenInPlace(name)) {
    if (const int error = WriteAccess(os::PathOf(name)); error != 0)
      return std::string("it cannot be written (") + std::strerror(error) + ")";
    return "";
  }
  const fs::path path = os::PathOf(os::FollowLinks(name));
  std::error_code ec;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::exists(folder, ec)) return "there is no folder " + folder.string();
  if (!fs::is_directory(folder, ec)) return folder.string() + " is not a folder";
  const fs::file_status target = fs::status(path, ec);
  if (fs::is_directory(target)) return "it is a folder";
  // A device or a pipe is written as it is, with nothing made beside it;
  // opening it here could take the one reader a pipe has.
  if (fs::exists(target) && !fs::is_regular_file(target)) {
    if (const int error = WriteAccess(path); error != 0)
      return std::string("it cannot be written (") + std::strerror(error) + ")";
    return "";
  }
  // A file the user may not write is not replaced, whoever owns the folder.
  if (const int error = fs::exists(target) ? WriteAccess(path) : 0; error != 0) {
    return std::string("it cannot be written (") + std::strerror(error) + ")";
  }
  if (const std::string why = CannotCreate(path); !why.empty()) {
    return "no file can be made in " + folder.string() + " (" + why + ")";
  }
  return "";
}

// Why the frames cannot go to the folder `dir` (made if missing), or "".
std::string FolderProblem(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(dir, ec)) {
    if (!fs::is_directory(dir, ec)) return "it is not a folder";
    // A run writing frames into it now holds its lock.
    std::string held;
    const int lock = os::LockDumpFolder(dir.string(), &held);
    if (lock < 0) return held + "; choose another folder";
    os::UnlockDumpFolder(lock);
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      // Frames of two runs never mix, and none is deleted.
      if (formats::IsFrameName(name)) {
        return "it already holds frames (" + os::ShownPath(name) +
               "); choose a new or empty folder";
      }
    }
    if (const std::string why = CannotCreate(dir / "frame-00000.png"); !why.empty()) {
      return "no file can be made in it (" + why + ")";
    }
    return "";
  }
  // Made at the start of the run: the nearest folder that exists must take
  // a new entry, the first of those missing.
  fs::path missing = dir.lexically_normal();
  if (missing.filename().empty()) missing = missing.parent_path();
  fs::path existing;
  for (;;) {
    existing = missing.has_parent_path() ? missing.parent_path() : fs::path(".");
    if (fs::exists(existing, ec) || existing == missing) break;
    missing = existing;
  }
  if (!fs::is_directory(existing, ec)) return existing.string() + " is not a folder";
  if (const std::string why = CannotCreate(missing); !why.empty()) {
    return "it cannot be made in " + existing.string() + " (" + why + ")";
  }
  return "";
}

// Whether `inner` is `outer` or lies below it (both resolved).
bool Within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
  auto i = inner.begin();
  for (auto p = outer.begin(); p != outer.end(); ++p, ++i) {
    if (i == inner.end() || *i != *p) return false;
  }
  return true;
}

// Whether two names lead to one file: by name, or as one file that exists
// (a hard link).
bool SameFile(const std::string& a, const std::string& b) {
  if (os::ResolvedTarget(a) == os::ResolvedTarget(b)) return true;
  std::error_code ec;
  return std::filesystem::equivalent(os::PathOf(a), os::PathOf(b), ec) && !ec;
}

}  // namespace

std::optional<int> CheckOutputs(const Options& o, std::ostream& err) {
  // Every file the run writes, in the order of the checks.
  const std::vector<const OptionRow*> outputs = Outputs();
  // A link the system would not follow is not followed: another user may
  // have planted it in a shared folder, to have this run write over a file
  // of its user's.
  for (const OptionRow* output : outputs) {
    const std::string& path = o.*output->text;
    if (path.empty()) continue;
    if (const std::string link = os::UnfollowedLink(path); !link.empty()) {
      return Refuse(err, std::string(output->name) + " " + os::ShownPath(path) + ": the link " +
                             os::ShownPath(link) +
                             " is another user's, in a folder anyone may write to, and is not "
                             "followed there; remove it or choose another path");
    }
  }
  // Two outputs in one file: one of them would be lost at the end of the
  // run. A device or a pipe (/dev/null) may take several.
  namespace fs = std::filesystem;
  std::vector<fs::path> named(outputs.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    const std::string& path = o.*outputs[i]->text;
    if (path.empty()) continue;
    std::error_code ec;
    const fs::file_status target = fs::status(os::PathOf(path), ec);
    if (fs::exists(target) && !fs::is_regular_file(target) && !fs::is_directory(target)) continue;
    named[i] = os::ResolvedTarget(path);
    for (std::size_t j = 0; j < i; ++j) {
      if (named[j].empty() || named[j] != named[i]) continue;
      return Refuse(err, std::string(outputs[j]->name) + " and " + outputs[i]->name +
                             " both name " + os::ShownPath(o.*outputs[j]->text) +
                             "; give each its own file");
    }
  }
  // An output that is one of the run's inputs would be lost as it is read.
  if (!o.keys_path.empty() && o.keys_path != "-" && !os::WrittenInPlace(o.keys_path)) {
    for (const OptionRow* output : outputs) {
      const std::string& path = o.*output->text;
      if (path.empty() || os::WrittenInPlace(path) || !SameFile(path, o.keys_path)) continue;
      return Refuse(err, std::string(output->name) + " " + os::ShownPath(path) +
                             " is the key script the run reads (--keys); give it another name");
    }
  }
  // The dump folder holds its frames alone: another output in it would
  // take a frame's place or mix with them.
  if (!o.dump_dir.empty()) {
    const fs::path dump = os::ResolvedTarget(os::FollowLinks(o.dump_dir));
    for (const OptionRow* output : outputs) {
      const std::string& path = o.*output->text;
      if (path.empty() || output->kind == Kind::kFolder || os::WrittenInPlace(path)) continue;
      if (!Within(os::ResolvedTarget(path), dump)) continue;
      return Refuse(err, std::string(output->name) + " " + os::ShownPath(path) +
                             " is inside the --dump folder " + os::ShownPath(o.dump_dir) +
                             ", which holds its frames alone; put it elsewhere");
    }
  }
  for (const OptionRow* output : outputs) {
    const std::string& path = o.*output->text;
    if (path.empty()) continue;
    const std::string problem = output->kind == Kind::kFolder
                                    ? FolderProblem(os::PathOf(os::FollowLinks(path)))
                                    : FileProblem(path);
    if (problem.empty()) continue;
    return Refuse(err, std::string(output->name) + " " + os::ShownPath(path) + ": " + problem);
  }
  return std::nullopt;
}

}  // namespace cli
