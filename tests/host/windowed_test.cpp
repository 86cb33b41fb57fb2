// A windowed host's own features without a window: F12's and F9's next
// free names, the picture F12 writes, the clip F9 records and the titles
// it shows meanwhile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/sink.h"
#include "host/windowed.h"
#include "pc/pc.h"
#include "support/png_read.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

// A frame and a palette that are easy to tell apart from others.
struct Frame {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(64000);
  std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768);
  Frame() {
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint8_t>(i * 7 / 320);
    }
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
  }
};

// Each test in a fresh folder of its own, the current one meanwhile.
class WindowFeaturesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/plasmascape-windowed-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir_ = name;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // The features with the run's own outputs, the titles shown kept.
  host::WindowFeatures Make(const std::vector<std::string>& run_outputs = {}) {
    return host::WindowFeatures(run_outputs, flight_,
                                [this](const std::string& t) { titles_.push_back(t); });
  }

  fs::path dir_, previous_;
  std::vector<formats::KeyEvent> flight_;
  std::vector<std::string> titles_;
  Frame frame_;
};

// F12 and F9 each take the next free number of their own kind, passing
// over files already there and the names the run writes at its end
// (however they are spelt); standard error names each file.
TEST_F(WindowFeaturesTest, NextFreeNamesPassOverFilesAndTheRunsOutputs) {
  struct Case {
    const char* name;
    std::vector<std::string> present;      // files there before
    std::vector<std::string> run_outputs;  // --screenshot, --gif, --record
    std::string keys;                      // '2' F12, '9' F9 (start and stop), 'f' a frame shown
    std::string names;                     // standard error
  };
  const Case cases[] = {
      {"from 0000, one number each", {}, {}, "22", "plasmascape-0000.png\nplasmascape-0001.png\n"},
      {"a file there and a run output passed over",
       {"plasmascape-0000.png"},
       {"plasmascape-0001.png"},
       "2",
       "plasmascape-0002.png\n"},
      {"a run output spelt another way",
       {},
       {"./sub/../plasmascape-0000.png"},
       "2",
       "plasmascape-0001.png\n"},
      {"pictures and clips are numbered apart",
       {"plasmascape-0000.gif", "plasmascape-0001.png"},
       {"plasmascape-0001.gif"},
       "29f92",
       "plasmascape-0000.png\nplasmascape-0002.gif\nplasmascape-0002.png\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    fs::create_directory(dir_ / "sub");
    for (const std::string& file : c.present) std::ofstream(dir_ / file) << "not ours";
    host::WindowFeatures features = Make(c.run_outputs);
    testing::internal::CaptureStderr();
    for (char key : c.keys) {
      if (key == '2') features.WriteScreenshot(frame_.pixels.data(), frame_.palette.data());
      if (key == '9') features.ToggleClip();
      if (key == 'f') features.FrameShown(0, frame_.pixels.data(), frame_.palette.data());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.names);
    for (const std::string& file : c.present) EXPECT_EQ(fs::file_size(dir_ / file), 8u) << file;
  }
}

// A name is reserved as it is chosen, so two uses never share one: two
// windows recording in one folder (each chose plasmascape-0000.gif once,
// and one clip was lost), and a name anything has (a link, even one that
// leads nowhere) is passed over, never written through.
TEST_F(WindowFeaturesTest, NamesAreReservedWhenChosenAndALinkIsNeverFree) {
  struct Case {
    const char* name;
    std::string keys;   // '2' F12 and '9' F9 in window A; 'b' F9 in window B; 'f' a frame shown
    std::string names;  // standard error
  };
  const Case cases[] = {
      {"two windows recording at once", "9bf9b", "plasmascape-0000.gif\nplasmascape-0001.gif\n"},
      {"a link that leads nowhere", "2", "plasmascape-0001.png\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    fs::create_directory(dir_ / "elsewhere");
    fs::create_symlink("elsewhere/victim.png", dir_ / "plasmascape-0000.png");
    host::WindowFeatures a = Make();
    host::WindowFeatures b = Make();
    testing::internal::CaptureStderr();
    for (char key : c.keys) {
      if (key == '2') a.WriteScreenshot(frame_.pixels.data(), frame_.palette.data());
      if (key == '9') a.ToggleClip();
      if (key == 'b') b.ToggleClip();
      if (key == 'f') {
        a.FrameShown(0, frame_.pixels.data(), frame_.palette.data());
        b.FrameShown(0, frame_.pixels.data(), frame_.palette.data());
      }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.names);
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere/victim.png")) << "written through the link";
    EXPECT_TRUE(fs::is_symlink(dir_ / "plasmascape-0000.png"));
  }
}

// The picture is the frame given, with its palette; one that cannot be
// written is reported, the flight goes on, and its number is tried again.
TEST_F(WindowFeaturesTest, ScreenshotIsTheFrameGivenAndAFailureKeepsItsNumber) {
  host::WindowFeatures features = Make();
  fs::current_path("/proc");  // nothing can be made here
  testing::internal::CaptureStderr();
  features.WriteScreenshot(frame_.pixels.data(), frame_.palette.data());
  const std::string failed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(failed.rfind("plasmascape: ", 0), 0u) << failed;
  EXPECT_NE(failed.find("plasmascape-0000.png"), std::string::npos) << failed;
  EXPECT_NE(failed.find("; the flight goes on\n"), std::string::npos) << failed;

  fs::current_path(dir_);
  testing::internal::CaptureStderr();
  features.WriteScreenshot(frame_.pixels.data(), frame_.palette.data());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plasmascape-0000.png\n");
  support::PngImage image;
  std::string error;
  ASSERT_TRUE(support::ReadPng((dir_ / "plasmascape-0000.png").string(), &image, &error)) << error;
  EXPECT_EQ(image.pixels, std::string(frame_.pixels.begin(), frame_.pixels.end()));
  ASSERT_EQ(image.palette.size(), 768u);
  for (std::size_t i = 0; i < 768; ++i) {
    const int c = frame_.palette[i];
    ASSERT_EQ(static_cast<unsigned char>(image.palette[i]), (c << 2) | (c >> 4)) << i;
  }
  EXPECT_TRUE(titles_.empty());
}

// While a clip records the title says its length at 70 frames a second,
// shown once per change; stopping writes the clip, names it and gives the
// title back. The seed in the title is the terrain's.
TEST_F(WindowFeaturesTest, ClipTimeInTheTitleAndTheTitleGivenBack) {
  pc::srand(4242);
  const std::string title = "plasmascape \xE2\x80\x94 seed 4242";
  EXPECT_EQ(host::WindowFeatures::Title(), title);
  host::WindowFeatures features = Make();
  testing::internal::CaptureStderr();
  features.ToggleClip();
  EXPECT_TRUE(features.recording());
  for (std::uint32_t pass = 0; pass < 70 * 61; ++pass) {
    features.FrameShown(pass, frame_.pixels.data(), frame_.palette.data());
  }
  features.ToggleClip();
  EXPECT_FALSE(features.recording());
  features.FinishClip();  // nothing recording: nothing happens
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plasmascape-0000.gif\n");
  EXPECT_GT(fs::file_size(dir_ / "plasmascape-0000.gif"), 0u);

  std::vector<std::string> expected;
  for (int s = 0; s <= 61; ++s) {
    char rec[32];
    std::snprintf(rec, sizeof rec, " \u25CF REC %d:%02d", s / 60, s % 60);
    expected.push_back(title + rec);
  }
  expected.push_back(title);
  EXPECT_EQ(titles_, expected);
}

// Shift+F9 writes the kind chosen at its scale and rate: an MP4 of 640 x
// 400 (scale 2) whose time scale is the every-pass rate's, 125875 a second.
TEST_F(WindowFeaturesTest, ClipOfTheKindChosenAtItsScaleAndRate) {
  host::WindowFeatures features(
      {}, flight_, [](const std::string&) {}, host::SavedClips{".mp4", 2, 70});
  testing::internal::CaptureStderr();
  features.ToggleClip();
  for (std::uint32_t pass = 0; pass < 10; ++pass) {
    features.FrameShown(pass, frame_.pixels.data(), frame_.palette.data());
  }
  features.ToggleClip();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "plasmascape-0000.mp4\n");
  std::ifstream in(dir_ / "plasmascape-0000.mp4", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(file.substr(4, 4), "ftyp");
  const auto u16 = [&](std::size_t at) {
    return static_cast<unsigned char>(file[at]) << 8 | static_cast<unsigned char>(file[at + 1]);
  };
  const std::size_t entry = file.find("avc1", file.find("stsd"));  // not the brand
  ASSERT_NE(entry, std::string::npos);
  EXPECT_EQ(u16(entry + 28), 640);
  EXPECT_EQ(u16(entry + 30), 400);
  const std::size_t media = file.find("mdhd");
  ASSERT_NE(media, std::string::npos);
  EXPECT_EQ(u16(media + 16) << 16 | u16(media + 18), 125875);
}

// A flight's frame after pass `pass`: a line across and a line down that
// move every third pass, still from pass `still` on; the palette changes
// every 250 passes.
void FlightFrame(std::uint32_t pass, std::uint32_t still, Frame* frame) {
  const std::uint32_t k = std::min(pass, still) / 3;
  std::fill(frame->pixels.begin(), frame->pixels.end(), 0);
  const std::size_t row = k % 200, column = k % 320;
  for (std::size_t x = 0; x < 320; ++x) frame->pixels[row * 320 + x] = 1 + k % 250;
  for (std::size_t y = 0; y < 200; ++y) frame->pixels[y * 320 + column] = 2 + k % 250;
  for (std::size_t i = 0; i < frame->palette.size(); ++i) {
    frame->palette[i] = static_cast<std::uint8_t>((i + std::min(pass, still) / 250) % 64);
  }
}

// F9 after a long flight saves the same file as a clip that was given
// every frame of the flight and kept only the last seconds' passes (what
// --gif FILE --from A --to B writes of a headless replay), whatever the
// parity of the passes and wherever the frames stood still; a scene that
// has stood still for the last seconds keeps one frame.
TEST_F(WindowFeaturesTest, F9AfterALongFlightIsTheClipOfItsLastSeconds) {
  struct Case {
    const char* name;
    std::uint32_t passes;
    std::uint32_t still;  // the first pass of a still scene
    int seconds;
    int scale;
  };
  const Case cases[] = {
      {"five minutes, moving", 21000, UINT32_MAX, 10, 2},
      {"an odd number of passes", 21001, UINT32_MAX, 10, 1},
      {"still from within the last seconds", 21000, 20500, 10, 2},
      {"still for longer than the last seconds", 21000, 15000, 2, 1},
      {"shorter than the last seconds", 500, UINT32_MAX, 10, 2},
  };
  const std::vector<formats::KeyEvent> flight = {{0, 0x39}, {400, 0xB9}, {20990, 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    const host::PassRange range = host::LastSeconds(c.passes, c.seconds);
    formats::SinkOptions options;
    options.scale = c.scale;
    options.first_pass = range.first;
    options.last_pass = range.last;
    std::string error;
    std::unique_ptr<formats::FrameSink> whole =
        formats::ClipKindOfFile("whole.gif")->open("whole.gif", options, &error);
    ASSERT_NE(whole, nullptr) << error;
    {
      host::WindowFeatures features = host::WindowFeatures(
          {}, flight, [](const std::string&) {}, host::SavedClips{".gif", 2, 0, c.seconds});
      Frame frame;
      for (std::uint32_t pass = 0; pass < c.passes; ++pass) {
        FlightFrame(pass, c.still, &frame);
        features.FrameShown(pass, frame.pixels.data(), frame.palette.data());
        ASSERT_TRUE(whole->Add(pass, frame.pixels.data(), frame.palette.data()));
      }
      if (c.still < c.passes - 70u * static_cast<unsigned>(c.seconds)) {
        EXPECT_EQ(features.kept().frames(), 1u);
      }
      testing::internal::CaptureStderr();
      features.SaveLastSeconds(7, flight, c.passes, c.seconds, c.scale);
      features.Finish();
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "plasmascape-0000.gif\n");
    }
    whole->SetFlight(7, flight);
    ASSERT_TRUE(whole->Finish(&error)) << error;
    const std::string saved = support::ReadFile(dir_ / "plasmascape-0000.gif");
    EXPECT_GT(saved.size(), 1000u);
    EXPECT_TRUE(saved == support::ReadFile(dir_ / "whole.gif")) << "the files differ";
  }
}

// A clip that cannot be started is reported, and nothing records.
TEST_F(WindowFeaturesTest, ClipThatCannotStartIsReported) {
  host::WindowFeatures features = Make();
  fs::current_path("/proc");
  testing::internal::CaptureStderr();
  features.ToggleClip();
  const std::string err = testing::internal::GetCapturedStderr();
  fs::current_path(dir_);
  EXPECT_FALSE(features.recording());
  EXPECT_EQ(err.rfind("plasmascape: ", 0), 0u) << err;
  EXPECT_NE(err.find("plasmascape-0000.gif"), std::string::npos) << err;
  EXPECT_TRUE(titles_.empty());
}

}  // namespace

namespace {

// F9's clip that could not be written is told in the window's terms, a
// full disk as a full disk.
TEST(SaveFailure, AFullDiskIsToldAsAFullDisk) {
  const std::string clip = "plasmascape-0003.gif";
  const struct {
    const char* error;
    const char* told;
  } cases[] = {
      {"cannot write plasmascape-0003.gif: No space left on device; fly from a folder that takes "
       "new files to keep it; the flight goes on",
       "cannot save plasmascape-0003.gif: the disk is full; free some space, then press F9 again; "
       "the flight goes on"},
      {"cannot write plasmascape-0003.gif: Input/output error; fly from a folder that takes new "
       "files to keep it; the flight goes on",
       "cannot write plasmascape-0003.gif: Input/output error; fly from a folder that takes new "
       "files to keep it; the flight goes on"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::SaveFailure(clip, c.error), c.told);
  }
}

}  // namespace
