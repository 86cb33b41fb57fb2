// The eleven keys end to end: headless runs with a key script, compared
// frame by frame with the same run without keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run.h"

namespace e2e {

using support::kKeyList;
using support::PngImage;
using support::ReadFrames;
using support::ReadImage;
using support::Result;
using support::RunBinary;
using support::TempDir;
using support::WriteFile;
namespace {

constexpr int kW = 320;
constexpr int kH = 200;
constexpr int kMapSide = 150;
constexpr char kSeed[] = "5";

int At(const support::PngImage& f, int x, int y) {
  return static_cast<unsigned char>(f.pixels[static_cast<std::size_t>(y * kW + x)]);
}

// Where the drawing is: lit pixels, their centre and bounding box.
struct Ink {
  long count = 0;
  double cx = 0, cy = 0;
  int left = kW, right = -1, top = kH, bottom = -1;
};

Ink InkOf(const support::PngImage& f) {
  Ink ink;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      if (At(f, x, y) == 0) continue;
      ++ink.count;
      ink.cx += x;
      ink.cy += y;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  if (ink.count > 0) {
    ink.cx /= static_cast<double>(ink.count);
    ink.cy /= static_cast<double>(ink.count);
  }
  return ink;
}

bool SameFrame(const support::PngImage& a, const support::PngImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
         a.palette == b.palette;
}

// A headless run of `frames` passes with `script`, every frame dumped.
std::vector<support::PngImage> Frames(const std::string& script, int frames) {
  TempDir tmp;
  WriteFile(tmp / "keys", script);
  const Result r = RunBinary({"--headless", "--seed", kSeed, "--frames", std::to_string(frames),
                              "--keys", tmp / "keys", "--dump", tmp / "frames"});
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadFrames(tmp / "frames");
}

// The frame the last pass drew.
support::PngImage LastDrawn(const std::string& script, int frames) {
  TempDir tmp;
  WriteFile(tmp / "keys", script);
  const Result r = RunBinary({"--headless", "--seed", kSeed, "--frames", std::to_string(frames),
                              "--keys", tmp / "keys", "--screenshot", tmp / "last.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  return ReadImage(tmp / "last.png");
}

// Heights 1..29 as the viewer sees them: the exported 0..255 rescaled.
std::vector<int> Heights() {
  TempDir tmp;
  const Result r = RunBinary({"--seed", kSeed, "--export-heightmap", tmp / "h.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  const support::PngImage png = ReadImage(tmp / "h.png");
  std::vector<int> h(kMapSide * kMapSide);
  for (std::size_t i = 0; i < h.size() && i < png.pixels.size(); ++i) {
    h[i] = static_cast<unsigned char>(png.pixels[i]) / 9 + 1;
  }
  return h;
}

// The window's outline on the map: runs at y = my and my + 40 over
// x = mx..mx+39, and at x = mx and mx + 40 over y = my..my+39.
bool OnOutline(int x, int y, int mx, int my) {
  const bool across = (y == my || y == my + 40) && x >= mx && x < mx + 40;
  const bool down = (x == mx || x == mx + 40) && y >= my && y < my + 40;
  return across || down;
}

// Checks that `with_map` is `plain` with the map under it, the window
// outlined at (mx, my): the mesh (every lit pixel of `plain`) stays on top.
void ExpectMapUnder(const support::PngImage& with_map, const support::PngImage& plain,
                    const std::vector<int>& heights, int mx, int my) {
  int wrong = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      int want = At(plain, x, y);
      if (want == 0 && x < kMapSide && y < kMapSide) {
        want = OnOutline(x, y, mx, my) ? 0
                                       : 3 * heights[static_cast<std::size_t>(y * kMapSide + x)];
      }
      if (At(with_map, x, y) != want && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << At(with_map, x, y) << ", want "
                      << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The run without keys, shared by the tests below.
const std::vector<support::PngImage>& NoKeys() {
  static const std::vector<support::PngImage> frames = Frames("", 12);
  return frames;
}

// Each key goes down at pass 1 and stays down to the end (pass 11). Pass
// 1 draws frame 2: frames 0 and 1 are those of the run without keys.
struct KeyCase {
  const char* key;
  // The last frame with the key held, against the run without keys.
  std::function<void(const support::PngImage& held, const support::PngImage& plain)> check;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.key; }

class EachKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(EachKey, ActsFromTheFrameAfterItGoesDown) {
  const auto& plain = NoKeys();
  ASSERT_EQ(plain.size(), 12u);
  const auto held = Frames(std::string("1 down ") + GetParam().key + "\n", 12);
  ASSERT_EQ(held.size(), 12u);
  EXPECT_TRUE(SameFrame(held[0], plain[0]));
  EXPECT_TRUE(SameFrame(held[1], plain[1])) << "the key acted before it went down";
  EXPECT_FALSE(SameFrame(held[2], plain[2])) << "no effect one pass after the key went down";
  GetParam().check(held[11], plain[11]);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, EachKey,
    ::testing::Values(
        // The window moves: the terrain under the mesh changes (the
        // direction shows on the map, below; the step in OppositeKeys).
        KeyCase{"Q", [](const auto& a, const auto& b) { EXPECT_FALSE(SameFrame(a, b)); }},
        KeyCase{"A", [](const auto& a, const auto& b) { EXPECT_FALSE(SameFrame(a, b)); }},
        KeyCase{"O", [](const auto& a, const auto& b) { EXPECT_FALSE(SameFrame(a, b)); }},
        KeyCase{"P", [](const auto& a, const auto& b) { EXPECT_FALSE(SameFrame(a, b)); }},
        // Away: the mesh shrinks into its old outline, towards the centre
        // of the screen.
        KeyCase{"W",
                [](const auto& a, const auto& b) {
                  const Ink w = InkOf(a), p = InkOf(b);
                  EXPECT_LT(w.count, p.count);
                  EXPECT_GE(w.left, p.left);
                  EXPECT_LE(w.right, p.right);
                  EXPECT_LT(w.bottom, p.bottom);
                  EXPECT_LT(w.cy, p.cy);
                }},
        // Nearer: more of it, lower on the screen.
        KeyCase{"S",
                [](const auto& a, const auto& b) {
                  const Ink s = InkOf(a), p = InkOf(b);
                  EXPECT_GT(s.count, p.count);
                  EXPECT_GT(s.cy, p.cy);
                }},
        KeyCase{"K", [](const auto& a, const auto& b) { EXPECT_LT(InkOf(a).cx, InkOf(b).cx - 5); }},
        KeyCase{"L", [](const auto& a, const auto& b) { EXPECT_GT(InkOf(a).cx, InkOf(b).cx + 5); }},
        // The turn's size is pinned by SpaceKey below.
        KeyCase{"SPACE", [](const auto& a, const auto& b) { EXPECT_FALSE(SameFrame(a, b)); }},
        KeyCase{"M",
                [](const auto& a, const auto& b) {
                  static const std::vector<int> heights = Heights();
                  ExpectMapUnder(a, b, heights, 40, 40);
                }}),
    [](const ::testing::TestParamInfo<KeyCase>& row) { return std::string(row.param.key); });

// The moves undo each other exactly: a key held for five passes, then its
// opposite for five, leaves the frame of the run without keys. Pins each
// key's step (a wrong step or direction on either key shows), where the
// table above can only see that the frame changed.
TEST(OppositeKeys, UndoEachOtherToThePixel) {
  const auto& plain = NoKeys();
  ASSERT_EQ(plain.size(), 12u);
  for (const auto& [key, opposite] :
       {std::pair{"Q", "A"}, std::pair{"O", "P"}, std::pair{"W", "S"}, std::pair{"K", "L"}}) {
    SCOPED_TRACE(std::string(key) + " then " + opposite);
    const std::string script = std::string("1 down ") + key + "\n6 up " + key + "\n6 down " +
                               opposite + "\n11 up " + opposite + "\n";
    const auto frames = Frames(script, 12);
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_FALSE(SameFrame(frames[6], plain[6])) << "the key did nothing";
    EXPECT_TRUE(SameFrame(frames[11], plain[11])) << "the opposite key did not undo it";
  }
}

TEST(EscapeKey, EndsTheRunAtThePassThatReadsIt) {
  for (int p : {0, 1, 6}) {
    SCOPED_TRACE(p);
    const auto frames = Frames(std::to_string(p) + " down ESC\n", 12);
    EXPECT_EQ(frames.size(), static_cast<std::size_t>(p + 1));
  }
}

// With M held the outline shows where the window went: Q and A along the
// map's second index (screen y), O and P along its first (screen x).
struct MoveCase {
  const char* keys;
  int mx, my;
};

void PrintTo(const MoveCase& c, std::ostream* os) { *os << "keys '" << c.keys << "'"; }

class MoveOnMap : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveOnMap, OutlineFollowsTheWindow) {
  const MoveCase& c = GetParam();
  // Three passes (1, 2, 3) with the keys down; pass 3 draws the last frame.
  std::string script = "0 down M\n";
  for (const char* key = c.keys; *key != '\0'; ++key)
    script += std::string("1 down ") + *key + "\n";
  const support::PngImage moved = LastDrawn(script, 4);
  const support::PngImage still = LastDrawn("0 down M\n", 4);
  // Away from the map the mesh moved over new terrain, unless the window
  // came back.
  bool mesh_same = true;
  for (int y = 0; y < kH; ++y) {
    for (int x = kMapSide; x < kW; ++x) mesh_same = mesh_same && At(moved, x, y) == At(still, x, y);
  }
  EXPECT_EQ(mesh_same, c.mx == 40 && c.my == 40);
  // Every black pixel on the map lies on the outline, and each of its four
  // runs shows.
  int edges[4] = {0, 0, 0, 0};
  for (int y = 0; y < kMapSide; ++y) {
    for (int x = 0; x < kMapSide; ++x) {
      if (At(moved, x, y) != 0) continue;
      EXPECT_TRUE(OnOutline(x, y, c.mx, c.my)) << "black at (" << x << ", " << y << ")";
      edges[0] += y == c.my;
      edges[1] += y == c.my + 40;
      edges[2] += x == c.mx;
      edges[3] += x == c.mx + 40;
    }
  }
  for (int e : edges) EXPECT_GT(e, 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, MoveOnMap,
                         ::testing::Values(MoveCase{"", 40, 40}, MoveCase{"Q", 40, 43},
                                           MoveCase{"A", 40, 37}, MoveCase{"O", 37, 40},
                                           MoveCase{"P", 43, 40},
                                           // Both in the same pass, in slot order: no move.
                                           MoveCase{"QA", 40, 40}, MoveCase{"OP", 40, 40},
                                           MoveCase{"PQ", 43, 43}),
                         [](const ::testing::TestParamInfo<MoveCase>& row) {
                           return std::string(*row.param.keys ? row.param.keys : "None");
                         });

// 5 degrees a pass: 72 passes are a whole turn, 36 half of one.
TEST(SpaceKey, TurnsFiveDegreesAPass) {
  const auto turned = [](int passes) {
    return LastDrawn("1 down SPACE\n" + std::to_string(passes + 1) + " up SPACE\n", 150);
  };
  const support::PngImage half = turned(36), whole = turned(72), twice = turned(144);
  EXPECT_TRUE(SameFrame(whole, twice));
  EXPECT_FALSE(SameFrame(half, whole));
}

TEST(MapKey, ShowsWhileHeldAndInTheLastPass) {
  static const std::vector<int> heights = Heights();
  const auto& plain = NoKeys();
  // Held for passes 0 and 1: frames 1 and 2 show it, frame 3 no more.
  const auto frames = Frames("0 down M\n2 up M\n", 4);
  ASSERT_EQ(frames.size(), 4u);
  ExpectMapUnder(frames[1], plain[1], heights, 40, 40);
  ExpectMapUnder(frames[2], plain[2], heights, 40, 40);
  EXPECT_TRUE(SameFrame(frames[3], plain[3]));

  // Escape with M held: the last pass still draws the map, and the run
  // ends after it, never showing it.
  TempDir tmp;
  WriteFile(tmp / "keys", "2 down M\n3 down ESC\n");
  const Result r = RunBinary({"--headless", "--seed", kSeed, "--keys", tmp / "keys", "--dump",
                              tmp / "frames", "--screenshot", tmp / "last.png"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kKeyList + "FPS: 72.8\n");
  const auto shown = ReadFrames(tmp / "frames");
  ASSERT_EQ(shown.size(), 4u);
  ExpectMapUnder(shown[3], plain[3], heights, 40, 40);
  ExpectMapUnder(ReadImage(tmp / "last.png"), plain[4], heights, 40, 40);
}

TEST(Record, ReplaysToTheSameLastFrame) {
  TempDir tmp;
  // No --seed: the record keeps the clock's seed too.
  WriteFile(tmp / "keys",
            "0 down SPACE\n3 down W\n4 byte 0xE0\n4 down Q\n6 up SPACE\n7 up W\n7 down K\n"
            "9 up Q\n9 byte 0x2A\n11 up K\n12 down M\n");
  const Result first = RunBinary({"--headless", "--frames", "16", "--keys", tmp / "keys",
                                  "--record", tmp / "rec", "--screenshot", tmp / "first.png"});
  ASSERT_EQ(first.status, 0) << first.err;
  const Result again =
      RunBinary({"--headless", "--keys", tmp / "rec", "--screenshot", tmp / "again.png"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, first.out);
  EXPECT_TRUE(SameFrame(ReadImage(tmp / "again.png"), ReadImage(tmp / "first.png")));

  // It reads as the script it came from: the watched keys by name, the
  // prefix and the unwatched key as bytes, the Escape the last pass got.
  std::ifstream rec(tmp / "rec");
  std::stringstream text;
  text << rec.rdbuf();
  for (const char* line : {"\n0 down SPACE\n", "\n4 byte 0xE0\n4 down Q\n",
                           "\n9 up Q\n9 byte 0x2A\n", "\n12 down M\n15 down ESC\n"}) {
    EXPECT_NE(text.str().find(line), std::string::npos) << line << " not in:\n" << text.str();
  }

  // The same flight under another seed draws another frame, so the seed
  // came from the record.
  const std::string record = text.str();
  const std::size_t seed_at = record.find("\nseed ");
  ASSERT_NE(seed_at, std::string::npos) << "no seed line in the record";
  const std::size_t seed_end = record.find('\n', seed_at + 1);
  const int other = (std::stoi(record.substr(seed_at + 6)) + 1) % 65536;
  WriteFile(tmp / "unseeded", record.substr(0, seed_at) + record.substr(seed_end));
  const Result reseeded = RunBinary({"--headless", "--seed", std::to_string(other), "--keys",
                                     tmp / "unseeded", "--screenshot", tmp / "other.png"});
  ASSERT_EQ(reseeded.status, 0) << reseeded.err;
  EXPECT_FALSE(SameFrame(ReadImage(tmp / "other.png"), ReadImage(tmp / "first.png")));
}

}  // namespace
}  // namespace e2e
