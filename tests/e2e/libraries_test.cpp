// The shared libraries a run loads: a run maps the window's, the PNG
// writer's and the GIF writer's libraries only when it opens a window,
// writes a PNG or begins a GIF clip, and a
// library that cannot be loaded ends the run with one line that says what
// to install.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "support/run.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using support::Launch;
using support::Result;
using support::RunBinary;
using support::TempDir;
using support::WriteFile;

// The window's library and what it pulls in: X, Wayland, sound.
const std::vector<std::string> kWindowLibraries = {"libSDL2",    "libX11",    "libxcb",
                                                   "libwayland", "libasound", "libpulse"};
const std::vector<std::string> kPngLibraries = {"libpng16", "libz.so"};
const std::vector<std::string> kGifLibraries = {"libgif"};

// Everything the dynamic loader wrote about the run (LD_DEBUG=libs: every
// library it looked for and loaded, dlopen() included).
std::string LoaderTrace(const std::vector<std::string>& args, const TempDir& tmp) {
  Launch l;
  l.args = args;
  l.cwd = tmp.path();
  l.set_env = {{"LD_DEBUG", "libs"}, {"LD_DEBUG_OUTPUT", tmp / "ld"}};
  const Result r = RunBinary(l);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string trace;
  for (const auto& entry : fs::directory_iterator(tmp.path())) {
    if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
    std::ifstream in(entry.path());
    trace.append(std::istreambuf_iterator<char>(in), {});
  }
  return trace;
}

struct MapCase {
  const char* name;
  std::vector<std::string> args;
  bool writes_png;
  bool writes_gif;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class LoadedLibraries : public testing::TestWithParam<MapCase> {};

TEST_P(LoadedLibraries, NoWindowLibraryAndPngOrGifOnlyToWriteOne) {
  const MapCase& c = GetParam();
  TempDir tmp;
  const std::string trace = LoaderTrace(c.args, tmp);
  // The trace is read: the C library is in every run.
  ASSERT_NE(trace.find("calling init: /"), std::string::npos) << trace;
  ASSERT_NE(trace.find("libc.so.6"), std::string::npos) << trace;
  for (const std::string& library : kWindowLibraries) {
    EXPECT_EQ(trace.find(library), std::string::npos) << library << " was loaded";
  }
  for (const auto& [libraries, wanted] :
       {std::pair{&kPngLibraries, c.writes_png}, std::pair{&kGifLibraries, c.writes_gif}}) {
    for (const std::string& library : *libraries) {
      EXPECT_EQ(trace.find(library) != std::string::npos, wanted)
          << library << (wanted ? " was not loaded" : " was loaded");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LoadedLibraries,
    testing::Values(
        MapCase{"headless", {"--headless", "--seed", "1", "--frames", "3"}, false, false},
        MapCase{"dump",
                {"--headless", "--seed", "1", "--frames", "3", "--dump", "frames"},
                true,
                false},
        MapCase{"export", {"--seed", "1", "--export-heightmap", "heights.png"}, true, false},
        MapCase{
            "gif", {"--headless", "--seed", "1", "--frames", "3", "--gif", "c.gif"}, false, true}),
    [](const testing::TestParamInfo<MapCase>& p) { return std::string(p.param.name); });

// A library the run needs that is there but cannot be loaded: an empty
// file of its name ahead of the system's on LD_LIBRARY_PATH.
struct MissingCase {
  const char* name;
  const char* library;
  std::vector<std::string> args;
  const char* message;  // the line up to the loader's reason
  const char* advice;   // how the line ends
  bool before_the_run;  // nothing on standard output: the run never began
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingLibrary : public testing::TestWithParam<MissingCase> {};

TEST_P(MissingLibrary, OneLineStatusOneNoFile) {
  const MissingCase& c = GetParam();
  TempDir tmp;
  fs::create_directory(tmp.path() / "lib");
  WriteFile(tmp / ("lib/" + std::string(c.library)), "");
  fs::create_directory(tmp.path() / "run");
  Launch l;
  l.args = c.args;
  l.cwd = tmp.path() / "run";
  l.set_env = {{"LD_LIBRARY_PATH", tmp / "lib"}, {"DISPLAY", ":0"}};
  const Result r = RunBinary(l);
  EXPECT_EQ(r.status, 1);
  if (c.before_the_run) {
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(r.err.rfind(std::string("plasmascape: ") + c.message, 0), 0u) << r.err;
  const std::string end = std::string(c.advice) + "\n";
  ASSERT_GE(r.err.size(), end.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - end.size()), end) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_TRUE(fs::is_empty(tmp.path() / "run")) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, MissingLibrary,
    testing::Values(
        MissingCase{"window",
                    "libSDL2-2.0.so.0",
                    {"--seed", "1"},
                    "cannot load the window library (libSDL2-2.0.so.0): ",
                    "; install SDL2 or use --headless",
                    true},
        MissingCase{"export",
                    "libpng16.so.16",
                    {"--seed", "1", "--export-heightmap", "heights.png"},
                    "cannot write heights.png: cannot load the PNG library (libpng16.so.16): ",
                    "; install libpng 1.6",
                    true},
        MissingCase{"screenshot",
                    "libpng16.so.16",
                    {"--headless", "--seed", "1", "--screenshot", "last.png"},
                    "cannot write last.png: cannot load the PNG library (libpng16.so.16): ",
                    "; install libpng 1.6",
                    false},
        MissingCase{"gif",
                    "libgif.so.7",
                    {"--headless", "--seed", "1", "--gif", "clip.gif"},
                    "cannot write clip.gif: cannot load the GIF library (libgif.so.7): ",
                    "; install libgif7, or write a .webp",
                    true}),
    [](const testing::TestParamInfo<MissingCase>& p) { return std::string(p.param.name); });

// A flight read from a picture is read through that kind's library alone,
// and one that cannot be loaded is one line naming it, as bad input is.
TEST(PictureFlight, IsReadThroughItsKindsLibraryAlone) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "pictures");
  Launch write;
  write.args = {"--headless",   "--seed", "1",     "--frames", "3",
                "--screenshot", "s.png",  "--gif", "s.gif"};
  write.cwd = tmp.path() / "pictures";
  ASSERT_EQ(RunBinary(write).status, 0);
  struct Case {
    const char* picture;
    const std::vector<std::string>* loads;
    const std::vector<std::string>* never;
    const char* library;
    const char* message;
    const char* advice;  // before the hint to --help
  };
  const Case cases[] = {
      {"s.png", &kPngLibraries, &kGifLibraries, "libpng16.so.16",
       ": cannot load the PNG library (libpng16.so.16): ", "; install libpng 1.6; see"},
      {"s.gif", &kGifLibraries, &kPngLibraries, "libgif.so.7",
       ": cannot load the GIF library (libgif.so.7): ", "; install libgif7; see"},
  };
  for (const Case& c : cases) {
    const std::string picture = (tmp.path() / "pictures" / c.picture).string();
    TempDir run;
    const std::string trace = LoaderTrace({"--headless", "--keys", picture}, run);
    for (const std::string& library : *c.loads) {
      EXPECT_NE(trace.find(library), std::string::npos) << c.picture << ": " << library;
    }
    for (const std::string& library : *c.never) {
      EXPECT_EQ(trace.find(library), std::string::npos) << c.picture << ": " << library;
    }
    TempDir missing;
    WriteFile(missing / c.library, "");
    Launch l;
    l.args = {"--headless", "--keys", picture};
    l.set_env = {{"LD_LIBRARY_PATH", missing.path().string()}};
    const Result r = RunBinary(l);
    EXPECT_EQ(r.status, 2) << c.picture;
    EXPECT_EQ(r.out, "") << c.picture;
    EXPECT_EQ(r.err.rfind("plasmascape: " + picture + c.message, 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.advice), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

}  // namespace
}  // namespace e2e
