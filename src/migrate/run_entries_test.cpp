#include "migrate/run_entries.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tovik::migrate {
namespace {

using ::testing::ElementsAre;

TEST(CommandProgram, QuotedOrUpToTheFirstBlank) {
  EXPECT_EQ(CommandProgram(R"(  "/opt/My Apps/tovik" --hidden)"), "/opt/My Apps/tovik");
  EXPECT_EQ(CommandProgram(R"("/opt/tovik)"), "/opt/tovik");
  EXPECT_EQ(CommandProgram("/usr/bin/tovik --hidden"), "/usr/bin/tovik");
  EXPECT_EQ(CommandProgram("\t/usr/bin/tovik\n"), "/usr/bin/tovik");
  EXPECT_EQ(CommandProgram(""), "");
}

TEST(ElectronRunEntries, OldNamesAndThisProgramButNeverTheOwnEntry) {
  const std::vector<std::string> old_names = ElectronRunNames();
  ASSERT_EQ(old_names.size(), 2u);
  const std::map<std::string, std::string> entries = {
      {"Tovik", "\"/opt/tovik/tovik\""},                 // own entry, same program: kept
      {old_names[0], "/somewhere/else"},                 // earlier version's name
      {old_names[1], "\"/opt/old tovik/Tovik\" --x"},    // earlier version's name
      {"helper", "/opt/tovik/./bin/../tovik --hidden"},  // same program after cleaning
      {"twice", "\"/opt/tovik//tovik\""},                // same program after cleaning
      {"letter case", "/opt/Tovik/tovik"},               // another path: names differ here
      {"other", "/usr/bin/other"},
      {"empty", ""},
  };
  std::vector<std::string> want = {old_names[0], old_names[1], "helper", "twice"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(ElectronRunEntries(entries, "/opt/tovik/tovik", "Tovik"), want);

  // Without the executable only the earlier version's names count.
  std::vector<std::string> by_name = {old_names[0], old_names[1]};
  std::sort(by_name.begin(), by_name.end());
  EXPECT_EQ(ElectronRunEntries(entries, "", "Tovik"), by_name);
  EXPECT_THAT(ElectronRunEntries({{old_names[0], "x"}}, "", old_names[0]), ElementsAre());
}

}  // namespace
}  // namespace tovik::migrate
