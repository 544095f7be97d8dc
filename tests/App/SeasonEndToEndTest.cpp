// A season on the real program through the demo's own menus: a new profile wins a race on the
// demo car's autopilot, the shop's engines, super weapons and equipment open, it buys an engine,
// a bomb and the nitro, and the next race sets off the bomb (B) and holds the nitro (N). The
// demo's car script drives; a watching script around it (Playtest/season_car.lua) notes what the
// shop offers as each race starts and what B and N did.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

namespace fs = std::filesystem;

// Category buttons and the first two item rows of the shop on the 640 x 480 headless screen.
constexpr const char* kSuper = "63 149";
constexpr const char* kEquipment = "63 217";
constexpr const char* kEngines = "63 285";
constexpr const char* kFirstItem = "233 81";
constexpr const char* kSecondItem = "233 115";
constexpr const char* kBuy = "68 459";
// The main menu's Load game and the load screen's first slot.
constexpr const char* kLoadGame = "320 164";
constexpr const char* kFirstSlot = "320 134";
// The pause menu's Quit race.
constexpr const char* kQuitRace = "320 290";

// Passes on the race screen before Start: the level seeds its random numbers from the clock as it
// loads, and with this (and seed 1) the autopilot wins the first race. A change of the race's
// rules or data may call for another: `make playtest` prints places over several. The second
// race, with the bought engine, bomb and nitro, is won with these too, but counts as it ends: a
// little more nitro and the autopilot leaves the road and loses.
constexpr int kFirstStartDelay = 7;
constexpr int kSecondStartDelay = 14;

// The autopilot on during the countdown (it ends 180 passes after the car arrives).
constexpr const char* kAutopilot = "+5 key A down\n+7 key A up\n";
// Then, on the road with the opponents still close behind: B, and N held for a second and a half
// (longer, and the autopilot cannot keep the car on level1's ring at the nitro's speed).
constexpr const char* kBombAndNitro =
    "+5 key A down\n+7 key A up\n"
    "+190 key B down\n+192 key B up\n"
    "+240 key N down\n+330 key N up\n";

// What the watching car script noted, race by race.
struct RaceNotes {
  int mission = 0;
  std::map<std::string, std::set<std::string>> open;  // catalogue -> item names
};
struct SeasonNotes {
  std::vector<RaceNotes> races;
  std::vector<std::string> bomb, nitro;  // the words after "bomb" and "nitro"
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

SeasonNotes ReadNotes(const std::string& text) {
  SeasonNotes notes;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Words(line);
    if (w.size() >= 4 && w[0] == "race") {
      notes.races.emplace_back();
      notes.races.back().mission = std::atoi(w[3].c_str());
    } else if (w.size() >= 2 && w[0] == "open" && !notes.races.empty()) {
      notes.races.back().open[w[1]] = std::set<std::string>(w.begin() + 2, w.end());
    } else if (!w.empty() && w[0] == "bomb") {
      notes.bomb.assign(w.begin() + 1, w.end());
    } else if (!w.empty() && w[0] == "nitro") {
      notes.nitro.assign(w.begin() + 1, w.end());
    }
  }
  return notes;
}

// Every item name of the demo's catalogues, from items.txt.
std::set<std::string> AllItems(const std::string& items) {
  std::set<std::string> names;
  std::istringstream in(items);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Words(line);
    if (w.size() >= 2 && w[0] != "preset" && w[0].rfind("//", 0) != 0) names.insert(w[1]);
  }
  return names;
}

std::set<std::string> Offered(const RaceNotes& race) {
  std::set<std::string> all;
  for (const auto& [catalogue, names] : race.open) all.insert(names.begin(), names.end());
  return all;
}

// From the shop: a race only to see what the shop offers (the car notes it as it arrives),
// started, paused and left; then Quit.
std::string LookAndQuit() {
  return playtest::Steps().Click(playtest::kShopRace).Text() +
         playtest::Steps("levels add_object").Click(playtest::kStart).Text() +
         "wait jeep add_object\n+30 key Esc down\n+32 key Esc up\n" +
         playtest::Steps("pause add_object").Click(kQuitRace).Text() + "wait menu add_object\n" +
         playtest::Steps().Key("Esc").Pause(6).Key("Enter").Text();
}

class Season : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<std::string> copied = apptest::CopyDemoTree(tree_);
    if (!copied) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_EQ(*copied, "");
    std::error_code error;
    fs::remove(tree_.NativePath("Data/Saves/save0.sav"), error);
    fs::remove(tree_.NativePath("Data/Saves/shop.txt"), error);
    const fs::path scripts = fs::path(tree_.Root()) / "Data/Scripts";
    fs::copy_file(scripts / "jeep.lua", scripts / "demo_jeep.lua", error);
    ASSERT_FALSE(error) << error.message();
    fs::copy_file(
        fs::path(std::getenv("KELVANE_TEST_SOURCE_DIR")) / "tests/App/Playtest/season_car.lua",
        scripts / "jeep.lua", fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
  }

  std::vector<std::string> ShopEntry(const std::string& profile) {
    return apptest::ShopEntry(tree_, profile);
  }

  platform::TempDataTree tree_;
};

TEST_F(Season, WinsOpenTheShopAndTheBoughtBombAndNitroWorkInTheNextRace) {
  // After the first win, from the shop: an engine (the second of its list, below the fitted
  // one), a super weapon and an equipment item (the first of theirs), then on to the second race.
  // One timetable step counts on from the last (a list with nothing to buy leaves its clicks
  // without effect; the race still comes).
  const std::string buyAndRace =
      playtest::Steps()
          .Click(kEngines)
          .Click(kSecondItem)
          .Click(kBuy)
          .Click(kSuper)
          .Click(kFirstItem)
          .Click(kBuy)
          .Click(kEquipment)
          .Click(kFirstItem)
          .Click(kBuy)
          .Click(playtest::kShopRace)
          .Text() +
      playtest::Steps("levels add_object").Pause(kSecondStartDelay).Click(playtest::kStart).Text() +
      "wait jeep add_object\n" + kBombAndNitro +
      playtest::Steps("results add_object").Click(playtest::kResultsContinue).Text() +
      "wait shop add_object\n";
  const std::string timetable = std::string(apptest::kIntroToNewProfileAnn) +
                                playtest::RaceFromShop(1, 1, 3, kAutopilot, kFirstStartDelay) +
                                buyAndRace + LookAndQuit();
  const apptest::Run run =
      apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"}, timetable, "",
                          /*logToStderr=*/true, /*onScreen=*/false, /*timeoutSeconds=*/600);
  ASSERT_EQ(run.exitCode, 0) << run.log;
  const std::vector<playtest::Race> races = playtest::Races(run);
  const std::string log = tree_.ReadFile("season.log").value_or("");
  const SeasonNotes notes = ReadNotes(log);
  const std::string record = ::testing::PrintToString(run.record);
  ASSERT_EQ(races.size(), 3u) << log << record;
  ASSERT_EQ(notes.races.size(), 3u) << log << run.log;

  // The figure of the season: what the shop lists as each race starts.
  for (std::size_t i = 0; i < notes.races.size(); ++i) {
    std::printf("race %zu: mission %d, place %d, offered:", i + 1, notes.races[i].mission,
                playtest::PlaceNumber(races[i]));
    for (const auto& [catalogue, names] : notes.races[i].open) {
      std::printf(" %s:", catalogue.c_str());
      for (const std::string& name : names) std::printf(" %s", name.c_str());
    }
    std::printf("\n");
  }

  // The first race won opens a mission, the second opens one more only if won; a new profile
  // starts at the first.
  ASSERT_EQ(races[0].place, "1st") << "not won: the start delay above may need changing\n" << log;
  const bool secondWon = races[1].place == "1st";
  EXPECT_EQ(notes.races[0].mission, 1);
  EXPECT_EQ(notes.races[1].mission, 2);
  EXPECT_EQ(notes.races[2].mission, secondWon ? 3 : 2);
  // Before a win the engines, super weapons and equipment hold nothing to buy; after one they do.
  EXPECT_EQ(notes.races[0].open.at("super"), std::set<std::string>{});
  EXPECT_EQ(notes.races[0].open.at("equipment"), std::set<std::string>{});
  EXPECT_EQ(notes.races[0].open.at("engines"), std::set<std::string>{"engine1"});
  for (const char* filled : {"super", "equipment", "engines"})
    EXPECT_GT(notes.races[1].open.at(filled).size(), notes.races[0].open.at(filled).size())
        << filled;
  // After two wins the shop offers every item of the catalogues; after one, what it did.
  if (secondWon)
    EXPECT_EQ(Offered(notes.races[2]), AllItems(tree_.ReadFile("Data/items.txt").value_or("")));
  else
    EXPECT_EQ(Offered(notes.races[2]), Offered(notes.races[1]));

  // The next run loads the profile: its mission comes back with it.
  const std::string load = playtest::Steps("menu add_object").Click(kLoadGame).Text() +
                           playtest::Steps("load add_object").Click(kFirstSlot).Text() +
                           "wait shop add_object\n" + LookAndQuit();
  const apptest::Run next = apptest::RunProgram(tree_, {"--fixed-step=0.0166667", "--seed=1"},
                                                "wait intro add_object\n+5 key Space down\n"
                                                "+7 key Space up\n" +
                                                    load,
                                                "", /*logToStderr=*/true, /*onScreen=*/false, 300);
  ASSERT_EQ(next.exitCode, 0) << next.log;
  const SeasonNotes loaded = ReadNotes(tree_.ReadFile("season.log").value_or(""));
  ASSERT_EQ(loaded.races.size(), 4u);
  EXPECT_EQ(loaded.races[3].mission, notes.races[2].mission);

  // Bought from the first rows after the first win, paid from its prize, carried by the car.
  const std::vector<std::string> shop = ShopEntry("ANN");
  ASSERT_EQ(shop.size(), 13u) << tree_.ReadFile("Data/Saves/shop.txt").value_or("");
  EXPECT_EQ(shop[5], "nitro");
  EXPECT_EQ(shop[8], "engine2");
  // The bomb's one charge was spent in the race.
  EXPECT_EQ(shop[10], "");
  EXPECT_EQ(shop[11], "0");
  // 1000 + 500 for the win, less the engine (450 less 150 for the old one), the bomb (300) and
  // the nitro (120), + the second race's prize (the demo's main script: 500, 300, 150, else 0).
  const std::map<std::string, float> prizes = {{"1st", 500}, {"2nd", 300}, {"3rd", 150}};
  const auto prize = prizes.find(races[1].place);
  EXPECT_FLOAT_EQ(std::stof(shop[1]), 780.0f + (prize == prizes.end() ? 0.0f : prize->second))
      << races[1].place;

  // B set the bomb off: its one charge gone, the opponents close behind hurt.
  // "charges 1 0 opponents <damage> <damage>"
  ASSERT_EQ(notes.bomb.size(), 6u) << log;
  EXPECT_EQ(notes.bomb[1], "1");
  EXPECT_EQ(notes.bomb[2], "0");
  EXPECT_GT(std::stof(notes.bomb[5]), std::stof(notes.bomb[4])) << log;
  // N held for 90 passes (a second and a half): the nitro ran, and lasted twice as long as the
  // stock car's (drained at 5 / (1 + 1) per second: 3.75 of its 100).
  // "frames <n> reserve <before> <after> active true"
  ASSERT_EQ(notes.nitro.size(), 7u) << log;
  EXPECT_EQ(notes.nitro[6], "true");
  const float used = std::stof(notes.nitro[3]) - std::stof(notes.nitro[4]);
  const float seconds = std::stof(notes.nitro[1]) * playtest::kStep;
  EXPECT_NEAR(used, 2.5f * seconds, 0.1f) << log;
}

}  // namespace
