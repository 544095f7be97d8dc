#include "app/RunRecord.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "Core/FrameValues.h"
#include "Core/Log.h"
#include "Files/FileWriter.h"
#include "Game/Level.h"
#include "Game/Vehicle.h"
#include "Interface/Interface.h"
#include "Platform/Graphics/FrameCapture.h"
#include "Platform/Window/EventTimetable.h"
#include "Render/Camera.h"
#include "Render/ParticleObject.h"
#include "Render/ParticlesManager.h"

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

bool OnFrame(const D3DXVECTOR3& device) {
  return device.x >= -1.0f && device.x <= 1.0f && device.y >= -1.0f && device.y <= 1.0f &&
         device.z >= 0.0f && device.z <= 1.0f;
}

// What the frame holds: the player's point on it, the cars in view, the particle quads alive
// and the visible windows of the active screens.
std::string FrameCensus(const platform::gfx::FrameImage& image) {
  const CPPerspectiveCamera* camera = CPPerspectiveCamera::Current;
  const CPLevel* level = CPLevel::Instance;
  char player[64] = "none";
  int cars = 0;
  if (camera && level) {
    D3DXVECTOR3 device;
    if (level->playerVehicle) {
      if (Project(*camera, level->playerVehicle->position, device))
        std::snprintf(player, sizeof player, "%.1f %.1f", (device.x + 1.0) * 0.5 * image.width,
                      (1.0 - device.y) * 0.5 * image.height);
      else
        std::snprintf(player, sizeof player, "behind");
    }
    // A car counts when its centre is on the frame.
    for (const auto& vehicle : level->vehicles)
      if (vehicle && Project(*camera, vehicle->position, device) && OnFrame(device)) ++cars;
  }
  long quads = 0;
  if (CPParticlesManager* particles = CPParticlesManager::Instance)
    for (const auto& object : particles->active)
      if (object) quads += object->ParticleCount();
  int windows = 0;
  for (const CPInterface* screen : CPInterface::AllInterfaces)
    if (screen && screen->active)
      for (const auto& window : screen->drawList)
        if (window && window->visible) ++windows;
  char text[192];
  std::snprintf(text, sizeof text, "player %s cars %d particle-quads %ld windows %d", player, cars,
                quads, windows);
  return text;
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
  const CPLevel* level = CPLevel::Instance;
  if (!level) {
    lastLevel_ = nullptr;
    return;
  }
  // A race frame is one in which the race clock moved on (a paused race keeps it still).
  if (level != lastLevel_) {
    lastLevel_ = level;
    lastRaceClock_ = level->raceClock;
    return;
  }
  if (level->raceClock == lastRaceClock_) return;
  lastRaceClock_ = level->raceClock;
  if (++raceFrames_ % kPoseHashInterval != 0) return;
  char line[96];
  std::snprintf(line, sizeof line, "%d poses %" PRId64 " %016" PRIx64,
                static_cast<int>(FrameNumber), raceFrames_, VehiclePoseHash());
  (*this)(line);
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
