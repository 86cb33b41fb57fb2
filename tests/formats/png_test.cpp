// PNG files of frames and height maps: what is written reads back as the
// same indices, the DAC's palette widened to 8 bits and the 4:3 pixel
// shape; a file that cannot be written leaves nothing behind.
#include "formats/png.h"
#include "support/png_read.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

class PngTest : public ::testing::Test {
 protected:
  support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

void LoadDac(int reg, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  pc::outportb(pc::kDacWriteIndex, static_cast<std::uint8_t>(reg));
  pc::outportb(pc::kDacData, red);
  pc::outportb(pc::kDacData, green);
  pc::outportb(pc::kDacData, blue);
}

// Video memory and the palette registers as they stand, through the DAC
// ports: the file holds the exact indices and the exact palette.
TEST_F(PngTest, FrameReadsBackAsTheIndicesThePaletteAndThePixelShape) {
  for (int r = 0; r < 256; ++r) LoadDac(r, static_cast<std::uint8_t>(r & 63), 0, 0);
  // 6-bit components and the bytes they widen to, top bits repeated.
  struct Widen {
    std::uint8_t dac, png;
  };
  const Widen widen[] = {{0, 0},    {1, 4},    {15, 60},  {16, 65},
                         {32, 130}, {54, 219}, {62, 251}, {63, 255}};
  for (int n = 0; n < 8; ++n) LoadDac(10 + n, widen[n].dac, widen[7 - n].dac, 54);

  std::uint8_t* video = pc::VideoMemory();
  for (int i = 0; i < 64000; ++i) video[i] = static_cast<std::uint8_t>((i % 320) ^ (i / 320));
  const std::string path = (dir_ / "frame.png").string();
  std::string error;
  ASSERT_TRUE(formats::WriteFramePng(path, video, pc::Palette(), &error)) << error;

  support::PngImage image;
  ASSERT_TRUE(support::ReadPng(path, &image, &error)) << error;
  EXPECT_EQ(image.width, 320);
  EXPECT_EQ(image.height, 200);
  EXPECT_EQ(image.color_type, 3);
  ASSERT_EQ(image.palette.size(), 768u);
  for (int n = 0; n < 8; ++n) {
    const int reg = 10 + n;
    EXPECT_EQ(static_cast<std::uint8_t>(image.palette[3 * reg]), widen[n].png)
        << "register " << reg;
    EXPECT_EQ(static_cast<std::uint8_t>(image.palette[3 * reg + 1]), widen[7 - n].png)
        << "register " << reg;
    EXPECT_EQ(static_cast<std::uint8_t>(image.palette[3 * reg + 2]), 219) << "register " << reg;
  }
  EXPECT_EQ(static_cast<std::uint8_t>(image.palette[3 * 255]), 255)
      << "the last register is written too";
  EXPECT_EQ(static_cast<std::uint8_t>(image.palette[3 * 129]), 4);
  EXPECT_TRUE(image.has_phys);
  EXPECT_EQ(image.phys_x, 6u);
  EXPECT_EQ(image.phys_y, 5u);
  ASSERT_EQ(image.pixels.size(), 64000u);
  EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), video,
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  EXPECT_EQ(support::Listing(dir_), std::set<std::string>{"frame.png"})
      << "no temporary file is left";
}

TEST_F(PngTest, HeightMapReadsBackAsGrey) {
  std::vector<std::uint8_t> heights(150 * 150);
  for (int i = 0; i < 150 * 150; ++i) heights[i] = static_cast<std::uint8_t>(i * 7);
  const std::string path = (dir_ / "heights.png").string();
  std::string error;
  ASSERT_TRUE(formats::WriteGrayPng(path, heights.data(), 150, 150, &error)) << error;
  support::PngImage image;
  ASSERT_TRUE(support::ReadPng(path, &image, &error)) << error;
  EXPECT_EQ(image.width, 150);
  EXPECT_EQ(image.height, 150);
  EXPECT_EQ(image.color_type, 0);
  EXPECT_TRUE(image.palette.empty());
  EXPECT_EQ(image.pixels, std::string(heights.begin(), heights.end()));
}

// A folder that does not exist, and a target that is a folder (the
// temporary file is written and the rename fails): false, one line that
// names the path, and neither the target nor a temporary file left.
TEST_F(PngTest, AnUnwritablePathGivesAnErrorAndLeavesNoFile) {
  std::vector<std::uint8_t> pixels(64000, 1);
  const std::string missing = (dir_ / "no-such-folder" / "frame.png").string();
  const fs::path folder = dir_ / "taken";
  fs::create_directory(folder);
  for (const std::string& path : {missing, folder.string()}) {
    std::string error;
    EXPECT_FALSE(formats::WriteFramePng(path, pixels.data(), pc::Palette(), &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_FALSE(formats::WriteGrayPng(path, pixels.data(), 150, 150, &error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_EQ(support::Listing(dir_), std::set<std::string>{"taken"}) << "a temporary file was left";
}

TEST_F(PngTest, ReadingAFileThatIsNotAPngFails) {
  const std::string path = (dir_ / "text.png").string();
  std::ofstream(path) << "not a png\n";
  support::PngImage image;
  std::string error;
  EXPECT_FALSE(support::ReadPng(path, &image, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(support::ReadPng((dir_ / "absent.png").string(), &image, &error));
}

}  // namespace
