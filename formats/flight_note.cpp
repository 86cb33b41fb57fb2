#include "formats/flight_note.h"

#include <array>
#include <cstdio>

#include "formats/png.h"
#include "host/actions.h"

namespace formats {
namespace {

constexpr std::string_view kCheckLine = "# plasmascape flight, crc32 ";
constexpr std::size_t kCheckLineSize = kCheckLine.size() + 8 + 1;  // the hex and the line end
constexpr std::string_view kXmpOpen = "<plasmascape:flight>";
constexpr std::string_view kXmpClose = "</plasmascape:flight>";
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n";

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t Crc32Update(std::uint32_t crc, std::string_view bytes) {
  for (const char ch : bytes) {
    crc = kCrcTable[(crc ^ static_cast<unsigned char>(ch)) & 0xFF] ^ (crc >> 8);
  }
  return crc;
}

std::uint32_t BigEndian32(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(b[at])} << 24 |
         std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8 |
         std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

std::uint32_t LittleEndian32(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(b[at])} |
         std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 8 |
         std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 16 |
         std::uint32_t{static_cast<unsigned char>(b[at + 3])} << 24;
}

// The outcome of looking for the note in a picture.
enum class Found { kNote, kNone, kDamaged };

// PNG: the zTXt chunk with our keyword, its CRC checked and its text
// inflated.
Found PngNote(std::string_view b, std::string* note) {
  std::size_t at = kPngSignature.size();
  while (at + 12 <= b.size()) {
    const std::uint32_t length = BigEndian32(b, at);
    if (length > b.size() - at - 12) return Found::kNone;  // cut short: no chunk of ours after
    const std::string_view type = b.substr(at + 4, 4);
    const std::string_view data = b.substr(at + 8, length);
    if (type == "IEND") break;
    const std::string_view keyword(kFlightKeyword, sizeof kFlightKeyword);  // with its NUL
    if (type == "zTXt" && data.substr(0, keyword.size()) == keyword) {
      const std::uint32_t crc = ~Crc32Update(~0u, b.substr(at + 4, 4 + std::size_t{length}));
      if (crc != BigEndian32(b, at + 8 + length)) return Found::kDamaged;
      if (data.size() < keyword.size() + 1 || data[keyword.size()] != 0) return Found::kDamaged;
      return InflateZlib(data.substr(keyword.size() + 1), note) ? Found::kNote : Found::kDamaged;
    }
    at += 12 + std::size_t{length};
  }
  return Found::kNone;
}

// GIF: the comment extension that begins with the check line, its
// sub-blocks joined.
Found GifNote(std::string_view b, std::string* note) {
  if (b.size() < 13) return Found::kNone;
  std::size_t at = 13;
  const auto table = [](unsigned char flags) {
    return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0u;
  };
  at += table(static_cast<unsigned char>(b[10]));
  // The data sub-blocks from `at`, joined into *out if given; false when
  // the file ends inside them.
  const auto blocks = [&](std::string* out) {
    while (at < b.size()) {
      const std::size_t n = static_cast<unsigned char>(b[at++]);
      if (n == 0) return true;
      if (n > b.size() - at) return false;
      if (out != nullptr) out->append(b.substr(at, n));
      at += n;
    }
    return false;
  };
  while (at < b.size()) {
    const auto introducer = static_cast<unsigned char>(b[at++]);
    if (introducer == 0x3B) break;  // the trailer
    if (introducer == 0x21 && at < b.size()) {
      const auto label = static_cast<unsigned char>(b[at++]);
      std::string text;
      if (!blocks(label == 0xFE ? &text : nullptr)) return Found::kNone;
      if (label == 0xFE && text.compare(0, kCheckLine.size(), kCheckLine) == 0) {
        *note = std::move(text);
        return Found::kNote;
      }
    } else if (introducer == 0x2C && at + 9 <= b.size()) {
      at += 9;
      at += table(static_cast<unsigned char>(b[at - 1]));
      ++at;  // the LZW code size
      if (!blocks(nullptr)) return Found::kNone;
    } else {
      return Found::kNone;  // not a block of a GIF: what follows cannot be read
    }
  }
  return Found::kNone;
}

// WebP: the XMP chunk, and the flight element in it.
Found WebpNote(std::string_view b, std::string* note) {
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t length = LittleEndian32(b, at + 4);
    if (length > b.size() - at - 8) return Found::kNone;
    if (b.substr(at, 4) == "XMP ") {
      const std::string_view xmp = b.substr(at + 8, length);
      const std::size_t open = xmp.find(kXmpOpen);
      if (open == std::string_view::npos) return Found::kNone;
      const std::size_t from = open + kXmpOpen.size();
      const std::size_t close = xmp.find(kXmpClose, from);
      if (close == std::string_view::npos) return Found::kDamaged;
      // The text as FlightXmp escapes it.
      std::string text;
      const std::string_view escaped = xmp.substr(from, close - from);
      for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '&') {
          text += escaped[i];
          continue;
        }
        const std::size_t end = escaped.find(';', i);
        if (end == std::string_view::npos) return Found::kDamaged;
        const std::string_view entity = escaped.substr(i, end + 1 - i);
        if (entity == "&amp;") {
          text += '&';
        } else if (entity == "&lt;") {
          text += '<';
        } else if (entity == "&gt;") {
          text += '>';
        } else {
          return Found::kDamaged;
        }
        i = end;
      }
      *note = std::move(text);
      return Found::kNote;
    }
    at += 8 + std::size_t{length} + (length & 1);
  }
  return Found::kNone;
}

}  // namespace

std::uint32_t Crc32(std::string_view bytes) { return ~Crc32Update(~0u, bytes); }

std::string FrameFlightNote(std::uint16_t seed, const std::vector<KeyEvent>& flight,
                            std::uint32_t frame) {
  return FlightNote(seed, flight, frame == 0 ? 0 : frame - 1);
}

std::string FlightNote(std::uint16_t seed, const std::vector<KeyEvent>& flight,
                       std::uint32_t last_pass) {
  const std::uint8_t escape = host::MakeOf(host::Action::kEscape);
  std::vector<KeyEvent> events;
  bool ends = false;
  for (const KeyEvent& e : flight) {
    if (e.pass > last_pass) break;
    events.push_back(e);
    ends = ends || e.byte == escape;
  }
  if (!ends) {
    // An E0h prefix left pending would swallow the first.
    if (!events.empty() && events.back().byte == 0xE0) events.push_back({last_pass, escape});
    events.push_back({last_pass, escape});
  }
  const std::string script = FormatKeyScript(seed, events);
  char check[16];
  std::snprintf(check, sizeof check, "%08x\n", static_cast<unsigned>(Crc32(script)));
  return std::string(kCheckLine) + check + script;
}

std::string FlightXmp(std::string_view note) {
  std::string out =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
      " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "  <rdf:Description rdf:about=\"\"\n"
      "    xmlns:plasmascape=\"https://plasmascape.example/ns/flight/1.0/\">\n"
      "   ";
  out += kXmpOpen;
  for (const char c : note) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  out += kXmpClose;
  out +=
      "\n  </rdf:Description>\n"
      " </rdf:RDF>\n"
      "</x:xmpmeta>\n"
      "<?xpacket end=\"r\"?>";
  return out;
}

PictureKind KindOfPicture(std::string_view b) {
  if (b.substr(0, kPngSignature.size()) == kPngSignature) return PictureKind::kPng;
  if (b.substr(0, 6) == "GIF87a" || b.substr(0, 6) == "GIF89a") return PictureKind::kGif;
  if (b.size() >= 12 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP")
    return PictureKind::kWebp;
  return PictureKind::kNone;
}

bool ReadPictureFlight(const std::string& name, PictureKind kind, std::string_view bytes,
                       KeyScript* script, std::string* error) {
  const char* what = kind == PictureKind::kPng ? "PNG" : kind == PictureKind::kGif ? "GIF" : "WebP";
  std::string note;
  Found found = Found::kNone;
  if (kind == PictureKind::kPng) found = PngNote(bytes, &note);
  if (kind == PictureKind::kGif) found = GifNote(bytes, &note);
  if (kind == PictureKind::kWebp) found = WebpNote(bytes, &note);
  const std::string damaged = name + ": the flight in this " + what +
                              " is damaged; fly another copy of the file, or its key script";
  if (found == Found::kNone) {
    *error = name + ": a " + what +
             " without a flight in it; give a picture plasmascape wrote, or a key script";
    return false;
  }
  if (found == Found::kDamaged || note.size() < kCheckLineSize ||
      note.compare(0, kCheckLine.size(), kCheckLine) != 0 || note[kCheckLineSize - 1] != '\n') {
    *error = damaged;
    return false;
  }
  const std::string_view body = std::string_view{note}.substr(kCheckLineSize);
  char check[16];
  std::snprintf(check, sizeof check, "%08x", static_cast<unsigned>(Crc32(body)));
  KeyScript read;
  std::string why;
  if (note.compare(kCheckLine.size(), 8, check) != 0 || !ParseKeyScript(body, &read, &why)) {
    *error = damaged;
    return false;
  }
  *script = std::move(read);
  return true;
}

}  // namespace formats
