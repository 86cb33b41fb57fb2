#include "formats/pack.h"

#include <bit>
#include <cstring>

namespace formats {
namespace {

// The first byte says what the rest refers to.
constexpr std::uint8_t kAlone = 0;    // nothing: every word is written
constexpr std::uint8_t kChanges = 1;  // the bytes before: a kept word stays as it was

// Then the colours: how many (up to 15) and the bytes that are not 0
// taken as they came, each told by its place in them (a wire frame shows
// a few colours). Then the sizes of the tokens and of the codes, 32-bit
// little-endian words, and three parts:
// - the tokens, for the words (8 bytes) in order:
//     m (1..255)        one word: m's bit i set for each byte i that is
//                       not 0, those bytes the next codes;
//     0, c (c < 0x80)   c + 1 words of 0;
//     0, c (c >= 0x80)  c - 0x7F words kept (only in kChanges);
// - the codes, 4 bits each, the first in the low bits of a byte: a
//   colour's place, or kOther for the next of the other bytes;
// - the other bytes, those not among the colours.
constexpr std::size_t kWord = 8;
constexpr std::size_t kMostWords = 0x80;  // in one token of zeros or kept words
constexpr std::uint8_t kKept = 0x80;
constexpr std::uint8_t kOther = 15;
constexpr std::uint8_t kUnseen = 0xFF;

void PutSize(std::size_t v, std::uint8_t* at) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::size_t GetSize(const std::uint8_t* at) {
  return std::size_t{at[0]} | std::size_t{at[1]} << 8 | std::size_t{at[2]} << 16 |
         std::size_t{at[3]} << 24;
}

std::uint64_t Load(const std::uint8_t* at) {
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  return w;
}

// Bit i set for each byte i of `w` (in memory order) that is not 0.
unsigned NonZeroBytes(std::uint64_t w) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Fu;
  // The high bit of each byte set where the byte is not 0.
  const std::uint64_t high = (((w & kLow7) + kLow7) | w) & ~kLow7;
  // Gathered into one byte, bit 8i to bit 56 + i: the product's terms
  // never meet, so nothing carries.
  static_assert(std::endian::native == std::endian::little, "byte i is bits 8i..8i+7");
  return static_cast<unsigned>(((high >> 7) * 0x0102040810204080u) >> 56);
}

}  // namespace

void Packer::Pack(const std::uint8_t* bytes, const std::uint8_t* previous, std::size_t size,
                  std::vector<std::uint8_t>* packed) {
  const std::size_t words = size / kWord;
  tokens_.resize(2 * words);    // two a word at most
  codes_.resize(size + kWord);  // one a byte (and room for a word's spare)
  others_.clear();
  std::uint8_t code[256];
  std::memset(code, kUnseen, sizeof code);
  code[0] = 0;  // never a colour: its code is written and then written over
  std::uint8_t colours[kOther];
  std::size_t colour_count = 0;
  std::uint8_t* t = tokens_.data();
  std::uint8_t* c = codes_.data();
  std::size_t i = 0;
  while (i < words) {
    const std::uint8_t* at = bytes + i * kWord;
    if (previous != nullptr && Load(at) == Load(previous + i * kWord)) {
      std::size_t n = 1;
      while (n < kMostWords && i + n < words &&
             Load(at + n * kWord) == Load(previous + (i + n) * kWord)) {
        ++n;
      }
      *t++ = 0;
      *t++ = static_cast<std::uint8_t>(kKept + n - 1);
      i += n;
      continue;
    }
    const std::uint64_t w = Load(at);
    if (w == 0) {
      std::size_t n = 1;
      while (n < kMostWords && i + n < words && Load(at + n * kWord) == 0) ++n;
      *t++ = 0;
      *t++ = static_cast<std::uint8_t>(n - 1);
      i += n;
      continue;
    }
    *t++ = static_cast<std::uint8_t>(NonZeroBytes(w));
    // Every byte's code stored, the pointer moved past those not 0: no
    // branch a byte but for a colour not seen before or not among them.
    for (std::size_t b = 0; b < kWord; ++b) {
      const std::uint8_t v = at[b];
      std::uint8_t k = code[v];
      if (k >= kOther) {
        if (k == kUnseen) {
          k = colour_count < kOther ? static_cast<std::uint8_t>(colour_count) : kOther;
          code[v] = k;
          if (k != kOther) colours[colour_count++] = v;
        }
        if (k == kOther) others_.push_back(v);
      }
      *c = k;
      c += v != 0 ? 1 : 0;
    }
    ++i;
  }
  const std::size_t token_bytes = static_cast<std::size_t>(t - tokens_.data());
  const std::size_t codes = static_cast<std::size_t>(c - codes_.data());
  packed->resize(2 + colour_count + 8 + token_bytes + (codes + 1) / 2 + others_.size());
  std::uint8_t* o = packed->data();
  *o++ = previous != nullptr ? kChanges : kAlone;
  *o++ = static_cast<std::uint8_t>(colour_count);
  std::memcpy(o, colours, colour_count);
  o += colour_count;
  PutSize(token_bytes, o);
  PutSize(codes, o + 4);
  o += 8;
  std::memcpy(o, tokens_.data(), token_bytes);
  o += token_bytes;
  codes_[codes] = 0;  // the last byte's high half when the count is odd
  for (std::size_t k = 0; k < codes; k += 2) {
    *o++ = static_cast<std::uint8_t>(codes_[k] | codes_[k + 1] << 4);
  }
  if (!others_.empty()) std::memcpy(o, others_.data(), others_.size());
}

bool StandsAlone(const std::vector<std::uint8_t>& packed) {
  return !packed.empty() && packed[0] == kAlone;
}

bool Unpack(const std::vector<std::uint8_t>& packed, std::uint8_t* out, std::size_t size) {
  if (packed.size() < 2 || packed[0] > kChanges || size % kWord != 0) return false;
  const bool changes = packed[0] == kChanges;
  const std::size_t colour_count = packed[1];
  if (colour_count > kOther || packed.size() - 2 < colour_count + 8) return false;
  const std::uint8_t* const colours = packed.data() + 2;
  for (std::size_t k = 0; k < colour_count; ++k) {
    if (colours[k] == 0) return false;
  }
  const std::uint8_t* in = colours + colour_count;
  const std::size_t token_bytes = GetSize(in), codes = GetSize(in + 4);
  in += 8;
  const std::uint8_t* const end = packed.data() + packed.size();
  if (static_cast<std::size_t>(end - in) < token_bytes ||
      static_cast<std::size_t>(end - in) - token_bytes < (codes + 1) / 2) {
    return false;
  }
  const std::uint8_t* const tokens_end = in + token_bytes;
  const std::uint8_t* const code_bytes = tokens_end;
  const std::uint8_t* other = code_bytes + (codes + 1) / 2;
  std::size_t next_code = 0;
  const std::size_t words = size / kWord;
  std::size_t i = 0;
  while (in < tokens_end) {
    const unsigned m = *in++;
    if (m != 0) {
      if (i == words || codes - next_code < static_cast<std::size_t>(std::popcount(m))) {
        return false;
      }
      std::uint8_t* const word = out + i * kWord;
      for (std::size_t b = 0; b < kWord; ++b) {
        if ((m >> b & 1u) == 0) {
          word[b] = 0;
          continue;
        }
        const unsigned k = code_bytes[next_code / 2] >> (4 * (next_code % 2)) & 15u;
        ++next_code;
        if (k < colour_count) {
          word[b] = colours[k];
        } else if (k == kOther && other < end && *other != 0) {
          word[b] = *other++;
        } else {
          return false;
        }
      }
      ++i;
      continue;
    }
    if (in == tokens_end) return false;
    const std::uint8_t c = *in++;
    const std::size_t n = c < kKept ? std::size_t{c} + 1 : std::size_t{c} - kKept + 1;
    if (words - i < n || (c >= kKept && !changes)) return false;
    if (c < kKept) std::memset(out + i * kWord, 0, n * kWord);
    i += n;
  }
  return i == words && next_code == codes && other == end;
}

}  // namespace formats
