#include "formats/flight_note.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/gif.h"
#include "formats/png.h"
#include "formats/sink.h"
#include "input/actions.h"

namespace formats {
namespace {

constexpr std::string_view kCheckLine = kNoteCheckLine;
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

using Found = NoteFound;

// The outcome of a read that came up short.
Found Short(const PictureBytes& in) { return in.Unreadable() ? Found::kUnreadable : Found::kCut; }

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
// libwebpmux's WebPMuxGetChunk finds the same chunk, but only in the whole
// file held in memory (the XMP chunk is a clip's last): 94 MB and 0.4 s
// for a 90 MB clip where this takes 4 MB and 0.02 s, and it refuses the
// page's picture of the note alone (a RIFF of no image).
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

// The note in a moov box's body.
Found MoovNote(std::string_view moov, std::string* note) {
  std::vector<Box> in_moov;
  if (!Boxes(moov, &in_moov)) return Found::kNone;
  if (const Box* meta = Child(in_moov, "meta")) {
    if (const Found found = MetaNote(meta->body, note); found != Found::kNone) return found;
  }
  std::vector<Box> in_udta;
  const Box* udta = Child(in_moov, "udta");
  if (udta == nullptr || !Boxes(udta->body, &in_udta)) return Found::kNone;
  const Box* meta = Child(in_udta, "meta");
  return meta == nullptr ? Found::kNone : MetaNote(meta->body, note);
}

// The most of a moov box that is read: its sample tables grow with the
// video (a few MB for hours of it), the note is at most kMaxNoteBytes.
constexpr std::uint64_t kMostMoovBytes = std::uint64_t{64} << 20;

// MP4, from its first byte: the top-level boxes, each passed over but the
// moov, which is read whole and looked through.
Found Mp4Note(PictureBytes& in, std::string* note) {
  for (;;) {
    std::string head;
    if (!in.Read(8, &head)) return head.empty() && !in.Unreadable() ? Found::kNone : Short(in);
    std::uint64_t size = BigEndian32(head, 0);
    std::uint64_t header = 8;
    if (size == 1) {
      std::string large;
      if (!in.Read(8, &large)) return Short(in);
      size = std::uint64_t{BigEndian32(large, 0)} << 32 | BigEndian32(large, 4);
      header = 16;
    }
    const bool to_the_end = size == 0;
    if (!to_the_end && size < header) return Found::kBroken;
    if (std::string_view{head}.substr(4, 4) != "moov") {
      if (to_the_end) return Found::kNone;  // the last box, and not the moov
      if (!in.Skip(size - header)) return Short(in);
      continue;
    }
    std::string moov;
    if (to_the_end) {
      // Up to the file's end, within the limit.
      while (in.Read(std::size_t{1} << 16, &moov)) {
        if (moov.size() > kMostMoovBytes) return Found::kTooLarge;
      }
      if (in.Unreadable()) return Found::kUnreadable;
    } else {
      if (size - header > kMostMoovBytes) return Found::kTooLarge;
      if (!in.Read(static_cast<std::size_t>(size - header), &moov)) return Short(in);
    }
    return MoovNote(moov, note);
  }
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

// The note in a Tags element's body.
Found TagsNote(std::string_view tags, std::string* note) {
  for (const Element& tag : Elements(tags)) {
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
  return Found::kNone;
}

// The outcome of reading an element's ID or size from the file.
enum class Vint { kRead, kEnd, kCut, kBad };

Vint ReadVint(PictureBytes& in, int most, bool keep_marker, std::uint64_t* value) {
  std::string b;
  if (!in.Read(1, &b)) return b.empty() && !in.Unreadable() ? Vint::kEnd : Vint::kCut;
  const auto first = static_cast<unsigned char>(b[0]);
  int length = 1;
  while (length <= most && (first & (0x80 >> (length - 1))) == 0) ++length;
  if (length > most) return Vint::kBad;
  if (length > 1 && !in.Read(static_cast<std::size_t>(length - 1), &b)) return Vint::kCut;
  std::size_t at = 0;
  return ReadVint(b, &at, most, keep_marker, value) ? Vint::kRead : Vint::kBad;
}

// The most of a Tags element that is read: the note, escaped by nothing,
// and the few tags beside it.
constexpr std::uint64_t kMostTagsBytes = kMaxNoteBytes + 4096;

// WebM, from its first byte: element by element, into the Segment (and
// into any element of unknown size, as a live stream's clusters are),
// every element passed over but Tags, which is read whole and looked
// through.
Found WebmNote(PictureBytes& in, std::string* note) {
  for (;;) {
    std::uint64_t id = 0, size = 0;
    switch (ReadVint(in, 4, true, &id)) {
      case Vint::kRead:
        break;
      case Vint::kEnd:
        return Found::kNone;  // the whole file read
      case Vint::kCut:
        return Short(in);
      case Vint::kBad:
        return Found::kBroken;
    }
    switch (ReadVint(in, 8, false, &size)) {
      case Vint::kRead:
        break;
      case Vint::kEnd:
      case Vint::kCut:
        return Short(in);
      case Vint::kBad:
        return Found::kBroken;
    }
    if (id == kSegment || size == UINT64_MAX) continue;  // its elements follow
    if (id != kTags) {
      if (!in.Skip(size)) return Short(in);
      continue;
    }
    if (size > kMostTagsBytes) return Found::kTooLarge;
    std::string tags;
    if (!in.Read(static_cast<std::size_t>(size), &tags)) return Short(in);
    if (const Found found = TagsNote(tags, note); found != Found::kNone) return found;
  }
}

}  // namespace

NoteFound ReadWebpNote(PictureBytes& in, std::string* note) {
  std::string head;
  return in.Read(12, &head) ? WebpNote(in, LittleEndian32(head, 4), note) : Short(in);
}

NoteFound ReadMp4Note(PictureBytes& in, std::string* note) { return Mp4Note(in, note); }

NoteFound ReadWebmNote(PictureBytes& in, std::string* note) { return WebmNote(in, note); }

std::uint32_t Crc32(std::string_view bytes) { return ~Crc32Update(~0u, bytes); }

std::string FrameFlightNote(std::uint16_t seed, const std::vector<KeyEvent>& flight,
                            std::uint32_t frame) {
  return FlightNote(seed, flight, frame == 0 ? 0 : frame - 1);
}

std::string FlightNote(std::uint16_t seed, const std::vector<KeyEvent>& flight,
                       std::uint32_t last_pass) {
  const std::uint8_t escape = input::MakeOf(input::Action::kEscape);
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

// A PNG (a frame, a screenshot) or a clip kind's picture (formats/clip_kinds.inc).
PictureKind KindOfName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return PictureKind::kNone;
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".png") return PictureKind::kPng;
  for (const SinkKind& kind : ClipKinds()) {
    if (kind.extension == extension) return kind.picture;
  }
  return PictureKind::kNone;
}

const char* PictureKindName(PictureKind kind) {
  if (kind == PictureKind::kPng) return "PNG";
  for (const SinkKind& clip : ClipKinds()) {
    if (clip.picture == kind) return clip.label.data();
  }
  return "picture";
}

bool ReadPictureFlight(const std::string& name, PictureKind kind, PictureBytes& bytes,
                       KeyScript* script, std::string* error) {
  const std::string what = PictureKindName(kind);
  std::string note;
  Found found = Found::kNone;
  switch (kind) {
    case PictureKind::kPng:
      found = ReadPngNote(bytes, &note);
      break;
    case PictureKind::kGif:
      found = ReadGifNote(bytes, &note);
      break;
    case PictureKind::kWebp:
      found = ReadWebpNote(bytes, &note);
      break;
    case PictureKind::kMp4:
      found = ReadMp4Note(bytes, &note);
      break;
    case PictureKind::kWebm:
      found = ReadWebmNote(bytes, &note);
      break;
    case PictureKind::kNone:
      break;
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
    case Found::kNoLibrary:
      *error = name + ": " + note;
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
