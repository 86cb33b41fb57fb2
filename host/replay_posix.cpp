// The replay runs as `plasmascape --headless --keys /dev/fd/N --frames ...
// --clip FILE --from A --to B --clip-scale S`, the key script an anonymous
// in-memory file (memfd) that the child inherits; its standard input and
// output are /dev/null, its standard error another such file, whose line
// (a failure, in command-line terms) the window tells in its own words.
#include "host/replay.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

struct Replay::Child {
  pid_t pid = -1;
  int script = -1;  // the flight's key script, an anonymous file
  int said = -1;    // its standard error, another
};

Replay::Replay() = default;

Replay::~Replay() {
  if (child_ != nullptr && child_->script >= 0) ::close(child_->script);
  if (child_ != nullptr && child_->said >= 0) ::close(child_->said);
}

bool Replay::Start(std::uint16_t seed, const std::vector<formats::KeyEvent>& flight,
                   const ReplayClip& clip, std::string* error) {
  int script = -1;
  int said = -1;
  const auto fail = [&](const char* what) {
    *error = "cannot save " + clip.path + ": " + what + " (" + std::strerror(errno) +
             "); the flight goes on";
    if (script >= 0) ::close(script);
    if (said >= 0) ::close(said);
    return false;
  };
  if (running()) {
    errno = EBUSY;
    return fail("the last clip is still being made");
  }
  const std::string text = formats::FormatKeyScriptUpTo(seed, flight, clip.last);
  script = ::memfd_create("plasmascape-flight", 0);  // inherited by the replay
  if (script < 0) return fail("no file for the flight");
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(script, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write the flight");
    done += static_cast<std::size_t>(n);
  }

  said = ::memfd_create("plasmascape-said", MFD_CLOEXEC);  // the child's descriptor 2
  if (said < 0) return fail("no file for the replay's words");

  const std::string keys = "/dev/fd/" + std::to_string(script);
  const std::string frames = std::to_string(std::uint64_t{clip.last} + 1);
  const std::string from = std::to_string(clip.first);
  const std::string to = std::to_string(clip.last);
  const std::string scale = std::to_string(clip.scale);
  const std::string rate = std::to_string(clip.rate);
  std::vector<const char*> argv = {"plasmascape",  "--headless",   "--keys", keys.c_str(),
                                   "--frames",     frames.c_str(), "--clip", clip.path.c_str(),
                                   "--from",       from.c_str(),   "--to",   to.c_str(),
                                   "--clip-scale", scale.c_str()};
  if (clip.rate != 0) argv.insert(argv.end(), {"--clip-rate", rate.c_str()});
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, said, 2);
  // The replay starts with the signals' defaults: the flight's handlers
  // are its own.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A group of its own: the terminal's Ctrl-C is for the flight, not for it.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, &attributes,
                                  const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    errno = spawned;
    return fail("the replay cannot start");
  }
  child_ = std::make_unique<Child>(Child{pid, script, said});
  path_ = clip.path;
  return true;
}

bool Replay::Ended(bool* ok, bool wait, std::string* said) {
  if (!running()) return false;
  int status = 0;
  const pid_t pid = child_->pid;
  pid_t done = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
  while (wait && done < 0 && errno == EINTR) done = ::waitpid(pid, &status, 0);
  if (done == 0 || (done < 0 && errno == EINTR)) return false;
  *ok = done == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // Its one line, as far as a message goes.
  said->assign(4096, '\0');
  const ssize_t n = ::pread(child_->said, said->data(), said->size(), 0);
  said->resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  ::close(child_->said);
  ::close(child_->script);
  child_.reset();
  return true;
}

}  // namespace host
