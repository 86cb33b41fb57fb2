// The table of the eleven actions: each row's make code is the one the
// hosts' keyboard table sends for the row's page key, no two rows share a
// key, a name or a label, the key script reads and writes each row's name,
// and the help's lines come out as the help has always said them.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <string_view>

#include "formats/keyscript.h"
#include "input/actions.h"
#include "input/keys.h"

namespace {

using input::ActionRow;
using input::kActions;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

TEST(Actions, EachMakeCodeIsWhatItsPageKeySends) {
  for (const ActionRow& row : kActions) {
    SCOPED_TRACE(row.script);
    const input::PhysicalKey* key = input::KeyByDomCode(row.dom_code);
    ASSERT_NE(key, nullptr);
    // One byte each way, no prefix: the program watches plain keys only.
    EXPECT_EQ(key->kind, input::PhysicalKey::Kind::kPlain);
    EXPECT_EQ(key->make, row.make);
    EXPECT_LT(row.make, 0x80);
  }
}

TEST(Actions, NoTwoRowsShareAKeyANameOrALabel) {
  std::set<int> makes, places;
  std::set<std::string> scripts, codes, labels, descriptions;
  int index = 0;
  for (const ActionRow& row : kActions) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(static_cast<int>(row.id), index++);
    EXPECT_EQ(&input::ActionOf(row.id), &row);
    EXPECT_TRUE(makes.insert(row.make).second);
    EXPECT_TRUE(scripts.insert(Lower(row.script)).second);
    EXPECT_TRUE(codes.insert(std::string(row.dom_code)).second);
    EXPECT_TRUE(labels.insert(std::string(row.label)).second);
    EXPECT_TRUE(descriptions.insert(std::string(row.description)).second);
    if (row.help_place == 0) {
      EXPECT_EQ(row.help, "");
    } else {
      EXPECT_TRUE(places.insert(row.help_place).second);
    }
  }
  // The help names every place from the first on, and a row that leaves
  // its help to the row before has one before it.
  EXPECT_EQ(places.size(), static_cast<std::size_t>(*places.rbegin()));
  EXPECT_NE(kActions[0].help_place, 0);
}

TEST(Actions, ScriptNamesReadInAnyCaseAndWriteAsTheTableHasThem) {
  for (const ActionRow& row : kActions) {
    SCOPED_TRACE(row.script);
    EXPECT_EQ(input::ActionByScriptName(Lower(row.script)), &row);
    EXPECT_EQ(input::ActionByMake(row.make), &row);
    EXPECT_EQ(input::ActionByMake(static_cast<std::uint8_t>(row.make | 0x80)), &row);

    const std::string name(row.script);
    const std::string text = formats::FormatKeyScript(
        7, {{3, row.make}, {4, static_cast<std::uint8_t>(row.make | 0x80)}});
    EXPECT_NE(text.find("\n3 down " + name + "\n4 up " + name + "\n"), std::string::npos) << text;
    formats::KeyScript script;
    std::string error;
    ASSERT_TRUE(
        formats::ParseKeyScript("1 down " + Lower(row.script) + "\n2 UP " + name, &script, &error))
        << error;
    EXPECT_EQ(script.events, (std::vector<formats::KeyEvent>{
                                 {1, row.make}, {2, static_cast<std::uint8_t>(row.make | 0x80)}}));
  }
  EXPECT_EQ(input::ActionByScriptName("ESCAPE"), nullptr);
  EXPECT_EQ(input::ActionByMake(0x00), nullptr);
  EXPECT_EQ(input::ActionByMake(0xE0), nullptr);
}

TEST(Actions, HelpLinesAreTheHelpsOwn) {
  EXPECT_EQ(input::FlightKeysHelp(),
            "Flight keys, held: Q/A move over the map (towards/away), O/P across it,\n"
            "  W/S the mesh away/nearer, K/L left/right, Space turns, M shows the map,\n"
            "  Escape ends the flight and prints the frame rate.\n");
  EXPECT_EQ(input::ScriptNames(), "Q A O P W S K L M SPACE ESC");
}

}  // namespace
