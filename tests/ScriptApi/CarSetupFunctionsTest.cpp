#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

// Prices: lgun 100, rocket 400, bomb 1000 each, engine e1 500, armor a1 70.
constexpr const char* kItems =
    "weapon lgun w 100 1 0 0 1 0 1 1 0 t 1\n"
    "weapon rocket w 400 1 0 0 1 0 1 1 0 t 1\n"
    "superweapon bomb s 1000 t 1\n"
    "engine e1 e 500 1 2 3 0 0 t 1\n"
    "armor a1 a 70 0.5 t 1\n"
    // Presets 0 to 5, that is, three for each of missions 1 and 2; worth 100, 170, 500, 570,
    // 2500 and 900.
    "preset lgun none none none none none none none none 0 none\n"
    "preset lgun none none none none none none a1 none 0 none\n"
    "preset rocket lgun none none none none none none none 0 none\n"
    "preset rocket lgun none none none none none a1 none 0 none\n"
    "preset none none none none none none e1 none bomb 2 none\n"
    "preset rocket none none none none none e1 none none 0 none\n";

class CarSetupFunctions : public ScriptApiWorld {
 protected:
  void SetUp() override {
    ScriptApiWorld::SetUp();
    ASSERT_TRUE(tree.WriteFile("Data/items.txt", kItems));
    data->LoadItems();
    ASSERT_EQ(data->presetSetups.size(), 6u);
  }
  std::string Setup(const char* call) {
    return Eval(std::string("table.concat({") + call + "}, ',')");
  }
};

TEST_F(CarSetupFunctions, SetUpValuesRoundTripInTheirOrderAndCommitSeparately) {
  EXPECT_EQ(Setup("GetCarInfo()"), ",,,,,,,,,0,");
  EXPECT_EQ(Run("SetCarInfo('w1', 'w2', 'w3', 'q1', 'q2', 'bu', 'en', 'ar', 'sw', 2.7, 'mi')"), "");
  EXPECT_EQ(Setup("GetCarInfo()"), "w1,w2,w3,q1,q2,bu,en,ar,sw,2,mi");
  EXPECT_EQ(Eval("select(10, GetCarInfo()) == 2"), "true");  // the count is a number
  EXPECT_EQ(Setup("GetRealCarInfo()"), ",,,,,,,,,0,");
  EXPECT_EQ(Run("CommitCarSettings()"), "");
  EXPECT_EQ(Setup("GetRealCarInfo()"), "w1,w2,w3,q1,q2,bu,en,ar,sw,2,mi");

  // Ten values, or a name that is not text, change nothing; numbers are names.
  EXPECT_EQ(Run("SetCarInfo('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 1)"), "");
  EXPECT_EQ(Run("SetCarInfo('a', 'b', 'c', 'd', {}, 'f', 'g', 'h', 'i', 1, 'k')"), "");
  EXPECT_EQ(Run("SetCarInfo('a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 1, nil)"), "");
  EXPECT_EQ(Setup("GetCarInfo()"), "w1,w2,w3,q1,q2,bu,en,ar,sw,2,mi");
  EXPECT_EQ(Run("SetCarInfo(1, 2, 3, 4, 5, 6, 7, 8, 9, 0/0, 11)"), "");
  EXPECT_EQ(Setup("GetCarInfo()"), "1,2,3,4,5,6,7,8,9,0,11");
}

TEST_F(CarSetupFunctions, AutoSettingBuysTheLastAffordablePresetOfTheMission) {
  struct Case {
    int mission;
    float money;
    const char* installed;  // the set-up before, counted as sold
    const char* engine;     // of the set-up after
    const char* weapon;
    const char* message;  // to "gamemenu", "" for none
  };
  const Case cases[] = {
      // Mission 2 looks at presets 5 down to 0: 5 (900) is too dear for 600, 4 (2500) too,
      // 3 (570) fits and leaves 30.
      {2, 600, "", "", "rocket", "change_money:30.00"},
      // The installed engine (500) counts as sold: 400 + 500 buys preset 5 (900), leaving 0.
      {2, 400, "e1", "e1", "rocket", "change_money:0.00"},
      // Mission 1 stops at preset 2.
      {1, 10000, "", "", "rocket", "change_money:9500.00"},
      // Mission 99 starts at the last preset there is; 0 starts nowhere.
      {99, 900, "", "e1", "rocket", "change_money:0.00"},
      {0, 10000, "", "", "", ""},
      // Nothing affordable changes nothing.
      {2, 50, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mission);
    listeners[1]->PushCommand({});  // a marker, so each case reads only its own messages
    data->currentMission = c.mission;
    data->money = c.money;
    data->carSetup = CPCarSetup();
    data->carSetup.engine = c.installed;
    ASSERT_EQ(Run("AutoSetting()"), "");
    EXPECT_EQ(data->carSetup.engine, c.engine);
    EXPECT_EQ(data->carSetup.weapons[0], c.weapon);
    std::vector<std::string> sent = Commands("gamemenu");
    EXPECT_EQ(sent.back(), c.message[0] ? c.message : ":");
    if (!c.message[0]) {
      EXPECT_EQ(data->money, c.money);
    }
  }
}

TEST_F(CarSetupFunctions, TuningSelectionStaysWithinItsNineteenRows) {
  EXPECT_EQ(TuningIndex(), 0);
  EXPECT_EQ(Run("Pup()"), "");
  EXPECT_EQ(TuningIndex(), 0);
  EXPECT_EQ(Run("for i = 1, 30 do Pdown() end"), "");
  EXPECT_EQ(TuningIndex(), 18);
  EXPECT_EQ(Run("Pup() Pup()"), "");
  EXPECT_EQ(TuningIndex(), 16);
  // Without a race car to tune, and without an interface, these change nothing.
  EXPECT_EQ(Run("Pleft() Pright() EngineState(nil, true) EngineState({}, false)"), "");
  EXPECT_EQ(TuningIndex(), 16);
}

TEST_F(CarSetupFunctions, EngineStateShowsTheElementNamedLikeTheCommittedEngine) {
  auto* screen = new CPInterface();
  auto* v8 = new CPWindow(screen);
  auto* v6 = new CPWindow(screen);
  screen->elements["v8"] = v8;
  screen->elements["v6"] = v6;
  v8->visible = v6->visible = false;
  PushHandle(L, screen, HANDLE_INTERFACE);
  lua_setglobal(L, "screen");

  data->realCarSetup.engine = "v8";
  data->carSetup.engine = "v6";  // not committed: not the one shown
  ASSERT_EQ(Run("EngineState(screen, true)"), "");
  EXPECT_TRUE(v8->visible);
  EXPECT_FALSE(v6->visible);
  ASSERT_EQ(Run("EngineState(screen, nil)"), "");
  EXPECT_FALSE(v8->visible);
  data->realCarSetup.engine = "w12";  // no such element
  ASSERT_EQ(Run("EngineState(screen, true)"), "");
  EXPECT_FALSE(v8->visible || v6->visible);

  screen->elements.Clear();
  delete v8;
  delete v6;
  delete screen;
}

}  // namespace
}  // namespace scriptapi_test
