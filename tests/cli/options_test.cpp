// The command line and start-up: what --seed, --help and --version give,
// the page's parameters, the exported height map, and the rescale of the
// map the landscape reads.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/run.h"
#include "landscape/landscape.h"
#include "pc/pc.h"
#include "plasma/plasma.h"
#include "support/png_read.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using support::TempDir;
using Outcome = support::Result;

// The binary run in `cwd`, with no display.
Outcome RunBinary(const fs::path& cwd, const std::vector<std::string>& args) {
  support::Launch launch;
  launch.args = args;
  launch.cwd = cwd;
  launch.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  return support::RunBinary(launch);
}

// ---- ParseOptions in-process ----

// `plasmascape` and `args` parsed into *options: the status, and what it
// printed.
struct Parsed {
  std::optional<int> status;
  std::string out, err;
};
Parsed Parse(const std::vector<const char*>& args, cli::Options* options) {
  std::vector<const char*> argv = {"plasmascape"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::ostringstream out, err;
  const std::optional<int> status = cli::ParseOptions(static_cast<int>(argv.size()), argv.data(),
                                                      options, out, err);
  return {status, out.str(), err.str()};
}

// The command line as a failure shows it.
std::string CommandLine(const std::vector<const char*>& args) {
  std::string shown = "plasmascape";
  for (const char* a : args) shown += std::string(" ") + a;
  return shown;
}

struct ParseCase {
  std::vector<const char*> args;
  std::optional<int> status;          // nullopt: go on with the run
  std::optional<std::uint16_t> seed;  // when it goes on
  const char* says;                   // part of the output line(s)
};

TEST(ParseOptions, SeedHelpVersionAndRefusals) {
  const ParseCase cases[] = {
      {{}, std::nullopt, std::nullopt, ""},
      {{"--seed", "0"}, std::nullopt, 0, ""},
      {{"--seed", "65535"}, std::nullopt, 65535, ""},
      {{"--seed=1234"}, std::nullopt, 1234, ""},
      {{"--seed", "007"}, std::nullopt, 7, ""},
      {{"--help"}, 0, std::nullopt, "--export-heightmap"},
      {{"-h"}, 0, std::nullopt, "--seed"},
      // --help also lists the keys and a key script's lines.
      {{"--help"}, 0, std::nullopt, "Space turns"},
      {{"--help"}, 0, std::nullopt, "F12 writes the frame"},
      {{"--help"}, 0, std::nullopt, "Alt+Enter"},
      {{"--help"}, 0, std::nullopt, "PASS byte 0xNN"},
      {{"--headless", "--export-heightmap", "h.png"}, std::nullopt, std::nullopt, ""},
      {{"--screenshot", "shot"}, std::nullopt, std::nullopt, ""},
      {{"--screenshot", "shot.PNG"}, std::nullopt, std::nullopt, ""},
      {{"--version"}, 0, std::nullopt, "plasmascape "},
      {{"--seed", "65536"},
       2,
       std::nullopt,
       "--seed: '65536' is not a whole number from 0 to 65535"},
      {{"--seed", "x"}, 2, std::nullopt, "--seed: 'x' is not a whole number"},
      {{"--seed", "+5"}, 2, std::nullopt, "--seed: '+5'"},
      {{"--seed", ""}, 2, std::nullopt, "--seed"},
      {{"--fly"}, 2, std::nullopt, "--fly"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(CommandLine(c.args));
    cli::Options options;
    const Parsed p = Parse(c.args, &options);
    EXPECT_EQ(p.status, c.status);
    if (!p.status) {
      EXPECT_EQ(options.seed, c.seed);
      EXPECT_EQ(p.out, "");
      EXPECT_EQ(p.err, "");
    } else if (*p.status == 0) {
      EXPECT_NE(p.out.find(c.says), std::string::npos) << p.out;
      EXPECT_EQ(p.err, "");
    } else {
      EXPECT_EQ(p.out, "");
      const std::string& e = p.err;
      EXPECT_EQ(e.rfind("plasmascape: ", 0), 0u) << e;
      EXPECT_EQ(e.find('\n'), e.size() - 1) << e;
      EXPECT_NE(e.find(c.says), std::string::npos) << e;
      EXPECT_NE(e.find("--help"), std::string::npos) << e;
    }
  }
}

// The kind the window's F9 and Shift+F9 write: --clip-kind's, else
// --clip's, else the first kind's, at that kind's scale and rate; and
// --clip-kind alone records no flight to a file.
TEST(ParseOptions, WindowClipKindComesFromClipKindThenClip) {
  struct Case {
    std::vector<const char*> args;
    const char* extension;
    int scale, rate;
    bool keeps_flight;
  };
  const Case cases[] = {
      {{}, ".gif", 2, 0, false},
      {{"--clip", "c.mp4"}, ".mp4", 4, 60, true},
      {{"--clip-kind", "webm", "--clip-rate", "70"}, ".webm", 4, 70, false},
      {{"--clip-kind", "webp", "--clip-scale", "3"}, ".webp", 3, 0, false},
      {{"--clip-kind", "gif", "--clip", "c.mp4", "--clip-scale", "2"}, ".gif", 2, 0, true},
      {{"--clip-kind", "mp4", "--clip", "c.gif"}, ".mp4", 4, 60, true},
  };
  for (const Case& c : cases) {
    std::vector<const char*> args = {"--seed", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(CommandLine(args));
    cli::Options options;
    const Parsed p = Parse(args, &options);
    ASSERT_EQ(p.status, std::nullopt) << p.err;
    const host::Config config = cli::MakeHostConfig(options);
    EXPECT_EQ(config.clip_extension, c.extension);
    EXPECT_EQ(config.clip_scale, c.scale);
    EXPECT_EQ(config.clip_rate, c.rate);
    EXPECT_EQ(config.keep_flight, c.keeps_flight);
    EXPECT_EQ(config.run_outputs.empty(), !c.keeps_flight);
  }
}

// A --seed that says what the script's seed line says is no conflict.
TEST(ParseOptions, SeedEqualToTheScriptsIsAccepted) {
  TempDir tmp;
  support::WriteFile(tmp / "k", "seed 12\n0 down Q\n");
  const std::string keys = tmp / "k";
  cli::Options options;
  const Parsed p = Parse({"--headless", "--seed", "12", "--keys", keys.c_str()}, &options);
  EXPECT_EQ(p.status, std::nullopt) << p.err;
  EXPECT_EQ(options.seed, 12);
}

TEST(ParseOptions, ExportHeightmapKeepsItsPath) {
  cli::Options options;
  const Parsed p = Parse({"--seed", "9", "--export-heightmap", "out/h.png"}, &options);
  EXPECT_EQ(p.status, std::nullopt) << p.err;
  EXPECT_EQ(options.export_heightmap_path, "out/h.png");
  EXPECT_EQ(options.seed, 9);
}

// ---- the page's parameters (the page's own main) ----

TEST(ReadPageParameters, TakesTheRowsWithAPageNameAndNamesThemInMessages) {
  TempDir tmp;
  support::WriteFile(tmp / "k", "seed 5\n0 down Q\n");
  const std::string keys = "keys=" + (tmp / "k");
  struct Case {
    std::vector<std::string> words;
    const char* says;  // "" when all are taken
    std::optional<std::uint16_t> seed;
    const char* heightmap;
  };
  const Case cases[] = {
      {{}, "", std::nullopt, ""},
      {{"seed=7"}, "", 7, ""},
      {{keys}, "", std::nullopt, ""},  // the script's seed is the flight's, not the option's
      {{"seed=5", keys}, "", 5, ""},
      {{"seed=1", "heightmap=/h.png"}, "", 1, "/h.png"},
      {{"seed=70000"}, "?seed=: '70000' is not a whole number from 0 to 65535", std::nullopt, ""},
      {{"seed="}, "?seed=: '' is not a whole number", std::nullopt, ""},
      {{"seed=abc", "seed=2"}, "?seed= given twice", std::nullopt, ""},
      {{keys, keys}, "?keys= given twice", std::nullopt, ""},
      {{"seed=4", keys}, "?seed= 4 and the seed line of", std::nullopt, ""},
      {{"keys=" + (tmp / "absent")}, "cannot read the key script", std::nullopt, ""},
      // Only the page's names: not an option's, not a flag of the command line.
      {{"seed=1", "vsync"},
       "the page started the program with 'vsync', which it does not take",
       std::nullopt,
       ""},
      {{"headless", "from=x"}, "?from=: 'x' is not a whole number", std::nullopt, ""},
      {{"--seed=1"}, "with '--seed=1', which it does not take; reload the page", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"plasmascape"};
    for (const std::string& w : c.words) argv.push_back(w.c_str());
    SCOPED_TRACE(testing::PrintToString(c.words));
    cli::Options o;
    const std::string what = cli::ReadPageParameters(static_cast<int>(argv.size()), argv.data(),
                                                     &o);
    if (c.says[0] == '\0') {
      EXPECT_EQ(what, "");
      EXPECT_EQ(o.seed, c.seed);
      EXPECT_EQ(o.export_heightmap_path, c.heightmap);
    } else {
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
      EXPECT_EQ(what.find("--help"), std::string::npos) << what;
    }
  }

  // The words of the page's replay (Save last, a flight opened checked).
  const std::vector<std::string> replay = {"headless",   "frames=9", keys,
                                           "clip=c.gif", "from=2",   "to=8"};
  std::vector<const char*> argv = {"plasmascape"};
  for (const std::string& w : replay) argv.push_back(w.c_str());
  cli::Options o;
  EXPECT_EQ(cli::ReadPageParameters(static_cast<int>(argv.size()), argv.data(), &o), "");
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.frames, 9u);
  EXPECT_EQ(o.clip_path, "c.gif");
  EXPECT_EQ(o.from_pass, 2u);
  EXPECT_EQ(o.to_pass, 8u);
  EXPECT_EQ(o.script.events.size(), 1u);
}

// ---- the binary ----

TEST(Binary, HelpAndVersionExitZeroOnStandardOutput) {
  TempDir io;
  for (const char* flag : {"--help", "--version"}) {
    SCOPED_TRACE(flag);
    const Outcome o = RunBinary(io.path(), {flag});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("plasmascape"), std::string::npos) << o.out;
    EXPECT_EQ(o.err, "");
  }
}

// Heights as GeneratePlasma leaves them, before the rescale.
std::vector<std::uint8_t> RawHeights(pc::uint16 seed) {
  pc::srand(seed);
  std::uint8_t** heights = GeneratePlasma(150);
  std::vector<std::uint8_t> columns;
  for (int x = 0; x < 150; ++x) {
    columns.insert(columns.end(), heights[x], heights[x] + 150);
    delete[] heights[x];
  }
  delete[] heights;
  return columns;  // column x at [x * 150 .. x * 150 + 149]
}

TEST(Binary, ExportHeightmapWritesTheRawHeightsByColumnAndRow) {
  TempDir tmp;
  const fs::path png = tmp.path() / "sub" / "h.png";
  fs::create_directories(png.parent_path());
  const Outcome o = RunBinary(tmp.path(), {"--seed", "332", "--export-heightmap", png.string()});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");

  support::PngImage image;
  std::string error;
  ASSERT_TRUE(support::ReadPng(png.string(), &image, &error)) << error;
  EXPECT_EQ(image.width, 150);
  EXPECT_EQ(image.height, 150);
  EXPECT_EQ(image.color_type, 0);  // grey
  const std::vector<std::uint8_t> raw = RawHeights(332);
  ASSERT_EQ(image.pixels.size(), raw.size());
  EXPECT_EQ(static_cast<std::uint8_t>(image.pixels[0]), 0);  // seed 332 seeds (0, 0) with 0
  for (int y = 0; y < 150; ++y) {
    for (int x = 0; x < 150; ++x) {
      ASSERT_EQ(static_cast<std::uint8_t>(image.pixels[static_cast<std::size_t>(y * 150 + x)]),
                raw[static_cast<std::size_t>(x * 150 + y)])
          << "pixel (" << x << ", " << y << ")";
    }
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(png.parent_path()), fs::directory_iterator()), 1)
      << "only the PNG itself is left";
}

TEST(Binary, ExportHeightmapFailures) {
  TempDir tmp;
  std::ofstream(tmp.path() / "file") << "";
  struct Case {
    std::vector<std::string> args;
    int status;
    fs::path not_written;
  };
  const fs::path below_a_file = tmp.path() / "file" / "h.png";
  const fs::path good = tmp.path() / "h.png";
  const Case cases[] = {
      // A folder that cannot take the file is bad input, found before the export.
      {{"--export-heightmap", below_a_file.string()}, 2, below_a_file},
      {{"--export-heightmap", (tmp.path() / "no" / "such" / "h.png").string()},
       2,
       tmp.path() / "no"},
      {{"--seed", "65536", "--export-heightmap", good.string()}, 2, good},
      {{"--seed", "x", "--export-heightmap", good.string()}, 2, good},
  };
  const fs::path io = tmp.path() / "io";
  fs::create_directories(io);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const Outcome o = RunBinary(io, c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err.rfind("plasmascape: ", 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
    EXPECT_FALSE(fs::exists(c.not_written));
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 2)
      << "no file beside 'file' and 'io'";
}

// ---- start-up in-process ----

// After start-up the landscape's map holds raw / 9 + 1: 0 and 8 become 1,
// 9 becomes 2, 128 becomes 15, 255 becomes 29.
TEST(StartUp, RescalesEveryHeightOnce) {
  constexpr pc::uint16 kSeed = 332;  // (0, 0) is seeded 0
  const std::vector<std::uint8_t> raw = RawHeights(kSeed);
  for (int v : {0, 8, 9, 128, 255}) {
    ASSERT_NE(std::find(raw.begin(), raw.end(), v), raw.end()) << "the map has no height " << v;
  }

  const char* argv[] = {"plasmascape", "--headless", "--seed", "332"};
  testing::internal::CaptureStdout();
  const int status = cli::Run(4, argv);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  // The key list comes first, before the terrain is made.
  const std::string& keys = support::kKeyList;
  EXPECT_EQ(out.substr(0, keys.size()), keys);
  EXPECT_EQ(out.substr(keys.size(), 5), "FPS: ");

  ASSERT_NE(map, nullptr);
  for (int x = 0; x < 150; ++x) {
    for (int y = 0; y < 150; ++y) {
      const int before = raw[static_cast<std::size_t>(x * 150 + y)];
      ASSERT_EQ(map[x][y], before / 9 + 1) << "(" << x << ", " << y << ") was " << before;
    }
  }
  for (int x = 0; x < 150; ++x) delete[] map[x];
  delete[] map;
  map = nullptr;
}

}  // namespace
