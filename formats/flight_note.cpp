#include "formats/flight_note.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
enum class Found {
  kNote,
  kNone,        // the whole picture read: no note of ours in it
  kDamaged,     // the note is there, but not as it was written
  kTooLarge,    // the note is past kMaxNoteBytes
  kCut,         // the file ends inside the picture, before any note
  kBroken,      // what comes before any note is not the format's
  kUnreadable,  // the system could not read the file
};

// The outcome of a read that came up short.
Found Short(const PictureBytes& in) { return in.Unreadable() ? Found::kUnreadable : Found::kCut; }

// PNG, after its signature: the zTXt chunk with our keyword, its CRC
// checked and its text inflated; every other chunk passed over.
Found PngNote(PictureBytes& in, std::string* note) {
  const std::string_view keyword(kFlightKeyword, sizeof kFlightKeyword);  // with its NUL
  for (;;) {
    std::string chunk;  // type and data
    std::string head;
    if (!in.Read(8, &head)) return Short(in);
    const std::uint32_t length = BigEndian32(head, 0);
    if (length > 0x7FFFFFFFu) return Found::kBroken;  // the format's own limit
    chunk = head.substr(4);
    if (chunk == "IEND") return Found::kNone;
    if (chunk != "zTXt" || length < keyword.size()) {
      if (!in.Skip(std::uint64_t{length} + 4)) return Short(in);
      continue;
    }
    if (!in.Read(keyword.size(), &chunk)) return Short(in);
    if (std::string_view{chunk}.substr(4) != keyword) {
      if (!in.Skip(std::uint64_t{length} - keyword.size() + 4)) return Short(in);
      continue;
    }
    if (length > kMaxNoteBytes) return Found::kTooLarge;
    if (!in.Read(length - keyword.size() + 4, &chunk)) return Short(in);
    const std::uint32_t crc = BigEndian32(chunk, chunk.size() - 4);
    chunk.resize(chunk.size() - 4);
    if (Crc32(chunk) != crc) return Found::kDamaged;
    const std::string_view data = std::string_view{chunk}.substr(4);
    if (data.size() < keyword.size() + 1 || data[keyword.size()] != 0) return Found::kDamaged;
    return InflateZlib(data.substr(keyword.size() + 1), note, kMaxNoteBytes) ? Found::kNote
                                                                             : Found::kDamaged;
  }
}

// GIF, after its first six bytes: the comment extension that begins with
// the check line, its sub-blocks joined; every other block passed over.
Found GifNote(PictureBytes& in, std::string* note) {
  std::string b;
  if (!in.Read(7, &b)) return Short(in);  // the screen descriptor
  const auto table = [](unsigned char flags) {
    return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0u;
  };
  if (!in.Skip(table(static_cast<unsigned char>(b[4])))) return Short(in);
  // The data sub-blocks, passed over; or, for a comment, joined into
  // *text for as long as it may be our note.
  const auto blocks = [&](std::string* text) {
    for (;;) {
      std::string size;
      if (!in.Read(1, &size)) return Short(in);
      const std::size_t n = static_cast<unsigned char>(size[0]);
      if (n == 0) return Found::kNote;
      const bool ours = text != nullptr &&
                        kCheckLine.substr(0, std::min(text->size(), kCheckLine.size())) ==
                            std::string_view{*text}.substr(
                                0, std::min(text->size(), kCheckLine.size()));
      if (!ours) {
        text = nullptr;
        if (!in.Skip(n)) return Short(in);
        continue;
      }
      if (text->size() + n > kMaxNoteBytes) return Found::kTooLarge;
      if (!in.Read(n, text)) return Short(in);
    }
  };
  for (;;) {
    std::string introducer;
    if (!in.Read(1, &introducer)) return Short(in);
    if (introducer[0] == 0x3B) return Found::kNone;  // the trailer
    if (introducer[0] == 0x21) {
      std::string label;
      if (!in.Read(1, &label)) return Short(in);
      const bool comment = static_cast<unsigned char>(label[0]) == 0xFE;
      std::string text;
      if (const Found f = blocks(comment ? &text : nullptr); f != Found::kNote) return f;
      if (comment && text.compare(0, kCheckLine.size(), kCheckLine) == 0) {
        *note = std::move(text);
        return Found::kNote;
      }
    } else if (introducer[0] == 0x2C) {
      std::string image;
      if (!in.Read(9, &image)) return Short(in);
      // The local colour table, and the LZW code size.
      if (!in.Skip(std::uint64_t{table(static_cast<unsigned char>(image[8]))} + 1))
        return Short(in);
      if (const Found f = blocks(nullptr); f != Found::kNote) return f;
    } else {
      return Found::kBroken;  // not a block of a GIF: what follows cannot be read
    }
  }
}

// The note as FlightXmp escapes it in an XMP packet.
Found XmpNote(std::string_view xmp, std::string* note) {
  const std::size_t open = xmp.find(kXmpOpen);
  if (open == std::string_view::npos) return Found::kNone;
  const std::size_t from = open + kXmpOpen.size();
  const std::size_t close = xmp.find(kXmpClose, from);
  if (close == std::string_view::npos) return Found::kDamaged;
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

// WebP, after its twelve bytes of header: the XMP chunk, and the flight
// element in it; every other chunk passed over, up to the RIFF's end.
Found WebpNote(PictureBytes& in, std::uint32_t riff_size, std::string* note) {
  // The XMP packet around a note: FlightXmp's few hundred bytes, and every
  // character of the note escaped at most five-fold.
  constexpr std::uint64_t kMostXmp = 4096 + std::uint64_t{5} * kMaxNoteBytes;
  std::uint64_t at = 4;  // counted as the RIFF size counts, from "WEBP"
  while (at < riff_size) {
    std::string head;
    if (!in.Read(8, &head)) return Short(in);
    const std::uint32_t length = LittleEndian32(head, 4);
    const std::uint64_t stored = std::uint64_t{length} + (length & 1);
    at += 8 + stored;
    if (at > riff_size) return Found::kBroken;  // past the file's own end
    if (head.compare(0, 4, "XMP ") != 0) {
      if (!in.Skip(stored)) return Short(in);
      continue;
    }
    if (length > kMostXmp) return Found::kTooLarge;
    std::string xmp;
    if (!in.Read(length, &xmp)) return Short(in);
    return XmpNote(xmp, note);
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

PictureKind KindOfName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return PictureKind::kNone;
  std::string extension(name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == "png") return PictureKind::kPng;
  if (extension == "gif") return PictureKind::kGif;
  if (extension == "webp") return PictureKind::kWebp;
  return PictureKind::kNone;
}

const char* PictureKindName(PictureKind kind) {
  return kind == PictureKind::kPng ? "PNG" : kind == PictureKind::kGif ? "GIF" : "WebP";
}

bool ReadPictureFlight(const std::string& name, PictureKind kind, PictureBytes& bytes,
                       KeyScript* script, std::string* error) {
  const std::string what = PictureKindName(kind);
  std::string note;
  Found found = Found::kNone;
  std::string head;
  if (kind == PictureKind::kPng) {
    found = bytes.Read(kPngSignature.size(), &head) ? PngNote(bytes, &note) : Short(bytes);
  } else if (kind == PictureKind::kGif) {
    found = bytes.Read(6, &head) ? GifNote(bytes, &note) : Short(bytes);
  } else if (kind == PictureKind::kWebp) {
    found = bytes.Read(12, &head) ? WebpNote(bytes, LittleEndian32(head, 4), &note) : Short(bytes);
  }
  const std::string damaged = name + ": the flight in this " + what +
                              " is damaged; fly another copy of the file, or its key script";
  switch (found) {
    case Found::kNote:
      break;
    case Found::kNone:
      *error = name + ": a " + what +
               " without a flight in it; give a picture plasmascape wrote, or a key script";
      return false;
    case Found::kDamaged:
      *error = damaged;
      return false;
    case Found::kTooLarge:
      *error = name + ": the flight in this " + what +
               " is larger than 16 MiB, too large to read; fly its --record file";
      return false;
    case Found::kCut:
      *error = name + ": this " + what +
               " is cut short (truncated) before its flight; fly a whole copy of the file, or "
               "its key script";
      return false;
    case Found::kBroken:
      *error = name + ": this " + what +
               " is damaged before its flight; fly another copy of the file, or its key script";
      return false;
    case Found::kUnreadable:
      *error = name + ": cannot read the " + what + ": " + std::strerror(errno != 0 ? errno : EIO);
      return false;
  }
  if (note.size() < kCheckLineSize || note.compare(0, kCheckLine.size(), kCheckLine) != 0 ||
      note[kCheckLineSize - 1] != '\n') {
    *error = damaged;
    return false;
  }
  const std::string_view body = std::string_view{note}.substr(kCheckLineSize);
  char check[16];
  std::snprintf(check, sizeof check, "%08x", static_cast<unsigned>(Crc32(body)));
  if (note.compare(kCheckLine.size(), 8, check) != 0) {
    *error = damaged;
    return false;
  }
  // The note is as it was written, but this program does not fly it (a
  // later version's, say): the line and why.
  KeyScript read;
  std::string why;
  if (!ParseKeyScript(body, &read, &why)) {
    *error = name + ": the flight in this " + what + " cannot be flown: its script's " + why +
             "; fly its key script, or a picture this version wrote";
    return false;
  }
  *script = std::move(read);
  return true;
}

}  // namespace formats
