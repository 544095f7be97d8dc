// A season on the real program through the demo's own menus, in three sittings. A new profile
// wins a race. The game is started again and the profile loaded: the win opened engines, super
// weapons and equipment, and it buys an engine, a bomb and the nitro, chosen by their names, and
// wins the next race, setting off the bomb (B) and holding the nitro (N). Started once more, the
// profile comes back as it was left. A sitting's timetable is fixed as the program starts, so the
// rows the items stand in are read from the shop of the sitting before.
//
// The demo's car drives on its autopilot. A watching script around it (Playtest/season_car.lua)
// holds the opponents where they stand once the race is on, through the game's own LockPlayers
// and LockPlayer: a race the car finishes is a win whatever it meets on the road, so the test
// needs no tuned start. It also notes what B and N did. A watching script around the shop
// (Playtest/season_shop.lua) notes what the shop shows as it opens and after every click.
//
// Each run draws its seed and from it the passes waited on the race screen before Start, so each
// run sees other races; KELVANE_SEASON_SEED=<n> runs one again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace {

namespace fs = std::filesystem;

// The shop's Buy and the main menu's Load game and the load screen's first slot, on the 640 x 480
// headless screen.
constexpr const char* kBuy = "68 459";
constexpr const char* kLoadGame = "320 164";
constexpr const char* kFirstSlot = "320 134";

// The shop's category buttons run down the left from (63, 81), its item rows beside them from
// (233, 81), 34 apart.
std::string TabPoint(std::size_t index) { return "63 " + std::to_string(81 + 34 * index); }
std::string RowPoint(std::size_t index) { return "233 " + std::to_string(81 + 34 * index); }

// The autopilot on during the countdown (it ends 180 passes after the car arrives).
constexpr const char* kAutopilot = "+5 key A down\n+7 key A up\n";
// Then, just after the start with the opponents close behind: B, and N held for a second and a
// half.
constexpr const char* kBombAndNitro =
    "+5 key A down\n+7 key A up\n"
    "+190 key B down\n+192 key B up\n"
    "+240 key N down\n+330 key N up\n";

// The shop's catalogues in the order of its category buttons: the kind items.txt gives their
// items and the set-up places (1 to 11) their parts are fitted in.
struct Catalogue {
  const char* kind;
  std::vector<int> places;
};
const std::vector<Catalogue> kCatalogues = {
    {"weapon", {1, 2, 3}}, {"mine", {11}}, {"superweapon", {9}}, {"bumper", {6}},
    {"equipment", {4, 5}}, {"armor", {8}}, {"engine", {7}},
};
constexpr std::size_t kSuper = 2, kEquipment = 4, kEngines = 6;

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The demo's items from items.txt: kind and the mission that opens each, by name.
struct Item {
  std::string kind;
  int mission = 0;
};
std::map<std::string, Item> ReadItems(const std::string& text) {
  std::map<std::string, Item> items;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Words(line);
    if (w.size() >= 3 && w[0] != "preset" && w[0].rfind("//", 0) != 0)
      items[w[1]] = {w[0], std::atoi(w.back().c_str())};
  }
  return items;
}

// The items of one kind that `mission` opens (every one of the kind with mission 0).
std::set<std::string> Opened(const std::map<std::string, Item>& items, const std::string& kind,
                             int mission) {
  std::set<std::string> names;
  for (const auto& [name, item] : items)
    if (item.kind == kind && (mission == 0 || item.mission <= mission)) names.insert(name);
  return names;
}

// One line of the shop's watcher: what the screen showed as it opened ("open") or after a button
// ("button:<name>").
struct ShopView {
  std::string event;
  int mission = 0;
  float money = 0;
  std::vector<std::string> rows;    // six, "-" for none
  std::vector<std::string> fitted;  // the eleven set-up values, "-" for empty
};

// The views of each opening of the shop, in order.
using Visit = std::vector<ShopView>;
std::vector<Visit> ReadVisits(const std::string& text) {
  std::vector<Visit> visits;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> w = Words(line);
    if (w.size() != 24 || w[1] != "mission" || w[3] != "money" || w[5] != "rows" ||
        w[12] != "fitted")
      continue;
    ShopView view{w[0], std::atoi(w[2].c_str()), std::stof(w[4]),
                  std::vector<std::string>(w.begin() + 6, w.begin() + 12),
                  std::vector<std::string>(w.begin() + 13, w.end())};
    if (view.event == "open") visits.emplace_back();
    if (!visits.empty()) visits.back().push_back(view);
  }
  return visits;
}

// The view after the last click on a category button in a visit; null when it was not clicked.
const ShopView* Tab(const Visit& visit, std::size_t catalogue) {
  const std::string event = "button:cat" + std::to_string(catalogue + 1);
  const ShopView* found = nullptr;
  for (const ShopView& view : visit)
    if (view.event == event) found = &view;
  return found;
}

// The row of a tab that shows `name`.
std::optional<std::size_t> RowOf(const ShopView& tab, const std::string& name) {
  for (std::size_t i = 0; i < tab.rows.size(); ++i)
    if (tab.rows[i] == name) return i;
  return std::nullopt;
}

// Every tab of the visit against what `mission` opens: each opened item of its kind listed once,
// the fitted ones among them (their rows stay put through a purchase), and nothing else.
void ExpectTabs(const Visit& visit, const std::map<std::string, Item>& items, int mission,
                const char* when) {
  for (std::size_t c = 0; c < kCatalogues.size(); ++c) {
    const ShopView* tab = Tab(visit, c);
    ASSERT_NE(tab, nullptr) << when << ": tab " << c + 1 << " not looked at";
    std::multiset<std::string> listed;
    for (const std::string& row : tab->rows)
      if (row != "-") listed.insert(row);
    const std::set<std::string> shown(listed.begin(), listed.end());
    EXPECT_EQ(shown.size(), listed.size()) << when << ": " << kCatalogues[c].kind << " twice";
    const std::set<std::string> opened = Opened(items, kCatalogues[c].kind, mission);
    for (int place : kCatalogues[c].places) {
      const std::string& part = tab->fitted[static_cast<std::size_t>(place - 1)];
      if (part != "-" && opened.count(part)) {
        EXPECT_EQ(listed.count(part), 1u) << when << ": " << part << " fitted but not listed";
      }
    }
    EXPECT_EQ(shown, opened) << when << ": " << kCatalogues[c].kind;
  }
}

// Timetable lines: a click on each category button in turn.
playtest::Steps& LookAtTabs(playtest::Steps& steps) {
  for (std::size_t c = 0; c < kCatalogues.size(); ++c) steps.Click(TabPoint(c).c_str());
  return steps;
}

// From the race screen (the text so far ends waiting for it, fresh from the program's start: it
// offers 3 laps): level1, one lap, Start after `delay` passes; the car's lines; the results'
// Continue back to the shop.
std::string OneLapRace(int delay, const std::string& carLines) {
  return playtest::Steps("levels add_object")
             .Pause(delay)
             .Click(playtest::kLevel1)
             .Click(playtest::kLapsDown)
             .Click(playtest::kLapsDown)
             .Click(playtest::kStart)
             .Text() +
         "wait jeep add_object\n" + carLines +
         playtest::Steps("results add_object").Click(playtest::kResultsContinue).Text() +
         "wait shop add_object\n";
}

// From the shop: the tabs looked at, then Escape to the menu and quit (Escape asks, on No; Left
// goes to Yes).
std::string LookAtTabsAndQuit() {
  playtest::Steps steps;
  return LookAtTabs(steps).Key("Esc").Text() +
         playtest::Steps("menu add_object").Key("Esc").Pause(6).Key("Left").Key("Enter").Text();
}

// A sitting that loads the first save, from the intro to the shop.
std::string IntroToLoadedShop() {
  return std::string("wait intro add_object\n+5 key Space down\n+7 key Space up\n") +
         playtest::Steps("menu add_object").Click(kLoadGame).Text() +
         playtest::Steps("load add_object").Click(kFirstSlot).Text() + "wait shop add_object\n";
}

// The seed a run was asked for, else a new one.
unsigned SeasonSeed() {
  if (const char* asked = std::getenv("KELVANE_SEASON_SEED"))
    return std::strtoul(asked, nullptr, 10);
  return std::random_device()() % 100000;
}

void PrintVisit(const char* when, const Visit& visit) {
  std::printf("%s: mission %d, money %.2f, fitted", when, visit.front().mission,
              visit.front().money);
  for (const std::string& part : visit.front().fitted) std::printf(" %s", part.c_str());
  std::printf("\n");
  for (std::size_t c = 0; c < kCatalogues.size(); ++c)
    if (const ShopView* tab = Tab(visit, c)) {
      std::printf("  %s:", kCatalogues[c].kind);
      for (const std::string& row : tab->rows)
        if (row != "-") std::printf(" %s", row.c_str());
      std::printf("\n");
    }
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
    ASSERT_EQ(playtest::InstallSeasonWatchers(tree_), "");
  }

  // One sitting; the shop's views of it (the watcher's log starts anew).
  apptest::Run Sit(const std::string& timetable, std::vector<Visit>& visits) {
    std::error_code error;
    fs::remove(tree_.NativePath("shop.log"), error);
    apptest::Run run = apptest::RunProgram(
        tree_, {"--fixed-step=0.0166667", "--seed=" + std::to_string(seed_)}, timetable, "",
        /*logToStderr=*/true, /*onScreen=*/false, /*timeoutSeconds=*/600);
    visits = ReadVisits(tree_.ReadFile("shop.log").value_or(""));
    return run;
  }

  // The sitting's one race, won: with the opponents held, a race not won is one the car did not
  // finish (off the road until a checkpoint's time ran out, say).
  static void ExpectWon(const apptest::Run& run, const char* which) {
    const std::vector<playtest::Race> races = playtest::Races(run);
    ASSERT_EQ(races.size(), 1u) << which;
    std::printf("%s: %s, place %s, %.1f s\n", which, races[0].outcome.c_str(),
                races[0].place.c_str(), races[0].Seconds());
    ASSERT_TRUE(races[0].outcome == "finish!" && races[0].place == "1st")
        << which << " not won: the car did not finish, or the opponents were not held";
  }

  platform::TempDataTree tree_;
  unsigned seed_ = SeasonSeed();
  int startDelay_ = static_cast<int>(seed_ % 61);
};

TEST_F(Season, TwoWinsOpenTheShopStepByStepAndTheBoughtBombAndNitroWork) {
  std::printf("seed %u: %d passes on the race screen before Start\n", seed_, startDelay_);
  SCOPED_TRACE("KELVANE_SEASON_SEED=" + std::to_string(seed_));
  const std::map<std::string, Item> items =
      ReadItems(tree_.ReadFile("Data/items.txt").value_or(""));
  // Every item stands in one of the shop's catalogues.
  std::set<std::string> kinds;
  for (const auto& [name, item] : items) kinds.insert(item.kind);
  std::set<std::string> catalogueKinds;
  for (const Catalogue& c : kCatalogues) catalogueKinds.insert(c.kind);
  ASSERT_EQ(kinds, catalogueKinds);

  // First sitting: a new profile looks at every tab, wins a race and looks again.
  playtest::Steps toRace;
  LookAtTabs(toRace).Click(playtest::kShopRace);
  std::vector<Visit> first;
  const apptest::Run firstRun = Sit(std::string(apptest::kIntroToNewProfileAnn) + toRace.Text() +
                                        OneLapRace(startDelay_, kAutopilot) + LookAtTabsAndQuit(),
                                    first);
  ASSERT_EQ(firstRun.exitCode, 0) << firstRun.log;
  ASSERT_NO_FATAL_FAILURE(ExpectWon(firstRun, "race 1"));
  ASSERT_EQ(first.size(), 2u) << tree_.ReadFile("shop.log").value_or("");
  PrintVisit("new profile", first[0]);
  PrintVisit("after one win", first[1]);
  // A new profile starts at the first mission with 1000; the win pays 500 and opens the second.
  EXPECT_EQ(first[0][0].mission, 1);
  EXPECT_FLOAT_EQ(first[0][0].money, 1000.0f);
  ExpectTabs(first[0], items, 1, "new profile");
  EXPECT_EQ(first[1][0].mission, 2);
  EXPECT_FLOAT_EQ(first[1][0].money, 1500.0f);
  ExpectTabs(first[1], items, 2, "after one win");
  // The win shows: the super weapons and equipment listed nothing before, the engines only the
  // fitted one; each lists more after it.
  for (std::size_t c : {kSuper, kEquipment, kEngines}) {
    const auto listed = [&](const Visit& visit) -> long {
      const ShopView* tab = Tab(visit, c);
      if (!tab) return -1;
      return std::count_if(tab->rows.begin(), tab->rows.end(),
                           [](const std::string& r) { return r != "-"; });
    };
    EXPECT_LT(listed(first[0]), listed(first[1])) << kCatalogues[c].kind;
  }

  // Second sitting: the profile loaded; the engine, the bomb and the nitro bought from the rows
  // that showed them after the win; the next race won with B and N.
  const std::vector<std::pair<std::size_t, std::string>> purchases = {
      {kEngines, "engine2"}, {kSuper, "bomb"}, {kEquipment, "nitro"}};
  std::vector<std::size_t> rows;
  playtest::Steps buy;
  for (const auto& [catalogue, name] : purchases) {
    const ShopView* tab = Tab(first[1], catalogue);
    ASSERT_NE(tab, nullptr);
    const std::optional<std::size_t> row = RowOf(*tab, name);
    ASSERT_TRUE(row) << name << " not offered after one win";
    rows.push_back(*row);
    buy.Click(TabPoint(catalogue).c_str()).Click(RowPoint(*row).c_str()).Click(kBuy);
  }
  buy.Click(playtest::kShopRace);
  std::vector<Visit> second;
  const apptest::Run secondRun =
      Sit(IntroToLoadedShop() + buy.Text() + OneLapRace(startDelay_, kBombAndNitro) +
              LookAtTabsAndQuit(),
          second);
  ASSERT_EQ(secondRun.exitCode, 0) << secondRun.log;
  ASSERT_NO_FATAL_FAILURE(ExpectWon(secondRun, "race 2"));
  ASSERT_EQ(second.size(), 2u) << tree_.ReadFile("shop.log").value_or("");
  PrintVisit("loaded after one win", second[0]);
  PrintVisit("after two wins", second[1]);
  // The load brings back what the first sitting left.
  EXPECT_EQ(second[0][0].mission, 2);
  EXPECT_FLOAT_EQ(second[0][0].money, 1500.0f);
  EXPECT_EQ(second[0][0].fitted, first[1].back().fitted);
  // Each click went to the row that showed the item, and each purchase fitted it.
  for (std::size_t i = 0; i < purchases.size(); ++i) {
    const ShopView* tab = Tab(second[0], purchases[i].first);
    ASSERT_NE(tab, nullptr);
    EXPECT_EQ(tab->rows[rows[i]], purchases[i].second);
  }
  const ShopView& bought = second[0].back();
  ASSERT_EQ(bought.event, "button:race");
  EXPECT_EQ(bought.fitted[6], "engine2");
  EXPECT_EQ(bought.fitted[8], "bomb");
  EXPECT_EQ(bought.fitted[9], "1");
  EXPECT_TRUE(bought.fitted[3] == "nitro" || bought.fitted[4] == "nitro");
  // 1500, less the engine (450 less 150 for the old one), the bomb (300) and the nitro (120).
  EXPECT_FLOAT_EQ(bought.money, 780.0f);
  // The second win pays 500 and opens the third mission: every item of the shop. The bomb's one
  // charge was spent in the race.
  EXPECT_EQ(second[1][0].mission, 3);
  EXPECT_FLOAT_EQ(second[1][0].money, 1280.0f);
  EXPECT_EQ(second[1][0].fitted[8], "-");
  EXPECT_EQ(second[1][0].fitted[9], "0");
  ExpectTabs(second[1], items, 0, "after two wins");

  // B set the bomb off: its one charge gone, the opponents close behind hurt.
  // "bomb charges 1 0 opponents <damage> <damage>"
  std::map<std::string, std::vector<std::string>> notes;
  {
    std::istringstream in(tree_.ReadFile("season.log").value_or(""));
    for (std::string line; std::getline(in, line);) {
      std::vector<std::string> w = Words(line);
      if (!w.empty()) notes[w[0]] = w;
    }
  }
  const std::vector<std::string>& bomb = notes["bomb"];
  ASSERT_EQ(bomb.size(), 7u) << secondRun.log;
  EXPECT_EQ(bomb[2], "1");
  EXPECT_EQ(bomb[3], "0");
  EXPECT_GT(std::stof(bomb[6]), std::stof(bomb[5]));
  // N held for 90 passes (a second and a half): the nitro ran, and lasted twice as long as the
  // stock car's (drained at 5 / (1 + 1) per second: 3.75 of its 100).
  // "nitro frames <n> reserve <before> <after> active true"
  const std::vector<std::string>& nitro = notes["nitro"];
  ASSERT_EQ(nitro.size(), 8u) << secondRun.log;
  EXPECT_EQ(nitro[7], "true");
  const float used = std::stof(nitro[4]) - std::stof(nitro[5]);
  const float seconds = std::stof(nitro[2]) * playtest::kStep;
  EXPECT_NEAR(used, 2.5f * seconds, 0.1f);

  // Third sitting: the profile loaded again comes back as the second left it.
  std::vector<Visit> third;
  const apptest::Run thirdRun = Sit(IntroToLoadedShop() + LookAtTabsAndQuit(), third);
  ASSERT_EQ(thirdRun.exitCode, 0) << thirdRun.log;
  ASSERT_EQ(third.size(), 1u) << tree_.ReadFile("shop.log").value_or("");
  PrintVisit("loaded after two wins", third[0]);
  EXPECT_EQ(third[0][0].mission, 3);
  EXPECT_FLOAT_EQ(third[0][0].money, 1280.0f);
  EXPECT_EQ(third[0][0].fitted, second[1].back().fitted);
  ExpectTabs(third[0], items, 0, "loaded after two wins");
  // The shop file holds the same: money, the nitro, the engine, no bomb.
  const std::vector<std::string> shop = apptest::ShopEntry(tree_, "ANN");
  ASSERT_EQ(shop.size(), 13u) << tree_.ReadFile("Data/Saves/shop.txt").value_or("");
  EXPECT_FLOAT_EQ(std::stof(shop[1]), 1280.0f);
  EXPECT_TRUE(shop[5] == "nitro" || shop[6] == "nitro");
  EXPECT_EQ(shop[8], "engine2");
  EXPECT_EQ(shop[10], "");
  EXPECT_EQ(shop[11], "0");
}

}  // namespace
