#include "formats/note_walkers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "formats/flight_note.h"
#include "formats/png.h"

namespace formats {
namespace {

constexpr std::string_view kCheckLine = kNoteCheckLine;
constexpr std::size_t kPngSignatureSize = 8;
constexpr std::size_t kGifSignatureSize = 6;

std::uint32_t BigEndian32(std::string_view b, std::size_t at) {
  return std::uint32_t{static_cast<unsigned char>(b[at])} << 24 |
         std::uint32_t{static_cast<unsigned char>(b[at + 1])} << 16 |
         std::uint32_t{static_cast<unsigned char>(b[at + 2])} << 8 |
         std::uint32_t{static_cast<unsigned char>(b[at + 3])};
}

// The outcome of a read that came up short.
NoteFound Short(const PictureBytes& in) {
  return in.Unreadable() ? NoteFound::kUnreadable : NoteFound::kCut;
}

}  // namespace

NoteFound WalkPngNote(PictureBytes& in, std::string* note) {
  std::string signature;
  if (!in.Read(kPngSignatureSize, &signature)) return Short(in);
  const std::string_view keyword(kFlightKeyword, sizeof kFlightKeyword);  // with its NUL
  for (;;) {
    std::string head;
    if (!in.Read(8, &head)) return Short(in);
    const std::uint32_t length = BigEndian32(head, 0);
    if (length > 0x7FFFFFFFu) return NoteFound::kBroken;  // the format's own limit
    // The chunk's type, then its data as far as it is read.
    std::string chunk = head.substr(4);
    if (chunk == "IEND") return NoteFound::kNone;
    if (chunk != "zTXt" || length < keyword.size()) {
      if (!in.Skip(std::uint64_t{length} + 4)) return Short(in);
      continue;
    }
    if (!in.Read(keyword.size(), &chunk)) return Short(in);
    if (std::string_view{chunk}.substr(4) != keyword) {
      if (!in.Skip(std::uint64_t{length} - keyword.size() + 4)) return Short(in);
      continue;
    }
    if (length > kMaxNoteBytes) return NoteFound::kTooLarge;
    if (!in.Read(length - keyword.size() + 4, &chunk)) return Short(in);
    const std::uint32_t crc = BigEndian32(chunk, chunk.size() - 4);
    chunk.resize(chunk.size() - 4);
    if (Crc32(chunk) != crc) return NoteFound::kDamaged;
    const std::string_view data = std::string_view{chunk}.substr(4);
    if (data.size() < keyword.size() + 1 || data[keyword.size()] != 0) return NoteFound::kDamaged;
    return InflateZlib(data.substr(keyword.size() + 1), note, kMaxNoteBytes) ? NoteFound::kNote
                                                                             : NoteFound::kDamaged;
  }
}

NoteFound WalkGifNote(PictureBytes& in, std::string* note) {
  std::string b;
  if (!in.Read(kGifSignatureSize, &b)) return Short(in);
  b.clear();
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
      if (n == 0) return NoteFound::kNote;
      const bool ours = text != nullptr && MayBeNote(*text);
      if (!ours) {
        text = nullptr;
        if (!in.Skip(n)) return Short(in);
        continue;
      }
      if (text->size() + n > kMaxNoteBytes) return NoteFound::kTooLarge;
      if (!in.Read(n, text)) return Short(in);
    }
  };
  for (;;) {
    std::string introducer;
    if (!in.Read(1, &introducer)) return Short(in);
    if (introducer[0] == 0x3B) return NoteFound::kNone;  // the trailer
    if (introducer[0] == 0x21) {
      std::string label;
      if (!in.Read(1, &label)) return Short(in);
      const bool comment = static_cast<unsigned char>(label[0]) == 0xFE;
      std::string text;
      if (const NoteFound f = blocks(comment ? &text : nullptr); f != NoteFound::kNote) return f;
      if (comment && text.compare(0, kCheckLine.size(), kCheckLine) == 0) {
        *note = std::move(text);
        return NoteFound::kNote;
      }
    } else if (introducer[0] == 0x2C) {
      std::string image;
      if (!in.Read(9, &image)) return Short(in);
      // The local colour table, and the LZW code size.
      if (!in.Skip(std::uint64_t{table(static_cast<unsigned char>(image[8]))} + 1))
        return Short(in);
      if (const NoteFound f = blocks(nullptr); f != NoteFound::kNote) return f;
    } else {
      return NoteFound::kBroken;  // not a block of a GIF: what follows cannot be read
    }
  }
}

}  // namespace formats
