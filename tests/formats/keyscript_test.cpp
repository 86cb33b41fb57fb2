// Key scripts: what a line means, what is refused and on which line, and
// that a recorded script reads back as the same run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "formats/keyscript.h"

namespace formats {
void PrintTo(const KeyEvent& e, std::ostream* os) {
  *os << "{pass " << e.pass << ", byte " << static_cast<int>(e.byte) << "}";
}
}  // namespace formats

namespace {

using formats::KeyEvent;

struct GoodCase {
  const char* name;
  const char* text;
  std::optional<std::uint16_t> seed;
  std::vector<KeyEvent> events;
};

TEST(ParseKeyScript, GoodScripts) {
  const GoodCase cases[] = {
      {"empty", "", std::nullopt, {}},
      {"comments and blank lines", "# a flight\n\n   \t\n  # indented\n", std::nullopt, {}},
      {"every key's make code",
       "0 down Q\n0 down A\n0 down O\n0 down P\n0 down W\n0 down S\n"
       "0 down K\n0 down L\n0 down M\n0 down SPACE\n0 down ESC\n",
       std::nullopt,
       {{0, 0x10},
        {0, 0x1E},
        {0, 0x18},
        {0, 0x19},
        {0, 0x11},
        {0, 0x1F},
        {0, 0x25},
        {0, 0x26},
        {0, 0x32},
        {0, 0x39},
        {0, 0x01}}},
      {"up is make + 80h, keys in any case",
       "1 up q\n1 UP Space\n1 up eSc\n",
       std::nullopt,
       {{1, 0x90}, {1, 0xB9}, {1, 0x81}}},
      {"raw bytes",
       "2 byte 0xE0\n2 byte 0x48\n2 byte 0XfF\n2 byte 0x0\n",
       std::nullopt,
       {{2, 0xE0}, {2, 0x48}, {2, 0xFF}, {2, 0x00}}},
      {"seed, trailing comment, CRLF and tabs",
       "seed 65535\r\n\t3\tdown\tW # go\r\n",
       65535,
       {{3, 0x11}}},
      {"byte-order mark and CRLF, as some editors save",
       "\xEF\xBB\xBFseed 4\r\n0 down Q\r\n",
       4,
       {{0, 0x10}}},
      {"byte-order mark before a comment",
       "\xEF\xBB\xBF# flight\n1 up Q\n",
       std::nullopt,
       {{1, 0x90}}},
      {"sorted by pass, file order kept within a pass",
       "5 down A\n1 down P\n5 up A\n1 up P\n4294967295 down M\n0 byte 0x01\n",
       std::nullopt,
       {{0, 0x01}, {1, 0x19}, {1, 0x99}, {5, 0x1E}, {5, 0x9E}, {4294967295u, 0x32}}},
  };
  for (const GoodCase& c : cases) {
    SCOPED_TRACE(c.name);
    formats::KeyScript script;
    std::string error;
    ASSERT_TRUE(formats::ParseKeyScript(c.text, &script, &error)) << error;
    EXPECT_EQ(script.seed, c.seed);
    EXPECT_EQ(script.events, c.events);
  }
}

struct BadCase {
  const char* text;
  const char* error_start;  // "line N: " and enough of the reason
};

TEST(ParseKeyScript, BadLinesNameTheirLine) {
  const BadCase cases[] = {
      {"seed 1\n0 down Q\nseed 2\n", "line 3: a second seed"},
      {"seed 65536\n", "line 1: seed '65536'"},
      {"seed -1\n", "line 1: seed '-1'"},
      {"seed\n", "line 1: expected 'seed <N>'"},
      {"# ok\n0 down X\n", "line 2: unknown key 'X'"},
      {"0 down ESCAPE\n", "line 1: unknown key"},
      {"0 press Q\n", "line 1: unknown event 'press'"},
      {"x down Q\n", "line 1: pass 'x'"},
      {"-1 down Q\n", "line 1: pass '-1'"},
      {"4294967296 down Q\n", "line 1: pass '4294967296'"},
      {"0 byte 0x100\n", "line 1: byte '0x100'"},
      {"0 byte 12\n", "line 1: byte '12'"},
      {"0 byte 0xG1\n", "line 1: byte '0xG1'"},
      {"0 byte 0x\n", "line 1: byte '0x'"},
      {"\n\n\nfly me to the moon\n", "line 4: expected"},
      {"0 down Q W\n", "line 1: expected"},
      {"7\n", "line 1: expected"},
      {"0 down Q\n\xEF\xBB\xBFseed 4\n", "line 2: "},  // a mark only at the start
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.text);
    formats::KeyScript script;
    script.seed = 9;
    std::string error;
    EXPECT_FALSE(formats::ParseKeyScript(c.text, &script, &error));
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(script.seed, 9) << "a refused script must leave the old one";
  }
}

// The watched keys' make and break codes read as down and up lines, every
// other byte as a byte line, and the whole reads back as the same bytes.
TEST(FormatKeyScript, ReadsLikeAHandWrittenScriptAndBackAsTheSameRun) {
  const std::vector<KeyEvent> events = {{0, 0x10}, {0, 0xE0},  {0, 0x90},          {3, 0x00},
                                        {3, 0xFF}, {5, 0x39},  {5, 0xE0},          {5, 0x1D},
                                        {9, 0xB9}, {70, 0x01}, {4294967295u, 0x81}};
  const std::string text = formats::FormatKeyScript(40000, events);
  EXPECT_NE(text.find("\nseed 40000\n"
                      "0 down Q\n0 byte 0xE0\n0 up Q\n3 byte 0x00\n3 byte 0xFF\n"
                      "5 down SPACE\n5 byte 0xE0\n5 byte 0x1D\n9 up SPACE\n70 down ESC\n"
                      "4294967295 up ESC\n"),
            std::string::npos)
      << text;
  formats::KeyScript script;
  std::string error;
  ASSERT_TRUE(formats::ParseKeyScript(text, &script, &error)) << error;
  EXPECT_EQ(script.seed, 40000);
  EXPECT_EQ(script.events, events);
}

// Past 256 MiB nothing is read as a flight; a clip that large is told
// apart from text that is no key script. The files are sparse.
TEST(LoadKeyScript, FilesPast256MiBAreRefusedForWhatTheyAre) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("keyscript-large-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const struct {
    const char* name;
    const char* start;
    const char* said;
  } cases[] = {
      {"long.gif", "GIF89a", ": a picture larger than 256 MiB, too large to read its flight from"},
      {"long.txt", "0 down Q\n", ": larger than 256 MiB, not a key script"},
  };
  for (const auto& c : cases) {
    const std::string path = (dir / c.name).string();
    std::ofstream(path) << c.start;
    std::filesystem::resize_file(path, (std::uintmax_t{256} << 20) + 1);
    formats::KeyScript script;
    std::string error;
    EXPECT_FALSE(formats::LoadKeyScript(path, &script, &error)) << c.name;
    EXPECT_EQ(error.rfind(path + c.said, 0), 0u) << error;
  }
  std::filesystem::remove_all(dir);
}

TEST(LoadKeyScript, ErrorsNameTheFile) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("keyscript-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "flight").string();
  std::ofstream(path) << "0 down Q\n\n0 down Z\n";

  formats::KeyScript script;
  std::string error;
  EXPECT_FALSE(formats::LoadKeyScript(path, &script, &error));
  EXPECT_EQ(error, path + ": line 3: unknown key 'Z'; keys are Q A O P W S K L M SPACE ESC");

  EXPECT_FALSE(formats::LoadKeyScript((dir / "none").string(), &script, &error));
  EXPECT_EQ(error.rfind((dir / "none").string() + ": ", 0), 0u) << error;

  std::ofstream(path) << "seed 7\n2 down ESC\n";
  ASSERT_TRUE(formats::LoadKeyScript(path, &script, &error)) << error;
  EXPECT_EQ(script.seed, 7);
  EXPECT_EQ(script.events, (std::vector<KeyEvent>{{2, 0x01}}));
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

// Memory by the events, not by the lines: 50 MB of blank lines was refused
// with std::bad_alloc under a 400 MB limit, for room reserved for an event
// a line.
TEST(ParseKeyScript, BlankLinesAndCommentsReserveNoRoomForEvents) {
  const std::string blank(50u << 20, '\n');
  std::string comments;
  for (int i = 0; i < 100000; ++i) comments += "# a comment\n";
  for (const std::string* text : std::vector<const std::string*>{&blank, &comments}) {
    formats::KeyScript script;
    std::string error;
    ASSERT_TRUE(formats::ParseKeyScript(*text, &script, &error)) << error;
    EXPECT_TRUE(script.events.empty());
    // An event's line takes at least seven bytes with its line end.
    EXPECT_LE(script.events.capacity(), text->size() / 7 + 1);
  }
}

}  // namespace
