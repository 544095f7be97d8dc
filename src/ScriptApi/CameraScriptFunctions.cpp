// The chase camera and its presets, rays past the player, health-bar placement, renderer effects
// and debug lines, the speedometer needle, scene objects (find, copy, move, turn, show, animate,
// bounds and physics) and the two video players.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Random.h"
#include "Core/Settings.h"
#include "Game/ChaseCamera.h"
#include "Game/Level.h"
#include "Game/PhysicData.h"
#include "Game/Vehicle.h"
#include "Render/Camera.h"
#include "Render/GameObject.h"
#include "Render/HitQuery.h"
#include "Render/Render.h"
#include "Render/RenderBlock.h"
#include "Render/RenderObjectLoader.h"
#include "Script/LuaScript.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"
#include "Video/AVIPlayer.h"

namespace {

// Lua raises errors with longjmp, which skips C++ destructors: checked arguments are read before
// any local that owns memory.

constexpr std::int32_t kDefaultCameraLayer = 19;
constexpr float kDefaultCameraFov = 1.2217305f;  // 70 degrees
constexpr float kDefaultCameraFar = 1000.0f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kRollingPitchLow = -0.2617994f;  // 15 degrees down
constexpr std::int32_t kCameraPresetCount = 3;
constexpr std::int32_t kArrowLayerOffset = 205;
constexpr D3DCOLOR kLineColour = 0xFFFF0000;
constexpr float kHealthBarScale = 0.47001317f;  // 47 pixels at no damage
constexpr float kOffScreen = -100.0f;
constexpr float kNeedleDegreesPerSpeed = 7.2f;
constexpr float kNeedleStart = 0.7853982f;  // 45 degrees
constexpr float kMinimumSpeedSquared = 0.000001f;
constexpr float kMinimumW = 0.000001f;
constexpr std::int32_t kVideoPriority = 400;

CPLevel* Level() { return CPLevel::Instance; }
// The level's chase camera, or null without a level or after a failed load.
CPCamera* ChaseCamera() {
  CPLevel* level = Level();
  return level ? level->chaseCamera.Get() : nullptr;
}

// The point the camera aims at: the fixed target of a side view, else the followed point.
D3DXVECTOR3 AimPoint(const CPCamera& camera) {
  return camera.fixedView ? camera.fixedTarget : camera.followPoint;
}

// An arc cosine that a dot product slightly beyond [-1, 1] cannot turn into NaN.
float ClampedAcos(float dot) { return std::acos(std::clamp(dot, -1.0f, 1.0f)); }

D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  D3DXVECTOR3 out(0, 0, 0);
  if (D3DXVec3Length(&v) > 0) D3DXVec3Normalize(&out, &v);
  return out;
}

D3DXVECTOR3 ArgVector(lua_State* L, int first) {
  return D3DXVECTOR3(ArgFloat(L, first), ArgFloat(L, first + 1), ArgFloat(L, first + 2));
}

void PushVector(lua_State* L, const D3DXVECTOR3& v) {
  lua_pushnumber(L, v.x);
  lua_pushnumber(L, v.y);
  lua_pushnumber(L, v.z);
}

// --- Camera

// One camera serves every call: the layer keeps a pointer to it, so it lives for the whole run;
// each call sets all of it again.
CPPerspectiveCamera& DefaultCamera() {
  static auto* camera = new CPPerspectiveCamera();
  return *camera;
}

int SetDefaultCamera(lua_State*) {
  CPRender* render = CPRender::Instance;
  if (!render) return 0;
  CPPerspectiveCamera& camera = DefaultCamera();
  camera.fieldOfView = kDefaultCameraFov;
  camera.nearPlane = 1.0f;
  camera.farPlane = kDefaultCameraFar;
  camera.eye = D3DXVECTOR3(0, 0, 0);
  camera.target = D3DXVECTOR3(1, 0, 0);
  camera.up = D3DXVECTOR3(0, 0, 1);
  camera.projectionDirty = true;
  camera.viewDirty = true;
  camera.Update();
  render->SetLayerCamera(kDefaultCameraLayer, &camera);
  return 0;
}

int SetCameraPos(lua_State* L) {
  if (CPCamera* camera = ChaseCamera()) {
    camera->followPoint = ArgVector(L, 1);
    camera->changed = true;
  }
  return 0;
}

int SetCameraZAngle(lua_State* L) {
  if (CPCamera* camera = ChaseCamera()) camera->SetHeading(ArgFloat(L, 1));
  return 0;
}

int GetCameraZAngle(lua_State* L) {
  const CPCamera* camera = ChaseCamera();
  if (!camera) return 0;
  lua_pushnumber(L, camera->GetHeading());
  return 1;
}

// The rolling camera's viewpoint switch; the same view again draws no new side or pitch.
int SetCamera(lua_State* L) {
  CPLevel* level = Level();
  CPCamera* camera = ChaseCamera();
  if (!camera) return 0;
  const std::int32_t view = ArgBool(L, 1) ? 1 : 0;
  if (level->rollingView == view) return 0;
  level->rollingView = view;
  level->realTimer = 0;
  level->rollingSide = EngineRand() % 2 ? 1.0f : -1.0f;
  if (view == 0) camera->SetHeading(level->followHeading);
  camera->SetPitch(EngineRand() % 4 == 0 ? kRollingPitchLow : -kHalfPi);
  return 0;
}

// A camera that has a field of view eases toward the new one; one that has none takes it at once.
int SetFOV(lua_State* L) {
  CPCamera* camera = ChaseCamera();
  if (!camera) return 0;
  const float degrees = ArgFloat(L, 1);
  camera->changed = true;
  camera->targetFov = degrees;
  if (camera->currentFov != 0) return 0;
  camera->currentFov = degrees;
  for (CPPerspectiveCamera* view : {camera->GetPerspectiveCamera(), camera->GetSecondCamera()}) {
    if (!view) continue;
    view->fieldOfView = degrees * kDegreesToRadians;
    view->projectionDirty = true;
  }
  return 0;
}

int ChangeGameCamera(lua_State* L) {
  CPLevel* level = Level();
  std::int32_t mode = -1;
  if (level) {
    mode = level->cameraMode + 1;
    if (mode == kCameraPresetCount) mode = 0;
    level->SetCameraMode(mode);
  }
  lua_pushnumber(L, mode);
  return 1;
}

int SetCameraPlayer(lua_State* L) {
  if (CPLevel* level = Level()) level->SetCameraMode(ArgBool(L, 1) ? 1 : 0);
  return 0;
}

int GetCameraPlayer(lua_State* L) {
  const CPLevel* level = Level();
  if (!level) return 0;
  lua_pushnumber(L, level->cameraMode);
  return 1;
}

int GetCameraPositions(lua_State* L) {
  CPCamera* camera = ChaseCamera();
  CPPerspectiveCamera* view = camera ? camera->GetPerspectiveCamera() : nullptr;
  luaL_checkstack(L, 6, "camera positions");
  if (!view) {
    PushZeros(L, 6);
    return 6;
  }
  PushVector(L, view->eye);
  PushVector(L, AimPoint(*camera));
  return 6;
}

// Whether the followed vehicle moves less than a right angle away from the view; a vehicle at
// rest counts as moving forward.
int IsPlayerMoveForward(lua_State* L) {
  CPLevel* level = Level();
  CPCamera* camera = ChaseCamera();
  CPPerspectiveCamera* view = camera ? camera->GetPerspectiveCamera() : nullptr;
  if (!view || !level->viewVehicle) return 0;
  const D3DXVECTOR3 velocity = Unit(level->viewVehicle->GetVelocity());
  const D3DXVECTOR3 sight = Unit(AimPoint(*camera) - view->eye);
  bool forward = true;
  if (D3DXVec3Length(&velocity) > 0) {
    const float angle = ClampedAcos(D3DXVec3Dot(&velocity, &sight));
    forward = !(angle + kHalfPi > kPi);
  }
  lua_pushboolean(L, forward);
  return 1;
}

// True with the whole ray when it is free; false with the unit direction when something is in
// the way. A ray of no usable length is free and casts nothing.
int CrossPlayerRay(lua_State* L) {
  const D3DXVECTOR3 origin = ArgVector(L, 1);
  const D3DXVECTOR3 ray = ArgVector(L, 4);
  const float length = D3DXVec3Length(&ray);
  luaL_checkstack(L, 4, "ray");
  if (!(length > 0) || !std::isfinite(length) || !std::isfinite(origin.x) ||
      !std::isfinite(origin.y) || !std::isfinite(origin.z)) {
    lua_pushboolean(L, 1);
    PushZeros(L, 3);
    return 4;
  }
  CPHitQuery query;
  query.start = origin;
  query.direction = ray / length;
  query.distance = length;
  bool free = false;
  if (CPLevel* level = Level()) free = !level->CrossPlayerRay(query);
  lua_pushboolean(L, free);
  PushVector(L, free ? query.direction * length : query.direction);
  return 4;
}

// The upper left corner of the vehicle on the screen and its bar's length.
int GetHelthBarCoord(lua_State* L) {
  auto* vehicle = ArgObject<CPVehicle>(L, 1);
  luaL_checkstack(L, 3, "health bar");
  auto offScreen = [L] {
    lua_pushnumber(L, kOffScreen);
    lua_pushnumber(L, kOffScreen);
    lua_pushnumber(L, 0);
    return 3;
  };
  if (!vehicle) return offScreen();
  CPCamera* camera = ChaseCamera();
  CPPerspectiveCamera* view = camera ? camera->GetPerspectiveCamera() : nullptr;
  if (!view) return 0;
  const D3DXVECTOR3 sight = Unit(view->target - view->eye);
  const D3DXVECTOR3 toVehicle = Unit(vehicle->position - view->eye);
  if (ClampedAcos(D3DXVec3Dot(&sight, &toVehicle)) > view->fieldOfView) return offScreen();
  float minX = 0, minY = 0;
  bool any = false;
  for (const D3DXVECTOR3& corner : vehicle->box.corners) {
    const D3DXVECTOR4 point(corner.x, corner.y, corner.z, 1);
    D3DXVECTOR4 clip;
    D3DXVec4Transform(&clip, &point, &view->viewProjection);
    // A corner at or behind the eye has no place on the screen.
    if (!(clip.w > kMinimumW)) continue;
    const float nx = clip.x / clip.w;
    const float ny = -(clip.y / clip.w);
    minX = any ? std::min(minX, nx) : nx;
    minY = any ? std::min(minY, ny) : ny;
    any = true;
  }
  if (!any) return offScreen();
  lua_pushnumber(L, (minX + 1) * static_cast<float>(SettingScreenWidth) * 0.5f);
  lua_pushnumber(L, (minY + 1) * static_cast<float>(SettingScreenHeight) * 0.5f);
  lua_pushnumber(L, (100.0f - vehicle->damage) * kHealthBarScale);
  return 3;
}

// --- Renderer effects and drawing

int SetMotionBlur(lua_State* L) {
  if (CPRender* render = CPRender::Instance) render->SetMotionBlur(ArgFloat(L, 1));
  return 0;
}

int SetRadialBlur(lua_State* L) {
  if (CPRender* render = CPRender::Instance) render->SetRadialBlur(ArgFloat(L, 1));
  return 0;
}

int SetLightCoeff(lua_State* L) {
  if (CPRender* render = CPRender::Instance) render->lightCoefficient = ArgFloat(L, 1);
  return 0;
}

// Kept for the scripts that call it; lens flares are not drawn.
int SetLensFlare(lua_State*) { return 0; }

int DrawLine(lua_State* L) {
  if (CPRender* render = CPRender::Instance)
    render->AddLine(kLineColour, ArgVector(L, 1), ArgVector(L, 4));
  return 0;
}

int CreateArrow(lua_State* L) {
  const std::string name = ArgText(L, 1).value_or(std::string());
  const std::int64_t layer = static_cast<std::int64_t>(ArgInt(L, 2)) + kArrowLayerOffset;
  CPRenderObjectLoader* loader = CPRenderObjectLoader::Instance();
  // A script's objects stay until exit, even when made while a level loads.
  CPKeepScope programOwns(ProgramKeepList());
  CPRefPtr<CPGameObject> arrow;
  if (loader)
    arrow = loader->Load(name, static_cast<std::int32_t>(std::min<std::int64_t>(layer, INT32_MAX)));
  PushObject(L, arrow.Get(), HANDLE_GAME_OBJECT);
  return 1;
}

// The speedometer needle: turned by the player's speed, placed at (x, y), drawn this frame only.
int DrawArrow(lua_State* L) {
  auto* arrow = ArgObject<CPGameObject>(L, 1);
  if (!arrow) return 0;
  const CPLevel* level = Level();
  const float speed = level ? level->playerSpeed : 0.0f;
  const float angle = speed * kNeedleDegreesPerSpeed * kPi * 0.0055555557f + kNeedleStart;
  D3DXMATRIX turn, move;
  D3DXMatrixRotationZ(&turn, angle);
  D3DXMatrixTranslation(&move, ArgFloat(L, 2), ArgFloat(L, 3), 0);
  arrow->placementMatrix = turn * move;
  arrow->transformDirty = true;
  arrow->UpdateTransform();
  CPRender* render = CPRender::Instance;
  if (CPRefPtr<CPRenderBlock> block = render ? render->GetRenderBlock() : nullptr)
    block->AddObject(arrow);
  return 0;
}

// --- Scene objects

int FindObject(lua_State* L) {
  CheckedText(L, 2);
  auto* object = ArgObject<CPGameObject>(L, 1);
  CPRefPtr<CPGameObject> found;
  if (object) found = object->FindObject(CheckedText(L, 2));
  PushObject(L, found.Get(), HANDLE_GAME_OBJECT);
  return 1;
}

// The copy lives for the rest of the run, as every object a script is handed.
int Clone(lua_State* L) {
  auto* source = ArgObject<CPGameObject>(L, 1);
  if (!source) {
    PushObject(L, nullptr, HANDLE_GAME_OBJECT);
    return 1;
  }
  CPKeepScope programOwns(ProgramKeepList());
  auto* copy = new CPGameObject(source->GetName());
  KeepUntilExit(copy);
  copy->CopyFrom(source);
  PushObject(L, copy, HANDLE_GAME_OBJECT);
  return 1;
}

int SetObjectVisible(lua_State* L) {
  if (auto* object = ArgObject<CPGameObject>(L, 1)) object->SetVisible(ArgBool(L, 2));
  return 0;
}

int SetPosition(lua_State* L) {
  if (auto* object = ArgObject<CPGameObject>(L, 1)) {
    object->SetPosition(ArgVector(L, 2));
    object->UpdateTransform();
  }
  return 0;
}

int GetPosition(lua_State* L) {
  const auto* object = ArgObject<CPGameObject>(L, 1);
  luaL_checkstack(L, 3, "position");
  PushVector(L, object ? object->position : D3DXVECTOR3(0, 0, 0));
  return 3;
}

// Row vectors: x is turned first, then y, then z.
int SetRotation(lua_State* L) {
  auto* object = ArgObject<CPGameObject>(L, 1);
  if (!object) return 0;
  D3DXMATRIX rx, ry, rz;
  D3DXMatrixRotationX(&rx, ArgFloat(L, 2));
  D3DXMatrixRotationY(&ry, ArgFloat(L, 3));
  D3DXMatrixRotationZ(&rz, ArgFloat(L, 4));
  const D3DXMATRIX turn = rx * ry * rz;
  D3DXQUATERNION rotation;
  D3DXQuaternionRotationMatrix(&rotation, &turn);
  object->SetOrientation(rotation);
  object->UpdateTransform();
  return 0;
}

int GetBBoxInfo(lua_State* L) {
  const auto* object = ArgObject<CPGameObject>(L, 1);
  luaL_checkstack(L, 9, "bounds");
  if (!object) {
    PushZeros(L, 9);
    return 9;
  }
  const CPBounds& bounds = object->collisionBounds;
  PushVector(L, bounds.centre);
  PushVector(L, bounds.minimum);
  PushVector(L, bounds.maximum);
  return 9;
}

// The listener is looked up now: a listener whose handle is gone is no listener.
int StartAnimation(lua_State* L) {
  auto* object = ArgObject<CPGameObject>(L, 1);
  if (!object) return 0;
  CPAnimationRequest request;
  request.name = ArgText(L, 2).value_or(std::string());
  request.speed = 1.0f;
  request.loopLimit = ArgInt(L, 3);
  request.listener = ArgObject<CPLuaScript>(L, 4);
  request.reportFrame = -1;
  request.timeOffset = 0;
  object->PlayAnimation(request, false);
  return 0;
}

PhysRigidBody* RigidBody(lua_State* L) {
  auto* object = ArgObject<CPGameObject>(L, 1);
  auto* physics = object ? dynamic_cast<CPPhysicData*>(object->physicData.Get()) : nullptr;
  return physics ? physics->rigidBody : nullptr;
}

int GetObjectSpeed(lua_State* L) {
  float speed = 0;
  if (const PhysRigidBody* body = RigidBody(L)) {
    const PhysVec v = body->GetVelocity();
    const float squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared >= kMinimumSpeedSquared) speed = std::sqrt(squared);
  }
  lua_pushnumber(L, speed);
  return 1;
}

int IsRigid(lua_State* L) {
  lua_pushboolean(L, RigidBody(L) != nullptr);
  return 1;
}

int Jump(lua_State* L) {
  PhysRigidBody* body = RigidBody(L);
  if (!body) return 0;
  const auto* object = ArgObject<CPGameObject>(L, 1);
  const D3DXVECTOR3 impulse = ArgVector(L, 2);
  body->ApplyImpulseAtPoint(PhysVec{impulse.x, impulse.y, impulse.z, 0},
                            PhysVec{object->position.x, object->position.y, object->position.z, 0});
  return 0;
}

// --- Video

void StartPlayer(CPVideoPlayer& player, bool flag) {
  player.scriptFlag = flag;
  player.priority = kVideoPriority;
  if (CPKernel* kernel = CPKernel::Instance()) kernel->AddTask(CPRefPtr<CPKernelTask>(&player));
}

int PlayFirstVideo(lua_State* L, bool silent) {
  CPAVIPlayer* player = CPAVIPlayer::Instance;
  if (!player) return 0;
  const std::string name = ArgText(L, 1).value_or(std::string());
  const bool flag = ArgBool(L, 2);
  player->Open(name, silent);
  StartPlayer(*player, flag);
  return 0;
}

int PlayVideo(lua_State* L) { return PlayFirstVideo(L, false); }
int PlayVideoNoSound(lua_State* L) { return PlayFirstVideo(L, true); }

int PlayVideo1(lua_State* L) {
  CheckedText(L, 1);
  CPAVIPlayer1* player = CPAVIPlayer1::Instance;
  if (!player) return 0;
  player->Open(CheckedText(L, 1));
  StartPlayer(*player, false);
  return 0;
}

// The kernel lets go of a stopped task at its next pass.
void StopPlayer(CPVideoPlayer* player) {
  if (player && player->running) player->Stop();
}

int StopVideo(lua_State*) {
  StopPlayer(CPAVIPlayer::Instance);
  return 0;
}

int StopVideo1(lua_State*) {
  StopPlayer(CPAVIPlayer1::Instance);
  return 0;
}

}  // namespace

const luaL_Reg kCameraScriptFunctions[] = {
    {"SetDefaultCamera", SetDefaultCamera},
    {"SetCameraPos", SetCameraPos},
    {"SetCameraZAngle", SetCameraZAngle},
    {"GetCameraZAngle", GetCameraZAngle},
    {"SetCamera", SetCamera},
    {"SetFOV", SetFOV},
    {"ChangeGameCamera", ChangeGameCamera},
    {"SetCameraPlayer", SetCameraPlayer},
    {"GetCameraPlayer", GetCameraPlayer},
    {"GetCameraPositions", GetCameraPositions},
    {"IsPlayerMoveForward", IsPlayerMoveForward},
    {"CrossPlayerRay", CrossPlayerRay},
    {"GetHelthBarCoord", GetHelthBarCoord},
    {"SetMotionBlur", SetMotionBlur},
    {"SetRadialBlur", SetRadialBlur},
    {"SetLightCoeff", SetLightCoeff},
    {"SetLensFlare", SetLensFlare},
    {"DrawLine", DrawLine},
    {"CreateArrow", CreateArrow},
    {"DrawArrow", DrawArrow},
    {"FindObject", FindObject},
    {"Clone", Clone},
    {"SetObjectVisible", SetObjectVisible},
    {"SetPosition", SetPosition},
    {"GetPosition", GetPosition},
    {"SetRotation", SetRotation},
    {"GetBBoxInfo", GetBBoxInfo},
    {"StartAnimation", StartAnimation},
    {"GetObjectSpeed", GetObjectSpeed},
    {"IsRigid", IsRigid},
    {"Jump", Jump},
    {"PlayVideo", PlayVideo},
    {"PlayVideoNoSound", PlayVideoNoSound},
    {"PlayVideo1", PlayVideo1},
    {"StopVideo", StopVideo},
    {"StopVideo1", StopVideo1},
    {nullptr, nullptr},
};
