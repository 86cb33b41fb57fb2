#include "support/run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace support {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void ExecInChild(const Launch& l) {
  std::vector<std::string> all{PLASMASCAPE_BIN};
  all.insert(all.end(), l.args.begin(), l.args.end());
  if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(127);
  // Default dispositions and nothing blocked, whatever the runner set.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
  for (int sig : l.ignored_signals) signal(sig, SIG_IGN);
  if (l.core_dumps) {
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &unlimited);
  }
  // Under the sanitizers: what X11, D-Bus and Mesa keep until exit is not
  // ours to report; the full unwinder lets the suppressions see their
  // frames, and the list of suppressions used stays off standard error.
  std::string lsan = "print_suppressions=0";
  std::error_code unreachable;  // a child that gave up root may not see the tree
  if (const fs::path supp = fs::path(PLASMASCAPE_SOURCE_DIR) / "tests/lsan.supp";
      fs::exists(supp, unreachable)) {
    lsan += ":fast_unwind_on_malloc=0:suppressions=" + supp.string();
  }
  if (const char* old = std::getenv("LSAN_OPTIONS"); old != nullptr && *old != '\0')
    lsan = old + (":" + lsan);
  setenv("LSAN_OPTIONS", lsan.c_str(), 1);
  for (const std::string& name : l.unset_env) unsetenv(name.c_str());
  for (const auto& [name, value] : l.set_env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (l.binary_fd >= 0) fexecve(l.binary_fd, argv.data(), environ);
  execv(argv[0], argv.data());
  _exit(127);
}

pid_t Spawn(const Launch& l, int out_fd, int err_fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = l.stdin_fd >= 0 ? l.stdin_fd : open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    ExecInChild(l);
  }
  return pid;
}

Result RunBinary(const Launch& l) {
  Result o;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return o;
  }
  const pid_t pid = Spawn(l, out_pipe[1], err_pipe[1]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  const auto deadline = Clock::now() +
                        std::chrono::milliseconds(static_cast<int>(l.deadline_s * 1000));
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&o.out, &o.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "still running after " << l.deadline_s << " s; killed";
      break;
    }
    poll(fds, 2, 20);
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buf[65536];
      const ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_fds;
      }
    }
    if (l.watch) l.watch(pid, o.out);
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(raw)) {
    o.status = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    o.killed = true;
    o.status = 128 + WTERMSIG(raw);
  }
  return o;
}

Result RunBinary(const std::vector<std::string>& args, const OnOutput& on_output,
                 double deadline_s) {
  Launch l;
  l.args = args;
  l.watch = on_output;
  l.deadline_s = deadline_s;
  return RunBinary(l);
}

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "plasmascape-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Folders a test locked are opened up again so that they can go.
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (const auto& e : fs::recursive_directory_iterator(path_, ec)) {
    fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  EXPECT_TRUE(out) << "cannot write " << path;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool IsWholeRecord(const std::string& text) {
  return text.rfind("# plasmascape flight:", 0) == 0 && text.back() == '\n';
}

bool IsFramePng(const std::filesystem::path& path) {
  support::PngImage image;
  std::string error;
  return support::ReadPng(path.string(), &image, &error) && image.width == 320 &&
         image.height == 200;
}

bool IsWholeGif(const std::string& bytes) {
  return bytes.size() > 13 && bytes.rfind("GIF89a", 0) == 0 && bytes.back() == '\x3B';
}

std::set<std::string> Listing(const std::filesystem::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir, ec)) {
    names.insert(e.path().lexically_relative(dir).string());
  }
  return names;
}

support::PngImage ReadImage(const std::string& path) {
  support::PngImage image;
  std::string error;
  EXPECT_TRUE(support::ReadPng(path, &image, &error)) << path << ": " << error;
  return image;
}

std::vector<support::PngImage> ReadFrames(const std::string& dir) {
  std::vector<support::PngImage> frames;
  for (;;) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", frames.size());
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    if (!std::filesystem::exists(path)) break;
    frames.push_back(ReadImage(path.string()));
  }
  std::size_t files = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec);
       !ec && it != std::filesystem::directory_iterator(); ++it) {
    ++files;
  }
  EXPECT_EQ(files, frames.size()) << "files in " << dir << " other than consecutive frames";
  return frames;
}

std::string CheckClip(const std::vector<std::string>& args, int* status) {
  std::string command = std::string(PLASMASCAPE_PYTHON) + " " + PLASMASCAPE_SOURCE_DIR +
                        "/tests/support/clip_check.py";
  for (const std::string& arg : args) command += " '" + arg + "'";
  command += " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buf[512];
  while (pipe != nullptr && std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
  const int raw = pipe != nullptr ? pclose(pipe) : -1;
  if (status != nullptr) *status = raw >= 0 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

}  // namespace support
