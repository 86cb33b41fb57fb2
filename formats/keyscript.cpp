#include "formats/keyscript.h"

#include "formats/flight_note.h"
#include "input/actions.h"
#include "os/atomic_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>

namespace formats {
namespace {

// A key script is text; past this size it is not a key script.
constexpr std::uintmax_t kMaxScriptBytes = 256u << 20;

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// A token as it may be shown in a message: at most 24 characters, with
// anything unprintable escaped.
std::string Shown(std::string_view token) {
  std::string out;
  for (std::size_t i = 0; i < token.size() && i < 24; ++i) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (std::isprint(c)) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  if (token.size() > 24) out += "...";
  return "'" + out + "'";
}

template <typename T>
bool ParseDecimal(std::string_view s, T max, T* value) {
  if (s.empty() || s.size() > 20) return false;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return false;
  *value = static_cast<T>(v);
  return true;
}

bool ParseByte(std::string_view s, std::uint8_t* value) {
  if (s.size() < 3 || s.size() > 4 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) return false;
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(s.data() + 2, s.data() + s.size(), v, 16);
  if (ec != std::errc() || end != s.data() + s.size() || v > 0xFF) return false;
  *value = static_cast<std::uint8_t>(v);
  return true;
}

std::vector<std::string_view> Tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) tokens.push_back(line.substr(start, i - start));
  }
  return tokens;
}

}  // namespace

bool ParseKeyScript(std::string_view text, KeyScript* script, std::string* error) {
  KeyScript result;
  // Reserved once, so a long script is held in one block: one event a line
  // at most, and an event's line takes at least seven bytes with its line
  // end ("0 up Q"), so that blank lines and comments reserve nothing.
  constexpr std::size_t kShortestEventLine = 7;
  result.events.reserve(
      std::min(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
               text.size() / kShortestEventLine) +
      1);
  std::size_t line_number = 0;
  std::size_t pos = 0;
  // Editors that write a byte-order mark; CRLF line ends are taken by the
  // tokenizer, which treats CR as blank.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    const auto fail = [&](const std::string& what) {
      *error = "line " + std::to_string(line_number) + ": " + what;
      return false;
    };
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
      line = line.substr(0, hash);
    }
    const std::vector<std::string_view> t = Tokens(line);
    if (t.empty()) continue;

    if (EqualsIgnoreCase(t[0], "seed")) {
      if (t.size() != 2) return fail("expected 'seed <N>'");
      std::uint16_t seed = 0;
      if (!ParseDecimal<std::uint16_t>(t[1], 65535, &seed)) {
        return fail("seed " + Shown(t[1]) + " is not a number from 0 to 65535");
      }
      if (result.seed) return fail("a second seed line; a script has at most one");
      result.seed = seed;
      continue;
    }

    if (t.size() != 3) {
      return fail(
          "expected '<pass> down <KEY>', '<pass> up <KEY>', '<pass> byte <0xNN>' or 'seed <N>'");
    }
    std::uint32_t pass = 0;
    if (!ParseDecimal<std::uint32_t>(t[0], std::numeric_limits<std::uint32_t>::max(), &pass)) {
      return fail("pass " + Shown(t[0]) + " is not a number from 0 to 4294967295");
    }
    std::uint8_t byte = 0;
    if (EqualsIgnoreCase(t[1], "byte")) {
      if (!ParseByte(t[2], &byte)) return fail("byte " + Shown(t[2]) + " is not of the form 0xNN");
    } else if (EqualsIgnoreCase(t[1], "down") || EqualsIgnoreCase(t[1], "up")) {
      const input::ActionRow* key = input::ActionByScriptName(t[2]);
      if (key == nullptr)
        return fail("unknown key " + Shown(t[2]) + "; keys are " + input::ScriptNames());
      byte = EqualsIgnoreCase(t[1], "up") ? static_cast<std::uint8_t>(key->make + 0x80) : key->make;
    } else {
      return fail("unknown event " + Shown(t[1]) + "; events are down, up and byte");
    }
    result.events.push_back({pass, byte});
  }
  // Recorded and hand-written scripts are mostly in pass order already; the
  // sort (and its buffer) is only paid for one that is not.
  const auto by_pass = [](const KeyEvent& a, const KeyEvent& b) { return a.pass < b.pass; };
  if (!std::is_sorted(result.events.begin(), result.events.end(), by_pass)) {
    std::stable_sort(result.events.begin(), result.events.end(), by_pass);
  }
  *script = std::move(result);
  return true;
}

namespace {

// A file's bytes for the picture reader: the first few, read already to
// tell its kind, then the file. A regular file's size is known, so what is
// passed over is sought past; a pipe's or a device's is read and dropped.
class FileBytes final : public PictureBytes {
 public:
  FileBytes(std::FILE* file, std::string head, std::optional<std::uintmax_t> size)
      : file_(file), head_(std::move(head)), size_(size), at_(head_.size()) {}

  bool Read(std::size_t n, std::string* out) override {
    const std::size_t from_head = std::min(n, head_.size() - used_);
    out->append(head_, used_, from_head);
    used_ += from_head;
    n -= from_head;
    // In blocks, so that a length the file does not have takes no room.
    char block[1 << 16];
    while (n > 0) {
      const std::size_t got = std::fread(block, 1, std::min(n, sizeof block), file_);
      out->append(block, got);
      at_ += got;
      n -= got;
      if (got == 0) return false;
    }
    return true;
  }

  bool Skip(std::uint64_t n) override {
    const std::size_t from_head =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, head_.size() - used_));
    used_ += from_head;
    n -= from_head;
    if (n == 0) return true;
    // A regular file is at most kMaxScriptBytes, whose offsets fit a long.
    if (size_ && n <= *size_ - std::min(*size_, at_)) {
      if (std::fseek(file_, static_cast<long>(n), SEEK_CUR) == 0) {
        at_ += n;
        return true;
      }
    } else if (size_) {
      return false;  // the file ends first
    }
    char block[1 << 16];
    while (n > 0) {
      const std::size_t got = std::fread(
          block, 1, static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof block)), file_);
      at_ += got;
      n -= got;
      if (got == 0) return false;
    }
    return true;
  }

  bool Unreadable() const override { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  std::string head_;
  std::size_t used_ = 0;
  std::optional<std::uintmax_t> size_;
  std::uintmax_t at_;  // the file's bytes read or passed over
};

// "line N: ..." for the first NUL byte of `text`, which no key script
// holds: a device such as /dev/zero or a binary file is refused at its
// first block, not read to the limit.
bool HasNul(std::string_view text, std::string* what) {
  const std::size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return false;
  const auto line =
      std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(nul), '\n') + 1;
  *what = "line " + std::to_string(line) + ": a NUL byte: this is not text, so not a key script";
  return true;
}

}  // namespace

bool LoadKeyScript(const std::string& path, KeyScript* script, std::string* error) {
  // "-" is standard input, as for most tools.
  const bool standard_input = path == "-";
  std::FILE* in = standard_input ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    *error = os::ShownPath(path) + ": cannot read the key script: " + std::strerror(errno);
    return false;
  }
  struct Closer {
    std::FILE* file;
    bool close;
    ~Closer() {
      if (close) std::fclose(file);
    }
  } closer{in, !standard_input};
  // A regular file is told by its size before it is read; a device or a
  // pipe (/dev/zero, /dev/stdin) has none and may not end, so it is read in
  // blocks up to the limit.
  std::optional<std::uintmax_t> size;
  std::error_code ec;
  if (!standard_input) {
    const std::filesystem::path p = os::PathOf(path);
    if (std::filesystem::is_regular_file(p, ec)) {
      if (const std::uintmax_t n = std::filesystem::file_size(p, ec); !ec) size = n;
    }
  }
  // Its first bytes say whether it is a picture.
  std::string head(12, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), in));
  const PictureKind kind = KindOfPicture(head);
  const auto too_large = [&] {
    // A clip of a long flight can be that large: its flight is not read.
    *error = os::ShownPath(path) +
             (kind != PictureKind::kNone
                  ? ": a picture larger than 256 MiB, too large to read its "
                    "flight from; fly its --record file or a smaller picture of "
                    "the flight"
                  : ": larger than 256 MiB, not a key script");
    return false;
  };
  if (size && *size > kMaxScriptBytes) return too_large();
  if (std::ferror(in) != 0) {
    *error = os::ShownPath(path) +
             ": cannot read the key script: " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  // A picture plasmascape wrote: the flight it carries, read up to it.
  if (kind != PictureKind::kNone) {
    FileBytes bytes(in, std::move(head), size);
    return ReadPictureFlight(os::ShownPath(path), kind, bytes, script, error);
  }
  // A file named as a picture that is none is not taken for a key script.
  if (const PictureKind named = KindOfName(path); named != PictureKind::kNone) {
    const std::string what = PictureKindName(named);
    *error = os::ShownPath(path) +
             (head.empty() ? ": an empty file, not a " + what
                           : ": not a " + what + " (its first bytes are not a " + what + "'s)") +
             "; give a picture plasmascape wrote, or a key script";
    return false;
  }
  std::string text = std::move(head);
  if (size) text.reserve(static_cast<std::size_t>(*size));
  std::string what;
  if (HasNul(text, &what)) {
    *error = os::ShownPath(path) + ": " + what;
    return false;
  }
  char block[1 << 16];
  while (const std::size_t n = std::fread(block, 1, sizeof block, in)) {
    if (HasNul(std::string_view(block, n), &what)) {
      // The line counted from the file's start.
      text.append(block, n);
      HasNul(text, &what);
      *error = os::ShownPath(path) + ": " + what;
      return false;
    }
    text.append(block, n);
    if (text.size() > kMaxScriptBytes) return too_large();
  }
  if (std::ferror(in) != 0) {
    *error = os::ShownPath(path) + ": cannot read the key script";
    return false;
  }
  if (!ParseKeyScript(text, script, &what)) {
    *error = os::ShownPath(path) + ": " + what;
    return false;
  }
  return true;
}

std::string FormatKeyScript(std::uint16_t seed, const std::vector<KeyEvent>& events) {
  std::string out = "# plasmascape flight: replay with --headless --keys FILE\n";
  out += "seed " + std::to_string(seed) + "\n";
  char line[48];
  for (const KeyEvent& e : events) {
    // The watched keys by name, as one would write them; every other byte
    // (E0h prefixes, other keys, noise) as it stands. Both read back as the
    // same byte.
    if (const input::ActionRow* key = input::ActionByMake(e.byte)) {
      std::snprintf(line, sizeof line, "%u %s %.*s\n", static_cast<unsigned>(e.pass),
                    (e.byte & 0x80) != 0 ? "up" : "down", static_cast<int>(key->script.size()),
                    key->script.data());
    } else {
      std::snprintf(line, sizeof line, "%u byte 0x%02X\n", static_cast<unsigned>(e.pass),
                    static_cast<unsigned>(e.byte));
    }
    out += line;
  }
  return out;
}

std::string FormatKeyScriptUpTo(std::uint16_t seed, const std::vector<KeyEvent>& events,
                                std::uint32_t last) {
  std::vector<KeyEvent> kept;
  for (const KeyEvent& e : events) {
    if (e.pass <= last) kept.push_back(e);
  }
  return FormatKeyScript(seed, kept);
}

}  // namespace formats
