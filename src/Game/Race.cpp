// The race on a loaded level: its start and stop, the route with laps and places, the race frame
// and the level's ray queries.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "Core/FrameValues.h"
#include "Core/Geometry/GeometryFunctions.h"
#include "Core/GlobalTimer.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Game/AITask.h"
#include "Core/Random.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Game/ChaseCamera.h"
#include "Game/EnemyController.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/RaceStep.h"
#include "Game/ShotSpawner.h"
#include "Platform/Clock/Clock.h"
#include "Render/HitQuery.h"
#include "Script/ScriptManager.h"
#include "Sound/Audio.h"

namespace {

// placeSlots holds this for the player and the index in vehicles for an opponent; -1 is a place
// still free.
constexpr std::int32_t kPlayerSlotValue = 10;
constexpr std::int32_t kMaxOpponentSlots = 11;
constexpr std::int32_t kFinishDriver = 11;
// Compared with a squared distance, so the reach is about 316 units.
constexpr float kNearestWaypointLimit = 100000.0f;
constexpr std::int32_t kWrapThreshold = 15;
// A lap counts once progress reaches the number of waypoints less the margin: on a route of 200
// that is 180 steps for the player and 150 for an opponent.
constexpr std::int32_t kPlayerLapMargin = 20;
constexpr std::int32_t kOpponentLapMargin = 50;
constexpr std::int32_t kStartProgressLimit = 70;
constexpr float kFinishLineReach = 2.0f;
constexpr float kLevelTimeLimit = 600.0f;
constexpr float kPlayerStep = 1.0f / 60.0f;
constexpr float kTrackAngleRadius = 40.0f;
constexpr float kNitroFull = 100.0f;
constexpr float kNitroSoundDelay = 2.0f;
constexpr float kRayNearness = 10.0f;
constexpr float kExtraVehicleHeight = 3.0f;
constexpr std::size_t kFirstExtraVehicle = 5;
constexpr std::size_t kResetOpponentLaps = 5;

// Without a script manager the command is dropped, so callers need no check of their own.
void Send(const char* script, const char* command, const std::string& params) {
  if (CPScriptManager* scripts = CPScriptManager::Instance())
    scripts->SendCommandByName(script, command, params);
}

// An object's front is its local -y: with no rotation it faces (0, -1, 0).
D3DXVECTOR3 ForwardOf(const CPGameObject& object) {
  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &object.rotation);
  const D3DXVECTOR3 axis(0, -1, 0);
  D3DXVECTOR3 forward;
  D3DXVec3TransformNormal(&forward, &axis, &turn);
  return forward;
}

// acos covers only 0 to pi, so the sign of y picks the half: a forward of (0, 1, 0) gives pi/2 and
// (0, -1, 0) gives -pi/2. The clamp keeps a rounding excess such as 1.0000001 from turning into
// NaN.
float HeadingOf(const CPGameObject& object) {
  const D3DXVECTOR3 forward = ForwardOf(object);
  const float heading = std::acos(std::clamp(forward.x, -1.0f, 1.0f));
  return forward.y < 0 ? -heading : heading;
}

// The lap time at the index, when the fixed table has it.
float* LapTime(CPRoundState& state, std::int32_t index) {
  // ApplyPlaceRules passes the round less 2, which is -1 in the first round, so the low end needs
  // its test before the cast.
  if (index < 0 || static_cast<std::size_t>(index) >= state.roundTimes.size()) return nullptr;
  return &state.roundTimes[static_cast<std::size_t>(index)];
}

}  // namespace

// --- Start and stop

void CPLevel::StartRace() {
  // A race runs once per load: not again while running, not after the stop, not without a route.
  if (raceUpdater || raceStopped || !racePath || racePath->RingSize() == 0) return;
  // The last place that still counts as a finish, from 0: with 0 only the first place wins, with 2
  // the third does as well.
  placeToFinish = 0;
  raceOver = false;
  placeSlots = {-1, -1, -1};
  playerStepTime = 0.0f;
  // The level's load counts on no clock, neither in this pass nor in the next one's step.
  if (CPGlobalTimer* timer = CPGlobalTimer::Instance())
    timer->MeasureFromNow();
  else
    FrameDeltaTime = 0.0f;

  CPKernel* kernel = CPKernel::Instance();
  AI_Task* ai = GetAITask();
  CPPhysics* physics = GetPhysics();
  if (ai) ai->priority = AI_Task::kRacePriority;
  if (physics) {
    physics->priority = CPPhysics::kRacePriority;
    if (kernel) kernel->AddTask(CPRefPtr<CPKernelTask>(physics));
  }

  CPLevelRenderLink& link = LevelRenderLink();
  if (chaseCamera) {
    chaseCamera->AttachToLayer(16);
    chaseCamera->AttachSecondToLayer(120);
  }
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  link.SetLayerTransform(17, identity);
  D3DXMATRIX shadow;
  // The w of 0 makes the light directional. With the ground plane at z = 0, the matrix flattens
  // layer 16 onto the ground along the sun's direction.
  const D3DXVECTOR4 light(sunLight.Direction.x, sunLight.Direction.y, sunLight.Direction.z, 0.0f);
  const D3DXPLANE ground(0.0f, 0.0f, -1.0f, 0.0f);
  D3DXMatrixShadow(&shadow, &light, &ground);
  link.SetLayerTransform(16, shadow);

  // The level deletes it; a deleted task leaves the kernel's lists at once.
  auto* updater = new CPObjUpdater<CPLevel>(this, &CPLevel::UpdateRace);
  ownedObjects_.Keep(updater);
  updater->kind = TASK_LEVEL;
  updater->priority = taskpriority::kLevelUpdater;
  raceUpdater = updater;
  if (kernel) kernel->AddTask(raceUpdater);
  if (kernel && ai) kernel->AddTask(CPRefPtr<CPKernelTask>(ai));
  if (CPShotSpawner* shots = GetShotSpawner()) shots->StartRace();
  if (CPEnemyRoster* enemies = CPEnemyRoster::Instance()) enemies->StartRace();

  raceStopped = false;
  if (playerVehicle) playerVehicle->Activate(kObjectPriority);
  if (levelModel) levelModel->Activate(kObjectPriority);
  nextCheckMarker = checkMarkers.begin();
  levelTime = kLevelTimeLimit;

  CPGameData* data = GetGameData();
  char money[64];
  std::snprintf(money, sizeof money, "%.2f", data ? static_cast<double>(data->money) : 0.0);
  Send("gamemenu", "set_money", money);
  Send("gamemenu", "init_game_interface", "");

  if (data) {
    // The table has room for 20 laps; a lap number past it has no time to reset.
    if (float* time = LapTime(data->playerRound, data->playerRound.round - 1)) *time = 0.0f;
    const float roundTime = data->roundTime;
    // Opponents' lap times start at roundTime because UpdateClocks counts them down, while the
    // player's start at 0 and count up.
    data->opponentRounds.ForEach([roundTime](const std::string&, CPRoundState& state) {
      std::fill_n(state.roundTimes.begin(), kResetOpponentLaps, roundTime);
    });
  }
  BuildRoute();
}

// Shows the marker the iterator stands on and does not advance it. At the end of the list, or at
// an entry without an object, the mini map loses its target and no script is told.
void CPLevel::ShowCheckMarker() {
  if (nextCheckMarker == checkMarkers.end() || !nextCheckMarker->object) {
    shownCheckMarker = nullptr;
    if (miniMap) miniMap->SetTarget(nullptr);
    return;
  }
  CPGameObject* marker = nextCheckMarker->object.Get();
  shownCheckMarker = marker;
  marker->SetVisible(true);
  if (CPScriptManager* scripts = CPScriptManager::Instance())
    scripts->SendCommandByCategory("main", "say_show", "");
  if (miniMap) miniMap->SetTarget(marker);
}

// Takes the race apart. Objects are deactivated before their lists are cleared, since afterwards
// nothing here could reach them, and the route goes together with the waypoints that point into
// it.
void CPLevel::StopRace() {
  FreezeExtraVehicles();
  if (levelModel) levelModel->Deactivate();
  racePath = nullptr;
  leftPath = nullptr;
  rightPath = nullptr;
  pathCursor = nullptr;
  waypoints.clear();
  opponentWaypoints.fill(0);
  opponentProgress.fill(0);
  updateTime = false;

  for (auto& object : placedObjects)
    if (object) object->Deactivate();
  placedObjects.clear();
  // What a car's flames touched is held until its next tick; the level deletes its objects in
  // any order, so nothing may still hold one of them then.
  for (auto& vehicle : vehicles)
    if (vehicle) {
      vehicle->Deactivate();
      vehicle->flameTargets.clear();
    }
  vehicles.clear();
  if (playerVehicle) {
    playerVehicle->Deactivate();
    playerVehicle->flameTargets.clear();
  }

  if (AI_Task* ai = GetAITask()) {
    ai->ClearDrivers();
    ai->Stop();
  }
  if (CPPhysics* physics = GetPhysics()) physics->Stop();
  if (CPShotSpawner* shots = GetShotSpawner()) shots->StopRace();
  if (CPEnemyRoster* enemies = CPEnemyRoster::Instance()) enemies->StopRace();

  if (levelTree) levelTree->DeactivateObjects();
  levelTree.reset();
  ghost = nullptr;
  miniMap = nullptr;
  // Stopped while the reference still exists. StartRace reads a non-null raceUpdater as a running
  // race, so it has to be cleared as well.
  if (raceUpdater) raceUpdater->Stop();
  raceUpdater = nullptr;
  raceStopped = true;
  playerVehicle = nullptr;
  viewVehicle = nullptr;

  CPLevelRenderLink& link = LevelRenderLink();
  link.ClearParticles();
  // The race's screen effects end with it: a respawn fade or the gloom's blur cut short would
  // hold over the menus and the next race.
  link.SetFade(1.0f);
  link.SetMotionBlur(0.0f);
  link.SetBlurAlpha(255);
  if (CPGameData* data = GetGameData()) data->levelStarted = false;
  if (CNAudio* audio = GetAudio())
    audio->ForEachNamedSound([](CNSound& sound) {
      sound.Stop();
      sound.Rewind();
    });
  // The named sounds above were also rewound; this pass stops whatever else is in the list and
  // leaves its position alone.
  for (CNSound* sound : CNSound::AllSounds()) sound->Stop();
  link.ReleaseMeshes();
}

// Brings the vehicles from index 5 up into play: visible, colliding, with a restarted body, at
// their own x and y but at a height of 3.
void CPLevel::ReleaseExtraVehicles() {
  for (std::size_t i = kFirstExtraVehicle; i < vehicles.size(); ++i) {
    CPVehicle* vehicle = vehicles[i].Get();
    if (!vehicle) continue;
    vehicle->SetVisible(true);
    vehicle->collides = true;
    vehicle->RestartBody();
    vehicle->SetPosition(
        D3DXVECTOR3(vehicle->position.x, vehicle->position.y, kExtraVehicleHeight));
    vehicle->UpdateTransform();
  }
  // UpdateVehicles steps the vehicles from index 11 up only while this is set; the ones below are
  // stepped regardless.
  extraVehiclesActive = true;
}

// --- Route, laps and places

std::int32_t CPLevel::NearestWaypoint(const D3DXVECTOR3& position) const {
  // The distance is squared and leaves out z, so two stretches of road above each other are not
  // told apart. The result is -1 when the route is empty or no waypoint is in reach.
  float best = kNearestWaypointLimit;
  std::int32_t index = -1;
  for (std::size_t i = 0; i < waypoints.size(); ++i) {
    const float dx = waypoints[i]->centre.x - position.x;
    const float dy = waypoints[i]->centre.y - position.y;
    const float d = dx * dx + dy * dy;
    // On equal distances the later waypoint wins.
    if (d <= best) {
      best = d;
      index = static_cast<std::int32_t>(i);
    }
  }
  return index;
}

// Gives the signed number of steps between two waypoints, across the start of the list where
// needed. With 101 waypoints wrap is 100 and the threshold 15: from 98 to 2 the raw -96 becomes 4,
// and from 2 to 98 the raw 96 becomes -4.
std::int32_t CPLevel::WrappedAdvance(std::int32_t from, std::int32_t to) const {
  const std::int32_t wrap = static_cast<std::int32_t>(waypoints.size()) - 1;
  // On a route of 30 waypoints or fewer a jump of 15 is never seen: half the ring is the wrap.
  const std::int32_t threshold = std::min(kWrapThreshold, std::max(wrap / 2, 1));
  std::int32_t delta = to - from;
  if (delta <= -threshold) delta += wrap;
  // This also undoes the line above for a real jump back: with a wrap of 100, -20 becomes 80 and
  // then -20 again.
  if (delta >= threshold) delta -= wrap;
  return delta;
}

// Enters a finisher in the first free place, once. With places 4, -1, -1 another 4 changes nothing
// and a 10 takes the second. Cars that go on lapping after their finish call this again, so the
// check for duplicates is needed; when all three are taken the value is dropped.
void CPLevel::TakePlaceSlot(std::int32_t value) {
  auto& s = placeSlots;
  if (s[0] == -1 && s[1] != value && s[2] != value) {
    s[0] = value;
  } else if (s[1] == -1 && s[0] != value && s[2] != value) {
    s[1] = value;
  } else if (s[2] == -1 && s[1] != value && s[0] != value) {
    s[2] = value;
  }
}

// Calls fn with the index in vehicles, a slot number and the vehicle. Slots count opponents alone:
// with traffic at index 1, vehicles 0 and 2 get slots 0 and 1. Waypoints and progress are kept by
// slot from frame to frame, so removing a vehicle or changing its flags during a race would hand
// one car's progress to another.
template <typename Fn>
void CPLevel::ForEachOpponentSlot(Fn&& fn) {
  std::int32_t slot = 0;
  const std::size_t count = std::min(vehicles.size(), static_cast<std::size_t>(kMaxOpponentSlots));
  for (std::size_t k = 0; k < count; ++k) {
    CPVehicle* vehicle = vehicles[k].Get();
    if (!vehicle || (vehicle->flags & (VEHICLE_TRAFFIC | VEHICLE_PLAYER))) continue;
    fn(static_cast<std::int32_t>(k), slot++, *vehicle);
  }
}

// Lays the ring out in driving order, so that a growing index means driving forward whichever way
// the race runs. The cars and the finish are looked up afterwards, because NearestWaypoint
// searches the list filled here.
void CPLevel::BuildRoute() {
  playerProgress = 0;
  waypoints.clear();
  CPLine* first = racePath ? racePath->FirstLine() : nullptr;
  // The race runs along prev (next when reversed); a broken ring ends after one ring's length.
  for (CPLine* line = first; line && waypoints.size() < racePath->RingSize();) {
    waypoints.push_back(line);
    line = reversed ? line->next : line->prev;
    if (line == first) break;
  }
  playerWaypoint = viewVehicle ? NearestWaypoint(viewVehicle->position) : -1;
  finishWaypoint = NearestWaypoint(finishPoint);
  ForEachOpponentSlot([this](std::int32_t, std::int32_t slot, CPVehicle& vehicle) {
    opponentWaypoints[static_cast<std::size_t>(slot)] = NearestWaypoint(vehicle.position);
  });
}

// Turns positions into laps. playerProgress and opponentProgress count the steps since the last
// lap and return to 0 with each one, while the progress in the round state runs on over the whole
// race. Steps backwards count as negative in both.
void CPLevel::UpdateLaps() {
  const std::int32_t n = static_cast<std::int32_t>(waypoints.size());
  CPGameData* data = GetGameData();
  if (n == 0 || !data) return;
  // Thresholds of at least 1: on a short loop a car parked on the finish counts one lap, not one
  // per frame.
  const std::int32_t playerLapProgress = std::max(n - kPlayerLapMargin, 1);
  const std::int32_t opponentLapProgress = std::max(n - kOpponentLapMargin, 1);

  if (viewVehicle) {
    const D3DXVECTOR3 position = viewVehicle->position;
    CPRoundState& round = data->playerRound;
    const std::int32_t w = NearestWaypoint(position);
    // Out of reach of the route the last waypoint is kept, so a car that returns is measured from
    // where it left.
    if (w != -1 && w != playerWaypoint) {
      // A car first seen now (none within reach before) has advanced nothing yet.
      const std::int32_t delta = playerWaypoint == -1 ? 0 : WrappedAdvance(playerWaypoint, w);
      playerProgress += delta;
      round.progress += delta;
      playerWaypoint = w;
    }
    if (w != -1 && w == finishWaypoint) {
      // Being at the finish is not enough. Driving to and fro across it adds and takes away the
      // same steps, so it earns no lap.
      if (playerProgress >= playerLapProgress) {
        D3DXVECTOR3 toFinish = finishPoint - position;
        toFinish.z = 0.0f;
        bool onLine = false;
        if (D3DXVec3Length(&finishLine) > 1e-4f) {
          D3DXVECTOR3 along;
          D3DXVec3Normalize(&along, &finishLine);
          D3DXVECTOR3 cross;
          // With a unit vector along the line, the length of the cross product is the car's
          // distance from that line. For along (1, 0, 0) and toFinish (30, 1.5, 0) it is 1.5,
          // within the reach of 2; the 30 along the line does not matter.
          D3DXVec3Cross(&cross, &along, &toFinish);
          onLine = D3DXVec3Length(&cross) <= kFinishLineReach;
        } else {
          // No start posts: the finish point itself.
          onLine = D3DXVec3Length(&toFinish) <= kFinishLineReach;
        }
        if (onLine) {
          ++round.round;
          // The round has just gone up, so this clears the time of the lap now beginning and
          // leaves the finished one alone.
          if (float* time = LapTime(round, round.round - 1)) *time = 0.0f;
          playerProgress = 0;
          // Set outright, not added to, so that steps missed or counted twice do not build up:
          // entering round 3 on 101 waypoints gives 200.
          round.progress = (n - 1) * (round.round - 1);
          // The round is the lap being driven. In a race of 3, entering round 3 starts the last
          // lap, and entering round 4 means the race is done and a place is taken.
          if (data->roundsNumber < round.round) {
            TakePlaceSlot(kPlayerSlotValue);
          } else if (data->roundsNumber == round.round) {
            Send("game_interface", "show_message", "posledniy_krug!");
          } else {
            Send("game_interface", "show_message", "krug_proiden!");
          }
        }
      }
      // Cars may start behind the line. In round 1 the steps driven up to it are struck from the
      // race total, so counting begins at the finish waypoint.
      if (playerProgress < kStartProgressLimit && round.round == 1) round.progress = 0;
    }
  }

  ForEachOpponentSlot([&](std::int32_t k, std::int32_t slot, CPVehicle& vehicle) {
    // Model name and index together, so two cars of one model keep separate rounds: a model named
    // truck at index 3 has the key truck3.
    const std::string key = vehicle.modelName + std::to_string(k);
    const auto j = static_cast<std::size_t>(slot);
    const std::int32_t w = NearestWaypoint(vehicle.position);
    if (w != -1 && w != opponentWaypoints[j]) {
      const std::int32_t delta =
          opponentWaypoints[j] == -1 ? 0 : WrappedAdvance(opponentWaypoints[j], w);
      data->opponentRounds[key].progress += delta;
      opponentProgress[j] += delta;
      opponentWaypoints[j] = w;
    }
    if (w == -1 || w != finishWaypoint) return;
    // An opponent only has to be nearest to the finish waypoint; unlike the player it needs no
    // distance to the line itself.
    if (opponentProgress[j] >= opponentLapProgress) {
      if (CPRoundState* state = data->opponentRounds.Find(key)) {
        ++state->round;
        state->progress = (n - 1) * (state->round - 1);
        if (state->round > data->roundsNumber) TakePlaceSlot(k);
      }
      opponentProgress[j] = 0;
    }
    CPRoundState& state = data->opponentRounds[key];
    if (state.round == 1 && state.progress < kStartProgressLimit) state.progress = 0;
  });
}

// --- Race frame

void CPLevel::SendGameOver(const char* message) {
  // Setting finished also ends the checkpoint rules and makes UpdateVehicles report the player's
  // car to the AI as driver 11.
  Send("game_interface", "show_message", message);
  Send("jeep", "game_over", "");
  finished = true;
}

// UpdateRace calls this each frame until raceOver is set, so each branch that settles the race
// must set it or its messages would be sent again every frame.
void CPLevel::ApplyPlaceRules() {
  static const char* const kPlaceNames[3] = {"1st", "2nd", "3rd"};
  if (placeSlots[0] == kPlayerSlotValue && timeMode) {
    CPGameData* data = GetGameData();
    const char* message = "finish!";
    // Levels other than level1 to level12 have no best run to beat or to keep.
    if (data && levelNumber >= 1 && levelNumber <= 12) {
      CPLevelBest& best = data->levelBests[static_cast<std::size_t>(levelNumber - 1)];
      // The round has already moved on when the player takes a place: after a race of one lap it
      // is 2, and the lap just driven is at index 0.
      const float* lap = LapTime(data->playerRound, data->playerRound.round - 2);
      const float lapTime = lap ? *lap : 0.0f;
      // A best time of 0 means that no run is stored, so the first one is kept. Equalling the
      // stored time loses.
      if (best.bestTime != 0.0f && !(lapTime < best.bestTime)) {
        message = "lost!";
      } else {
        best.bestTime = lapTime;
        best.name = playerModel;
        best.samples = runSamples;
      }
    }
    SendGameOver(message);
    raceOver = true;
    return;
  }
  for (std::int32_t place = 0; place < 3; ++place) {
    if (placeSlots[static_cast<std::size_t>(place)] != kPlayerSlotValue) continue;
    Send("game_interface", "place", kPlaceNames[place]);
    raceOver = true;
    if (placeToFinish >= place) {
      SendGameOver("finish!");
    } else if (place > 0) {
      SendGameOver("lost!");
    }
    return;
  }
  // The loop returns when the player holds a place, so three taken places here all belong to
  // opponents.
  if (std::none_of(placeSlots.begin(), placeSlots.end(), [](std::int32_t s) { return s == -1; })) {
    raceOver = true;
    SendGameOver("lost!");
  }
}

// Counts down only once a checkpoint has been passed, as lastCheckpoint is -1 until then.
// UpdateCheckpoints refills the timer with the time of the checkpoint reached.
void CPLevel::RunCheckpointTimer(float dt) {
  CPGameData* data = GetGameData();
  if (!data || !data->levelStarted || lastCheckpoint == -1 || finished || raceOver || singleMode)
    return;
  checkpointTimer -= dt;
  if (checkpointTimer > 0.0f) return;
  Send("game_interface", "checkpoint", "timeout!,1");
  SendGameOver("lost!");
  checkpointTimer = 0.0f;
  raceOver = true;
}

// Nothing runs until updateTime is set. The player's lap time and the level timer go up by the
// step while opponents' times go down by it.
void CPLevel::UpdateClocks(float dt) {
  CPGameData* data = GetGameData();
  if (!updateTime || !data) return;
  if (float* time = LapTime(data->playerRound, data->playerRound.round - 1)) *time += dt;
  data->levelTimer += dt;
  data->opponentRounds.ForEach([dt](const std::string&, CPRoundState& state) {
    if (float* time = LapTime(state, state.round)) *time -= dt;
  });
}

void CPLevel::UpdateVehicles(float dt) {
  AI_Task* ai = GetAITask();
  CPGameData* data = GetGameData();
  for (std::size_t i = 0; i < vehicles.size(); ++i) {
    CPVehicle* vehicle = vehicles[i].Get();
    if (!vehicle) continue;
    const auto index = static_cast<std::int32_t>(i);
    if (extraVehiclesActive || index < kMaxOpponentSlots) {
      // The AI gets the state before the vehicle's update, so it works from the pose of the
      // previous step. Driver numbers are the indices in vehicles.
      if (ai)
        ai->SetDriverState(index, vehicle, ForwardOf(*vehicle), vehicle->GetSpeed(),
                           vehicle->descriptionMin, vehicle->descriptionMax);
      vehicle->Update(dt);
    }
    if (index < kMaxOpponentSlots && data)
      data->aiPositions[std::to_string(index)] = {vehicle->position.x, vehicle->position.y};
  }
  if (finished && ai && playerVehicle)
    ai->SetDriverState(kFinishDriver, playerVehicle.Get(), ForwardOf(*playerVehicle),
                       playerVehicle->GetSpeed(), playerVehicle->descriptionMin,
                       playerVehicle->descriptionMax);
}

void CPLevel::UpdateListener() {
  CNAudio* audio = GetAudio();
  if (!audio || !chaseCamera || !viewVehicle) return;
  const D3DXVECTOR3 eye = *chaseCamera->GetPerspectiveCamera()->GetEye();
  D3DXVECTOR3 front = viewVehicle->position - eye;
  front.z = 0.0f;
  // Straight above the car the listener keeps its last bearing.
  if (D3DXVec3Length(&front) > 1e-6f) {
    D3DXVec3Normalize(&front, &front);
    audio->SetListenerOrientation(D3DXVECTOR3(0, 0, 1), front);
  }
  // The listener sits at the camera but takes the car's velocity.
  audio->SetListenerPosition(eye, viewVehicle->GetVelocity());
}

void CPLevel::UpdateNitroZones(float dt) {
  // Stops at exactly 0, which the comparison below relies on.
  nitroSoundDelay = std::max(0.0f, nitroSoundDelay - dt);
  if (!viewVehicle) return;
  auto refill = [](CPVehicle& vehicle) {
    // Adding a full load and capping it fills any reserve from 0 up: 35 becomes 135 and then 100.
    vehicle.SetNitroReserve(std::min(vehicle.GetNitroReserve() + kNitroFull, kNitroFull));
  };
  for (const auto& zone : nitroZones) {
    if (!zone || !zone->collisionBounds.ContainsPoint(viewVehicle->position)) continue;
    // Only the sound waits for the delay and a reserve that is not full; the refill below happens
    // in every frame inside the zone.
    if (viewVehicle->GetNitroReserve() != kNitroFull && nitroSoundDelay == 0.0f) {
      if (CNAudio* audio = GetAudio()) {
        if (CPRefPtr<CNSound> sound = audio->GetSound("fast")) {
          if (sound->IsPlaying()) {
            sound->Stop();
            sound->Rewind();
          }
          sound->Play(0, 0);
        }
      }
      nitroSoundDelay = kNitroSoundDelay;
    }
    refill(*viewVehicle);
    for (auto& vehicle : vehicles)
      if (vehicle && zone->collisionBounds.ContainsPoint(vehicle->position)) refill(*vehicle);
  }
}

void CPLevel::UpdateCheckpoints() {
  if (singleMode || finished || !viewVehicle) return;
  const D3DXVECTOR3 position = viewVehicle->position;
  const auto count = static_cast<std::int32_t>(checkpoints.size());
  for (std::int32_t i = 0; i < count; ++i) {
    const CPCheckpointRecord& checkpoint = checkpoints[static_cast<std::size_t>(i)];
    // The checkpoint passed last is skipped, so a car standing in it counts once. Any other one is
    // accepted, in whatever order, and at most one is handled per frame.
    if (i == lastCheckpoint || !checkpoint.object ||
        !checkpoint.object->collisionBounds.ContainsPoint(position))
      continue;
    ++checkpointsPassed;
    if (checkpointTimer > 0.0f) {
      CPGameData* data = GetGameData();
      // Cuts to tenths without rounding up: 12.37 gives 123 and then 12.3.
      const float tenths = static_cast<float>(static_cast<int>(checkpointTimer * 10.0f)) * 0.1f;
      char text[512];
      std::snprintf(text, sizeof text, "time,%s,%f",
                    data ? data->GetText("bonus_time").c_str() : "", static_cast<double>(tenths));
      Send("game_interface", "bonus_points", text);
    }
    checkpointTimer = checkpoint.time;
    const CPGameData* data = GetGameData();
    // Has to be worked out before the counter wraps below. With 5 checkpoints the sixth pass makes
    // the counter 6 here, and the wrap then turns it into 1, the first of the next lap.
    const bool lastLapLastCheckpoint =
        data && data->playerRound.round == 3 && checkpointsPassed == count + 1;
    if (!lastLapLastCheckpoint)
      Send("game_interface", "checkpoint",
           lastCheckpoint != -1 ? "checkpoint!,1" : "checkpoint!,0");
    lastCheckpoint = i;
    if (checkpointsPassed > count) checkpointsPassed = 1;
    return;
  }
}

void CPLevel::DrawFrame() {
  CPLevelRenderLink& link = LevelRenderLink();
  // The heading is fed before the camera updates, and the mini map reads the camera's heading
  // after that, so both show this frame.
  FeedCameraHeading();
  if (chaseCamera) chaseCamera->Update();
  if (miniMap && viewVehicle) {
    miniMap->SetPosition(viewVehicle->position, cameraMode == 2 || !chaseCamera
                                                    ? HeadingOf(*viewVehicle)
                                                    : chaseCamera->GetHeading());
    link.AddRenderable(miniMap.Get());
  }
  if (timeMode) {
    RecordRunSample();
    PlayGhost();
  }
  if (SettingPlane != 0.0f && terrain) link.AddToRenderBlock(terrain.Get());
  CPCamera* camera = chaseCamera.Get();
  for (auto& vehicle : vehicles) {
    if (!vehicle) continue;
    vehicle->DrawShadow(camera);
  }
  if (!rollingMode && playerVehicle) {
    playerVehicle->DrawShadow(camera);
  }
  for (const CPMine& mine : mines)
    if (mine.model) link.AddToRenderBlock(mine.model.Get());
  if (!camera) return;
  const CPPerspectiveCamera& view = *camera->GetPerspectiveCamera();
  // Objects come from the quad tree or from the level tree, never both; CastRay and
  // CollectCollisionBoxes go by the same setting.
  if (SettingQuadLevels != 0) {
    link.CollectQuadTree(view);
  } else if (levelTree) {
    if (CPLevelTreeTarget* block = link.MainRenderBlock()) levelTree->Collect(view, *block);
  }
  // The lens flare would follow; nothing creates one, so the level keeps no slot for it.
}

// Runs one race frame. The place rules come before UpdateLaps, so a finish found in this frame is
// judged in the next. The player's car steps before the camera is fed, the other vehicles after
// it, and drawing comes last, when everything has moved.
void CPLevel::UpdateRace() {
  const float dt = RaceFrameStep();
  if (!raceOver) ApplyPlaceRules();
  RunCheckpointTimer(dt);
  if (rollingMode) SwitchRollingCamera(dt);

  raceClock += dt;
  levelTime -= dt;
  const std::uint32_t now = platform::Clock().Milliseconds();
  // The unsigned difference stays right when the millisecond counter starts over: from 4294967290
  // to 10 is 16 ms. This time feeds realTimer alone, while the race clocks use dt.
  const float dtReal = static_cast<float>(now - frameStamp) * 0.001f;
  frameStamp = now;

  UpdateLaps();
  UpdateClocks(dt);
  realTimer += dtReal;
  // levelTime goes on falling below 0 in later frames, so it is the flag that keeps the script
  // from being told again.
  if (levelTime < 0.0f && !levelFailedSent) {
    levelTime = 0.0f;
    if (CPScriptManager* scripts = CPScriptManager::Instance())
      scripts->SendCommandByCategory("main", "level_failed", "");
    levelFailedSent = true;
  }

  if (!rollingMode && playerVehicle) {
    // The race step is at most 1/20 s: a long frame takes three steps, and a frame's remainder
    // waits for the next.
    playerStepTime += dt;
    // At 100 frames a second the first frame leaves 0.010 and takes no step; the second reaches
    // 0.020, takes one and carries about 0.0033 over.
    while (playerStepTime >= kPlayerStep) {
      playerVehicle->Update(kPlayerStep);
      playerStepTime -= kPlayerStep;
    }
  }
  // Has to come before FeedCamera, which works the distance of rolling view 1 out of it.
  playerSpeed = viewVehicle ? viewVehicle->GetSpeed() : 0.0f;
  FeedCamera();
  UpdateListener();
  respawnClock += dt;
  UpdateVehicles(dt);

  if (racePath && pathCursor && viewVehicle) {
    float radius = kTrackAngleRadius;
    // IsPlayerMovingBackwards compares this angle with the car's heading.
    trackAngle = racePath->FindNearestPoint(viewVehicle->position, radius, 1, pathCursor);
  }
  UpdateNitroZones(dt);
  UpdateMines(dt);
  UpdateCheckpoints();
  DrawFrame();
}

// Supplies pitch, distance, follow point and speed. The heading comes separately from
// FeedCameraHeading, called in DrawFrame.
void CPLevel::FeedCamera() {
  if (!chaseCamera || !viewVehicle) return;
  CPCamera& camera = *chaseCamera;
  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &viewVehicle->rotation);
  const D3DXVECTOR3 forwardAxis(0, -1, 0);
  D3DXVECTOR3 forward;
  D3DXVec3TransformNormal(&forward, &forwardAxis, &turn);
  camera.angleDiv = currentAngleDiv;
  // A level car gives 0, one pointing straight up -pi/2 and one pointing straight down pi/2.
  camera.pitchInput = std::fabs(ClampedAcos(forward.z)) - std::numbers::pi_v<float> / 2;
  // The preset angle is used as stored.
  camera.pitch = currentCameraAngle;
  camera.changed = true;

  const auto* car = dynamic_cast<const CPCar*>(viewVehicle->GetCar());
  // A crashed car is seen from half as far again, but only at camera speed 3.
  const float k = car && car->crashed && SettingCamSpeed == 3 ? 1.5f : 1.0f;
  const float reach = k * currentCameraDistance;
  // Outside rolling view 1, camera mode 2 matches neither branch and keeps its distance and follow
  // point, because FeedCameraHeading places that view directly.
  if (rollingMode && rollingView == 1) {
    // This view aims at two thirds of the preset height and backs off with speed: a reach of 10 at
    // speed 30 gives a distance of 13.
    camera.followPoint = viewVehicle->position + D3DXVECTOR3(0, 0, currentCameraHeight * 2 / 3);
    // A zero preset distance drops the speed term.
    camera.targetDistance = (reach != 0.0f ? playerSpeed / reach : 0.0f) + reach;
  } else if (cameraMode == 0 || cameraMode == 1) {
    camera.distanceDiv = currentDistanceDiv;
    camera.targetDistance = reach;
    camera.followPoint = viewVehicle->position + D3DXVECTOR3(0, 0, currentCameraHeight);
  }
  // A current distance of 0 counts as not set yet, so the camera begins at its target distance and
  // not at the car.
  if (camera.currentDistance == 0.0f) camera.currentDistance = camera.targetDistance;
  const D3DXVECTOR3 velocity = viewVehicle->GetVelocity();
  const float squared = D3DXVec3LengthSq(&velocity);
  // The squared limit stands for a speed of 0.001; anything slower reads as a standstill.
  camera.vehicleSpeed = squared < 0.000001f ? 0.0f : std::sqrt(squared);
}

// Works out the car's heading and turns it into the camera's according to mode and view. Forward
// and heading are stored at the end in every mode, for SwitchRollingCamera and
// IsPlayerMovingBackwards.
void CPLevel::FeedCameraHeading() {
  if (!chaseCamera || !viewVehicle) return;
  CPCamera& camera = *chaseCamera;
  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &viewVehicle->rotation);
  const D3DXVECTOR3 forwardAxis(0, -1, 0), upAxis(0, 0, 1);
  D3DXVECTOR3 forward, up;
  D3DXVec3TransformNormal(&forward, &forwardAxis, &turn);
  D3DXVec3TransformNormal(&up, &upAxis, &turn);
  float h = ClampedAcos(forward.x);
  if (forward.y < 0.0f) h = -h;
  if (cameraMode == 0 || cameraMode == 1) {
    const std::int32_t view = rollingMode ? rollingView : 0;
    // View 1 circles at 0.3 radians a second of real time, a full turn in about 21 seconds, with
    // rollingSide giving the direction. View 2 asks for the car's heading turned half round.
    if (view == 1)
      camera.heading = rollingSide * realTimer * 0.3f;
    else if (view == 2)
      camera.SetRequestedHeading(h - std::numbers::pi_v<float>);
    else
      camera.SetRequestedHeading(h);
  } else if (cameraMode == 2) {
    // The eye and the point looked at share one height above the car and lie 1 apart along its
    // forward, so the view looks straight ahead and leans with the car.
    const float d = camera3Distance;
    const float e = camera3Height;
    camera.SetView(viewVehicle->position + up * e + forward * d,
                   viewVehicle->position + up * e + forward * (d + 1.0f), up);
    camera.SetHeading(h);
  }
  followForward = forward;
  followHeading = h;
}

// Each time more than 1.5 seconds have gathered, a draw decides between a new rolling view and
// camera mode 0 or 1. Drawing the view already in use changes nothing.
void CPLevel::SwitchRollingCamera(float dt) {
  rollingTimer += dt;
  if (rollingTimer <= 1.5f) return;
  rollingTimer = 0.0f;
  if (EngineRand() % 2 == 1) {
    const std::int32_t r = EngineRand() % 3;
    if (r != rollingView) {
      rollingView = r;
      // View 1 takes its heading from realTimer, so the restart makes it begin its circle at 0.
      realTimer = 0.0f;
      rollingSide = EngineRand() % 2 == 1 ? 1.0f : -1.0f;
      if (chaseCamera) {
        if (r == 0) chaseCamera->SetHeading(followHeading);
        if (r == 2) chaseCamera->SetHeading(-std::numbers::pi_v<float>);
      }
      // Three draws in four look straight down at -pi/2, the fourth at about 15 degrees below
      // level.
      const bool steep = EngineRand() % 4 != 0;
      if (chaseCamera) chaseCamera->SetPitch(steep ? -std::numbers::pi_v<float> / 2 : -0.261799f);
    }
  } else {
    SetCameraMode(EngineRand() % 2);
  }
}

namespace {

// The order is x, y, z, w; QuaternionOf must read it back the same way.
std::array<float, 4> QuaternionArray(const D3DXQUATERNION& q) { return {q.x, q.y, q.z, q.w}; }

D3DXQUATERNION QuaternionOf(const std::array<float, 4>& a) {
  return D3DXQUATERNION(a[0], a[1], a[2], a[3]);
}

// A missing part records no turn.
std::array<float, 4> PartOrientation(CPGameObject& object, const char* part) {
  CPRefPtr<CPGameObject> found = object.FindObject(part);
  return found ? QuaternionArray(found->rotation) : std::array<float, 4>{0, 0, 0, 1};
}

}  // namespace

void CPLevel::RecordRunSample() {
  // Samples lie more than 0.05 seconds of race time apart, so there are fewer than 20 a second.
  // PlayGhost looks them up by the same clock.
  if (!playerVehicle || !(sampleTime + 0.05f < raceClock)) return;
  sampleTime = raceClock;
  CPVehicle& player = *playerVehicle;
  const auto* car = dynamic_cast<const CPCar*>(player.GetCar());
  CPRunSample sample;
  sample.position = {player.position.x, player.position.y, player.position.z};
  sample.orientation = QuaternionArray(player.rotation);
  // 1 stands for the part "bike" and 0 for "bike01"; PlayGhost shows one and hides the other by
  // it. A vehicle without a CPCar records 1.
  sample.partFlag = !car || car->bikeShown ? 1 : 0;
  sample.partOrientation = PartOrientation(player, sample.partFlag ? "bike" : "bike01");
  sample.car2Orientation = PartOrientation(player, "car2");
  sample.time = sampleTime;
  runSamples.push_back(sample);
}

// Moves the ghost along the stored best run: it finds the two samples around raceClock and places
// the ghost between them. The index only steps forward, so a frame looks at just the samples
// passed since the last one.
void CPLevel::PlayGhost() {
  if (!ghost) return;
  CPGameData* data = GetGameData();
  if (data && levelNumber >= 1 && levelNumber <= static_cast<std::int32_t>(kLevelBestCount)) {
    const std::vector<CPRunSample>& samples =
        data->levelBests[static_cast<std::size_t>(levelNumber - 1)].samples;
    if (!samples.empty()) {
      // A shorter run stored mid-race may leave the index past its end.
      const auto last = static_cast<std::uint32_t>(samples.size() - 1);
      ghostIndex = std::min(ghostIndex, last);
      while (samples[ghostIndex].time < raceClock && ghostIndex < last) ++ghostIndex;
      // At index 0 there is no earlier sample to start from, and after the last sample's time the
      // ghost stays where it was.
      if (samples[ghostIndex].time >= raceClock && ghostIndex > 0) {
        const CPRunSample& a = samples[ghostIndex - 1];
        const CPRunSample& b = samples[ghostIndex];
        // For samples at 2.00 and 2.06 and a clock of 2.03 the span is 0.06 and t is 0.5, halfway.
        const float span = b.time - a.time;
        // Samples of one time: the later one.
        const float t = span > 0.0f ? (raceClock - a.time) / span : 1.0f;
        const bool bike = b.partFlag != 0;
        if (CPRefPtr<CPGameObject> hidden = ghost->FindObject(bike ? "bike01" : "bike"))
          hidden->SetVisible(false);
        if (CPRefPtr<CPGameObject> shown = ghost->FindObject(bike ? "bike" : "bike01")) {
          shown->SetVisible(true);
          shown->SetOrientation(QuaternionOf(b.partOrientation));
          shown->UpdateTransform();
        }
        if (CPRefPtr<CPGameObject> body = ghost->FindObject("car2")) {
          body->SetOrientation(QuaternionOf(b.car2Orientation));
          body->UpdateTransform();
        }
        const D3DXVECTOR3 from(a.position[0], a.position[1], a.position[2]);
        const D3DXVECTOR3 to(b.position[0], b.position[1], b.position[2]);
        ghost->SetPosition(from + (to - from) * t);
        // Only the position is blended; the turns of the body and its parts are those of the later
        // sample.
        ghost->SetOrientation(QuaternionOf(b.orientation));
        ghost->UpdateTransform();
      }
    }
  }
  LevelRenderLink().AddToRenderBlock(ghost.Get());
}

// Goes by where the car points, not by its velocity, so reversing with the nose along the track is
// not reported. It is true when heading and track differ by more than about a quarter turn either
// way: a heading of 0 against a track angle of 3 gives 3.283, which lies between 1.57 and 4.713.
bool CPLevel::IsPlayerMovingBackwards() const {
  constexpr float kTurn = 6.2831855f;
  // The heading difference wraps at 6.283, not quite a full turn.
  constexpr float kHeadingTurn = 6.283f;
  // fmod in place of repeated subtraction: a huge or non-finite angle cannot hang the loop.
  float a = std::fmod(trackAngle + (reversed ? 3.1415927f : 0.0f), kTurn);
  // fmod keeps the sign of its first operand, so a negative angle is lifted by one turn.
  if (a < 0.0f) a += kTurn;
  float d = std::fmod(followHeading - a, kHeadingTurn);
  if (!std::isfinite(d)) return false;
  if (d < 0.0f) d += kHeadingTurn;
  return d > 1.57f && d < 4.713f;
}

// --- Ray queries

bool CPLevel::CastRay(CPHitQuery& query, bool testPlayer) {
  bool hit = false;
  if (SettingQuadLevels == 0 && levelTree && levelTree->HitTest(query)) hit = true;
  if (playerVehicle) {
    // Tests in x and y whether the ray passes a square reaching 10 units to each side of the
    // player: twice along the axes, once across the ray. A ray of length 100 along x passes when
    // the player is within 60 of its middle in x and within 10 in y. Height is ignored.
    const float h = query.distance / 2;
    const D3DXVECTOR3 middle = query.start + query.direction * h;
    const D3DXVECTOR3 d = playerVehicle->position - middle;
    const float ax = std::fabs(query.direction.x);
    const float ay = std::fabs(query.direction.y);
    const bool near =
        ax * h + kRayNearness >= std::fabs(d.x) && ay * h + kRayNearness >= std::fabs(d.y) &&
        (ax + ay) * kRayNearness >= std::fabs(d.x * query.direction.y - d.y * query.direction.x);
    if (near) {
      if (testPlayer && playerVehicle->HitTest(query)) hit = true;
      // These come after the nearness test, so an object on a ray that passes far from the player
      // is not reported. A hit does not end the loop; each object gets its test.
      for (auto& object : placedObjects)
        if (object && object->HitTest(query)) hit = true;
    }
  }
  // Uses the distance as the tests left it. It is set on a miss too, so callers have to go by the
  // return value.
  query.hitPoint = query.start + query.direction * query.distance;
  return hit;
}

// Leaves out the player's own car but still tests the placed objects near it.
bool CPLevel::CrossPlayerRay(CPHitQuery& query) { return CastRay(query, false); }

bool CPLevel::CrossInterfaceRay(CPHitQuery& query) { return CastRay(query, true); }

// Stops at the first vehicle hit in list order, which need not be the nearest; the viewed car
// comes last.
bool CPLevel::HitVehicles(CPHitQuery& query) {
  for (auto& vehicle : vehicles)
    if (vehicle && vehicle->HitTest(query)) return true;
  return viewVehicle && viewVehicle->HitTest(query);
}

void CPLevel::FireAtPoint(const D3DXVECTOR3& point, CPRefPtr<CPGameObject> target) {
  if (playerVehicle) playerVehicle->Fire(point, target);
}

// Appends to the caller's list without clearing it, and adds nothing when the quad tree is in use
// or the level tree is gone.
void CPLevel::CollectCollisionBoxes(std::vector<CPBox>& boxes) const {
  if (SettingQuadLevels != 0 || !levelTree) return;
  for (const auto* list : {&levelTree->dynamicObjects, &levelTree->staticObjects})
    for (const auto& object : *list)
      if (object && object->collides)
        boxes.insert(boxes.end(), object->collisionBoxes.begin(), object->collisionBoxes.end());
}

void CPLevel::DropMine(const CPVehicle& layer, const D3DXVECTOR3& at, float damage, float reach) {
  CPMine mine;
  mine.position = at;
  mine.damage = damage;
  mine.reach = std::max(reach, kMineMinReach);
  // UpdateMines only compares this pointer with the vehicles and does not follow it.
  mine.layer = &layer;
  {
    CPKeepScope keeper(OwnedObjects());
    mine.model = LoadLevelObject("mine.rdf", kObjectLayer);
  }
  // A mine whose model failed to load is unseen but still goes off, since UpdateMines works from
  // its position.
  if (mine.model) {
    mine.model->SetPosition(at);
    mine.model->UpdateTransform();
  }
  mines.push_back(std::move(mine));
}

// The predicate does the work as well as the choosing: a mine that is touched goes off, does its
// damage and is then removed by returning true.
void CPLevel::UpdateMines(float dt) {
  std::erase_if(mines, [&](CPMine& mine) {
    mine.armTime += dt;
    CPVehicle* hit = nullptr;
    auto touches = [&](CPVehicle* vehicle) {
      // The first vehicle found takes the hit and the rest are passed over, so a mine damages one
      // car.
      if (!vehicle || hit) return;
      // Only the car that laid the mine is spared, and only until the arming time is over; any
      // other sets it off at once.
      if (vehicle == mine.layer && mine.armTime < kMineArmSeconds) return;
      if (vehicle->visualBounds.IntersectSphere(mine.position, mine.reach)) hit = vehicle;
    };
    for (auto& vehicle : vehicles) touches(vehicle.Get());
    touches(viewVehicle);
    if (!hit) return false;
    const D3DXVECTOR3 up(0, 0, 1);
    if (CPShotSpawner* spawner = GetShotSpawner())
      spawner->Spawn("rocket_exp2", &mine.position, &up, -1.0f, nullptr, nullptr);
    hit->Damage(mine.position, hit->position - mine.position, mine.damage, CPDamageFlags{});
    // Hidden first, because erasing the mine drops just its own hold on the model, which would
    // stay in view if something else still held it.
    if (mine.model) mine.model->SetVisible(false);
    return true;
  });
}
