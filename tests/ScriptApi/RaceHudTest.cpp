/*
 * Runs the race HUD script functions on a generated screen and checks the windows, texts, cursor
 * and geometry they leave behind. The fixture writes a font and two HUD screens, registers the
 * functions in a fresh Lua state and makes a level that views the fixture's own vehicle. A test
 * sets fields of the vehicle, the level or the game data, runs a short chunk and reads the screen
 * back. The values must be in place before the chunk runs, because the functions read them during
 * the call.
 */
#include <gtest/gtest.h>

#include <lua5.1/lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "Game/Level.h"
#include "Game/Vehicle.h"
#include "Interface/InterfaceTestUtil.h"
#include "Script/ScriptFunctions.h"
#include "LuaChunk.h"
#include "ScriptApi/ScriptApi.h"

using namespace interface_test;

namespace {

// Every window name the HUD functions know; "slot%d" windows sit at (100 k, 700).
std::vector<std::string> HudWindowNames() {
  std::vector<std::string> names = {
      "krest",       "steel",     "steelfibre",   "titan",         "energy",       "engine1",
      "engine2",     "engine3",   "analyzer",     "repair",        "laser",        "bullets",
      "firerate",    "damage",    "regeneration", "analyzer2",     "repair2",      "laser2",
      "bullets2",    "firerate2", "damage2",      "regeneration2", "noequipment1", "noequipment2",
      "mines",       "no_mina",   "contact",      "emcontact",     "timer",        "nocontact",
      "emnocontact", "cassette"};
  // A weapon has two icons, the plain name for the slot in use and "_off" for the others.
  for (const char* weapon : {"lgun", "lgun2x", "gauss", "shotgun", "mgun", "mgun2x", "hmgun",
                             "rlauncher", "ssrlauncher", "plasma", "firethrower", "autoshotgun"}) {
    names.push_back(weapon);
    names.push_back(std::string(weapon) + "_off");
  }
  for (int i = 1; i <= 3; ++i) {
    names.push_back("super" + std::to_string(i));
    names.push_back("nosuper" + std::to_string(i));
  }
  // The counts 17 and 12 are the full lengths of the ammunition and heat bars, which the rounding
  // cases below multiply by.
  for (int i = 1; i <= 17; ++i) names.push_back("bullet" + std::to_string(i));
  for (int i = 1; i <= 12; ++i) names.push_back("overheat" + std::to_string(i));
  return names;
}

// A generated HUD: every agreed window (the slots optional), the five texts and three cursors.
std::string HudFile(bool withSlot2) {
  std::string file = "hud\nhud.tga,256,256\n0\n";
  auto window = [&file](const std::string& name, int x, int y) {
    file +=
        "window\n" + name + " " + std::to_string(x) + "," + std::to_string(y) + ",8,8,0,0,8,8\n";
  };
  // Icons start at (1, 1), away from the slots, so a test can tell a moved icon from one left in
  // place.
  for (const std::string& name : HudWindowNames()) window(name, 1, 1);
  for (int k = 1; k <= 3; ++k)
    if (k != 2 || withSlot2) window("slot" + std::to_string(k), 100 * k, 700);
  window("cursor", 0, 0);
  for (const char* text : {"score", "time", "kills", "life", "mines"})
    file += std::string("text\n") + text + " f,10,10,,left\n";
  return file;
}

// The level holds a plain pointer to the vehicle member, so TearDown drops the level while the
// vehicle still exists.
class RaceHud : public InterfaceFixture {
 protected:
  void SetUp() override {
    std::vector<std::pair<std::string, int>> glyphs;
    // Printable ASCII without the space, 33 to 126, with each glyph 8 wide.
    for (int c = 33; c < 127; ++c) glyphs.push_back({std::string(1, static_cast<char>(c)), 8});
    WriteFont("f", FontFile(256, 256, 16, 16, glyphs));
    WriteFontList("f\n");
    fonts->LoadFonts();
    WriteScreen("hud", HudFile(true));
    WriteScreen("hudnoslot", HudFile(false));
    // The functions go into the shared table first, since RegisterScriptFunctions then hands the
    // table's contents to the new state. TearDown resets the tables so the next test starts from
    // empty ones.
    AddScriptFunctions(CPScriptTable::Rendering, kRaceHudScriptFunctions);
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
    hud = Load("hud");
    level = std::make_unique<CPLevel>();
    level->viewVehicle = &vehicle;
    CPCarSetup& setup = gameData->realCarSetup;
    setup.weapons = {"lgun", "gauss", "plasma"};
    // Slots count from 0, so 1 selects "gauss", the middle weapon.
    vehicle.weaponSlot = 1;
  }
  void TearDown() override {
    lua_close(L);
    level.reset();
    ResetScriptFunctionTables();
  }
  // Opens a screen and publishes its handle as a Lua global of the same name, which is why chunks
  // can write UpdateTime(hud).
  CPInterface* Load(const char* name) {
    CPInterface* screen = Screen(name);
    PushHandle(L, screen, HANDLE_INTERFACE | HANDLE_GAME_OBJECT);
    lua_setglobal(L, name);
    return screen;
  }
  std::string Run(const std::string& code) { return scriptapi_test::RunChunk(L, code); }
  // Reads from the main HUD unless given a screen. An unknown name fails the test and counts as
  // hidden instead of crashing.
  bool Shown(const std::string& name, CPInterface* screen = nullptr) {
    CPWindow* window = (screen ? screen : hud)->FindElement(name);
    EXPECT_NE(window, nullptr) << name;
    return window && window->visible;
  }
  // The visible windows among those named by the format for 1 to count.
  int Lit(const char* prefix, int count) {
    int lit = 0;
    for (int i = 1; i <= count; ++i) lit += Shown(prefix + std::to_string(i));
    return lit;
  }
  // The name must be one of the five texts in HudFile, as the lookup result is used without a null
  // test.
  std::string Text(const char* name) { return hud->textLines.Find(name)->text; }
  // Which of the named windows are visible, joined by ",".
  std::string Visible(const std::vector<std::string>& names) {
    // The result follows the order of the names passed in, so expected strings must list them in
    // that order.
    std::string shown;
    for (const std::string& name : names)
      if (Shown(name)) shown += (shown.empty() ? "" : ",") + name;
    return shown;
  }

  lua_State* L = nullptr;
  CPInterface* hud = nullptr;
  CPVehicle vehicle;
  std::unique_ptr<CPLevel> level;
};

TEST_F(RaceHud, TimeHeatAndKills) {
  gameData->killCount = 7;
  struct Case {
    float levelTime;
    const char* shown;
  };
  // Seconds are cut, not rounded: 61.5 is one minute and 1.5 seconds, shown as 01:01. A negative
  // time shows as zero.
  const Case times[] = {{180.0f, "03:00"}, {59.9f, "00:59"}, {61.5f, "01:01"}, {-5.0f, "00:00"}};
  for (const Case& c : times) {
    level->levelTime = c.levelTime;
    ASSERT_EQ(Run("UpdateTime(hud)"), "");
    EXPECT_EQ(Text("time"), c.shown) << c.levelTime;
    // The clamping affects the text alone; the level's own time stays as it was, even at -5.
    EXPECT_EQ(level->levelTime, c.levelTime);
  }
  EXPECT_EQ(Text("kills"), "00007");

  struct Heat {
    float heat;
    int lit;
  };
  // 0.5 x 12 = 6; 0.04 x 12 = 0.48 rounds down; 0.0417 x 12 = 0.5004 rounds up.
  const Heat heats[] = {{0.5f, 6}, {0.04f, 0}, {0.0417f, 1}, {1.0f, 12}, {-1.0f, 0}};
  // The bar goes up and down between cases, so lights left over from a hotter case would be
  // counted.
  for (const Heat& c : heats) {
    vehicle.engineHeat = c.heat;
    ASSERT_EQ(Run("UpdateTime(hud)"), "");
    EXPECT_EQ(Lit("overheat", 12), c.lit) << c.heat;
  }
}

TEST_F(RaceHud, UpdateTimeRebuildsTheGeometryAndScoreOnlyItsText) {
  // Taken while the twelve heat windows are still visible from loading. The value counts vertices,
  // four to a window, so hiding the bar must remove 48.
  const std::size_t quads = Glyphs(hud).sourceVertices.size();
  vehicle.engineHeat = 0;
  ASSERT_EQ(Run("UpdateScore(hud, 42.9)"), "");
  EXPECT_EQ(Text("score"), "00042");
  EXPECT_EQ(Glyphs(hud).sourceVertices.size(), quads);
  ASSERT_EQ(Run("UpdateTime(hud)"), "");
  EXPECT_EQ(Glyphs(hud).sourceVertices.size(), quads - 12 * 4);  // the heat bar went out
}

TEST_F(RaceHud, AmmunitionSuperWeaponsLifeAndMines) {
  struct Ammo {
    float ammo;
    std::int32_t slot;
    int lit;
  };
  // 1.0 x 17 = 17; 0.5 x 17 = 8.5 rounds up to nine; no slot lights none.
  const Ammo ammo[] = {{1.0f, 1, 17}, {0.5f, 1, 9}, {1.0f, -1, 0}, {1.0f, 7, 0}};
  for (const Ammo& c : ammo) {
    // Just the middle slot has ammunition. Slot 7 lies beyond the three entries and must light
    // nothing, like -1.
    vehicle.ammo = {0.0f, c.ammo, 0.0f};
    vehicle.weaponSlot = c.slot;
    ASSERT_EQ(Run("UpdateGameInterface(hud)"), "");
    EXPECT_EQ(Lit("bullet", 17), c.lit) << c.ammo << " in slot " << c.slot;
  }

  struct Supers {
    std::int32_t count;
    const char* shown;
  };
  const Supers supers[] = {{2, "super1,super2,nosuper3"},
                           {0, "nosuper1,nosuper2,nosuper3"},
                           {5, "super1,super2,super3"}};
  // A count of k shows super1 to super k and fills the remaining places with "nosuper" icons; 5 is
  // held to the three places.
  for (const Supers& c : supers) {
    gameData->realCarSetup.superWeaponCount = c.count;
    ASSERT_EQ(Run("UpdateGameInterface(hud)"), "");
    EXPECT_EQ(Visible({"super1", "super2", "super3", "nosuper1", "nosuper2", "nosuper3"}), c.shown);
  }

  EXPECT_EQ(Text("life"), "100000");  // a full vehicle's health, wider than three digits
  vehicle.health = 7.9f;
  ASSERT_EQ(Run("UpdateGameInterface(hud)"), "");
  EXPECT_EQ(Text("life"), "007");
  EXPECT_EQ(Visible({"mines", "no_mina"}), "no_mina");
  EXPECT_EQ(Text("mines"), "00");
  // Windows are visible after loading, so an empty result means the update hid these six.
  EXPECT_EQ(Visible({"contact", "emcontact", "timer", "nocontact", "emnocontact", "cassette"}), "");
}

TEST_F(RaceHud, WeaponIconsTakeTheirSlotsPlaces) {
  vehicle.weaponSlot = 1;
  ASSERT_EQ(Run("UpdateGameInterface(hud)"), "");
  // Slot 1 is in use, so "gauss" is plain and its neighbours are "_off". The slot windows are
  // hidden because weapons fill their places.
  EXPECT_EQ(Visible({"lgun", "lgun_off", "gauss", "gauss_off", "plasma", "plasma_off", "slot1",
                     "slot2", "slot3"}),
            "lgun_off,gauss,plasma_off");
  struct Place {
    const char* icon;
    float x;
  };
  // The loader keeps positions half a unit up and left of the file's.
  for (const Place& p :
       {Place{"lgun_off", 99.5f}, Place{"gauss", 199.5f}, Place{"plasma_off", 299.5f}}) {
    EXPECT_EQ(hud->FindElement(p.icon)->x, p.x) << p.icon;
    EXPECT_EQ(hud->FindElement(p.icon)->y, 699.5f) << p.icon;
  }

  // An empty weapon name leaves the slot's own window showing.
  gameData->realCarSetup.weapons = {"", "gauss", ""};
  ASSERT_EQ(Run("UpdateGameInterface(hud)"), "");
  EXPECT_EQ(Visible({"slot1", "slot2", "slot3", "gauss"}), "slot1,slot3,gauss");

  // Without "slot2" the icon keeps its own place.
  CPInterface* bare = Load("hudnoslot");
  ASSERT_EQ(Run("UpdateGameInterface(hudnoslot)"), "");
  // The file's x of 1 loads as 0.5; a move to the second slot would have given 199.5.
  EXPECT_EQ(bare->FindElement("gauss")->x, 0.5f);
  EXPECT_TRUE(Shown("gauss", bare));
}

TEST_F(RaceHud, TheWeaponKindPicksTheCursor) {
  struct Case {
    std::int32_t kind;
    const char* cursor;
  };
  // Kinds 0 and 6 share the bullet cursor, 3 and 8 have their own, and the remaining cases, -1
  // included, give "plazma".
  const Case cases[] = {{0, "bullet"}, {3, "rocket"}, {6, "bullet"},  {8, "shotgun"},
                        {7, "plazma"}, {9, "plazma"}, {-1, "plazma"}, {5, "plazma"}};
  for (const Case& c : cases) {
    vehicle.weaponKind = c.kind;
    ASSERT_EQ(Run("UpdateGameInterface(hud)"), "");
    EXPECT_EQ(hud->cursorName, c.cursor) << c.kind;
  }
}

TEST_F(RaceHud, EquipmentIconsFollowTheCommittedSetUp) {
  CPCarSetup& setup = gameData->realCarSetup;
  const std::vector<std::string> icons = {"krest",        "steel",   "titan",
                                          "engine1",      "engine2", "analyzer",
                                          "noequipment1", "repair2", "noequipment2"};
  // Empty armor shows "krest", an empty engine shows no icon, and empty equipment shows
  // "noequipment" for its place.
  setup.armor = "";
  setup.engine = "";
  setup.equipment = {"", ""};
  ASSERT_EQ(Run("InitGameInterface(hud)"), "");
  EXPECT_EQ(Visible(icons), "krest,noequipment1,noequipment2");
  setup.armor = "titan";
  setup.engine = "engine2";
  // Equipment in the second place uses names ending in 2, so "repair" lights "repair2".
  setup.equipment = {"analyzer", "repair"};
  const std::size_t quads = Glyphs(hud).sourceVertices.size();
  ASSERT_EQ(Run("InitGameInterface(hud)"), "");
  EXPECT_EQ(Visible(icons), "titan,engine2,analyzer,repair2");
  EXPECT_EQ(Glyphs(hud).sourceVertices.size(), quads);  // the script rebuilds afterwards
}

TEST_F(RaceHud, OutsideARaceNothingChanges) {
  level->viewVehicle = nullptr;
  // With slot 1 in use, a working update would hide "lgun" in favour of "lgun_off", so its staying
  // visible shows that the call did nothing.
  hud->SetElementVisible("lgun", true);
  ASSERT_EQ(Run("UpdateGameInterface(hud) UpdateTime(hud)"), "");
  EXPECT_TRUE(Shown("lgun"));
  EXPECT_EQ(Text("time"), "");
  level.reset();
  ASSERT_EQ(Run("UpdateGameInterface(hud) UpdateTime(hud) UpdateGameInterface(nil)"), "");
  EXPECT_TRUE(Shown("lgun"));
  // Lua trims a call to one value unless it comes last in the argument list, so m counts what
  // GetFov2 really returns: no value at all, not even nil.
  ASSERT_EQ(Run("n = select('#', GetFov1(), SetPlayersPanel()) m = select('#', GetFov2())"), "");
  lua_getglobal(L, "m");
  EXPECT_EQ(lua_tointeger(L, -1), 0);
  lua_pop(L, 1);
}

TEST_F(RaceHud, StandingsOrderTheCarsByLapScore) {
  auto standings = [this] {
    EXPECT_EQ(Run("t = SetPlayersPanel() s = table.concat(t, ' ')"), "");
    lua_getglobal(L, "s");
    std::string text = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_pop(L, 1);
    return text;
  };
  EXPECT_EQ(standings(), "0 1 2 3 4 5 6 7 8 9 10 11");  // all -1: the order of taking

  // The test owns the cars and the level keeps plain pointers, so the list is cleared before they
  // are destroyed.
  std::vector<std::unique_ptr<CPVehicle>> cars;
  for (int k = 0; k < 3; ++k) {
    cars.push_back(std::make_unique<CPVehicle>());
    cars.back()->modelName = "jeep";
    level->vehicles.push_back(cars.back().get());
  }
  // Filed under model name and index: "jeep1" ahead (2 x 5), "jeep2" at 1 x 3, the bare key "0"
  // is nobody's lap state.
  gameData->opponentRounds["jeep1"] = CPRoundState{2, {}, 5};
  gameData->opponentRounds["jeep2"] = CPRoundState{1, {}, 3};
  gameData->opponentRounds["0"] = CPRoundState{9, {}, 9};
  gameData->playerRound = CPRoundState{1, {}, 4};
  // Scores rise from left to right, with the leader last. Entries 0 and 3 to 10 have no lap state
  // and tie at -1, keeping their order; then come car 2 with 3, the player as entry 11 with 1 x 4
  // = 4, and car 1 with 10. Had the key "0" counted, car 0 would stand last with 81.
  EXPECT_EQ(standings(), "0 3 4 5 6 7 8 9 10 2 11 1");
  EXPECT_EQ(gameData->opponentRounds.Find("jeep0"), nullptr);  // looked up, never inserted
  level->vehicles.clear();
}

TEST_F(RaceHud, FieldsOfViewComeFromTheLevel) {
  level->cameraFov = 50;
  // 65.5 is exact in a float, so comparing it with the Lua number needs no tolerance.
  level->camera2Fov = 65.5f;
  ASSERT_EQ(Run("a, b = GetFov1(), GetFov2()"), "");
  lua_getglobal(L, "a");
  lua_getglobal(L, "b");
  EXPECT_EQ(lua_tonumber(L, -2), 50.0);
  EXPECT_EQ(lua_tonumber(L, -1), 65.5);
  lua_pop(L, 2);
}

}  // namespace
