// The hostile sweep: every game function, in every world, called with no arguments, all nil, each
// argument in turn replaced by a hostile value, and twenty extra arguments. Each call runs under
// pcall and must not crash, raise anything but the argument error of a checked text, or hand back
// a handle of an object that is gone; a valid call must still work afterwards.
// ScriptApiKeepers at the end hands every function that takes an object objects that are deleted
// next, and calls on.
//
// Rows come from tests/ScriptApi/sweep/*.lua; worlds from kWorlds below: no level, a level whose
// file is missing, a small level with its race started, and the small level deleted with its
// handles kept.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "Render/GameObjectScriptHooks.h"
#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

struct SweepRow {
  std::string file;
  std::string name;
  std::vector<std::string> kinds;
};

const std::set<std::string> kKinds = {"number", "int",     "bool",      "text",   "checked",
                                      "object", "vehicle", "interface", "script", "projectile"};

std::vector<SweepRow> LoadSweepRows() {
  std::vector<SweepRow> rows;
  const char* root = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::filesystem::path folder = std::filesystem::path(root ? root : ".") / "tests/ScriptApi/sweep";
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".lua") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    lua_State* L = luaL_newstate();
    if (luaL_dofile(L, file.c_str()) != 0 || !lua_istable(L, -1)) {
      ADD_FAILURE() << file << ": " << (lua_tostring(L, -1) ? lua_tostring(L, -1) : "no table");
      lua_close(L);
      continue;
    }
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      SweepRow row{file.filename().string(), {}, {}};
      for (int j = 1;; ++j) {
        lua_rawgeti(L, -1, j);
        if (!lua_isstring(L, -1)) {
          lua_pop(L, 1);
          break;
        }
        (j == 1 ? row.name : row.kinds.emplace_back()) = lua_tostring(L, -1);
        lua_pop(L, 1);
      }
      lua_pop(L, 1);
      rows.push_back(row);
    }
    lua_close(L);
  }
  return rows;
}

// The hostile values, made in the state under test; handles come from the world as globals.
constexpr const char* kHostileValues = R"lua(
  local values = {}
  local function add(label, value) values[#values + 1] = {label, value} end
  local high = {}
  for byte = 128, 255 do high[#high + 1] = string.char(byte) end
  add("nil", nil)
  add("a table", {})
  add("a function", print)
  add("a coroutine", coroutine.create(function() end))
  add("io.stdout", io.stdout)
  add("NaN", 0 / 0)
  add("+inf", 1 / 0)
  add("-inf", -1 / 0)
  add("1e300", 1e300)
  add("-1e300", -1e300)
  add("2^31", 2 ^ 31)
  add("-2^31-1", -2 ^ 31 - 1)
  add("2^53", 2 ^ 53)
  add("-0", 1 / (-1 / 0))
  add("''", "")
  add("64 KiB", string.rep("x", 65536))
  add("'abc'", "abc")
  add("'12'", "12")
  add("embedded NUL", "a\0b")
  add("'..\\..\\x'", "..\\..\\x")
  add("'-x'", "-x")
  add("bytes 0x80-0xFF", table.concat(high))
  add("the null handle", StringToPointer("0"))
  add("forged 4242", StringToPointer("4242"))
  add("forged 2^53-1", StringToPointer("9007199254740991"))
  add("a script object", sweep_script)
  add("an object of no expected kind", sweep_stranger)
  add("a stale handle", sweep_stale)
  add("an interface", sweep_interface)
  add("a vehicle", nil)  -- the world's, set before each row
  return values
)lua";

// A world the sweep runs in, set up on top of the level-less one. Every row starts from a fresh
// entry, since a row may create or delete the level. The result is the vehicle handle the world
// offers for the "vehicle" kind (0: none).
struct SweepWorld {
  const char* name;
  CPHandleId (*enter)(ScriptApiWorld& world);
};

CPHandleId PlayerHandle() {
  CPLevel* level = CPLevel::Instance;
  return level ? CPHandleTable::IdOf(level->playerVehicle.Get(), HANDLE_GAME_OBJECT) : 0;
}

const SweepWorld kWorlds[] = {
    {"no level",
     [](ScriptApiWorld& world) -> CPHandleId {
       world.Run("DeleteLevel()");
       return 0;
     }},
    {"missing level file",
     [](ScriptApiWorld& world) -> CPHandleId {
       world.Run("DeleteLevel() InitLevel('nowhere', true)");
       return PlayerHandle();
     }},
    {"small level started",
     [](ScriptApiWorld& world) -> CPHandleId {
       world.Run("DeleteLevel()");
       world.StartSmallRace();
       EXPECT_NE(PlayerHandle(), 0u);
       return PlayerHandle();
     }},
    {"after DeleteLevel",
     [](ScriptApiWorld& world) -> CPHandleId {
       world.Run("DeleteLevel()");
       world.StartSmallRace();
       CPHandleId kept = PlayerHandle();
       world.Run("DeleteLevel()");
       EXPECT_EQ(CPHandleTable::Find(kept, HANDLE_ANY), nullptr);
       return kept;
     }},
};

class ScriptApiSweep : public ScriptApiWorld, public ::testing::WithParamInterface<SweepWorld> {
 protected:
  void SetUp() override {
    ScriptApiWorld::SetUp();
    screen_ = new CPInterface();
    stranger_ = new StrangerObject();
    KeepUntilExit(stranger_);
    PushHandle(L, stranger_, HANDLE_GAME_OBJECT);
    lua_setglobal(L, "sweep_stranger");
    PushHandle(L, listeners[0].Get(), HANDLE_SCRIPT);
    lua_setglobal(L, "sweep_script");
    auto* stale = new StrangerObject();
    PushHandle(L, stale, HANDLE_GAME_OBJECT);
    lua_setglobal(L, "sweep_stale");
    delete stale;  // its id is retired
    PushHandle(L, screen_, HANDLE_INTERFACE | HANDLE_GAME_OBJECT);
    lua_setglobal(L, "sweep_interface");
    ASSERT_EQ(luaL_dostring(L, kHostileValues), 0) << lua_tostring(L, -1);
    hostileCount_ = static_cast<int>(lua_objlen(L, -1));
    hostile_ = luaL_ref(L, LUA_REGISTRYINDEX);
  }

  // One argument of a call: a valid value of its kind, or hostile value i.
  struct Arg {
    int hostile = -1;  // -1: valid
    bool nil = false;
  };

  void PushValid(const std::string& kind) {
    if (kind == "number" || kind == "int")
      lua_pushnumber(L, 1);
    else if (kind == "bool")
      lua_pushboolean(L, 1);
    else if (kind == "text" || kind == "checked")
      lua_pushstring(L, "abc");
    else if (kind == "script")
      PushHandle(L, listeners[0].Get(), HANDLE_SCRIPT);
    else if (kind == "object")
      PushHandle(L, stranger_, HANDLE_GAME_OBJECT);
    else if (kind == "vehicle")
      PushHandleId(L, vehicle_);
    else if (kind == "interface")
      PushHandle(L, screen_, HANDLE_INTERFACE | HANDLE_GAME_OBJECT);
    else
      PushHandle(L, nullptr, HANDLE_GAME_OBJECT);  // no such object in this world
  }
  std::string HostileLabel(int i) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, hostile_);
    lua_rawgeti(L, -1, i + 1);
    lua_rawgeti(L, -1, 1);
    std::string label = lua_tostring(L, -1);
    lua_pop(L, 3);
    return label;
  }
  void PushHostile(int i) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, hostile_);
    lua_rawgeti(L, -1, i + 1);
    lua_rawgeti(L, -1, 2);
    lua_replace(L, -3);
    lua_pop(L, 1);
  }

  // Calls the row's function; true when it ran without an error.
  bool Call(const SweepRow& row, const std::vector<Arg>& args, const std::string& what) {
    luaL_checkstack(L, static_cast<int>(args.size()) + 8, "sweep");
    const int base = lua_gettop(L);
    lua_getglobal(L, row.name.c_str());
    if (!lua_isfunction(L, -1)) {
      ADD_FAILURE() << row.name << " is not registered";
      lua_settop(L, base);
      return false;
    }
    bool errorAllowed = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (args[i].nil)
        lua_pushnil(L);
      else if (args[i].hostile >= 0)
        PushHostile(args[i].hostile);
      else
        PushValid(i < row.kinds.size() ? row.kinds[i] : "number");
      int type = lua_type(L, -1);
      if (i < row.kinds.size() && row.kinds[i] == "checked" && type != LUA_TSTRING &&
          type != LUA_TNUMBER)
        errorAllowed = true;
    }
    for (std::size_t i = args.size(); i < row.kinds.size(); ++i)
      if (row.kinds[i] == "checked") errorAllowed = true;  // missing
    const int status = lua_pcall(L, static_cast<int>(args.size()), LUA_MULTRET, 0);
    if (status != 0) {
      EXPECT_TRUE(errorAllowed) << row.name << " " << what << " raised "
                                << (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    } else {
      for (int i = base + 1; i <= lua_gettop(L); ++i) {
        if (lua_type(L, i) != LUA_TLIGHTUSERDATA) continue;
        CPHandleId id = ReadHandleId(L, i);
        EXPECT_TRUE(id == 0 || CPHandleTable::Find(id, HANDLE_ANY))
            << row.name << " " << what << " returned the gone handle " << id;
      }
    }
    lua_settop(L, base);
    EXPECT_EQ(lua_gettop(L), base);
    return status == 0;
  }

  void Sweep(const SweepRow& row) {
    SCOPED_TRACE(row.file + ": " + row.name);
    vehicle_ = GetParam().enter(*this);
    lua_rawgeti(L, LUA_REGISTRYINDEX, hostile_);
    lua_rawgeti(L, -1, hostileCount_);  // "a vehicle"
    PushHandleId(L, vehicle_);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
    const std::size_t count = row.kinds.size();
    Call(row, {}, "with no arguments");
    Call(row, std::vector<Arg>(std::max<std::size_t>(count, 1), Arg{-1, true}), "with all nil");
    for (std::size_t position = 0; position < count; ++position) {
      for (int value = 0; value < hostileCount_; ++value) {
        std::vector<Arg> args(count);
        args[position].hostile = value;
        Call(row, args,
             "with argument " + std::to_string(position + 1) + " " + HostileLabel(value));
      }
    }
    std::vector<Arg> extra(count);
    for (int i = 0; i < 20; ++i) extra.push_back(Arg{i % hostileCount_, false});
    Call(row, extra, "with twenty extra arguments");
    EXPECT_TRUE(Call(row, std::vector<Arg>(count), "with valid arguments afterwards"));
  }

  StrangerObject* stranger_ = nullptr;
  CPHandleId vehicle_ = 0;
  CPInterface* screen_ = nullptr;  // the interface system deletes it
  int hostile_ = LUA_NOREF;
  int hostileCount_ = 0;
};

// The names in the working directory, which is outside the data tree.
std::set<std::string> WorkingDirectoryEntries() {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(".", error))
    names.insert(entry.path().filename().string());
  return names;
}

TEST_P(ScriptApiSweep, EveryGameFunctionSurvivesHostileArguments) {
  const std::set<std::string> entriesBefore = WorkingDirectoryEntries();
  std::vector<SweepRow> rows = LoadSweepRows();
  ASSERT_FALSE(rows.empty());
  std::set<std::string> swept;
  for (const SweepRow& row : rows) {
    EXPECT_TRUE(swept.insert(row.name).second) << row.name << " has two rows";
    for (const std::string& kind : row.kinds)
      EXPECT_EQ(kKinds.count(kind), 1u) << row.name << ": unknown kind " << kind;
    Sweep(row);
  }

  // Every registered game function has a row.
  std::set<std::string> outside = {"Update"};
  for (const luaL_Reg* row = kCoreScriptFunctions; row->name; ++row) outside.insert(row->name);
  lua_State* bare = luaL_newstate();
  luaL_openlibs(bare);
  lua_pushnil(bare);
  while (lua_next(bare, LUA_GLOBALSINDEX) != 0) {
    if (lua_type(bare, -2) == LUA_TSTRING) outside.insert(lua_tostring(bare, -2));
    lua_pop(bare, 1);
  }
  lua_close(bare);
  lua_pushnil(L);
  while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) {
      std::string name = lua_tostring(L, -2);
      if (!outside.count(name)) {
        EXPECT_EQ(swept.count(name), 1u) << name << " has no sweep row";
      }
    }
    lua_pop(L, 1);
  }
  // Links were only recorded, never handed to a real opener; files went into the data tree only.
  EXPECT_EQ(ScriptLinkOpener(), &links);
  EXPECT_EQ(WorkingDirectoryEntries(), entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(Worlds, ScriptApiSweep, ::testing::ValuesIn(kWorlds),
                         [](const ::testing::TestParamInfo<SweepWorld>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

}  // namespace
}  // namespace scriptapi_test

namespace scriptapi_test {
namespace {

// The keepers: every function that takes an object is handed objects that are deleted next (a
// lightning projectile, a part its owner deletes, a clone of it, the level's cars), then is called
// again on their handles while the race, the contacts and the game data walk what they kept.
// Three orders: without a level; in a race that goes on; StopLevel and DeleteLevel between.
struct KeeperOrder {
  const char* name;
  bool race;
  bool deleteLevel;
};

// The core functions that take an object, as sweep rows.
const std::vector<SweepRow> kCoreObjectRows = {
    {"core",
     "SetPTransformation",
     {"object", "number", "number", "number", "number", "number", "number"}},
    {"core", "GetChildObject", {"object", "checked"}},
    {"core", "SetVisible", {"object", "bool"}},
    {"core", "SetCollision", {"object", "bool"}},
    {"core", "DrawDynamicObject", {"object"}},
    {"core", "SetAnimation", {"object", "text", "number", "int", "int", "script"}},
    {"core", "GetParentObject", {"object"}},
    {"core", "ActivateObject", {"object", "int"}},
    {"core", "DeactivateObject", {"object"}},
    {"core", "SendCommandByObject", {"object", "checked", "checked"}},
    {"core", "AddRef", {"object"}},
    {"core", "Release", {"object"}},
    {"core", "PointerToString", {"object"}},
};

bool IsObjectKind(const std::string& kind) {
  return kind == "object" || kind == "vehicle" || kind == "projectile" || kind == "interface";
}

// The Lua call of a row with `victim` (a global's name) in every object place, valid values
// elsewhere, under pcall: only sanitizers and the checks below judge it.
std::string KeeperCall(const SweepRow& row, const std::string& victim) {
  std::string call = "pcall(" + row.name;
  for (const std::string& kind : row.kinds) {
    call += ", ";
    if (IsObjectKind(kind))
      call += victim;
    else if (kind == "bool")
      call += "true";
    else if (kind == "text" || kind == "checked")
      call += "'abc'";
    else if (kind == "script")
      call += "keeper_script";
    else
      call += "1";
  }
  return call + ")\n";
}

class ScriptApiKeepers : public ScriptApiWorld, public ::testing::WithParamInterface<KeeperOrder> {
 protected:
  void SetUp() override {
    ScriptApiWorld::SetUp();
    InstallGameObjectScriptHooks();
    PushHandle(L, listeners[0].Get(), HANDLE_SCRIPT);
    lua_setglobal(L, "keeper_script");
    for (const SweepRow& row : LoadSweepRows())
      if (std::any_of(row.kinds.begin(), row.kinds.end(), IsObjectKind)) rows_.push_back(row);
    rows_.insert(rows_.end(), kCoreObjectRows.begin(), kCoreObjectRows.end());
    ASSERT_GT(rows_.size(), kCoreObjectRows.size());
  }
  void TearDown() override {
    RemoveGameObjectScriptHooks();
    ScriptApiWorld::TearDown();
  }

  // Every keeper, once per victim.
  void CallAll(const std::vector<std::string>& victims) {
    for (const SweepRow& row : rows_) {
      std::string calls;
      for (const std::string& victim : victims) calls += KeeperCall(row, victim);
      EXPECT_EQ(Run(calls), "") << row.name;
    }
  }
  // What walks the kept objects: the game data's functions and some passes of the race.
  void Walk() {
    EXPECT_EQ(Run("GetBonusList() GetBonusesCount() EraseBonus(keeper_part)"), "");
    for (int i = 0; i < 3; ++i) {
      clock.AdvanceSeconds(1.0 / 60.0);
      FrameDeltaTime = 1.0f / 60.0f;
      ++FrameNumber;
      kernel->RunIteration();
    }
  }
  void SetVictim(const char* name, CPRefObject* object) {
    PushHandle(L, object, HANDLE_GAME_OBJECT);
    lua_setglobal(L, name);
  }

  std::vector<SweepRow> rows_;
};

TEST_P(ScriptApiKeepers, ObjectsDeletedAfterTheyWereHandedOverAreNeverTouched) {
  const KeeperOrder& order = GetParam();
  ASSERT_EQ(Run("DeleteLevel()"), "");
  if (order.race) StartSmallRace();
  std::vector<std::string> victims = {"keeper_lightning", "keeper_part", "keeper_clone"};
  ASSERT_EQ(Run("keeper_lightning = StartLighting('light', 0, 0, 1, 1, 0, 0)"), "");
  auto* part = new CPGameObject("wheel");  // the test is its owner
  SetVictim("keeper_part", part);
  ASSERT_EQ(Run("keeper_clone = Clone(keeper_part)"), "");
  if (CPLevel* level = CPLevel::Instance) {
    SetVictim("keeper_player", level->playerVehicle.Get());
    ASSERT_FALSE(level->vehicles.empty());
    SetVictim("keeper_opponent", level->vehicles.front().Get());
    victims.insert(victims.end(), {"keeper_player", "keeper_opponent"});
  }
  CallAll(victims);
  // EraseBonus came after AddBonus in the rows: each goes into the list once more (the lightning
  // may have ended already, without a level at its first flight).
  std::size_t live = 0;
  for (const std::string& victim : victims) {
    EXPECT_EQ(Run("AddBonus(" + victim + ", 7)"), "");
    live += Eval("PointerToString(" + victim + ")") != "0";
  }
  ASSERT_GE(live, victims.size() - 1);
  ASSERT_EQ(data->bonusList.size(), live);
  // The engine's own drops join the list too.
  EXPECT_EQ(Run("LoadMissionInfo('small') SetBonus(60, 0, 0) SetBonus(0, 60, 1)"), "");
  Walk();

  // The lightning ends (without a level at its first flight), the part's owner deletes it, and
  // the level goes with its cars when the order says so.
  FrameDeltaTime = 1.0f;
  ASSERT_EQ(Run("for i = 1, 1000 do if UpdateTrasser(keeper_lightning) == -1 then break end end"),
            "");
  delete part;
  if (order.deleteLevel) {
    ASSERT_EQ(Run("StopLevel() DeleteLevel()"), "");
  }
  EXPECT_EQ(Eval("PointerToString(keeper_lightning)"), "0");
  EXPECT_EQ(Eval("PointerToString(keeper_part)"), "0");

  CallAll(victims);
  Walk();
  // A later race walks the list that still holds their entries, then the list is cleared.
  ASSERT_EQ(Run("DeleteLevel()"), "");
  StartSmallRace();
  Walk();
  CallAll(victims);
  EXPECT_EQ(Run("ClearGameData() ClearBonuses()"), "");
  Walk();
  CallAll(victims);
  for (const CPBonusEntry& entry : data->bonusList) EXPECT_NE(entry.Live(), nullptr);
}

const KeeperOrder kKeeperOrders[] = {
    {"no_level", false, false},
    {"race", true, false},
    {"StopLevel_and_DeleteLevel_between", true, true},
};

INSTANTIATE_TEST_SUITE_P(Orders, ScriptApiKeepers, ::testing::ValuesIn(kKeeperOrders),
                         [](const ::testing::TestParamInfo<KeeperOrder>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace scriptapi_test
