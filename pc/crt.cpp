// The C run-time library the program was written against: its generator,
// its calendar time, its default floating-point format and its console
// stream. The host's own rand() is a different generator and its stream
// format another format.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "pc/machine.h"
#include "pc/state.h"

namespace pc {

int rand() {
  std::uint32_t& state = M().rand_state;
  state = state * 22695477u + 1u;  // unsigned: wraps mod 2^32
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

void srand(uint16 seed) {
  M().rand_state = seed;
  M().seed = seed;
}

int32 time() { return wrap32(static_cast<std::int64_t>(std::time(nullptr))); }

// A run given a seed (--seed, a key script's seed line) sees it in place of
// the calendar's low 16 bits.
void randomize() {
  const std::optional<std::uint16_t>& given = M().setup.seed;
  srand(given ? *given : static_cast<uint16>(static_cast<uint32>(time()) & 0xFFFFu));
}

std::string Text(Number n) {
  const double v = n.value;
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf");
  char buf[64];
  const double a = std::fabs(v);
  if (a >= 0.0001 && a < 10000000.0) {
    std::snprintf(buf, sizeof buf, "%.6f", v);
    std::string s = buf;
    // Rounding to six places cannot carry past 10^7 here: the largest value
    // below it prints as 9999999.999999 or 10000000.000000, both fine.
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
  }
  std::snprintf(buf, sizeof buf, "%.6e", v);
  std::string s = buf;
  const std::size_t e = s.find('e');
  std::string mantissa = s.substr(0, e);
  if (mantissa.find('.') != std::string::npos) {
    while (mantissa.back() == '0') mantissa.pop_back();
    if (mantissa.back() == '.') mantissa.pop_back();
  }
  return mantissa + s.substr(e);
}

OStream cout;

namespace {
int g_output_errno = 0;  // the first failure to write standard output
}  // namespace

int OutputError() { return g_output_errno; }

namespace {
std::FILE* Console() { return M().setup.console_to_error ? stderr : stdout; }
}  // namespace

OStream& OStream::operator<<(const char* text) {
  std::fputs(text, Console());
  return *this;
}

OStream& OStream::operator<<(Number n) { return *this << Text(n).c_str(); }

OStream& endl(OStream& out) {
  std::FILE* console = Console();
  std::fputc('\n', console);
  errno = 0;
  if (console == stdout && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) &&
      g_output_errno == 0) {
    g_output_errno = errno != 0 ? errno : EIO;
  }
  return out;
}

}  // namespace pc
