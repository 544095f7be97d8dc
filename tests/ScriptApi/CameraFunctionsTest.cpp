#include <gtest/gtest.h>

#include <lua5.1/lua.hpp>

#include <cmath>
#include <memory>
#include <string>

#include "Core/KeepAlive.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/ChaseCamera.h"
#include "Game/Level.h"
#include "Game/Vehicle.h"
#include "Render/GameObject.h"
#include "Script/HandleTable.h"
#include "Script/ScriptFunctions.h"
#include "Game/Car.h"
#include "LuaChunk.h"
#include "ScriptApi/ScriptApi.h"
#include "Video/VideoPlayerTestUtil.h"

namespace {

// A bare script state with the camera table; a level with its chase camera when asked for.
class CameraFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettingVariables();
    ResetEngineRandom();
    AddScriptFunctions(CPScriptTable::Rendering, kCameraScriptFunctions);
    L = luaL_newstate();
    luaL_openlibs(L);
    RegisterScriptFunctions(L);
    lua_register(L, "IsNullHandle", [](lua_State* S) {
      lua_pushboolean(S, lua_type(S, 1) == LUA_TLIGHTUSERDATA && !lua_touserdata(S, 1));
      return 1;
    });
  }
  void TearDown() override {
    lua_close(L);
    level.reset();
    camera.reset();
    DeleteKeptObjects();  // the copies Clone made
    ResetScriptFunctionTables();
    CPHandleTable::Reset();
    ResetEngineRandom();
    ResetSettingVariables();
  }
  void MakeLevel() {
    camera = std::make_unique<CPCamera>();
    level = std::make_unique<CPLevel>();
    level->chaseCamera = camera.get();
  }
  // The chase camera's first view at the eye, looking at the target, 70 degrees wide.
  void Aim(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
    CPPerspectiveCamera* view = camera->GetPerspectiveCamera();
    view->eye = eye;
    view->target = target;
    view->fieldOfView = 1.2217305f;
    view->nearPlane = 1;
    view->farPlane = 1000;
    view->viewDirty = view->projectionDirty = true;
    view->Update();
  }
  void SetGlobal(const char* name, CPRefObject* object) {
    PushHandle(L, object, HANDLE_GAME_OBJECT);
    lua_setglobal(L, name);
  }
  std::string Run(const std::string& code) { return scriptapi_test::RunChunk(L, code); }
  // The results of an expression list, joined by ",", numbers rounded to four places.
  std::string Eval(const std::string& expressions) {
    return scriptapi_test::EvalList(
        L, expressions,
        "type(v) == 'number' and string.format('%.4f', v):gsub('%.?0+$', ''):gsub('^%-0$', '0') "
        "or tostring(v)");
  }

  lua_State* L = nullptr;
  std::unique_ptr<CPCamera> camera;
  std::unique_ptr<CPLevel> level;
};

TEST_F(CameraFunctions, WithoutALevelTheGuardsAnswer) {
  struct Case {
    const char* call;
    const char* expected;
  };
  const Case cases[] = {
      {"ChangeGameCamera()", "-1"},
      {"GetCameraPlayer()", ""},
      {"GetCameraZAngle()", ""},
      {"IsPlayerMoveForward()", ""},
      {"GetCameraPositions()", "0,0,0,0,0,0"},
      {"CrossPlayerRay(0, 0, 1, 10, 0, 0)", "false,1,0,0"},
      {"CrossPlayerRay(0, 0, 1, 0, 0, 0)", "true,0,0,0"},
      {"CrossPlayerRay(0, 0, 1, 1/0, 0, 0)", "true,0,0,0"},
      {"GetHelthBarCoord(nil)", "-100,-100,0"},
      {"GetPosition(nil)", "0,0,0"},
      {"GetBBoxInfo(nil)", "0,0,0,0,0,0,0,0,0"},
      {"GetObjectSpeed(nil), IsRigid(nil)", "0,false"},
      {"IsNullHandle(Clone(nil)), IsNullHandle(FindObject(nil, 'x'))", "true,true"},
      {"SetCamera(true), SetFOV(60), SetCameraPos(1, 2, 3), DrawArrow(nil, 1, 2)", "nil,nil,nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(Eval(c.call), c.expected);
  }
}

TEST_F(CameraFunctions, PresetsCycleAndTheSecondPlayerPicksOne) {
  MakeLevel();
  EXPECT_EQ(Eval("ChangeGameCamera(), ChangeGameCamera(), ChangeGameCamera()"), "1,2,0");
  EXPECT_FALSE(camera->fixedView);  // the "camera" preset again
  EXPECT_EQ(Eval("GetCameraPlayer()"), "0");
  level->cameraMode = 7;  // a mode no preset has is only stored; the cycle goes on from it
  EXPECT_EQ(Eval("ChangeGameCamera()"), "8");
  EXPECT_EQ(Eval("SetCameraPlayer(true), GetCameraPlayer()"), "nil,1");
  EXPECT_EQ(Eval("SetCameraPlayer(false), GetCameraPlayer()"), "nil,0");
  // A failed load leaves no chase camera: the camera functions do nothing.
  level->chaseCamera = nullptr;
  EXPECT_EQ(Eval("select('#', GetCameraZAngle())"), "0");
  EXPECT_EQ(Eval("GetCameraPositions()"), "0,0,0,0,0,0");
}

TEST_F(CameraFunctions, RollingViewDrawsOnlyWhenTheViewChanges) {
  MakeLevel();
  level->followHeading = 0.5f;
  ASSERT_EQ(Run("SetCamera(true)"), "");
  EXPECT_EQ(level->rollingView, 1);
  // The first two draws of the run-time sequence seeded with 1 are 41 and 18467.
  EXPECT_EQ(level->rollingSide, 1.0f);
  EXPECT_EQ(camera->pitch, -1.5707964f);
  const float heading = camera->heading;
  level->realTimer = 3;
  ASSERT_EQ(Run("SetCamera(true)"), "");
  EXPECT_EQ(level->realTimer, 3.0f);
  EXPECT_EQ(EngineRand(), 6334);  // the third draw: nothing was drawn by the second call
  EXPECT_EQ(camera->heading, heading);
  ASSERT_EQ(Run("SetCamera(false)"), "");
  EXPECT_EQ(camera->heading, 0.5f);
  EXPECT_EQ(level->realTimer, 0.0f);
}

TEST_F(CameraFunctions, FieldOfViewIsTakenAtOnceOnlyByACameraWithoutOne) {
  MakeLevel();
  camera->currentFov = 0;
  ASSERT_EQ(Run("SetFOV(60)"), "");
  EXPECT_FLOAT_EQ(camera->GetPerspectiveCamera()->fieldOfView, 1.0471975f);
  EXPECT_FLOAT_EQ(camera->GetSecondCamera()->fieldOfView, 1.0471975f);
  EXPECT_TRUE(camera->GetPerspectiveCamera()->projectionDirty);
  EXPECT_EQ(camera->currentFov, 60.0f);
  ASSERT_EQ(Run("SetFOV(80)"), "");
  EXPECT_EQ(camera->targetFov, 80.0f);
  EXPECT_EQ(camera->currentFov, 60.0f);
  EXPECT_FLOAT_EQ(camera->GetPerspectiveCamera()->fieldOfView, 1.0471975f);
}

TEST_F(CameraFunctions, CameraPositionsAndTheDirectionOfTravel) {
  MakeLevel();
  Aim(D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(10, 2, 3));
  camera->followPoint = D3DXVECTOR3(10, 2, 3);
  camera->fixedTarget = D3DXVECTOR3(-5, 0, 0);
  EXPECT_EQ(Eval("GetCameraPositions()"), "1,2,3,10,2,3");
  camera->fixedView = true;
  EXPECT_EQ(Eval("GetCameraPositions()"), "1,2,3,-5,0,0");
  camera->fixedView = false;

  CPGameObject body("body");
  CPCar car(&body);  // outlives the vehicle that refers to it
  CPVehicle vehicle;
  vehicle.car = &car;
  level->viewVehicle = &vehicle;
  EXPECT_EQ(Eval("IsPlayerMoveForward()"), "true");  // at rest
  struct Case {
    D3DXVECTOR3 velocity;
    const char* expected;
  };
  // The view runs along +x: forward unless the velocity turns more than a right angle away.
  const Case cases[] = {{{5, 0, 0}, "true"},
                        {{1, 5, 0}, "true"},
                        {{0, 5, 0}, "true"},
                        {{-1, 5, 0}, "false"},
                        {{-5, 0, 0}, "false"}};
  for (const Case& c : cases) {
    car.velocity = D3DXVECTOR4(c.velocity.x, c.velocity.y, c.velocity.z, 0);
    EXPECT_EQ(Eval("IsPlayerMoveForward()"), c.expected);
  }
  level->viewVehicle = nullptr;
}

TEST_F(CameraFunctions, HealthBarsSitAtTheVehiclesScreenCorner) {
  SettingScreenWidth = 800;
  SettingScreenHeight = 600;
  MakeLevel();
  Aim(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0));
  CPVehicle vehicle;
  SetGlobal("car", &vehicle);
  vehicle.position = D3DXVECTOR3(-10, 0, 0);  // behind the camera
  EXPECT_EQ(Eval("GetHelthBarCoord(car)"), "-100,-100,0");

  // A box whose corners all lie at x 10: on screen, its least corner (-1, +1) in y, z.
  vehicle.position = D3DXVECTOR3(10, 0, 0);
  for (int k = 0; k < 8; ++k)
    vehicle.box.corners[k] = D3DXVECTOR3(10, (k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f);
  vehicle.damage = 0;
  // x = 10 lies 10 units away with a 70 degree view: tan(35 degrees) x 10 = 7.002 units to the
  // edge, so the corner y = +1 (left in this left-handed view) maps to nx = -1 / 7.002 and the top
  // z = +1 to ny = -1 / 7.002 with the 4:3 aspect applied to nx: nx = -0.75 / 7.002.
  const std::string bar = Eval("GetHelthBarCoord(car)");
  float sx = 0, sy = 0, length = 0;
  ASSERT_EQ(std::sscanf(bar.c_str(), "%f,%f,%f", &sx, &sy, &length), 3) << bar;
  EXPECT_NEAR(sx, (1 - 0.75f / 7.002f) * 400, 0.5f);
  EXPECT_NEAR(sy, (1 - 1 / 7.002f) * 300, 0.5f);
  EXPECT_FLOAT_EQ(length, 100 * 0.47001317f);
  vehicle.damage = 100;
  EXPECT_EQ(Eval("select(3, GetHelthBarCoord(car))"), "0");
  // Every corner behind the eye: nothing to place.
  for (auto& corner : vehicle.box.corners) corner = D3DXVECTOR3(-1, 0, 0);
  EXPECT_EQ(Eval("GetHelthBarCoord(car)"), "-100,-100,0");
}

TEST_F(CameraFunctions, SpeedometerNeedleTurnsWithTheSpeed) {
  MakeLevel();
  CPGameObject needle("needle");
  SetGlobal("needle", &needle);
  struct Case {
    float speed;
    float degrees;
  };
  const Case cases[] = {{0, 45}, {25, 225}};
  for (const Case& c : cases) {
    level->playerSpeed = c.speed;
    ASSERT_EQ(Run("DrawArrow(needle, 100, 200)"), "");
    const float radians = c.degrees * 3.1415927f / 180;
    EXPECT_NEAR(needle.placementMatrix._11, std::cos(radians), 1e-5f);
    EXPECT_NEAR(needle.placementMatrix._12, std::sin(radians), 1e-5f);
    EXPECT_EQ(needle.placementMatrix._41, 100.0f);  // rotation first, then the move
    EXPECT_EQ(needle.placementMatrix._42, 200.0f);
  }
}

TEST_F(CameraFunctions, SceneObjectsAreFoundMovedTurnedAndMeasured) {
  auto child = std::make_unique<CPGameObject>("12");  // children are not owned by the parent
  CPGameObject root("root");
  root.AddChild(child.get());
  SetGlobal("root", &root);
  EXPECT_EQ(Eval("IsNullHandle(FindObject(root, 'absent'))"), "true");
  EXPECT_EQ(Eval("FindObject(root, 12) == FindObject(root, '12')"), "true");
  EXPECT_EQ(Eval("IsNullHandle(FindObject(root, 12))"), "false");
  EXPECT_NE(Run("FindObject(root, {})"), "");

  ASSERT_EQ(Run("SetPosition(root, 1, 2, 3) SetRotation(root, 0, 0, 1.5707964)"), "");
  EXPECT_EQ(Eval("GetPosition(root)"), "1,2,3");
  // Local +x ends on world +y: a right-handed or column-vector slip would give -y.
  D3DXVECTOR3 along;
  const D3DXVECTOR3 x(1, 0, 0);
  D3DXVec3TransformNormal(&along, &x, &root.worldMatrix);
  EXPECT_NEAR(along.x, 0, 1e-5f);
  EXPECT_NEAR(along.y, 1, 1e-5f);
  // X first, then Z: +y turned about x becomes +z, which the turn about z keeps.
  ASSERT_EQ(Run("SetRotation(root, 1.5707964, 0, 1.5707964)"), "");
  const D3DXVECTOR3 y(0, 1, 0);
  D3DXVec3TransformNormal(&along, &y, &root.worldMatrix);
  EXPECT_NEAR(along.z, 1, 1e-5f);

  root.collisionBounds.minimum = D3DXVECTOR3(-1, -2, -3);
  root.collisionBounds.maximum = D3DXVECTOR3(3, 4, 5);
  root.collisionBounds.centre = D3DXVECTOR3(1, 1, 1);
  EXPECT_EQ(Eval("GetBBoxInfo(root)"), "1,1,1,-1,-2,-3,3,4,5");
  EXPECT_EQ(Eval("SetObjectVisible(root, false)"), "");
  EXPECT_FALSE(root.isVisible);
  EXPECT_EQ(Eval("GetObjectSpeed(root), IsRigid(root)"), "0,false");

  const std::string copy = Eval("IsNullHandle(Clone(root))");
  EXPECT_EQ(copy, "false");
}

class VideoFunctions : public VideoPlayerTest {
 protected:
  void SetUp() override {
    VideoPlayerTest::SetUp();
    AddScriptFunctions(CPScriptTable::Rendering, kCameraScriptFunctions);
    L = luaL_newstate();
    RegisterScriptFunctions(L);
  }
  void TearDown() override {
    lua_close(L);
    ResetScriptFunctionTables();
    VideoPlayerTest::TearDown();
  }
  lua_State* L = nullptr;
};

TEST_F(VideoFunctions, PlayAddsTheTaskAndStopLetsTheKernelDropIt) {
  ASSERT_EQ(luaL_dostring(L, "PlayVideo('clip.avi', true)"), 0);
  EXPECT_TRUE(InKernel(First()));
  EXPECT_EQ(First().priority, 400);
  EXPECT_TRUE(First().scriptFlag);
  EXPECT_FALSE(First().Silent());
  Pass(0.1);
  ASSERT_EQ(luaL_dostring(L, "StopVideo()"), 0);
  EXPECT_TRUE(InKernel(First()));
  Pass(0.1);
  EXPECT_FALSE(InKernel(First()));
  ASSERT_EQ(luaL_dostring(L, "StopVideo() StopVideo1()"), 0);  // not running: nothing

  ASSERT_EQ(luaL_dostring(L, "PlayVideoNoSound('clip.avi')"), 0);
  EXPECT_TRUE(First().Silent());
  ASSERT_EQ(luaL_dostring(L, "PlayVideo1('clip.avi')"), 0);
  EXPECT_TRUE(InKernel(Second()));
  EXPECT_EQ(Second().priority, 400);
  EXPECT_NE(luaL_dostring(L, "PlayVideo1(nil)"), 0);
  lua_pop(L, 1);
}

}  // namespace
