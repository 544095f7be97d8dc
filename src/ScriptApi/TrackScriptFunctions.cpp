// The track, checkpoint and light functions: the scripts show the checkpoint marker and move it,
// read the level's size, walk the race path for the track's direction and for spots along it, and
// read or change the sun light.

#include <cmath>
#include <cstdlib>

#include "Game/ChaseCamera.h"
#include "Game/Level.h"
#include "Game/Spline.h"
#include "ScriptApi/LevelAccess.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptApiState.h"
#include "ScriptApi/ScriptArgs.h"

namespace {

constexpr float kFullTurn = 6.2831855f;
constexpr float kRightAngle = 1.5707964f;
// The square the path searches of these functions cover around a point.
constexpr float kSearchRadius = 20.0f;
// A line centre counts as near a point strictly inside this squared distance (20 units).
constexpr float kNearLineSquared = 400.0f;
constexpr int kLightValues = 15;

// The line GetPlayerSplineAngle's search starts from, with the path it belongs to: a line of
// another path is never followed. The level's teardown forgets it (RetireLevelHandles), since a
// later level's path may take a freed one's address.
struct PathCursor {
  const CPSpline* path = nullptr;
  const CPLine* firstLine = nullptr;
  CPLine* line = nullptr;
};
PathCursor pathCursor;

// Steps along next (forward) or prev; a ring has no end, so a whole number of turns is skipped.
CPLine* WalkRing(const CPSpline& path, CPLine* line, long long steps, bool forward) {
  const long long ring = static_cast<long long>(path.RingSize());
  if (ring <= 0 || steps <= 0) return line;
  for (long long i = 0; i < steps % ring && line; ++i) line = forward ? line->next : line->prev;
  return line;
}

// --- Checkpoint marker

int ShowCheckPoint(lua_State*) {
  CPLevel* level = CurrentLevel();
  if (level && level->miniMap) level->ShowCheckMarker();
  return 0;
}

int ChangeCheckpointPosition(lua_State* L) {
  CPLevel* level = CurrentLevel();
  if (!level || !level->shownCheckMarker) return 0;
  CPGameObject& marker = *level->shownCheckMarker;
  marker.SetPosition(D3DXVECTOR3(ArgFloat(L, 1), ArgFloat(L, 2), 0.0f));
  marker.UpdateTransform();
  return 0;
}

int GetLevelSize(lua_State* L) {
  const CPLevel* level = CurrentLevel();
  lua_pushnumber(L, level ? level->mapWidth : 0.0f);
  lua_pushnumber(L, level ? level->mapHeight : 0.0f);
  return 2;
}

// --- Race path

// Into [0, 2 pi] by whole turns; a value no turn can bring there stays as it is.
float WrapTurn(float angle) {
  if (!std::isfinite(angle)) return angle;
  if (std::fabs(angle) > 64.0f * kFullTurn) angle = std::fmod(angle, kFullTurn);
  while (angle > kFullTurn) angle -= kFullTurn;
  while (angle < 0.0f) angle += kFullTurn;
  return angle;
}

// The followed heading and the path's direction at the player. The search starts from where the
// last one ended; the first call, a reset, and a path other than the last one's start from the
// path's own cursor. Without a path or a player the direction is 0.
int GetPlayerSplineAngle(lua_State* L) {
  const bool reset = lua_gettop(L) >= 1 && ArgBool(L, 1);
  const CPLevel* level = CurrentLevel();
  CPSpline* path = LevelRacePath();
  const CPVehicle* player = LevelPlayer();
  float angle = 0.0f;
  if (path && player) {
    if (reset || pathCursor.path != path || pathCursor.firstLine != path->firstLine)
      pathCursor = {path, path->firstLine, path->cursor};
    float radius = kSearchRadius;
    angle = WrapTurn(path->FindNearestPoint(player->position, radius, 0, pathCursor.line));
  }
  lua_pushnumber(L, level ? level->followHeading : 0.0f);
  lua_pushnumber(L, angle);
  return 2;
}

int GetSplineLineCount(lua_State* L) {
  lua_pushnumber(L, 1);
  return 1;
}

// The centre of the line n steps along next from the first (n <= 0: the first); (0, 0, 0)
// without a path.
int GetSplineLinePoint(lua_State* L) {
  const long long n = ArgInt(L, 1);
  luaL_checkstack(L, 3, "line point");
  D3DXVECTOR3 centre(0.0f, 0.0f, 0.0f);
  if (const CPSpline* path = LevelRacePath())
    if (const CPLine* line = WalkRing(*path, path->firstLine, n, true)) centre = line->centre;
  lua_pushnumber(L, centre.x);
  lua_pushnumber(L, centre.y);
  lua_pushnumber(L, centre.z);
  return 3;
}

// The first line after the first one whose centre lies within 20 units of (x, y), moved k lines
// back (k > 0) or -k lines on; its centre, 0.5 and the path's direction there turned by a right
// angle. Nothing when no line is near.
int GetClosestLineCenter(lua_State* L) {
  const float x = ArgFloat(L, 1);
  const float y = ArgFloat(L, 2);
  const long long k = ArgInt(L, 4);
  CPSpline* path = LevelRacePath();
  if (!path) return 0;
  CPLine* found = nullptr;
  std::size_t tested = 0;
  for (CPLine* line = path->firstLine->next; line && line != path->firstLine; line = line->next) {
    // A ring whose links do not lead back to the first line still ends.
    if (++tested > path->RingSize()) break;
    const float dx = line->centre.x - x;
    const float dy = line->centre.y - y;
    if (dx * dx + dy * dy < kNearLineSquared) {
      found = line;
      break;
    }
  }
  if (!found) return 0;
  found = WalkRing(*path, found, std::llabs(k), k < 0);
  if (!found) return 0;
  const D3DXVECTOR3 centre = found->centre;
  float radius = kSearchRadius;
  CPLine* cursor = found;
  const float direction = path->FindNearestPoint(centre, radius, 0, cursor) - kRightAngle;
  luaL_checkstack(L, 4, "line centre");
  lua_pushnumber(L, centre.x);
  lua_pushnumber(L, centre.y);
  lua_pushnumber(L, 0.5);
  lua_pushnumber(L, direction);
  return 4;
}

// --- Sun light

// The light's values in the order the scripts read and write them.
float* LightValue(D3DLIGHT9& light, int i) {
  float* const values[kLightValues] = {
      &light.Diffuse.r,   &light.Diffuse.g,   &light.Diffuse.b,   &light.Diffuse.a,
      &light.Specular.r,  &light.Specular.g,  &light.Specular.b,  &light.Specular.a,
      &light.Ambient.r,   &light.Ambient.g,   &light.Ambient.b,   &light.Ambient.a,
      &light.Direction.x, &light.Direction.y, &light.Direction.z,
  };
  return values[i];
}

int GetLight(lua_State* L) {
  luaL_checkstack(L, kLightValues, "light");
  CPLevel* level = CurrentLevel();
  if (!level) {
    PushZeros(L, kLightValues);
    return kLightValues;
  }
  for (int i = 0; i < kLightValues; ++i) lua_pushnumber(L, *LightValue(level->sunLight, i));
  return kLightValues;
}

// The sky rewrites the light every frame while the level has a sun.
int SetLight(lua_State* L) {
  CPLevel* level = CurrentLevel();
  if (!level) return 0;
  for (int i = 0; i < kLightValues; ++i) *LightValue(level->sunLight, i) = ArgFloat(L, i + 1);
  return 0;
}

}  // namespace

void ResetPathCursor() { pathCursor = {}; }

const luaL_Reg kTrackScriptFunctions[] = {
    {"ShowCheckPoint", ShowCheckPoint},
    {"ChangeCheckpointPosition", ChangeCheckpointPosition},
    {"GetLevelSize", GetLevelSize},
    {"GetPlayerSplineAngle", GetPlayerSplineAngle},
    {"GetSplineLineCount", GetSplineLineCount},
    {"GetSplineLinePoint", GetSplineLinePoint},
    {"GetClosestLineCenter", GetClosestLineCenter},
    {"GetLight", GetLight},
    {"SetLight", SetLight},
    {nullptr, nullptr},
};
