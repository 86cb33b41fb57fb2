// A fault injector in the manner of SQLite's: preloaded into the binary
// (LD_PRELOAD), it counts the calls of one kind the program makes on its
// files (descriptors past 2: never standard input, output or error) and
// makes the Nth fail as a full or failing disk would.
//
//   PS_FAULT_OP     write (fwrite, write), rename (rename), close (fclose,
//                   close)
//   PS_FAULT_AT     N, from 1; 0 or unset: none fails, the calls are counted
//   PS_FAULT_COUNT  a file that gets the count when the process exits
//
// A failed write writes nothing and says ENOSPC; a failed close closes
// and says EIO; a failed rename renames nothing and says EIO.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Op { kNone, kWrite, kRename, kClose };

struct Settings {
  Op op = Op::kNone;
  long at = 0;
  const char* count_file = nullptr;
  Settings() {
    const char* op_name = std::getenv("PS_FAULT_OP");
    if (op_name != nullptr) {
      if (std::strcmp(op_name, "write") == 0) op = Op::kWrite;
      if (std::strcmp(op_name, "rename") == 0) op = Op::kRename;
      if (std::strcmp(op_name, "close") == 0) op = Op::kClose;
    }
    if (const char* at_text = std::getenv("PS_FAULT_AT")) at = std::strtol(at_text, nullptr, 10);
    count_file = std::getenv("PS_FAULT_COUNT");
  }
};

const Settings& S() {
  static const Settings settings;
  return settings;
}

std::atomic<long> g_calls{0};

// Whether this call of kind `op` is the one to fail.
bool Fails(Op op) {
  if (S().op != op) return false;
  const long n = ++g_calls;
  return n == S().at;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using CloseFn = int (*)(int);

struct Reporter {
  ~Reporter() {
    if (S().count_file == nullptr) return;
    static const CloseFn real_close = Real<CloseFn>("close");
    const int fd = ::open(S().count_file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%ld\n", g_calls.load());
    if (::write(fd, text, static_cast<std::size_t>(n)) < 0) {
    }
    real_close(fd);
  }
} g_reporter;

}  // namespace

extern "C" {

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  static const auto real = Real<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
  if (fileno(stream) > 2 && size * count > 0 && Fails(Op::kWrite)) {
    errno = ENOSPC;
    return 0;
  }
  return real(data, size, count, stream);
}

ssize_t write(int fd, const void* data, size_t size) {
  static const auto real = Real<ssize_t (*)(int, const void*, size_t)>("write");
  if (fd > 2 && size > 0 && Fails(Op::kWrite)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, data, size);
}

int rename(const char* from, const char* to) {
  static const auto real = Real<int (*)(const char*, const char*)>("rename");
  if (Fails(Op::kRename)) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

int fclose(FILE* stream) {
  static const auto real = Real<int (*)(FILE*)>("fclose");
  const bool fails = fileno(stream) > 2 && Fails(Op::kClose);
  const int result = real(stream);
  if (fails) {
    errno = EIO;
    return EOF;
  }
  return result;
}

int close(int fd) {
  static const CloseFn real = Real<CloseFn>("close");
  const bool fails = fd > 2 && Fails(Op::kClose);
  const int result = real(fd);
  if (fails) {
    errno = EIO;
    return -1;
  }
  return result;
}

}  // extern "C"
