#include "formats/flight_note.h"

#include <array>
#include <cstdio>
#include <vector>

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

// MP4: the metadata item of the key "plasmascape" (formats/video.h): the
// moov's meta box (or its udta's) with an mdta handler lists its keys in
// a keys box, and its ilst holds one item per key, named by the key's
// number (from 1), whose data box holds the text after a type and a
// locale.
struct Box {
  std::string_view type;
  std::string_view body;
};

// The boxes in `b`, in order; false when one runs past the end.
bool Boxes(std::string_view b, std::vector<Box>* out) {
  std::size_t at = 0;
  while (at + 8 <= b.size()) {
    std::uint64_t size = BigEndian32(b, at);
    std::size_t header = 8;
    if (size == 1) {
      if (at + 16 > b.size()) return false;
      size = std::uint64_t{BigEndian32(b, at + 8)} << 32 | BigEndian32(b, at + 12);
      header = 16;
    } else if (size == 0) {
      size = b.size() - at;  // to the end
    }
    if (size < header || size > b.size() - at) return false;
    out->push_back(
        {b.substr(at + 4, 4), b.substr(at + header, static_cast<std::size_t>(size) - header)});
    at += static_cast<std::size_t>(size);
  }
  return true;
}

const Box* Child(const std::vector<Box>& boxes, std::string_view type) {
  for (const Box& box : boxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

Found MetaNote(std::string_view meta, std::string* note) {
  // MP4's meta is a full box (a version and flags first); QuickTime's is
  // not.
  if (meta.size() >= 8 && meta.substr(4, 4) != "hdlr") meta.remove_prefix(4);
  std::vector<Box> boxes;
  if (!Boxes(meta, &boxes)) return Found::kNone;
  const Box* keys = Child(boxes, "keys");
  const Box* items = Child(boxes, "ilst");
  if (keys == nullptr || items == nullptr || keys->body.size() < 8) return Found::kNone;
  const std::string_view k = keys->body;
  const std::uint32_t count = BigEndian32(k, 4);
  std::uint32_t index = 0;
  std::size_t at = 8;
  for (std::uint32_t i = 1; i <= count && at + 8 <= k.size(); ++i) {
    const std::uint32_t size = BigEndian32(k, at);
    if (size < 8 || size > k.size() - at) return Found::kNone;
    if (k.substr(at + 4, 4) == "mdta" && k.substr(at + 8, size - 8) == kFlightKeyword) index = i;
    at += size;
  }
  if (index == 0) return Found::kNone;
  std::vector<Box> list;
  if (!Boxes(items->body, &list)) return Found::kDamaged;
  for (const Box& item : list) {
    if (BigEndian32(item.type, 0) != index) continue;
    std::vector<Box> values;
    const Box* data = Boxes(item.body, &values) ? Child(values, "data") : nullptr;
    if (data == nullptr || data->body.size() < 8) return Found::kDamaged;
    *note = std::string(data->body.substr(8));
    return Found::kNote;
  }
  return Found::kDamaged;
}

Found Mp4Note(std::string_view b, std::string* note) {
  std::vector<Box> top;
  Boxes(b, &top);  // what could be read of a file cut short
  const Box* moov = Child(top, "moov");
  if (moov == nullptr) return Found::kNone;
  std::vector<Box> in_moov;
  if (!Boxes(moov->body, &in_moov)) return Found::kNone;
  if (const Box* meta = Child(in_moov, "meta")) {
    if (const Found found = MetaNote(meta->body, note); found != Found::kNone) return found;
  }
  std::vector<Box> in_udta;
  const Box* udta = Child(in_moov, "udta");
  if (udta == nullptr || !Boxes(udta->body, &in_udta)) return Found::kNone;
  const Box* meta = Child(in_udta, "meta");
  return meta == nullptr ? Found::kNone : MetaNote(meta->body, note);
}

// WebM: the global SimpleTag named PLASMASCAPE (Segment > Tags > Tag >
// SimpleTag, its TagName and TagString), read element by element (EBML:
// an ID of 1 to 4 bytes, a size of 1 to 8, each led by its length's
// marker bit).
struct Element {
  std::uint32_t id = 0;
  std::string_view body;
};

constexpr std::uint32_t kSegment = 0x18538067, kTags = 0x1254C367, kTag = 0x7373,
                        kSimpleTag = 0x67C8, kTagName = 0x45A3, kTagString = 0x4487;

// The number at `*at` of at most `most` bytes, its marker bit kept (an ID)
// or not (a size); false past the end or past `most`. A size of all ones
// (unknown) comes back as UINT64_MAX.
bool ReadVint(std::string_view b, std::size_t* at, int most, bool keep_marker,
              std::uint64_t* value) {
  if (*at >= b.size()) return false;
  const auto first = static_cast<unsigned char>(b[*at]);
  int length = 1;
  while (length <= most && (first & (0x80 >> (length - 1))) == 0) ++length;
  if (length > most || *at + static_cast<std::size_t>(length) > b.size()) return false;
  std::uint64_t v = keep_marker ? first : first & (0xFFu >> length);
  bool all_ones = v == (0xFFu >> length);
  for (int i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(b[*at + static_cast<std::size_t>(i)]);
    v = v << 8 | byte;
    all_ones = all_ones && byte == 0xFF;
  }
  *at += static_cast<std::size_t>(length);
  *value = !keep_marker && all_ones ? UINT64_MAX : v;
  return true;
}

// The elements in `b`, in order, up to one that cannot be read (a file cut
// short); one of unknown size runs to the end.
std::vector<Element> Elements(std::string_view b) {
  std::vector<Element> out;
  std::size_t at = 0;
  while (at < b.size()) {
    std::uint64_t id = 0, size = 0;
    if (!ReadVint(b, &at, 4, true, &id) || !ReadVint(b, &at, 8, false, &size)) break;
    if (size == UINT64_MAX) size = b.size() - at;
    if (size > b.size() - at) break;
    out.push_back({static_cast<std::uint32_t>(id), b.substr(at, static_cast<std::size_t>(size))});
    at += static_cast<std::size_t>(size);
  }
  return out;
}

Found WebmNote(std::string_view b, std::string* note) {
  for (const Element& segment : Elements(b)) {
    if (segment.id != kSegment) continue;
    for (const Element& tags : Elements(segment.body)) {
      if (tags.id != kTags) continue;
      for (const Element& tag : Elements(tags.body)) {
        if (tag.id != kTag) continue;
        for (const Element& simple : Elements(tag.body)) {
          if (simple.id != kSimpleTag) continue;
          bool ours = false;
          const std::string_view* text = nullptr;
          const std::vector<Element> parts = Elements(simple.body);
          for (const Element& part : parts) {
            if (part.id == kTagName) ours = part.body == "PLASMASCAPE";
            if (part.id == kTagString) text = &part.body;
          }
          if (!ours) continue;
          if (text == nullptr) return Found::kDamaged;
          *note = std::string(*text);
          return Found::kNote;
        }
      }
    }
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
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp") return PictureKind::kMp4;
  if (b.substr(0, 4) == "\x1A\x45\xDF\xA3") return PictureKind::kWebm;
  return PictureKind::kNone;
}

bool ReadPictureFlight(const std::string& name, PictureKind kind, std::string_view bytes,
                       KeyScript* script, std::string* error) {
  const char* what = kind == PictureKind::kPng    ? "PNG"
                     : kind == PictureKind::kGif  ? "GIF"
                     : kind == PictureKind::kWebp ? "WebP"
                     : kind == PictureKind::kMp4  ? "MP4"
                                                  : "WebM";
  std::string note;
  Found found = Found::kNone;
  if (kind == PictureKind::kPng) found = PngNote(bytes, &note);
  if (kind == PictureKind::kGif) found = GifNote(bytes, &note);
  if (kind == PictureKind::kWebp) found = WebpNote(bytes, &note);
  if (kind == PictureKind::kMp4) found = Mp4Note(bytes, &note);
  if (kind == PictureKind::kWebm) found = WebmNote(bytes, &note);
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
