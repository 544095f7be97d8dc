/*
 * Pins down how script functions read Lua arguments and push results, and checks the helpers for
 * race times, vehicle heading and car names. The argument tests go through Lua: the fixture
 * registers small probes that pass their first argument to one reader, and Eval runs an expression
 * and returns its result as text, or "error" if it failed. Objects reach the scripts as handles in
 * globals, so a test can delete an object while a script still holds its handle. The other helpers
 * are mostly called directly from C++.
 */
#include <gtest/gtest.h>

#include <lua5.1/lua.hpp>

#include <cmath>
#include <string>

#include "Core/KeepAlive.h"
#include "ScriptApi/GameScriptHelpers.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

// The object reader needs three types to be tested: the one asked for, a derived one it must
// accept (Truck) and an unrelated one it must refuse (Screen).
struct Vehicle : CPRefObject {
  CP_OBJECT_SIZE(Vehicle)
  std::string TypeName() const override { return "Vehicle"; }
};
struct Truck : Vehicle {
  CP_OBJECT_SIZE(Truck)
  std::string TypeName() const override { return "Truck"; }
};
struct Screen : CPRefObject {
  CP_OBJECT_SIZE(Screen)
  std::string TypeName() const override { return "Screen"; }
};

// A bare state with probe functions that report what the readers make of their argument.
class Conventions : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "Int", [](lua_State* S) {
      lua_pushnumber(S, ArgInt(S, 1));
      return 1;
    });
    lua_register(L, "Text", [](lua_State* S) {
      std::optional<std::string> text = ArgText(S, 1);
      // The brackets tell an empty string, shown as "[]", from a value that is not text.
      if (text)
        PushText(S, "[" + *text + "]");
      else
        lua_pushstring(S, "absent");
      return 1;
    });
    lua_register(L, "Checked", [](lua_State* S) {
      PushText(S, CheckedText(S, 1));
      return 1;
    });
    lua_register(L, "IsVehicle", [](lua_State* S) {
      lua_pushboolean(S, ArgObject<Vehicle>(S, 1) != nullptr);
      return 1;
    });
    lua_register(L, "Time", [](lua_State* S) {
      PushTime(S, ArgFloat(S, 1));
      return 3;
    });
    lua_register(L, "Null", [](lua_State* S) {
      PushObject(S, nullptr, HANDLE_GAME_OBJECT);
      return 1;
    });
  }
  void TearDown() override {
    lua_close(L);
    // Deleting an object retires its handle id, so the kept objects go before the handle table is
    // reset.
    DeleteKeptObjects();
    CPHandleTable::Reset();
  }

  std::string Eval(const std::string& expression) {
    if (luaL_dostring(L, ("return tostring(" + expression + ")").c_str()) != 0) {
      std::string error = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "error";
    }
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    // The text is copied with its length, so embedded NULs survive, and before the pop, after
    // which Lua may free it.
    std::string value(text, length);
    lua_pop(L, 1);
    return value;
  }
  void SetHandle(const char* global, CPRefObject* object, std::uint32_t kinds) {
    PushObject(L, object, kinds);
    lua_setglobal(L, global);
  }

  lua_State* L = nullptr;
};

TEST_F(Conventions, NumbersTruncateTowardZeroAndSaturate) {
  // The arguments are pasted in as Lua source, so 0/0 arrives as NaN. Casting NaN or 1e300
  // straight to int is undefined in C++, hence the fixed answers: 0 for NaN and the int limits for
  // values out of range.
  const std::pair<const char*, const char*> cases[] = {
      {"2.7", "2"},
      {"-2.7", "-2"},
      {"0/0", "0"},
      {"1e300", "2147483647"},
      {"-1e300", "-2147483648"},
      {"'12'", "12"},
      {"'abc'", "0"},
      {"{}", "0"},
      {"nil", "0"},
  };
  for (const auto& [argument, value] : cases)
    EXPECT_EQ(Eval(std::string("Int(") + argument + ")"), value) << argument;
}

TEST_F(Conventions, TextIsAStringOrANumberAndNothingElse) {
  const std::pair<const char*, const char*> cases[] = {
      {"'abc'", "[abc]"}, {"42", "[42]"},     {"''", "[]"},        {"nil", "absent"},
      {"{}", "absent"},   {"true", "absent"}, {"print", "absent"}, {"Null()", "absent"},
  };
  for (const auto& [argument, value] : cases)
    EXPECT_EQ(Eval(std::string("Text(") + argument + ")"), value) << argument;
  // The length 5 counts both brackets and the NUL; without it the expected string would end at the
  // NUL as "[a".
  EXPECT_EQ(Eval("Text('a\\0b')"), std::string("[a\0b]", 5));  // embedded NUL kept

  EXPECT_EQ(Eval("Checked(42)"), "42");
  for (const char* bad : {"Checked()", "Checked(nil)", "Checked({})", "Checked(Null())"})
    EXPECT_EQ(Eval(bad), "error") << bad;
}

TEST_F(Conventions, ObjectsReadByTheirOwnKindAndEverythingElseIsNull) {
  auto* truck = new Truck();
  KeepUntilExit(truck);
  auto* screen = new Screen();
  KeepUntilExit(screen);
  // Not handed to KeepUntilExit like the other two, because the test deletes it itself and
  // TearDown would delete it a second time.
  auto* gone = new Vehicle();
  SetHandle("truck", truck, HANDLE_GAME_OBJECT);  // pushed as a plain game object
  SetHandle("screen", screen, HANDLE_INTERFACE);
  SetHandle("gone", gone, HANDLE_GAME_OBJECT);
  delete gone;  // retires its id

  EXPECT_EQ(Eval("IsVehicle(truck)"), "true");
  for (const char* argument : {"screen", "gone", "nil", "{}", "'1'", "1", "Null()"})
    EXPECT_EQ(Eval(std::string("IsVehicle(") + argument + ")"), "false") << argument;
  // A forged id: a light userdata never handed out.
  lua_pushlightuserdata(L, reinterpret_cast<void*>(std::uintptr_t{4242}));
  lua_setglobal(L, "forged");
  EXPECT_EQ(Eval("IsVehicle(forged)"), "false");
  // The null handle is a light userdata, never nil.
  EXPECT_EQ(Eval("type(Null())"), "userdata");
}

TEST_F(Conventions, RaceTimesSplitIntoMinutesSecondsAndHundredths) {
  struct Case {
    float seconds;
    CPRaceTime time;
  };
  // The parts truncate toward zero and keep the sign: -5.5 / 60 is about -0.09, so 0 minutes, then
  // -5 seconds, and the remaining -0.5 x 100 gives -50.
  const Case cases[] = {
      {59.25f, {0, 59, 25}},
      {60.0f, {1, 0, 0}},
      {125.5f, {2, 5, 50}},
      {120.0f, {2, 0, 0}},  // 120 x 0.016666668f = 2.0000002, truncated to 2
      // 61.1f is 61.09999847: the rest 0.0999985 x 100 truncates to 9.
      {61.1f, {1, 1, 9}},
      {-5.5f, {0, -5, -50}},
      {NAN, {0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitRaceTime(c.seconds), c.time) << c.seconds;
  EXPECT_EQ(Eval("table.concat({Time(125.5)}, ' ')"), "2 5 50");
}

TEST_F(Conventions, VehiclesFaceAlongTheirLocalMinusY) {
  // The identity rotation shows the local axis itself; the quarter turn below settles the sense of
  // rotation, as the opposite one would give -x.
  D3DXVECTOR3 forward = VehicleForward(D3DXQUATERNION(0, 0, 0, 1));
  EXPECT_FLOAT_EQ(forward.x, 0.0f);
  EXPECT_FLOAT_EQ(forward.y, -1.0f);
  EXPECT_FLOAT_EQ(forward.z, 0.0f);
  // A quarter turn about z (sin 45 degrees in z and w) takes -y to +x.
  const float h = std::sqrt(0.5f);
  forward = VehicleForward(D3DXQUATERNION(0, 0, h, h));
  EXPECT_NEAR(forward.x, 1.0f, 1e-6f);
  EXPECT_NEAR(forward.y, 0.0f, 1e-6f);
}

TEST_F(Conventions, CarIdentifiersAndModelNamesMapBothWays) {
  const std::pair<const char*, const char*> rows[] = {
      {"zil_130", "zil_130_"}, {"uaz_469", "uaz"},  {"gaz_z110", "gaz_3110_main"},
      {"audi_tt", "audi_tt"},  {"bmw_i745", "bmw"}, {"volk_t", "volswagen_toureg"},
  };
  for (const auto& [carId, model] : rows) {
    EXPECT_EQ(ToModelName(carId), model);
    EXPECT_EQ(ToCarId(model), carId);
  }
  // Unknown names pass through; comparison is exact.
  EXPECT_EQ(ToCarId("BMW"), "BMW");
  // A model name is not a car identifier, so converting a name that is already converted leaves it
  // as it is.
  EXPECT_EQ(ToModelName("zil_130_"), "zil_130_");
  EXPECT_EQ(ToCarId(""), "");
}

}  // namespace
