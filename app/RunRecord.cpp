#include "app/RunRecord.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_SANITIZER_HEAP 1
#endif
#endif
#ifdef KELVANE_SANITIZER_HEAP
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// The sanitizer runtime's own entry point; GCC ships the runtime without this header.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif
#endif

#include "Core/FrameValues.h"
#include "Core/Log.h"
#include "Files/FileWriter.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"
#include "Interface/Interface.h"
#include "Platform/Graphics/FrameCapture.h"
#include "Platform/Window/EventTimetable.h"
#include "Render/Camera.h"
#include "Render/ParticleObject.h"
#include "Render/ParticlesManager.h"
#include "Render/Render.h"
#include "Render/RenderObject.h"
#include "Render/Sprite.h"
#include "Script/ScriptManager.h"

namespace {

constexpr std::uint64_t kFnvBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

void HashBytes(std::uint64_t& hash, const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < count; ++i) {
    hash ^= p[i];
    hash *= kFnvPrime;
  }
}

// The point in normalised device coordinates; false behind the eye.
bool Project(const CPPerspectiveCamera& camera, const D3DXVECTOR3& point, D3DXVECTOR3& device) {
  D3DXVECTOR4 clip;
  D3DXVec3Transform(&clip, &point, &camera.viewProjection);
  if (!(clip.w > 0.0f)) return false;
  device = D3DXVECTOR3(clip.x / clip.w, clip.y / clip.w, clip.z / clip.w);
  return true;
}

bool Filed(const std::vector<const CPRenderable*>& filed, const CPRenderable* renderable) {
  return renderable && std::binary_search(filed.begin(), filed.end(), renderable);
}

// Whether the renderer drew any part of the object's tree in this frame.
bool TreeFiled(const std::vector<const CPRenderable*>& filed, CPGameObject& object) {
  for (CPVisualKind kind : {VISUAL_RENDER_OBJECT, VISUAL_ANIMATED_OBJECT, VISUAL_SPRITE})
    if (CPGameObjectVisual* visual = object.VisualOfKind(kind))
      if (Filed(filed, visual->VisualRenderable())) return true;
  for (const auto& child : object.children)
    if (child && TreeFiled(filed, *child)) return true;
  return false;
}

// What the frame holds: the player's point on it by the current camera, and what the render
// queue drew in it: the cars any part of which it drew, the particle quads and the window quads
// of the screens.
std::string FrameCensus(const platform::gfx::FrameImage& image) {
  std::vector<const CPRenderable*> filed;
  if (CPRender* render = CPRender::Instance) filed = render->FrameRenderables();
  std::sort(filed.begin(), filed.end());

  const CPPerspectiveCamera* camera = CPPerspectiveCamera::Current;
  const CPLevel* level = CPLevel::Instance;
  char player[64] = "none";
  if (camera && level && level->playerVehicle) {
    D3DXVECTOR3 device;
    if (Project(*camera, level->playerVehicle->position, device))
      std::snprintf(player, sizeof player, "%.1f %.1f", (device.x + 1.0) * 0.5 * image.width,
                    (1.0 - device.y) * 0.5 * image.height);
    else
      std::snprintf(player, sizeof player, "behind");
  }
  // The player's car is among the level's vehicles only in the rolling demo.
  int cars = 0;
  if (level) {
    for (const auto& vehicle : level->vehicles)
      if (vehicle && TreeFiled(filed, *vehicle)) ++cars;
    const auto& listed = level->vehicles;
    CPVehicle* player = level->playerVehicle.Get();
    if (player && std::find(listed.begin(), listed.end(), level->playerVehicle) == listed.end() &&
        TreeFiled(filed, *player))
      ++cars;
  }
  long quads = 0;
  for (const CPRenderable* renderable : filed)
    if (const auto* particles = dynamic_cast<const CPParticleObject*>(renderable))
      quads += particles->ParticleCount();
  long windows = 0;
  for (CPInterface* screen : CPInterface::AllInterfaces)
    if (screen && Filed(filed, screen->batch)) windows += screen->batch->GetVertexCount() / 4;
  // Glows and lamps: the sprites drawn (a directional one seen from outside its cone is filed
  // but not shown) and the point lights handed to the device.
  long sprites = 0;
  for (const CPRenderable* renderable : filed)
    if (const auto* sprite = dynamic_cast<const CPSprite*>(renderable); sprite && sprite->shown)
      ++sprites;
  const int lights = CPRender::Instance ? CPRender::Instance->FramePointLights() : 0;
  char text[224];
  std::snprintf(text, sizeof text,
                "player %s cars %d particle-quads %ld windows %ld sprites %ld lights %d", player,
                cars, quads, windows, sprites, lights);
  return text;
}

// Horizontal distance from p to the path's nearest line, and the nearest point of it.
float PathDistance(const CPSpline& path, const D3DXVECTOR3& p, D3DXVECTOR3* nearest = nullptr) {
  float best = 1e30f;
  const CPLine* line = path.FirstLine();
  for (std::size_t i = 0; line && i < path.RingSize(); ++i, line = line->next) {
    const float dx = line->to.x - line->from.x, dy = line->to.y - line->from.y;
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0 ? ((p.x - line->from.x) * dx + (p.y - line->from.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0f, 1.0f);
    const D3DXVECTOR3 q(line->from.x + t * dx, line->from.y + t * dy, 0);
    const float d = std::hypot(p.x - q.x, p.y - q.y);
    if (d < best) {
      best = d;
      if (nearest) *nearest = q;
    }
  }
  return best;
}

// Between the level's edge paths: a point between two edges is as far from both together as
// they are apart there. Without edges, within 8 units of the race path.
bool OnRoad(const CPLevel& level, const D3DXVECTOR3& p) {
  if (!level.leftPath || !level.rightPath || level.leftPath->RingSize() == 0 ||
      level.rightPath->RingSize() == 0)
    return level.racePath && level.racePath->RingSize() > 0 &&
           PathDistance(*level.racePath, p) <= 8.0f;
  D3DXVECTOR3 onLeft;
  const float left = PathDistance(*level.leftPath, p, &onLeft);
  const float right = PathDistance(*level.rightPath, p);
  return left + right <= PathDistance(*level.rightPath, onLeft) + 0.5f;
}

}  // namespace

std::uint64_t VehiclePoseHash() {
  std::uint64_t hash = kFnvBasis;
  const CPLevel* level = CPLevel::Instance;
  if (!level) return hash;
  for (const auto& vehicle : level->vehicles) {
    if (!vehicle) continue;
    const float pose[7] = {vehicle->position.x, vehicle->position.y, vehicle->position.z,
                           vehicle->rotation.x, vehicle->rotation.y, vehicle->rotation.z,
                           vehicle->rotation.w};
    HashBytes(hash, pose, sizeof pose);
  }
  return hash;
}

std::size_t LiveHeapBytes() {
#ifdef KELVANE_SANITIZER_HEAP
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

CPRunRecord::CPRunRecord(const std::string& path, platform::EventTimetable* timetable)
    : timetable_(timetable) {
  if (!path.empty()) out_.open(path, std::ios::app | std::ios::binary);
  SetCommandObserver(this);
  if (timetable_)
    timetable_->SetScreenshotSink([this](const std::string& file) { Screenshot(file); });
}

CPRunRecord::~CPRunRecord() {
  SetCommandObserver(nullptr);
  if (timetable_) timetable_->SetScreenshotSink({});
  platform::gfx::ResetFrameCapture();
}

void CPRunRecord::operator()(const std::string& line) {
  if (!out_.is_open()) return;
  // Flushed line by line: a run that dies still leaves what it did.
  out_ << line << '\n';
  out_.flush();
}

void CPRunRecord::CommandDelivered(const std::string& script, const std::string& command,
                                   const std::string& params) {
  (*this)(std::to_string(FrameNumber) + " " + script + " " + command + " " + params);
  if (timetable_) timetable_->CommandDelivered(script, command);
}

void CPRunRecord::EachPass() {
  if (heapEvery_ > 0 && FrameNumber % heapEvery_ == 0 && FrameNumber != lastHeapFrame_) {
    lastHeapFrame_ = FrameNumber;
    SampleHeap();
  }
  const CPLevel* level = CPLevel::Instance;
  if (!level) {
    lastLevel_ = nullptr;
    return;
  }
  // A race frame is one in which the race clock moved on (a paused race keeps it still).
  if (level != lastLevel_) {
    lastLevel_ = level;
    lastRaceClock_ = level->raceClock;
    cars_.clear();
    return;
  }
  if (level->raceClock == lastRaceClock_) return;
  lastRaceClock_ = level->raceClock;
  if (out_.is_open()) TrackCars();
  if (++raceFrames_ % kPoseHashInterval != 0) return;
  char line[96];
  std::snprintf(line, sizeof line, "%d poses %" PRId64 " %016" PRIx64,
                static_cast<int>(FrameNumber), raceFrames_, VehiclePoseHash());
  (*this)(line);
}

namespace {

// The lap a car is on (1 the first), 0 when the game data keeps none for it. An opponent's
// laps are filed under its model name and its index among the level's vehicles.
std::int32_t LapOf(const CPLevel& level, const CPVehicle& vehicle) {
  const CPGameData* data = GetGameData();
  if (!data) return 0;
  if (&vehicle == level.playerVehicle.Get()) return data->playerRound.round;
  for (std::size_t k = 0; k < level.vehicles.size(); ++k) {
    if (level.vehicles[k].Get() != &vehicle) continue;
    const CPRoundState* state = data->opponentRounds.Find(vehicle.modelName + std::to_string(k));
    return state ? state->round : 0;
  }
  return 0;
}

}  // namespace

void CPRunRecord::TrackLap(CarTrack& track, std::size_t car, std::int32_t lap) {
  const CPLevel& level = *CPLevel::Instance;
  if (level.updateTime && track.lap > 0 && lap > track.lap) {
    char line[96];
    std::snprintf(line, sizeof line, "%d lap %zu %d %.3f", static_cast<int>(FrameNumber), car,
                  track.lap, static_cast<double>(level.raceClock - track.lapStart));
    (*this)(line);
  }
  // Before the clocks run, every lap starts when they do.
  if (!level.updateTime || lap != track.lap) track.lapStart = level.raceClock;
  track.lap = lap;
}

void CPRunRecord::TrackCars() {
  const CPLevel& level = *CPLevel::Instance;
  std::vector<const CPVehicle*> race{level.playerVehicle.Get()};
  for (const auto& vehicle : level.vehicles)
    if (vehicle.Get() != level.playerVehicle.Get()) race.push_back(vehicle.Get());
  cars_.resize(race.size());
  for (std::size_t i = 0; i < race.size(); ++i) {
    const CPVehicle* vehicle = race[i];
    CarTrack& track = cars_[i];
    if (!vehicle) continue;
    if (track.car != vehicle) {
      track = CarTrack{
          vehicle,      vehicle->respawnCooldown, vehicle->position, vehicle->position, true,
          vehicle->ammo};
      TrackLap(track, i, LapOf(level, *vehicle));
      continue;
    }
    TrackLap(track, i, LapOf(level, *vehicle));
    // A respawn sets the cooldown that otherwise only runs down.
    if (vehicle->respawnCooldown > track.cooldown + 1e-4f) {
      char line[224];
      std::snprintf(
          line, sizeof line, "%d respawn %zu from %.1f %.1f %.1f road %.1f %.1f to %.1f %.1f %.1f",
          static_cast<int>(FrameNumber), i, track.last.x, track.last.y, track.last.z, track.road.x,
          track.road.y, vehicle->position.x, vehicle->position.y, vehicle->position.z);
      (*this)(line);
    }
    track.cooldown = vehicle->respawnCooldown;
    track.last = vehicle->position;
    const bool onRoad = OnRoad(level, vehicle->position);
    if (onRoad) track.road = vehicle->position;
    // The player's spells off the road: the opponents' cars brushing the edges would fill the
    // record.
    if (i == 0 && onRoad != track.onRoad)
      (*this)(std::to_string(FrameNumber) + (onRoad ? " road 0 on" : " road 0 off"));
    track.onRoad = onRoad;
    for (std::size_t slot = 0; i == 0 && slot < track.ammo.size(); ++slot) {
      if (vehicle->ammo[slot] == track.ammo[slot]) continue;
      track.ammo[slot] = vehicle->ammo[slot];
      char line[64];
      std::snprintf(line, sizeof line, "%d ammo %zu %.4f", static_cast<int>(FrameNumber), slot,
                    static_cast<double>(track.ammo[slot]));
      (*this)(line);
    }
  }
}

void CPRunRecord::SampleHeap() {
  // What the scripts no longer reach would otherwise count until their collector came by.
  if (CPScriptManager* scripts = GetScriptManager()) scripts->CollectAllGarbage();
  (*this)(std::to_string(FrameNumber) + " heap " + std::to_string(LiveHeapBytes()));
}

void CPRunRecord::Screenshot(const std::string& file) {
  platform::gfx::RequestFrameCapture(
      [this, file](const platform::gfx::FrameImage& image) { SaveFrame(file, image); });
}

void CPRunRecord::SaveFrame(const std::string& file, const platform::gfx::FrameImage& image) {
  std::vector<std::uint8_t> png;
  CPFileWriter writer(file);
  const bool saved = platform::gfx::EncodePng(image, png) &&
                     writer.Write(png.data(), static_cast<std::uint32_t>(png.size())) >= 0 &&
                     writer.Save() >= 0;
  if (!saved)
    CPLog::Instance().DXError("app\\RunRecord", __LINE__, "E_FAIL",
                              ("cannot write the screenshot " + file).c_str());
  (*this)(std::to_string(FrameNumber) + " screenshot " + file + " " + std::to_string(image.width) +
          "x" + std::to_string(image.height) + (image.drawn ? "" : " blank") +
          (saved ? " " : " unsaved ") + FrameCensus(image));
}
