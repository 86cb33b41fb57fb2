// Malformed command lines and key scripts never start a run: exit status
// 2, one line on standard error naming what is wrong (a script's file and
// line) with the hint to --help, nothing on standard output, and no file
// written, not even the outputs the same command line asks for.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using Outcome = support::Result;

using support::Listing;

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::string script;    // when not empty: written to keys.txt in the folder
  const char* expected;  // part of the one line on standard error
};

// The outputs every row also asks for where the mode allows them, so that a
// run started by mistake would leave a file behind.
// clang-format off
const Case kCases[] = {
    // Options and values.
    {"unknown_option", {"--bogus"}, "", "unknown option --bogus;"},
    {"typo_gets_the_nearest_name", {"--sed", "1"}, "", "unknown option --sed (did you mean --seed?)"},
    {"swapped_letters", {"--headless", "--scerenshot", "s.png"}, "", "(did you mean --screenshot?)"},
    {"start_of_a_name", {"--head"}, "", "(did you mean --headless?)"},
    {"unknown_short_option", {"-x", "--headless"}, "", "unknown option -x"},
    {"single_dash_long_name", {"-headless", "--seed", "1", "--screenshot", "s.png"}, "",
     "-headless has one dash; the option is --headless"},
    {"single_dash_typo", {"-sed", "1"}, "", "unknown option -sed (did you mean --seed?)"},
    {"positional_argument", {"--headless", "fly"}, "", "unexpected argument 'fly'"},
    {"flag_with_a_value", {"--headless=yes"}, "", "--headless takes no value"},
    {"value_missing_before_an_option", {"--keys", "--headless"}, "", "--keys needs a value"},
    {"seed_given_twice", {"--seed", "1", "--seed=2"}, "", "--seed given twice"},
    {"flag_given_twice", {"--headless", "--headless"}, "", "--headless given twice"},
    {"seed_too_large", {"--seed", "65536", "--screenshot", "shot.png"}, "",
     "--seed: '65536' is not a whole number from 0 to 65535"},
    {"seed_negative", {"--seed", "-1"}, "", "--seed: '-1' is not a whole number"},
    {"seed_not_a_number", {"--seed", "0x10"}, "", "--seed: '0x10' is not a whole number"},
    {"seed_missing_value", {"--seed"}, "", "--seed"},
    {"frames_zero", {"--headless", "--frames", "0", "--record", "rec.txt", "--gif", "c.gif"}, "",
     "--frames: '0' is not a whole number from 1 to 4294967295"},
    {"frames_past_32_bits", {"--headless", "--frames", "4294967296", "--dump", "frames"}, "",
     "--frames: '4294967296' is not a whole number from 1 to 4294967295"},
    {"frames_with_suffix", {"--headless", "--frames=10x"}, "", "--frames: '10x'"},
    {"frames_not_a_number", {"--headless", "--frames", "7x", "--dump", "frames"}, "", "--frames: '7x'"},
    {"scale_zero", {"--scale", "0"}, "", "--scale: '0' is not a whole number from 1 to 16"},
    {"scale_too_large", {"--scale", "17"}, "", "--scale: '17'"},
    {"long_value_is_cut", {"--seed", std::string(5000, '9')}, "", "...'"},
    // Options that do not fit the mode.
    {"frames_needs_headless", {"--frames", "5"}, "", "--frames needs --headless"},
    {"dump_needs_headless", {"--dump", "frames"}, "", "--dump needs --headless"},
    {"scale_is_a_window_option", {"--headless", "--scale", "2"}, "",
     "--scale is a window option and does not go with --headless"},
    {"vsync_is_a_window_option", {"--headless", "--vsync"}, "", "--vsync is a window option"},
    {"export_with_frames", {"--export-heightmap", "h.png", "--headless", "--frames", "2"}, "",
     "--frames does not go with --export-heightmap"},
    // Names that say another format.
    {"screenshot_named_jpg", {"--headless", "--screenshot", "shot.jpg"}, "",
     "--screenshot shot.jpg: the file is a PNG"},
    {"heightmap_named_gif", {"--export-heightmap", "h.gif"}, "", "--export-heightmap h.gif: the file is a PNG"},
    // Outputs that cannot be written, found before the run.
    {"record_and_screenshot_in_a_missing_folder",
     {"--headless", "--record", "none/f.txt", "--screenshot", "none/s.png"}, "",
     "--record none/f.txt: there is no folder none"},
    {"export_with_screenshot", {"--export-heightmap", "h.png", "--screenshot", "s.png"}, "",
     "--screenshot does not go with --export-heightmap"},
    {"export_with_gif", {"--export-heightmap", "h.png", "--gif", "c.gif"}, "",
     "--gif does not go with --export-heightmap"},
    {"empty_file_name", {"--headless", "--screenshot", ""}, "", "--screenshot needs a file name"},
    {"empty_clip_name", {"--headless", "--gif", "", "--record", "rec.txt"}, "", "--gif needs a file name"},
    {"keys_missing_value", {"--headless", "--keys"}, "", "--keys"},
    // Each clip's kind takes its own sizes; a rate is a video's, and one of three.
    {"video_scale_3", {"--headless", "--seed", "1", "--clip", "c.mp4", "--clip-scale", "3"}, "",
     "--clip-scale 3: a .mp4 clip takes 2 or 4"},
    {"picture_scale_4_beside_a_video",
     {"--headless", "--seed", "1", "--clip", "c.webm", "--gif", "c.gif", "--clip-scale", "4"}, "",
     "--clip-scale 4: a .gif clip takes 1, 2 or 3"},
    {"window_gif_scale_4", {"--seed", "1", "--clip-scale", "4"}, "",
     "--clip-scale 4: a .gif clip takes 1, 2 or 3"},
    {"rate_of_no_video", {"--headless", "--seed", "1", "--clip", "c.webp", "--clip-rate", "30"}, "",
     "--clip-rate is a video's; give --clip FILE.mp4 or FILE.webm"},
    {"rate_between", {"--headless", "--seed", "1", "--clip", "c.mp4", "--clip-rate", "50"}, "",
     "--clip-rate 50: a video's rate is 30, 60 or 70"},
    {"clip_of_another_kind", {"--headless", "--seed", "1", "--clip", "c.avi"}, "",
     "--clip c.avi: a clip is a GIF, WebP, MP4 or WebM; name it with .gif, .webp, .mp4 or .webm"},
    // The window's clip kind: one of the kinds' names, a window option,
    // and its kind's sizes and rate hold as a --clip's do.
    {"clip_kind_unknown", {"--seed", "1", "--clip-kind", "GIF"}, "",
     "--clip-kind: 'GIF' is not a clip kind; give gif, webp, mp4 or webm"},
    {"clip_kind_empty", {"--seed", "1", "--clip-kind", ""}, "", "--clip-kind: '' is not a clip kind"},
    {"clip_kind_is_a_window_option", {"--headless", "--clip-kind", "mp4"}, "",
     "--clip-kind is a window option and does not go with --headless"},
    {"clip_kind_video_scale_1", {"--seed", "1", "--clip-kind", "webm", "--clip-scale", "1"}, "",
     "--clip-scale 1: a .webm clip takes 2 or 4"},
    {"clip_kind_takes_its_own_scale", {"--seed", "1", "--clip", "c.mp4", "--clip-kind", "gif",
     "--clip-scale", "4"}, "", "--clip-scale 4: a .gif clip takes 1, 2 or 3"},
    {"clip_kind_picture_rate", {"--seed", "1", "--clip-kind", "webp", "--clip-rate", "30"}, "",
     "--clip-rate is a video's; give --clip FILE.mp4 or FILE.webm"},
    // Key script files.
    {"keys_not_found", {"--headless", "--keys", "absent.txt", "--dump", "frames"}, "",
     "absent.txt: cannot read the key script"},
    {"keys_name_with_a_newline", {"--headless", "--keys", "no\nsuch.txt"}, "",
     "no?such.txt: cannot read the key script"},
    {"keys_is_a_folder", {"--headless", "--keys", "."}, "", "is a folder, not a key script"},
    // A clip that would begin after a headless flight's end: by --frames,
    // and by the script's own end (its Escape at pass 11).
    {"from_past_the_frames", {"--headless", "--seed", "1", "--frames", "10", "--from", "10", "--gif", "c.gif"},
     "", "--from 10 is past the flight's end (its last pass is 9)"},
    {"from_past_the_script", {"--headless", "--keys", "keys.txt", "--clip", "c.webp", "--from", "700"},
     "0 down Q\n11 down ESC\n", "--from 700 is past the flight's end (its last pass is 11)"},
    // Key script lines: the file and the line are named.
    {"script_unknown_key", {"--headless", "--keys", "keys.txt"}, "0 down Q\n0 down F1\n",
     "keys.txt: line 2: unknown key 'F1'"},
    {"script_unknown_event", {"--headless", "--keys", "keys.txt"}, "# c\n\n0 press Q\n",
     "keys.txt: line 3: unknown event 'press'"},
    {"script_missing_key", {"--headless", "--keys", "keys.txt"}, "0 down\n", "keys.txt: line 1: expected"},
    {"script_extra_token", {"--headless", "--keys", "keys.txt"}, "0 down Q W\n", "keys.txt: line 1: expected"},
    {"script_negative_pass", {"--headless", "--keys", "keys.txt"}, "-1 down Q\n",
     "keys.txt: line 1: pass '-1' is not a number"},
    {"script_pass_past_32_bits", {"--headless", "--keys", "keys.txt"}, "4294967296 up ESC\n",
     "keys.txt: line 1: pass '4294967296'"},
    {"script_byte_too_large", {"--headless", "--keys", "keys.txt"}, "0 byte 0x100\n",
     "keys.txt: line 1: byte '0x100' is not of the form 0xNN"},
    {"script_byte_without_prefix", {"--headless", "--keys", "keys.txt"}, "0 byte 1D\n",
     "keys.txt: line 1: byte '1D'"},
    {"script_second_seed", {"--headless", "--keys", "keys.txt"}, "seed 1\n0 down Q\nseed 2\n",
     "keys.txt: line 3: a second seed line"},
    {"script_seed_out_of_range", {"--headless", "--keys", "keys.txt"}, "seed 65536\n",
     "keys.txt: line 1: seed '65536'"},
    {"script_binary", {"--headless", "--keys", "keys.txt", "--screenshot", "s.png"},
     std::string("\x7f" "ELF\x02\x01\x01\0\0\n", 10), "keys.txt: line 1:"},
    {"script_crlf_then_bad", {"--headless", "--keys", "keys.txt"}, "0 down Q\r\n1 up Q\r\n2 dwn Q\r\n",
     "keys.txt: line 3: unknown event 'dwn'"},
    {"script_in_window_mode", {"--keys", "keys.txt"}, "0 down Q\n0 byte 0xZZ\n", "keys.txt: line 2:"},
    {"seed_disagrees_with_the_script", {"--headless", "--seed", "1", "--keys", "keys.txt"}, "seed 2\n0 down Q\n",
     "--seed 1 and the seed line of keys.txt (seed 2) disagree"},
    {"script_error_with_every_output",
     {"--headless", "--keys", "keys.txt", "--dump", "frames", "--screenshot", "last.png", "--record", "rec"},
     "# warm-up\n0 down Q\n\n3 jump W\n4 down ESC\n", "keys.txt: line 4: unknown event 'jump'"},
};
// clang-format on

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class MalformedInput : public testing::TestWithParam<Case> {};

TEST_P(MalformedInput, OneLineStatusTwoNothingWritten) {
  const Case& c = GetParam();
  char pattern[] = "/tmp/plasmascape-bad-input-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path root = pattern;
  const fs::path work = root / "work";
  fs::create_directories(work);
  if (!c.script.empty()) std::ofstream(work / "keys.txt", std::ios::binary) << c.script;
  const std::set<std::string> before = Listing(work);

  support::Launch launch;
  launch.args = c.args;
  launch.cwd = work;
  launch.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  const Outcome o = support::RunBinary(launch);

  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err.rfind("plasmascape: ", 0), 0u) << o.err;
  EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
  EXPECT_EQ(o.err.back(), '\n');
  EXPECT_NE(o.err.find(c.expected), std::string::npos) << "stderr: " << o.err;
  EXPECT_NE(o.err.find("--help"), std::string::npos) << o.err;
  EXPECT_LT(o.err.size(), 300u) << "a message should stay short: " << o.err;
  EXPECT_EQ(Listing(work), before) << "a rejected command line wrote a file";
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedInput, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) {
                           return std::string(p.param.name);
                         });

}  // namespace
