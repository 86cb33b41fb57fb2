// The table of clip kinds: every row's writer writes a file its own row
// names (by its extension and by its first bytes) and that flies again.
#include "formats/sink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/flight_note.h"
#include "formats/keyscript.h"
#include "support/run.h"

namespace {

// Each clip kind, through its row alone: found by its name and its file
// name; its writer's file starts as its row's picture kind says and
// carries the flight, which --keys reads back.
TEST(ClipKinds, EachRowsWriterWritesAFileOfItsRowThatFliesAgain) {
  support::TempDir tmp;
  std::vector<std::uint8_t> pixels(64000);
  std::array<std::uint8_t, 768> palette{};
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i % 251);
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
  const std::vector<formats::KeyEvent> flight = {{0, 0x39}, {1, 0xB9}, {2, 0x01}};
  ASSERT_FALSE(formats::ClipKinds().empty());
  for (const formats::SinkKind& kind : formats::ClipKinds()) {
    SCOPED_TRACE(std::string(kind.name));
    EXPECT_EQ(formats::ClipKindNamed(kind.name), &kind);
    EXPECT_TRUE(formats::TakesScale(kind, kind.default_scale));
    const std::string path = (tmp.path() / "clip").string() + std::string(kind.extension);
    EXPECT_EQ(formats::ClipKindOfFile(path), &kind);
    EXPECT_EQ(formats::KindOfName(path), kind.picture);
    EXPECT_EQ(formats::PictureKindName(kind.picture), kind.label);

    formats::SinkOptions options;
    options.scale = kind.default_scale;
    std::string error;
    std::unique_ptr<formats::FrameSink> sink = kind.open(path, options, &error);
    ASSERT_NE(sink, nullptr) << error;
    for (std::uint32_t pass = 0; pass < 3; ++pass) {
      pixels[pass] = static_cast<std::uint8_t>(pass + 1);
      EXPECT_TRUE(sink->Add(pass, pixels.data(), palette.data()));
    }
    sink->SetFlight(7, flight);
    ASSERT_TRUE(sink->Finish(&error)) << error;

    std::string head(12, '\0');
    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    head.resize(std::fread(head.data(), 1, head.size(), in));
    std::fclose(in);
    EXPECT_EQ(formats::KindOfPicture(head), kind.picture);
    formats::KeyScript script;
    ASSERT_TRUE(formats::LoadKeyScript(path, &script, &error)) << error;
    EXPECT_EQ(script.seed, 7);
    ASSERT_FALSE(script.events.empty());
    EXPECT_EQ(script.events.front().byte, 0x39);
  }
}

}  // namespace
