// The viewer in a real window under a private virtual X server, driven the
// way a user drives it: a key for the key wait, held keys through XTEST,
// window resizes and focus changes, screenshots of the window.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "formats/flight_note.h"
#include "formats/keyscript.h"
#include "support/png_read.h"
#include "support/run.h"
#include "support/xserver.h"

namespace window {

using support::CloseWindow;
using support::FindWindow;
using support::MissingXTools;
using support::Pause;
using support::Rgb;
using support::Screenshot;
using support::Shell;
using support::Size;
using support::Viewer;
using support::WaitForSize;
using support::WaitUntil;
using support::WindowSize;
using support::WindowTitle;
using support::Xdo;
using support::XServer;
namespace {

namespace fs = std::filesystem;

// The rate line's number: frames x 18.2 / ticks.
double Fps(const std::string& out) {
  const auto at = out.rfind("FPS: ");
  if (at == std::string::npos) return -1;
  return std::atof(out.c_str() + at + 5);
}

support::PngImage ReadFrame(const fs::path& path) {
  support::PngImage image;
  std::string error;
  EXPECT_TRUE(support::ReadPng(path.string(), &image, &error)) << error;
  return image;
}

formats::KeyScript ReadRecord(const fs::path& path) {
  formats::KeyScript script;
  std::string error;
  EXPECT_TRUE(formats::ParseKeyScript(support::ReadFile(path), &script, &error)) << error;
  return script;
}

bool Contains(const formats::KeyScript& script, std::uint8_t byte) {
  return std::any_of(script.events.begin(), script.events.end(),
                     [byte](const formats::KeyEvent& e) { return e.byte == byte; });
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string missing = MissingXTools(); !missing.empty()) {
      PS_CANNOT_RUN(missing + " not installed; run scripts/install-deps test");
    }
    server_ = std::make_unique<XServer>();
    ASSERT_TRUE(server_->ok()) << "Xvfb did not start";
    char name[] = "/tmp/plasmascape-window-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    // Where a desktop session would have it; the GL driver asks for it.
    setenv("XDG_RUNTIME_DIR", name, 1);
  }

  // A failed test keeps its folder (the viewer's output, a core file) for
  // a look.
  void TearDown() override {
    viewer_.reset();
    server_.reset();
    if (dir_.empty()) return;
    if (HasFailure()) {
      std::cerr << "kept " << dir_.string() << " for a look\n";
      return;
    }
    fs::remove_all(dir_);
  }

  // Starts the viewer (in `cwd`, or the test's folder), answers the key
  // wait and waits for its window, focused.
  std::string Start(const std::vector<std::string>& args, const fs::path& cwd = {}) {
    viewer_ = std::make_unique<Viewer>(dir_, args, cwd);
    viewer_->AnswerKeyWait();
    std::string id = FindWindow();
    EXPECT_FALSE(id.empty()) << "no window appeared; stderr: " << viewer_->err();
    if (!id.empty()) {
      EXPECT_TRUE(Xdo("windowfocus --sync " + id));
    }
    return id;
  }

  // Escape, held until the run ends (a tap shorter than one pass would be
  // gone before the pass reads its keys, as on the PC), then the status.
  int Escape(const std::string& id) {
    Xdo("windowfocus --sync " + id);
    Xdo("keydown Escape");
    const int status = viewer_->Wait();
    Xdo("keyup Escape");
    return status;
  }

  // Waits until the window shows the mesh, so that the loop is running.
  bool WaitForPicture(const std::string& id) {
    for (int i = 0; i < 100; ++i) {
      const Rgb shot = Screenshot(id, dir_);
      for (const unsigned char v : shot.pixels) {
        if (v != 0) return true;
      }
      Pause(0.05);
    }
    return false;
  }

  std::unique_ptr<XServer> server_;
  std::unique_ptr<Viewer> viewer_;
  fs::path dir_;
};

// A flight: Space held, then W; the picture shows the mesh, the rate is the
// VGA rate, and the recorded flight replays headless to the very frame the
// window's run ended on.
TEST_F(WindowTest, FlightRunsAtTheVgaRateAndReplaysHeadless) {
  const std::string id =
      Start({"--seed", "4242", "--record", "flight.keys", "--screenshot", "window.png"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(Xdo("keydown space"));
  Pause(1.0);
  Xdo("keyup space");
  Xdo("keydown w");
  Pause(1.0);
  Xdo("keyup w");
  Pause(2.5);  // the rate line counts whole 1/18.2 s ticks: a longer run for 2%
  const Rgb shot = Screenshot(id, dir_);
  ASSERT_EQ(shot.width, 960);
  ASSERT_EQ(shot.height, 720);
  ASSERT_EQ(Escape(id), 0) << viewer_->err();

  const double fps = Fps(viewer_->out());
  EXPECT_NEAR(fps, 70.086, 70.086 * 0.02) << viewer_->out();

  // The mesh: many lit pixels, in more than a few colours.
  int lit = 0;
  std::vector<int> colours;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const unsigned char* p = shot.at(x, y);
      if (p[0] + p[1] + p[2] == 0) continue;
      ++lit;
      colours.push_back((p[0] << 16) | (p[1] << 8) | p[2]);
    }
  }
  std::sort(colours.begin(), colours.end());
  colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
  EXPECT_GT(lit, 5000);
  EXPECT_GT(colours.size(), 10u);

  const formats::KeyScript record = ReadRecord(dir_ / "flight.keys");
  ASSERT_TRUE(record.seed.has_value());
  EXPECT_EQ(*record.seed, 4242);
  EXPECT_TRUE(Contains(record, 0x39) && Contains(record, 0xB9));  // Space down, up
  EXPECT_TRUE(Contains(record, 0x11) && Contains(record, 0x91));  // W down, up

  Viewer replay(dir_, {"--headless", "--keys", "flight.keys", "--screenshot", "replay.png"});
  replay.CloseInput();
  ASSERT_EQ(replay.Wait(), 0) << replay.err();
  const support::PngImage window = ReadFrame(dir_ / "window.png");
  const support::PngImage headless = ReadFrame(dir_ / "replay.png");
  EXPECT_EQ(window.pixels.size(), 64000u);
  EXPECT_TRUE(window.pixels == headless.pixels) << "the replay ended on another frame";
  EXPECT_EQ(window.palette, headless.palette);
}

// Each key's make and break bytes, in the order pressed (xdotool presses
// the left modifier along with a right one; the cursor skips those).
TEST_F(WindowTest, KeysBecomeSetOneBytesByPhysicalKey) {
  struct Case {
    const char* keysym;
    std::vector<std::uint8_t> make, release;
  };
  const std::vector<Case> cases = {
      {"q", {0x10}, {0x90}},
      {"space", {0x39}, {0xB9}},
      {"Control_L", {0x1D}, {0x9D}},
      {"Control_R", {0xE0, 0x1D}, {0xE0, 0x9D}},
      {"Alt_R", {0xE0, 0x38}, {0xE0, 0xB8}},
      {"Shift_R", {0x36}, {0xB6}},
      {"Up", {0xE0, 0x48}, {0xE0, 0xC8}},
      {"KP_Enter", {0xE0, 0x1C}, {0xE0, 0x9C}},
      {"KP_Divide", {0xE0, 0x35}, {0xE0, 0xB5}},
      {"Print", {0xE0, 0x2A, 0xE0, 0x37}, {0xE0, 0xB7, 0xE0, 0xAA}},
      {"Pause", {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}},
  };
  const std::string id = Start({"--seed", "1", "--record", "r.keys"});
  ASSERT_FALSE(id.empty());
  for (const Case& c : cases) {
    ASSERT_TRUE(Xdo(std::string("keydown ") + c.keysym));
    Pause(0.05);
    ASSERT_TRUE(Xdo(std::string("keyup ") + c.keysym));
    Pause(0.05);
  }
  ASSERT_EQ(Escape(id), 0);

  std::vector<std::uint8_t> bytes;
  for (const formats::KeyEvent& e : ReadRecord(dir_ / "r.keys").events) bytes.push_back(e.byte);
  auto cursor = bytes.begin();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keysym);
    auto make = std::search(cursor, bytes.end(), c.make.begin(), c.make.end());
    ASSERT_NE(make, bytes.end()) << "make code missing";
    cursor = make + static_cast<std::ptrdiff_t>(c.make.size());
    if (c.release.empty()) continue;
    auto release = std::search(cursor, bytes.end(), c.release.begin(), c.release.end());
    ASSERT_NE(release, bytes.end()) << "break code missing";
    cursor = release + static_cast<std::ptrdiff_t>(c.release.size());
  }
}

// The title names the seed. The window starts at --scale x (320 x 240),
// or at the largest scale that fits the screen (1280 x 1024 here).
TEST_F(WindowTest, TitleNamesTheSeedAndTheSizeFollowsScale) {
  struct Case {
    int scale;
    Size size;
  };
  for (const Case c : {Case{1, {320, 240}}, Case{3, {960, 720}}, Case{4, {1280, 960}},
                       Case{5, {1280, 960}}, Case{16, {1280, 960}}}) {
    SCOPED_TRACE("--scale " + std::to_string(c.scale));
    const std::string seed = std::to_string(600 + c.scale);
    const std::string id = Start({"--seed", seed, "--scale", std::to_string(c.scale)});
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(WindowSize(id), c.size);
    EXPECT_EQ(WindowTitle(id), "plasmascape \xE2\x80\x94 seed " + seed);
    EXPECT_EQ(Escape(id), 0);
  }
}

// In a 1000 x 600 window the picture is the 800 x 600 box at x = 100: each
// frame pixel is a 2 x 2 block scaled on to 2.5 x 3, so the output pixel
// at the heart of each block shows that pixel's colour unmixed, and the
// bars beside the box are black.
TEST_F(WindowTest, ResizedWindowShowsTheFrameAt4To3CentredWithBars) {
  const std::string id = Start({"--seed", "77"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(Xdo("windowsize " + id + " 1000 600"));
  ASSERT_TRUE(WaitForSize(id, {1000, 600}));
  Pause(0.2);  // retraces at the new size
  ASSERT_TRUE(WaitForPicture(id));
  ASSERT_TRUE(Xdo("key F12"));
  ASSERT_TRUE(WaitUntil(
      5, [](const fs::path& d) { return fs::exists(d / "plasmascape-0000.png"); }, dir_));
  const Rgb shot = Screenshot(id, dir_);
  ASSERT_EQ(Escape(id), 0);
  ASSERT_EQ(shot.width, 1000);
  ASSERT_EQ(shot.height, 600);

  for (int y = 0; y < 600; ++y) {
    for (int x : {0, 50, 99, 900, 950, 999}) {
      const unsigned char* p = shot.at(x, y);
      ASSERT_EQ(p[0] + p[1] + p[2], 0) << "bar pixel " << x << "," << y;
    }
  }
  const support::PngImage frame = ReadFrame(dir_ / "plasmascape-0000.png");
  ASSERT_EQ(frame.pixels.size(), 64000u);
  int mismatches = 0, lit = 0;
  for (int sy = 0; sy < 200; ++sy) {
    for (int sx = 0; sx < 320; ++sx) {
      const int x = 100 + static_cast<int>(std::ceil(2.5 * sx + 0.125));
      const int y = 3 * sy + 1;
      const auto index = static_cast<unsigned char>(frame.pixels[sy * 320 + sx]);
      const unsigned char* p = shot.at(x, y);
      if (index != 0) ++lit;
      for (int c = 0; c < 3; ++c) {
        const int want = static_cast<unsigned char>(frame.palette[index * 3 + c]);
        if (std::abs(p[c] - want) > 2) {
          ++mismatches;
          break;
        }
      }
    }
  }
  EXPECT_GT(lit, 1000);
  EXPECT_EQ(mismatches, 0);
}

// A still flight presents nothing new, yet a window that lost its picture
// (unmapped and mapped again: the server keeps no copy of it) shows it
// again at once.
TEST_F(WindowTest, StillFrameIsShownAgainAfterTheWindowLosesIt) {
  const std::string id = Start({"--seed", "77"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitForPicture(id));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Xdo("windowunmap --sync " + id));
    Pause(0.2);
    ASSERT_TRUE(Xdo("windowmap --sync " + id));
    EXPECT_TRUE(WaitForPicture(id)) << "the window stayed black";
  }
  ASSERT_EQ(Escape(id), 0);
}

// F12 takes the next free number, passing over a file there and the name
// --screenshot will take at the end, names the file on standard error,
// holds the frame in video memory (the scene is still, so the last pass's
// frame is the same) and never reaches the program.
TEST_F(WindowTest, F12WritesTheFrameOnScreen) {
  {
    std::ofstream taken(dir_ / "plasmascape-0000.png");
    taken << "not ours";
  }
  const std::string id =
      Start({"--seed", "9", "--screenshot", "plasmascape-0001.png", "--record", "r.keys"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitForPicture(id));
  ASSERT_TRUE(Xdo("key F12"));
  ASSERT_TRUE(WaitUntil(
      5, [](const fs::path& d) { return fs::exists(d / "plasmascape-0002.png"); }, dir_));
  ASSERT_EQ(Escape(id), 0);
  EXPECT_EQ(viewer_->err(), "plasmascape-0002.png\n");

  const support::PngImage shot = ReadFrame(dir_ / "plasmascape-0002.png");
  const support::PngImage last = ReadFrame(dir_ / "plasmascape-0001.png");
  EXPECT_EQ(shot.color_type, 3);
  EXPECT_TRUE(shot.pixels == last.pixels);
  EXPECT_EQ(shot.palette, last.palette);
  const formats::KeyScript record = ReadRecord(dir_ / "r.keys");
  EXPECT_FALSE(Contains(record, 0x58) || Contains(record, 0xD8)) << "F12 reached the program";
  // The picture carries its flight: flown again, it ends on its own frame.
  const support::Result again =
      support::RunBinary({"--headless", "--keys", (dir_ / "plasmascape-0002.png").string(),
                          "--screenshot", (dir_ / "again.png").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(ReadFrame(dir_ / "again.png").pixels == shot.pixels);
}

// The window's title, as the window manager sees it.
std::string Title(const std::string& id) { return Shell("xdotool getwindowname " + id); }

// Waits (at most `seconds`) until the title is `title`.
bool WaitForTitle(const std::string& id, const std::string& title, double seconds = 10) {
  for (double t = 0; t < seconds; t += 0.05) {
    if (Title(id) == title) return true;
    Pause(0.05);
  }
  return false;
}

// A clip decoded by Pillow (tests/support/clip_check.py): "N clip frames, 0
// problems" when it is 640 x 480, loops, and its last frame as composed is
// the frame file `png`.
std::string CheckClipEnd(const fs::path& gif, const fs::path& png) {
  return support::CheckClip({"--last", gif.string(), png.string()});
}

// Shift+F9 starts a clip, plasmascape-NNNN.gif (the next free number), the
// title shows its time meanwhile, Shift+F9 again writes it and names it on
// standard error; a clip still recording at the end of the flight is
// written too. It never reaches the program. --gif records the whole
// flight beside.
TEST_F(WindowTest, ShiftF9RecordsClipsWithTheirTimeInTheTitle) {
  {
    std::ofstream taken(dir_ / "plasmascape-0000.gif");
    taken << "not ours";
  }
  const std::string id = Start(
      {"--seed", "9", "--record", "r.keys", "--screenshot", "last.png", "--gif", "flight.gif"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitForPicture(id));
  const std::string title = Title(id);
  ASSERT_FALSE(title.empty());
  ASSERT_TRUE(Xdo("key shift+F9"));
  EXPECT_TRUE(WaitForTitle(id, title + " \u25CF REC 0:00")) << Title(id);
  EXPECT_TRUE(WaitForTitle(id, title + " \u25CF REC 0:01")) << Title(id);
  ASSERT_TRUE(Xdo("key shift+F9"));
  ASSERT_TRUE(WaitUntil(
      5, [](const fs::path& d) { return fs::exists(d / "plasmascape-0001.gif"); }, dir_));
  EXPECT_TRUE(WaitForTitle(id, title)) << Title(id);
  ASSERT_TRUE(Xdo("key shift+F9"));
  EXPECT_TRUE(WaitForTitle(id, title + " \u25CF REC 0:00")) << Title(id);
  ASSERT_EQ(Escape(id), 0) << viewer_->err();

  EXPECT_EQ(viewer_->err(), "plasmascape-0001.gif\nplasmascape-0002.gif\n");
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }
  EXPECT_EQ(fs::file_size(dir_ / "plasmascape-0000.gif"), 8u) << "a taken name was written over";
  // Over a second of frames, 35 a second; the scene is still, so every
  // clip ends on the frame of the last pass.
  const std::string first = CheckClipEnd(dir_ / "plasmascape-0001.gif", dir_ / "last.png");
  EXPECT_GE(std::atoi(first.c_str()), 35) << first;
  for (const char* clip : {"plasmascape-0001.gif", "plasmascape-0002.gif", "flight.gif"}) {
    const std::string report = CheckClipEnd(dir_ / clip, dir_ / "last.png");
    EXPECT_NE(report.find(" clip frames, 0 problems"), std::string::npos) << clip << ": " << report;
  }
  const formats::KeyScript record = ReadRecord(dir_ / "r.keys");
  EXPECT_FALSE(Contains(record, 0x43) || Contains(record, 0xC3)) << "F9 reached the program";
  // A clip carries its flight: flown again, the scene still, it ends on the
  // clip's last frame.
  const support::Result again =
      support::RunBinary({"--headless", "--keys", (dir_ / "plasmascape-0001.gif").string(),
                          "--screenshot", (dir_ / "again.png").string()});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string report = CheckClipEnd(dir_ / "plasmascape-0001.gif", dir_ / "again.png");
  EXPECT_NE(report.find(" clip frames, 0 problems"), std::string::npos) << report;
}

// F9 saves the flight's last --clip-seconds as the next free
// plasmascape-NNNN.gif while the flight goes on (Space held: every frame
// differs), made by replaying the flight kept so far: its frames are those
// of the recorded flight's headless replay, exactly, ending on a frame shown
// after the key. F9 never reaches the program.
TEST_F(WindowTest, F9SavesTheLastSecondsExactly) {
  std::ofstream(dir_ / "turn.keys") << "0 down SPACE\n";
  const std::string id = Start({"--seed", "9", "--keys", (dir_ / "turn.keys").string(), "--record",
                                "r.keys", "--clip-seconds", "1"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitForPicture(id));
  Pause(1.5);  // more than the second to save
  ASSERT_TRUE(Xdo("key F9"));
  ASSERT_TRUE(WaitUntil(
      10, [](const fs::path& d) { return fs::exists(d / "plasmascape-0000.gif"); }, dir_));
  Pause(0.5);  // the flight goes on
  ASSERT_EQ(Escape(id), 0) << viewer_->err();
  EXPECT_EQ(viewer_->err(), "plasmascape-0000.gif\n");
  const formats::KeyScript record = ReadRecord(dir_ / "r.keys");
  EXPECT_FALSE(Contains(record, 0x43) || Contains(record, 0xC3)) << "F9 reached the program";
  const support::Result replay = support::RunBinary(
      {"--headless", "--keys", (dir_ / "r.keys").string(), "--dump", (dir_ / "frames").string()});
  ASSERT_EQ(replay.status, 0) << replay.err;
  const std::string report = support::CheckClip(
      {"--find", (dir_ / "plasmascape-0000.gif").string(), (dir_ / "frames").string()});
  EXPECT_NE(report.find("35 clip frames, 0 problems"), std::string::npos) << report;
}

// Both of the window's clips are made at --clip-scale: F9's saved last
// seconds and Shift+F9's recording, here at 1 (320 x 240, the GIF's
// logical screen).
TEST_F(WindowTest, WindowClipsTakeTheClipScale) {
  const std::string id = Start({"--seed", "9", "--clip-scale", "1", "--clip-seconds", "1"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitForPicture(id));
  ASSERT_TRUE(Xdo("key F9"));
  ASSERT_TRUE(WaitUntil(
      10, [](const fs::path& d) { return fs::exists(d / "plasmascape-0000.gif"); }, dir_));
  ASSERT_TRUE(Xdo("key shift+F9"));
  Pause(0.3);
  ASSERT_TRUE(Xdo("key shift+F9"));
  ASSERT_TRUE(WaitUntil(
      10, [](const fs::path& d) { return fs::exists(d / "plasmascape-0001.gif"); }, dir_));
  ASSERT_EQ(Escape(id), 0) << viewer_->err();
  for (const char* clip : {"plasmascape-0000.gif", "plasmascape-0001.gif"}) {
    const std::string bytes = support::ReadFile(dir_ / clip);
    ASSERT_GE(bytes.size(), 10u) << clip;
    const auto word = [&](std::size_t at) {
      return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
    };
    EXPECT_EQ(word(6), 320) << clip;  // the logical screen's width and height
    EXPECT_EQ(word(8), 240) << clip;
  }
}

// --clip-kind chooses what F9 and Shift+F9 write, a video too, named
// with its kind's extension, while nothing records the whole flight: the
// viewer writes the two clips alone, each flying its flight again.
TEST_F(WindowTest, ClipKindChoosesWhatF9AndShiftF9WriteAndRecordsNothingElse) {
  const std::string id = Start({"--seed", "9", "--clip-kind", "mp4", "--clip-seconds", "1"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitForPicture(id));
  Pause(0.5);
  ASSERT_TRUE(Xdo("key F9"));
  ASSERT_TRUE(WaitUntil(
      20, [](const fs::path& d) { return fs::exists(d / "plasmascape-0000.mp4"); }, dir_));
  ASSERT_TRUE(Xdo("key shift+F9"));
  Pause(0.5);
  ASSERT_TRUE(Xdo("key shift+F9"));
  ASSERT_TRUE(WaitUntil(
      20, [](const fs::path& d) { return fs::exists(d / "plasmascape-0001.mp4"); }, dir_));
  ASSERT_EQ(Escape(id), 0) << viewer_->err();
  std::vector<std::string> names;  // the viewer's files, not the harness's
  for (const fs::directory_entry& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("plasmascape", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"plasmascape-0000.mp4", "plasmascape-0001.mp4"}));
  for (const char* clip : {"plasmascape-0000.mp4", "plasmascape-0001.mp4"}) {
    EXPECT_EQ(formats::KindOfPicture(support::ReadFile(dir_ / clip).substr(0, 12)),
              formats::PictureKind::kMp4)
        << clip;
    const support::Result replay =
        support::RunBinary({"--headless", "--keys", (dir_ / clip).string()});
    EXPECT_EQ(replay.status, 0) << clip << ": " << replay.err;
  }
}

// F12 and F9 where no file can be made (the viewer runs in /proc): one
// line on standard error each, in the window's terms (never the command
// line's: no option, no hint to --help), and the flight goes on to end as
// usual.
TEST_F(WindowTest, F12AndF9ThatCannotWriteAreReportedAndTheFlightGoesOn) {
  const std::string id = Start({"--seed", "9", "--record", (dir_ / "r.keys").string()}, "/proc");
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitForPicture(id));
  static constexpr auto lines = [](const fs::path& d) {
    const std::string err = support::ReadFile(d / "stderr.txt");
    return std::count(err.begin(), err.end(), '\n');
  };
  ASSERT_TRUE(Xdo("key F12"));
  ASSERT_TRUE(WaitUntil(
      5, [](const fs::path& d) { return lines(d) >= 1; }, dir_));
  ASSERT_TRUE(Xdo("key F9"));
  ASSERT_TRUE(WaitUntil(
      5, [](const fs::path& d) { return lines(d) >= 2; }, dir_));
  Pause(0.3);  // still flying
  ASSERT_EQ(Escape(id), 0) << viewer_->err();
  const std::string err = viewer_->err();
  EXPECT_EQ(err.rfind("plasmascape: ", 0), 0u) << err;
  EXPECT_NE(err.find("plasmascape-0000.png"), std::string::npos) << err;
  EXPECT_NE(err.find("plasmascape: cannot write plasmascape-0000.gif: "), std::string::npos) << err;
  EXPECT_EQ(err.find("--clip"), std::string::npos) << err;
  EXPECT_EQ(err.find("--help"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
  EXPECT_GT(Fps(viewer_->out()), 0) << viewer_->out();
  EXPECT_TRUE(Contains(ReadRecord(dir_ / "r.keys"), 0x01));
}

TEST_F(WindowTest, AltEnterTogglesFullscreenWithoutReachingTheProgram) {
  if (const std::string why = server_->StartWindowManager(); !why.empty()) PS_CANNOT_RUN(why);
  const std::string id = Start({"--seed", "3", "--record", "r.keys"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(WaitForSize(id, {960, 720}));
  ASSERT_TRUE(Xdo("key alt+Return"));
  EXPECT_TRUE(WaitForSize(id, {1280, 1024})) << "no fullscreen";
  ASSERT_TRUE(Xdo("windowfocus --sync " + id));
  ASSERT_TRUE(Xdo("key alt+Return"));
  EXPECT_TRUE(WaitForSize(id, {960, 720})) << "fullscreen stayed";
  ASSERT_EQ(Escape(id), 0);
  const formats::KeyScript record = ReadRecord(dir_ / "r.keys");
  EXPECT_FALSE(Contains(record, 0x1C) || Contains(record, 0x9C)) << "Enter reached the program";
  EXPECT_TRUE(Contains(record, 0x38)) << "Alt itself is an ordinary key";
}

TEST_F(WindowTest, FullscreenOptionStartsFullscreen) {
  if (const std::string why = server_->StartWindowManager(); !why.empty()) PS_CANNOT_RUN(why);
  const std::string id = Start({"--seed", "3", "--fullscreen"});
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(WaitForSize(id, {1280, 1024}));
  EXPECT_EQ(Escape(id), 0);
}

// W held while the focus goes elsewhere and released there: the program
// still gets W's break code, so no slot stays held.
TEST_F(WindowTest, FocusLossReleasesHeldKeys) {
  const std::string id = Start({"--seed", "5", "--record", "r.keys"});
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(Xdo("keydown w"));
  Pause(0.3);
  const std::string root_id =
      Shell("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
  ASSERT_FALSE(root_id.empty());
  ASSERT_TRUE(Xdo("windowfocus --sync " + root_id));
  Pause(0.3);
  Xdo("keyup w");
  Pause(0.2);
  ASSERT_EQ(Escape(id), 0);

  const formats::KeyScript record = ReadRecord(dir_ / "r.keys");
  int w_held = 0;
  for (const formats::KeyEvent& e : record.events) {
    if (e.byte == 0x11) w_held = 1;
    if (e.byte == 0x91) w_held = 0;
    if (e.byte == 0x01) break;
  }
  EXPECT_TRUE(Contains(record, 0x11));
  EXPECT_EQ(w_held, 0) << "W still held when Escape came";
}

TEST_F(WindowTest, VsyncRunsAndEndsNormally) {
  const std::string id = Start({"--seed", "2", "--vsync"});
  ASSERT_FALSE(id.empty());
  Pause(3.5);  // the rate line counts whole 1/18.2 s ticks: a longer run for 3%
  ASSERT_EQ(Escape(id), 0) << viewer_->err();
  // The virtual X server's screen reports 60 Hz (or nothing, and 60 Hz is
  // assumed): the loop runs at the display's rate, not the VGA's.
  const double fps = Fps(viewer_->out());
  EXPECT_NEAR(fps, 60.0, 60.0 * 0.03) << viewer_->out();
}

// SIGINT, SIGTERM and SIGHUP in the frame loop end the run as Escape does
// (the window closes, the rate line is printed) with 128 + the signal; in
// the key wait they end it before the window, without the rate line. Here
// standard input is a pipe; signal_test.cpp has the same on a terminal.
TEST_F(WindowTest, SignalsEndTheRunWithTheirStatus) {
  struct Case {
    int sig;
    bool in_loop;
  };
  for (const Case c : {Case{SIGINT, true}, Case{SIGTERM, true}, Case{SIGHUP, true},
                       Case{SIGINT, false}, Case{SIGTERM, false}}) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.in_loop ? " in the loop" : " in the key wait"));
    viewer_ = std::make_unique<Viewer>(dir_, std::vector<std::string>{"--seed", "1"});
    if (c.in_loop) {
      viewer_->AnswerKeyWait();
      ASSERT_FALSE(FindWindow().empty());
      Pause(0.2);
    } else {
      ASSERT_TRUE(WaitUntil(
          10,
          [](const fs::path& d) {
            return support::ReadFile(d / "stdout.txt").find("ESC") != std::string::npos;
          },
          dir_));
      Pause(0.2);
    }
    viewer_->Signal(c.sig);
    EXPECT_EQ(viewer_->Wait(), 128 + c.sig) << viewer_->err();
    EXPECT_EQ(viewer_->out().find("FPS: ") != std::string::npos, c.in_loop) << viewer_->out();
    EXPECT_EQ(viewer_->err(), "");
  }
}

// Closing the window ends the run as Escape does: the rate line, status 0,
// and Escape in the record so that the replay ends at the same pass.
TEST_F(WindowTest, ClosingTheWindowEndsTheRunAsEscapeDoes) {
  const std::string id = Start({"--seed", "6", "--record", "r.keys"});
  ASSERT_FALSE(id.empty());
  Pause(0.2);
  ASSERT_TRUE(CloseWindow(id));
  EXPECT_EQ(viewer_->Wait(), 0) << viewer_->err();
  EXPECT_GT(Fps(viewer_->out()), 0) << viewer_->out();
  EXPECT_TRUE(Contains(ReadRecord(dir_ / "r.keys"), 0x01));
}

// The display going away while flying (the window manager kills the
// window's client, the X server ends) ends the run as a closed window does:
// one line of ours instead of Xlib's, every file written, no temporary
// left, exit status 1.
TEST_F(WindowTest, ADisplayThatGoesAwayEndsTheRunWithItsFiles) {
  for (const bool server_ends : {false, true}) {
    SCOPED_TRACE(server_ends ? "the X server ends" : "the window is killed");
    if (server_ == nullptr) {
      server_ = std::make_unique<XServer>();
      ASSERT_TRUE(server_->ok());
    }
    for (const char* file : {"r.keys", "s.png", "c.gif"}) fs::remove(dir_ / file);
    const std::string id =
        Start({"--seed", "6", "--record", "r.keys", "--screenshot", "s.png", "--gif", "c.gif"});
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitForPicture(id));
    if (server_ends) {
      server_.reset();
    } else {
      ASSERT_TRUE(Xdo("windowkill " + id));
    }
    EXPECT_EQ(viewer_->Wait(), 1) << viewer_->err();
    EXPECT_EQ(viewer_->err(),
              "plasmascape: the display went away (the window was killed, or the X server "
              "ended); the run ends and writes its files\n");
    EXPECT_GT(Fps(viewer_->out()), 0) << viewer_->out();
    EXPECT_TRUE(Contains(ReadRecord(dir_ / "r.keys"), 0x01));
    EXPECT_EQ(ReadFrame(dir_ / "s.png").pixels.size(), 64000u);
    const std::string report = CheckClipEnd(dir_ / "c.gif", dir_ / "s.png");
    EXPECT_NE(report.find(" clip frames, 0 problems"), std::string::npos) << report;
    for (const auto& e : fs::directory_iterator(dir_)) {
      EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
    }
  }
}

TEST_F(WindowTest, EndOfInputCountsAsTheKey) {
  viewer_ = std::make_unique<Viewer>(dir_, std::vector<std::string>{"--seed", "1"});
  viewer_->CloseInput();
  const std::string id = FindWindow();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Escape(id), 0);
}

// On a terminal the key wait is raw and silent, says what it waits for, and
// gives the terminal back as it was for the flight and after it. (A signal
// in the wait: signal_test.cpp.)
TEST_F(WindowTest, KeyWaitRestoresTheTerminal) {
  {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      support::Launch launch;
      launch.args = {"--seed", "1"};
      support::ExecInChild(launch);
    }
    termios before{};
    ASSERT_EQ(tcgetattr(master, &before), 0);
    ASSERT_NE(before.c_lflag & ECHO, 0u);
    bool raw = false;
    for (int i = 0; i < 500 && !raw; ++i) {
      termios now{};
      tcgetattr(master, &now);
      raw = (now.c_lflag & (ECHO | ICANON)) == 0;
      if (!raw) Pause(0.02);
    }
    ASSERT_TRUE(raw) << "the key wait did not switch to raw mode";
    ASSERT_EQ(write(master, "k", 1), 1);
    const std::string id = FindWindow();
    ASSERT_FALSE(id.empty());
    termios during{};
    ASSERT_EQ(tcgetattr(master, &during), 0);
    EXPECT_NE(during.c_lflag & ECHO, 0u) << "echo off while the window runs";
    Xdo("windowfocus --sync " + id);
    Xdo("keydown Escape");
    // Drain the terminal while the run ends.
    int status = 0;
    std::string shown;
    for (int i = 0; i < 1000; ++i) {
      char buf[256];
      fd_set fds;
      FD_ZERO(&fds);
      FD_SET(master, &fds);
      timeval tv{0, 20000};
      if (select(master + 1, &fds, nullptr, nullptr, &tv) > 0) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        shown.append(buf, static_cast<std::size_t>(n));
      }
      if (waitpid(pid, &status, WNOHANG) == pid) break;
    }
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    waitpid(pid, &status, 0);
    Xdo("keyup Escape");
    EXPECT_EQ(after.c_lflag & (ECHO | ICANON), before.c_lflag & (ECHO | ICANON));
    ASSERT_TRUE(WIFEXITED(status))
        << "ended by signal " << WTERMSIG(status) << "; the terminal showed:\n"
        << shown;
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(shown.find("press any key to fly; Escape ends the flight"), std::string::npos)
        << shown;
    close(master);
  }
}

}  // namespace
}  // namespace window
