// GIF clips from the writer alone: palette changes mid-clip and frames that
// use every index compose, in Pillow, to the frames given; a clip that
// cannot be written says why in one line and leaves nothing behind.
#include "formats/gif.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "formats/png.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using Pixels = std::vector<std::uint8_t>;
using Palette = std::array<std::uint8_t, 768>;

class GifTest : public ::testing::Test {
 protected:
  support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

Pixels Pattern() {
  Pixels p(64000);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x)
      p[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(x ^ y);
  }
  return p;
}

void Square(Pixels& p, int x0, int y0, int side, std::uint8_t v) {
  for (int y = y0; y < y0 + side; ++y) {
    for (int x = x0; x < x0 + side; ++x) p[static_cast<std::size_t>(y * 320 + x)] = v;
  }
}

// Frames 0, 2, 4 ... are kept. Frame 4 has a new palette (stored whole,
// with its own colour table), frame 6 changes a square under it, frame 8
// is back on the first palette, frame 10 repeats frame 8, and frame 12
// changes a row to all 256 indices (nothing left for transparency).
TEST_F(GifTest, PaletteChangesAndFramesUsingEveryIndexComposeToTheFramesGiven) {
  Palette first{};
  for (int i = 0; i < 768; ++i)
    first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7) % 64);
  Palette second = first;
  for (std::uint8_t& c : second) c = static_cast<std::uint8_t>(63 - c);

  std::vector<std::pair<Pixels, Palette>> shown;
  Pixels p = Pattern();
  shown.emplace_back(p, first);                   // 0
  shown.emplace_back(Pixels(64000, 99), second);  // 1, not kept
  Square(p, 100, 50, 20, 3);
  shown.emplace_back(p, first);                 // 2
  shown.emplace_back(Pixels(64000, 5), first);  // 3
  shown.emplace_back(p, second);                // 4
  shown.emplace_back(p, second);                // 5
  Square(p, 300, 190, 10, 200);
  shown.emplace_back(p, second);  // 6
  shown.emplace_back(p, second);  // 7
  Square(p, 0, 0, 5, 1);
  shown.emplace_back(p, first);  // 8
  shown.emplace_back(p, first);  // 9
  shown.emplace_back(p, first);  // 10
  shown.emplace_back(p, first);  // 11
  for (int x = 0; x < 320; ++x)
    p[static_cast<std::size_t>(320 + x)] = static_cast<std::uint8_t>(64 + x);
  p[static_cast<std::size_t>(150 * 320 + 200)] = 77;
  shown.emplace_back(p, first);  // 12

  const fs::path frames = dir_ / "frames";
  fs::create_directories(frames);
  const fs::path clip = dir_ / "clip.gif";
  std::string error;
  const std::unique_ptr<formats::FrameSink> writer = formats::OpenGifClip(
      clip.string(), formats::SinkOptions{}, &error);
  ASSERT_NE(writer, nullptr) << error;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", i);
    ASSERT_TRUE(formats::WriteFramePng((frames / name).string(), shown[i].first.data(),
                                       shown[i].second.data(), &error))
        << error;
    ASSERT_TRUE(
        writer->Add(static_cast<std::uint32_t>(i), shown[i].first.data(), shown[i].second.data()));
  }
  ASSERT_TRUE(writer->Finish(&error)) << error;

  int status = 0;
  const std::string report = support::CheckClip({clip.string(), frames.string()}, &status);
  EXPECT_EQ(status, 0) << report;
  EXPECT_NE(report.find("7 clip frames, 0 problems"), std::string::npos) << report;
}

// Noise: every pixel changes, so frames are as large as they come.
Pixels Noise(std::mt19937& random) {
  Pixels p(64000);
  for (std::uint8_t& v : p) v = static_cast<std::uint8_t>(random());
  return p;
}

TEST_F(GifTest, AClipThatCannotBeWrittenSaysWhyAndLeavesNothing) {
  struct Case {
    const char* name;
    const char* file;
    bool target_is_folder;
    rlim_t size_limit;  // 0: none
    int frames;
    bool open_fails;
    const char* reason;
  };
  const Case cases[] = {
      {"its folder is missing", "missing/clip.gif", false, 0, 2, true, "No such file or directory"},
      {"its name is a folder's", "clip.gif", true, 0, 2, true, "Is a directory"},
      {"no frame was shown", "clip.gif", false, 0, 0, false, "no frame was shown"},
      {"the file outgrows the size limit", "clip.gif", false, 100000, 60, false, "File too large"},
  };
  std::mt19937 random(7);
  Palette palette{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string path = (dir_ / c.file).string();
    if (c.target_is_folder) fs::create_directories(path);

    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Past the limit a write fails with EFBIG instead of raising SIGXFSZ.
    void (*saved_handler)(int) = SIG_DFL;
    if (c.size_limit != 0) {
      saved_handler = signal(SIGXFSZ, SIG_IGN);
      rlimit limit = saved;
      limit.rlim_cur = c.size_limit;
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    std::string error;
    const std::unique_ptr<formats::FrameSink> writer = formats::OpenGifClip(
        path, formats::SinkOptions{}, &error);
    const bool opened = writer != nullptr;
    bool refused = false;
    for (int i = 0; opened && i < c.frames; ++i) {
      const Pixels p = Noise(random);
      if (!writer->Add(static_cast<std::uint32_t>(i), p.data(), palette.data())) refused = true;
    }
    const bool finished = opened && writer->Finish(&error);
    if (c.size_limit != 0) {
      setrlimit(RLIMIT_FSIZE, &saved);
      signal(SIGXFSZ, saved_handler);
    }

    EXPECT_EQ(opened, !c.open_fails);
    EXPECT_FALSE(finished);
    // A clip no frame reached has no path to choose instead.
    const std::string advice = c.frames == 0 ? "" : "; choose a writable path";
    EXPECT_EQ(error, "cannot write " + path + ": " + c.reason + advice);
    if (c.size_limit != 0) {
      EXPECT_TRUE(refused) << "frames were taken after the clip failed";
    }
    EXPECT_EQ(support::Listing(dir_),
              c.target_is_folder ? std::set<std::string>{"clip.gif"} : std::set<std::string>{});
  }
}

}  // namespace
