#include "formats/vp8l.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace formats {
namespace {

constexpr int kGreenCodes = 256 + 24;  // literals, then the copies' length prefixes
constexpr int kDistanceCodes = 40;
constexpr int kMaxCopy = 4096;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxLengthCodeBits = 7;
// The order in which a prefix code's code-length code gives its lengths.
constexpr std::array<int, 19> kCodeLengthOrder = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                  7,  8,  9, 10, 11, 12, 13, 14, 15};
// Distance codes 1..120 name the pixels near: code c is kPlane[c - 1],
// (dx, dy), the pixel dx to the left and dy rows up (dx < 0: to the
// right). Past 120, a code is the distance plus 120.
struct Offset {
  std::int8_t dx, dy;
};
constexpr std::array<Offset, 120> kPlane = {{
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1},
    {2, 2},  {-2, 2}, {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3},
    {3, 2},  {-3, 2}, {0, 4},  {4, 0},  {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3},
    {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},  {-3, 4}, {4, 3},  {-4, 3}, {5, 0},
    {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2}, {4, 4},  {-4, 4},
    {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6},
    {6, 3},  {-6, 3}, {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1},
    {4, 6},  {-4, 6}, {6, 4},  {-6, 4}, {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7},
    {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5}, {8, 0},  {4, 7},  {-4, 7}, {7, 4},
    {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7}, {7, 5},  {-7, 5},
    {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
}};
constexpr std::uint32_t kPlaneCodes = 120;

// Bits in the order the format reads them: the least significant first.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>* out) : out_(out) {}

  void Put(std::uint32_t value, int bits) {
    bits_ |= std::uint64_t{value} << count_;
    count_ += bits;
    while (count_ >= 8) {
      out_->push_back(static_cast<std::uint8_t>(bits_));
      bits_ >>= 8;
      count_ -= 8;
    }
  }

  void Flush() {
    if (count_ > 0) out_->push_back(static_cast<std::uint8_t>(bits_));
    bits_ = 0;
    count_ = 0;
  }

 private:
  std::vector<std::uint8_t>* out_;
  std::uint64_t bits_ = 0;
  int count_ = 0;
};

// A value of 1 and more (a copy's length or distance code) as the
// format's prefix and extra bits: values 1..4 are prefixes 0..3; past
// them, d = value - 1 with its top bit at k and the next bit s is prefix
// 2k + s, the k - 1 bits below given as they are.
struct Prefixed {
  std::uint32_t prefix;
  int extra_bits;
  std::uint32_t extra;
};

Prefixed PrefixOf(std::uint32_t value) {
  const std::uint32_t d = value - 1;
  if (d < 4) return {d, 0, 0};
  const int top = static_cast<int>(std::bit_width(d)) - 1;
  const std::uint32_t second = (d >> (top - 1)) & 1;
  const int extra_bits = top - 1;
  return {2 * static_cast<std::uint32_t>(top) + second, extra_bits,
          d & ((std::uint32_t{1} << extra_bits) - 1)};
}

// Huffman code lengths for `counts`, none over `max_bits`: where the tree
// is too deep, the counts are flattened and it is built again.
std::vector<std::uint8_t> CodeLengths(std::vector<std::uint32_t> counts, int max_bits) {
  const std::size_t n = counts.size();
  std::vector<std::uint8_t> lengths(n, 0);
  for (;;) {
    // Leaves in order of count, then two queues: leaves and the nodes made.
    std::vector<int> leaves;
    for (std::size_t i = 0; i < n; ++i) {
      if (counts[i] != 0) leaves.push_back(static_cast<int>(i));
    }
    std::stable_sort(leaves.begin(), leaves.end(), [&](int a, int b) {
      return counts[static_cast<std::size_t>(a)] < counts[static_cast<std::size_t>(b)];
    });
    const std::size_t m = leaves.size();
    std::vector<std::uint64_t> weight(2 * m);
    std::vector<std::size_t> parent(2 * m, 0);
    for (std::size_t i = 0; i < m; ++i) weight[i] = counts[static_cast<std::size_t>(leaves[i])];
    std::size_t next_leaf = 0, next_node = m, made = m;
    auto take = [&] {
      if (next_leaf < m && (next_node == made || weight[next_leaf] <= weight[next_node])) {
        return next_leaf++;
      }
      return next_node++;
    };
    while (made < 2 * m - 1) {
      const std::size_t a = take();
      const std::size_t b = take();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = made;
      ++made;
    }
    // Depths from the root (the last node made) down: a parent is made
    // after its children.
    std::vector<int> depth(2 * m, 0);
    int deepest = 0;
    for (std::size_t i = 2 * m - 2; i-- > 0;) {
      depth[i] = depth[parent[i]] + 1;
      deepest = std::max(deepest, depth[i]);
    }
    if (deepest <= max_bits) {
      for (std::size_t i = 0; i < m; ++i) {
        lengths[static_cast<std::size_t>(leaves[i])] = static_cast<std::uint8_t>(depth[i]);
      }
      return lengths;
    }
    for (std::uint32_t& c : counts) {
      if (c != 0) c = (c >> 1) | 1;
    }
  }
}

// A prefix code as written: each symbol's length and its bits, reversed
// so that the code's first bit is the first written.
struct PrefixCode {
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint16_t> bits;

  void Put(BitWriter& w, std::size_t symbol) const { w.Put(bits[symbol], lengths[symbol]); }
};

// The canonical code of `lengths`: shorter codes first, then in symbol order.
PrefixCode Canonical(std::vector<std::uint8_t> lengths) {
  std::array<std::uint32_t, kMaxCodeBits + 2> count{};
  for (const std::uint8_t l : lengths) ++count[l];
  count[0] = 0;
  std::array<std::uint32_t, kMaxCodeBits + 2> next{};
  std::uint32_t code = 0;
  for (int bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + count[static_cast<std::size_t>(bits - 1)]) << 1;
    next[static_cast<std::size_t>(bits)] = code;
  }
  PrefixCode out;
  out.bits.assign(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const int l = lengths[s];
    if (l == 0) continue;
    const std::uint32_t c = next[static_cast<std::size_t>(l)]++;
    std::uint32_t reversed = 0;
    for (int i = 0; i < l; ++i) reversed |= ((c >> i) & 1) << (l - 1 - i);
    out.bits[s] = static_cast<std::uint16_t>(reversed);
  }
  out.lengths = std::move(lengths);
  return out;
}

// With fewer than two symbols in use a tree has no branch: a second
// symbol, never written, makes it one.
void AtLeastTwo(std::vector<std::uint32_t>* counts) {
  auto used = std::count_if(counts->begin(), counts->end(), [](std::uint32_t c) { return c != 0; });
  for (std::size_t s = 0; used < 2; ++s) {
    if ((*counts)[s] == 0) (*counts)[s] = 1, ++used;
  }
}

// The lengths of a normal prefix code, run-length coded (16: the last
// length again 3..6 times; 17: 3..10 zeros; 18: 11..138 zeros) under a
// code of their own.
void PutLengths(BitWriter& w, const std::vector<std::uint8_t>& lengths) {
  struct Token {
    std::uint8_t symbol, extra;
  };
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < lengths.size();) {
    const std::uint8_t v = lengths[i];
    std::size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == v) ++run;
    i += run;
    if (v == 0) {
      for (; run >= 11; run -= std::min<std::size_t>(run, 138)) {
        tokens.push_back({18, static_cast<std::uint8_t>(std::min<std::size_t>(run, 138) - 11)});
      }
      if (run >= 3) {
        tokens.push_back({17, static_cast<std::uint8_t>(run - 3)});
        run = 0;
      }
    } else {
      tokens.push_back({v, 0});
      --run;
      for (; run >= 3; run -= std::min<std::size_t>(run, 6)) {
        tokens.push_back({16, static_cast<std::uint8_t>(std::min<std::size_t>(run, 6) - 3)});
      }
    }
    for (; run > 0; --run) tokens.push_back({v, 0});
  }
  std::vector<std::uint32_t> counts(19, 0);
  for (const Token& t : tokens) ++counts[t.symbol];
  AtLeastTwo(&counts);
  const PrefixCode code = Canonical(CodeLengths(counts, kMaxLengthCodeBits));
  std::size_t given = 19;
  while (given > 4 && code.lengths[static_cast<std::size_t>(kCodeLengthOrder[given - 1])] == 0) {
    --given;
  }
  w.Put(static_cast<std::uint32_t>(given - 4), 4);
  for (std::size_t i = 0; i < given; ++i) {
    w.Put(code.lengths[static_cast<std::size_t>(kCodeLengthOrder[i])], 3);
  }
  w.Put(0, 1);  // every symbol's length follows
  for (const Token& t : tokens) {
    code.Put(w, t.symbol);
    if (t.symbol == 16) w.Put(t.extra, 2);
    if (t.symbol == 17) w.Put(t.extra, 3);
    if (t.symbol == 18) w.Put(t.extra, 7);
  }
}

// The prefix code for symbols counted in `counts`, written, and returned
// for the data: a simple code for one or two symbols under 256, a normal
// one otherwise.
PrefixCode PutCode(BitWriter& w, std::vector<std::uint32_t> counts) {
  std::vector<std::size_t> used;
  for (std::size_t s = 0; s < counts.size() && used.size() < 3; ++s) {
    if (counts[s] != 0) used.push_back(s);
  }
  if (used.empty()) used.push_back(0);
  if (used.size() <= 2 && used.back() < 256) {
    w.Put(1, 1);
    w.Put(static_cast<std::uint32_t>(used.size() - 1), 1);
    const bool wide = used[0] > 1;
    w.Put(wide ? 1 : 0, 1);
    w.Put(static_cast<std::uint32_t>(used[0]), wide ? 8 : 1);
    if (used.size() == 2) w.Put(static_cast<std::uint32_t>(used[1]), 8);
    std::vector<std::uint8_t> lengths(counts.size(), 0);
    // One symbol takes no bits at all.
    if (used.size() == 2) lengths[used[0]] = lengths[used[1]] = 1;
    return Canonical(std::move(lengths));
  }
  w.Put(0, 1);
  AtLeastTwo(&counts);
  std::vector<std::uint8_t> lengths = CodeLengths(std::move(counts), kMaxCodeBits);
  PutLengths(w, lengths);
  return Canonical(std::move(lengths));
}

// How far the pixels at `a` and at `b` (b < a) agree, up to `limit`; the
// stretches may overlap.
int MatchLength(const std::uint8_t* a, const std::uint8_t* b, int limit) {
  int n = 0;
  for (; std::endian::native == std::endian::little && n + 8 <= limit; n += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + std::countr_zero(x ^ y) / 8;  // the first byte apart
  }
  while (n < limit && a[n] == b[n]) ++n;
  return n;
}

// One pixel, or a copy of `length` pixels from distance code `distance`.
struct Token {
  std::uint32_t length;    // 0: a literal
  std::uint32_t distance;  // the literal's index, or the copy's distance code
};

// The code of a copy `distance` back in a picture `width` wide: a near
// pixel's when it is one.
std::uint32_t DistanceCode(std::int64_t distance, int width) {
  for (std::size_t i = 0; i < kPlane.size(); ++i) {
    if (kPlane[i].dx + std::int64_t{kPlane[i].dy} * width == distance) {
      return static_cast<std::uint32_t>(i + 1);
    }
  }
  return static_cast<std::uint32_t>(distance) + kPlaneCodes;
}

// Greedy copies: at each pixel the longest of those from a few near
// pixels (above, to the left, a line's step from one row to the next) and
// from the last place where the same four pixels began (the start of
// every literal and every pixel of a short copy).
std::vector<Token> FindCopies(const std::vector<std::uint8_t>& px, int width) {
  // The near pixels tried, cheapest first: above, left, up-left, up-right,
  // the steps of one and two more to either side, two to the left, two up.
  constexpr std::array<std::uint32_t, 12> kTried = {1, 2, 3, 4, 9, 10, 17, 18, 27, 28, 6, 5};
  struct Near {
    std::int64_t distance;
    std::uint32_t code;
  };
  std::vector<Near> near;
  for (const std::uint32_t code : kTried) {
    const Offset o = kPlane[code - 1];
    const std::int64_t d = o.dx + std::int64_t{o.dy} * width;
    if (d >= 1) near.push_back({d, code});
  }
  constexpr int kHashBits = 15;
  constexpr int kIndexedCopy = 32;
  std::vector<std::int32_t> last(std::size_t{1} << kHashBits, -1);
  auto hash = [&](std::size_t p) {
    const std::uint32_t v = std::uint32_t{px[p]} | std::uint32_t{px[p + 1]} << 8 |
                            std::uint32_t{px[p + 2]} << 16 | std::uint32_t{px[p + 3]} << 24;
    return (v * 0x9E3779B1u) >> (32 - kHashBits);
  };
  const auto n = static_cast<std::int64_t>(px.size());
  std::vector<Token> tokens;
  tokens.reserve(px.size() / 4);
  for (std::int64_t p = 0; p < n;) {
    const int limit = static_cast<int>(std::min<std::int64_t>(kMaxCopy, n - p));
    const std::uint8_t* at = &px[static_cast<std::size_t>(p)];
    int best = 0;
    std::uint32_t code = 0;
    for (const Near& c : near) {
      if (c.distance > p || at[0] != at[-c.distance]) continue;
      const int found = MatchLength(at, at - c.distance, limit);
      if (found > best) best = found, code = c.code;
      if (best == limit) break;
    }
    if (p + 4 <= n && best < limit) {
      const std::uint32_t h = hash(static_cast<std::size_t>(p));
      const std::int64_t q = last[h];
      last[h] = static_cast<std::int32_t>(p);
      // A far copy's distance costs more bits: it must be longer to win.
      if (q >= 0) {
        const int found = MatchLength(at, &px[static_cast<std::size_t>(q)], limit);
        if (found > best + 2) {
          best = found;
          code = DistanceCode(p - q, width);
        }
      }
    }
    if (best >= 2) {
      tokens.push_back({static_cast<std::uint32_t>(best), code});
      // The places inside a short copy are worth finding again; a long
      // one is the ground, found from above.
      if (best < kIndexedCopy) {
        for (std::int64_t k = p + 1; k < p + best && k + 4 <= n; ++k) {
          last[hash(static_cast<std::size_t>(k))] = static_cast<std::int32_t>(k);
        }
      }
      p += best;
    } else {
      tokens.push_back({0, *at});
      ++p;
    }
  }
  return tokens;
}

// A picture's pixels under the prefix codes, after its cache bit (no
// colour cache); `meta` adds the bit of a picture that could have a
// prefix code for each block (none here).
void PutPixels(BitWriter& w, bool meta, const std::vector<Token>& tokens,
               const std::array<std::vector<std::uint32_t>, 3>& channels) {
  w.Put(0, 1);
  if (meta) w.Put(0, 1);
  std::vector<std::uint32_t> green(kGreenCodes, 0), distance(kDistanceCodes, 0);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      ++green[t.distance & 0xFF];
    } else {
      ++green[256 + PrefixOf(t.length).prefix];
      ++distance[PrefixOf(t.distance).prefix];
    }
  }
  // The literals' red, blue and alpha are counted by the caller.
  const PrefixCode g = PutCode(w, green);
  const PrefixCode r = PutCode(w, channels[0]);
  const PrefixCode b = PutCode(w, channels[1]);
  const PrefixCode a = PutCode(w, channels[2]);
  const PrefixCode d = PutCode(w, distance);
  for (const Token& t : tokens) {
    if (t.length == 0) {
      g.Put(w, t.distance & 0xFF);
      r.Put(w, (t.distance >> 8) & 0xFF);
      b.Put(w, (t.distance >> 16) & 0xFF);
      a.Put(w, (t.distance >> 24) & 0xFF);
      continue;
    }
    const Prefixed length = PrefixOf(t.length);
    g.Put(w, 256 + length.prefix);
    w.Put(length.extra, length.extra_bits);
    const Prefixed dist = PrefixOf(t.distance);
    d.Put(w, dist.prefix);
    w.Put(dist.extra, dist.extra_bits);
  }
}

}  // namespace

void EncodeIndexedVp8l(const std::uint8_t* indices, int width, int height,
                       const std::uint32_t* colours, std::vector<std::uint8_t>* out) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // The colours used, in the order of their indices (a palette's ramps
  // stay ramps, which its differences code small).
  std::array<bool, 256> used{};
  for (std::size_t i = 0; i < n; ++i) used[indices[i]] = true;
  std::array<std::uint8_t, 256> slot{};
  std::vector<std::uint32_t> table;
  for (int i = 0; i < 256; ++i) {
    if (!used[static_cast<std::size_t>(i)]) continue;
    slot[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(table.size());
    table.push_back(colours[i]);
  }
  // With 16 colours or fewer, 2, 4 or 8 pixels go in one, their slots from
  // the lowest bits up: a frame pixel drawn two clip pixels wide is then
  // one symbol.
  const int pack = table.size() <= 2 ? 3 : table.size() <= 4 ? 2 : table.size() <= 16 ? 1 : 0;
  const int slot_bits = 8 >> pack;
  const int packed_width = (width + (1 << pack) - 1) >> pack;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(packed_width) *
                               static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = indices +
                              static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::uint8_t* packed =
        &px[static_cast<std::size_t>(y) * static_cast<std::size_t>(packed_width)];
    if (pack == 0) {
      for (int x = 0; x < width; ++x) packed[x] = slot[row[x]];
      continue;
    }
    for (int x = 0; x < width; ++x) {
      packed[x >> pack] = static_cast<std::uint8_t>(
          packed[x >> pack] | slot[row[x]] << (slot_bits * (x & ((1 << pack) - 1))));
    }
  }

  BitWriter w(out);
  w.Put(0x2F, 8);  // the signature
  w.Put(static_cast<std::uint32_t>(width - 1), 14);
  w.Put(static_cast<std::uint32_t>(height - 1), 14);
  w.Put(0, 1);  // no alpha but opaque
  w.Put(0, 3);  // version 0

  // The colour-indexing transform: the table as a picture one row high,
  // each colour as its difference from the one before, component by
  // component.
  w.Put(1, 1);
  w.Put(3, 2);
  w.Put(static_cast<std::uint32_t>(table.size() - 1), 8);
  std::vector<Token> entries;
  std::array<std::vector<std::uint32_t>, 3> channels;
  for (auto& c : channels) c.assign(256, 0);
  std::uint32_t before = 0;
  for (const std::uint32_t colour : table) {
    std::uint32_t delta = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      delta |= (((colour >> shift) - (before >> shift)) & 0xFF) << shift;
    }
    before = colour;
    // The token holds the colour as green, red, blue, alpha from the low byte.
    const std::uint32_t g = (delta >> 8) & 0xFF, r = (delta >> 16) & 0xFF, b = delta & 0xFF,
                        a = delta >> 24;
    entries.push_back({0, g | r << 8 | b << 16 | a << 24});
    ++channels[0][r];
    ++channels[1][b];
    ++channels[2][a];
  }
  PutPixels(w, false, entries, channels);
  w.Put(0, 1);  // no other transform

  // The picture: each pixel's slot (or packed slots) as its green, the
  // rest zero.
  std::vector<Token> tokens = FindCopies(px, packed_width);
  for (auto& c : channels) c.assign(256, 0);
  const auto literals = static_cast<std::uint32_t>(
      std::count_if(tokens.begin(), tokens.end(), [](const Token& t) { return t.length == 0; }));
  channels[0][0] = channels[1][0] = channels[2][0] = literals;
  PutPixels(w, true, tokens, channels);
  w.Flush();
}

}  // namespace formats
