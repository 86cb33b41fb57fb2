// A fault injector in the manner of SQLite's: preloaded into the binary
// (LD_PRELOAD), it counts the calls of one kind the program makes on its
// files (descriptors past 2: never standard input, output or error) and
// makes the Nth fail as a full or failing disk would.
//
//   PS_FAULT_OP     write (fwrite, write), rename (rename, and linkat,
//                   which puts a complete unnamed file in place), close
//                   (fclose, close), alloc (malloc on a thread other than
//                   the main one: a clip's encoding workers)
//   PS_FAULT_AT     N, from 1; 0 or unset: none fails, the calls are counted
//   PS_FAULT_COUNT  a file that gets the count when the process exits
//
// A failed write writes nothing and says ENOSPC; a failed close closes
// and says EIO; a failed rename or link makes nothing and says EIO; a
// failed alloc returns null (and operator new throws std::bad_alloc), and so
// does every one after it.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum class Op { kNone, kWrite, kRename, kClose, kAlloc };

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
      if (std::strcmp(op_name, "alloc") == 0) op = Op::kAlloc;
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

// Whether this call of kind `op` is the one to fail; memory, once out,
// stays out: every allocation from the Nth on fails.
bool Fails(Op op) {
  if (S().op != op) return false;
  const long n = ++g_calls;
  return op == Op::kAlloc ? S().at > 0 && n >= S().at : n == S().at;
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

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  static const auto real = Real<int (*)(int, const char*, int, const char*, int)>("linkat");
  if (Fails(Op::kRename)) {
    errno = EIO;
    return -1;
  }
  return real(from_dir, from, to_dir, to, flags);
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

// The main thread, as the process starts: allocations there (the flight,
// the machine) are never failed, only those of the workers. The binary
// links the C++ library in, so its operator new is out of reach; malloc,
// which it calls, is not.
namespace {
const pthread_t g_main_thread = pthread_self();
}  // namespace

extern "C" void* __libc_malloc(size_t size);

extern "C" void* malloc(size_t size) {
  if (S().op == Op::kAlloc && pthread_equal(pthread_self(), g_main_thread) == 0 &&
      Fails(Op::kAlloc)) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_malloc(size);
}
