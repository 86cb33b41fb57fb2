// The flight a PNG or a GIF carries, read back through the libraries: the
// note wherever the format lets it be, and a file damaged around it told
// for what it is; and the page's walkers of the chunks and blocks
// (note_walkers.h) finding the same in each file.
#include "formats/flight_note.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "formats/gif.h"
#include "formats/note_walkers.h"
#include "formats/png.h"
#include "support/memory_bytes.h"
#include "support/run.h"

namespace {

// What reading `bytes` as `kind` gives: the script's first event's pass
// and the seed ("seed 9, pass 3") or the error after the file's name.
std::string Read(formats::PictureKind kind, std::string_view bytes) {
  support::MemoryBytes in(bytes);
  formats::KeyScript script;
  std::string error;
  if (!formats::ReadPictureFlight("f", kind, in, &script, &error)) return error.substr(3);
  return "seed " + std::to_string(script.seed.value_or(0)) + ", pass " +
         std::to_string(script.events.empty() ? 0 : script.events.front().pass);
}

// What a reader of one kind finds in `bytes`: the outcome, and the note.
using Reader = formats::NoteFound (*)(formats::PictureBytes&, std::string*);
std::pair<int, std::string> Found(Reader reader, std::string_view bytes) {
  support::MemoryBytes in(bytes);
  std::string note;
  const formats::NoteFound found = reader(in, &note);
  return {static_cast<int>(found), note};
}

const std::vector<formats::KeyEvent> kFlight = {{3, 0x39}, {7, 0xB9}};
const std::string kNote = formats::FlightNote(9, kFlight, 10);
constexpr char kFlown[] = "seed 9, pass 3";

// A PNG's chunks, each whole (length, type, data, CRC), after the
// signature.
struct Png {
  std::string signature;
  std::vector<std::string> chunks;

  static Png Of(const std::string& file) {
    Png png{file.substr(0, 8), {}};
    for (std::size_t at = 8; at + 12 <= file.size();) {
      const auto length = static_cast<std::size_t>(static_cast<unsigned char>(file[at]) << 24 |
                                                   static_cast<unsigned char>(file[at + 1]) << 16 |
                                                   static_cast<unsigned char>(file[at + 2]) << 8 |
                                                   static_cast<unsigned char>(file[at + 3]));
      png.chunks.push_back(file.substr(at, 12 + length));
      at += 12 + length;
    }
    return png;
  }
  std::size_t Find(std::string_view type) const {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      if (chunks[i].compare(4, 4, type) == 0) return i;
    }
    return chunks.size();
  }
  std::string Bytes() const {
    std::string out = signature;
    for (const std::string& c : chunks) out += c;
    return out;
  }
};

// A chunk of `type` around `data`, its CRC right.
std::string Chunk(std::string_view type, std::string_view data) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>(data.size() >> static_cast<unsigned>(shift) & 0xFF);
  out += type;
  out += data;
  const std::uint32_t crc = formats::Crc32(out.substr(4));
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>(crc >> static_cast<unsigned>(shift) & 0xFF);
  return out;
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A frame as WriteFramePng writes it, with the note or without.
std::string FramePng(std::string_view note) {
  support::TempDir tmp;
  const std::vector<std::uint8_t> pixels(64000, 7), palette(768, 21);
  std::string error;
  const std::string path = tmp / "f.png";
  EXPECT_TRUE(formats::WriteFramePng(path, pixels.data(), palette.data(), &error, {}, note))
      << error;
  return Slurp(path);
}

TEST(PngFlight, FoundWhereverTheChunksPutItAndTheDamageAroundItTold) {
  const Png ours = Png::Of(FramePng(kNote));
  const Png plain = Png::Of(FramePng({}));
  const std::size_t note = ours.Find("zTXt");
  ASSERT_LT(note, ours.Find("IDAT"));  // where the writer puts it
  const std::string too_large = Chunk(
      "zTXt", std::string("plasmascape\0\0", 13) + std::string(formats::kMaxNoteBytes, 'x'));
  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    const char* read;
  };
  const Case cases[] = {
      {"as written", [&] { return ours.Bytes(); }, kFlown},
      {"after the pixels",
       [&] {
         Png p = plain;
         p.chunks.insert(p.chunks.end() - 1, ours.chunks[note]);
         return p.Bytes();
       },
       kFlown},
      {"after another program's zTXt",
       [&] {
         Png p = ours;
         p.chunks.insert(p.chunks.begin() + 1,
                         Chunk("zTXt", std::string("Comment\0\0", 9) +
                                           std::string("x\x9c\x03\0\0\0\0\x01", 8)));
         return p.Bytes();
       },
       kFlown},
      {"its chunk's CRC wrong",
       [&] {
         Png p = ours;
         p.chunks[note].back() ^= 1;
         return p.Bytes();
       },
       "the flight in this PNG is damaged; fly another copy of the file, or its key script"},
      {"past the note's limit",
       [&] {
         Png p = ours;
         p.chunks[note] = too_large;
         return p.Bytes();
       },
       "the flight in this PNG is larger than 16 MiB, too large to read; fly its --record file"},
      {"none, the file whole", [&] { return plain.Bytes(); },
       "a PNG without a flight in it; give a picture plasmascape wrote, or a key script"},
      {"none, cut in the pixels",
       [&] {
         const std::string b = plain.Bytes();
         return b.substr(0, b.size() - 40);
       },
       "this PNG is cut short (truncated) before its flight; fly a whole copy of the file, or its "
       "key script"},
      {"cut in the note",
       [&] {
         const std::string b = ours.Bytes();
         return b.substr(0, b.find("zTXt") + 20);
       },
       "this PNG is cut short (truncated) before its flight; fly a whole copy of the file, or its "
       "key script"},
      // What the page gives the program: the signature, the note, the end.
      {"the page's picture of the note",
       [&] { return ours.signature + ours.chunks[note] + ours.chunks.back(); }, kFlown},
      {"the page's picture of no note", [&] { return ours.signature + ours.chunks.back(); },
       "a PNG without a flight in it; give a picture plasmascape wrote, or a key script"},
  };
  for (const Case& c : cases) {
    const std::string bytes = c.bytes();
    EXPECT_EQ(Read(formats::PictureKind::kPng, bytes), c.read) << c.name;
    EXPECT_EQ(Found(formats::WalkPngNote, bytes), Found(formats::ReadPngNote, bytes)) << c.name;
  }
}

// A GIF of no frame: the screen, the extensions given, the trailer.
std::string Gif(const std::vector<std::string>& extensions) {
  std::string out("GIF89a\x01\0\x01\0\0\0\0", 13);
  for (const std::string& e : extensions) out += e;
  return out + ";";
}

// A comment extension of `text` in sub-blocks of `size` bytes.
std::string Comment(std::string_view text, std::size_t size = 255) {
  std::string out = "\x21\xFE";
  for (std::size_t at = 0; at < text.size(); at += size) {
    const std::string_view block = text.substr(at, size);
    out += static_cast<char>(block.size());
    out += block;
  }
  return out + std::string(1, '\0');
}

TEST(GifFlight, TheCommentThatIsTheNoteAndNoOther) {
  const std::string like_ours = "# plasmascape flight, crc32 of another kind\n";
  struct Case {
    const char* name;
    std::string bytes;
    const char* read;
  };
  const Case cases[] = {
      {"alone", Gif({Comment(kNote)}), kFlown},
      {"in blocks of one byte", Gif({Comment(kNote, 1)}), kFlown},
      {"after other comments",
       Gif({Comment("made with care"), Comment(like_ours.substr(0, 20)), Comment(kNote)}), kFlown},
      {"an application extension before it",
       Gif({std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\0\0\0", 19), Comment(kNote)}), kFlown},
      {"none", Gif({Comment("made with care")}),
       "a GIF without a flight in it; give a picture plasmascape wrote, or a key script"},
      {"one that begins as the note does, and is not", Gif({Comment(like_ours)}),
       "the flight in this GIF is damaged; fly another copy of the file, or its key script"},
      {"cut in the note", Gif({Comment(kNote)}).substr(0, 40),
       "this GIF is cut short (truncated) before its flight; fly a whole copy of the file, or its "
       "key script"},
      {"a block that is no GIF's", Gif({"\x99", Comment(kNote)}),
       "this GIF is damaged before its flight; fly another copy of the file, or its key script"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(formats::PictureKind::kGif, c.bytes), c.read) << c.name;
    EXPECT_EQ(Found(formats::WalkGifNote, c.bytes), Found(formats::ReadGifNote, c.bytes)) << c.name;
  }
}

}  // namespace
