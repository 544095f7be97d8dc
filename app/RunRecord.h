#pragma once
// The run's record (KELVANE_RECORD): lines a repeated run with the same seed and fixed step must
// reproduce byte for byte. Besides what the program notes itself (start-up steps, links opened,
// the end of the run), it writes:
//   <frame> <script> <command> <params>            each command given to a running script
//   <frame> poses <race frame> <hash>              every 600 race frames, all vehicle poses
//   <frame> screenshot <file> <w>x<h>[ blank][ unsaved] player <x> <y> cars <n>
//           particle-quads <n> windows <n>
//   <frame> heap <bytes>                           the live heap after a full collection in
//           every script state, every n frames when asked for (KELVANE_HEAP_EVERY)
//   <frame> respawn <car> from <x y z> road <x y> to <x y z>
//           a car put back on the road in this race frame (car 0 is the player's, 1 on the
//           level's other cars in order): where it was the frame before, its last place between
//           the road's edges, and where it was put
//   <frame> road 0 off|on
//           the player's car left the road's edges (its centre outside them) or came back
//   <frame> ammo <slot> <loads>
//           the ammunition of one of the player's weapon slots changed (a shot, a pick-up)
//   <frame> lap <car> <lap> <seconds>
//           a car (numbered as for respawns) ended its lap <lap> in this race frame, which took
//           it <seconds> of race time; the first lap from the race clocks' start (the countdown's
//           end)
// (blank: the backend keeps no pixels; player: the player's point on the frame in pixels by the
// current game camera's view-projection, "behind" the eye, or "none" without a race; then what
// the renderer drew in that frame: cars: those any part of which it drew; particle-quads: the
// particles of the drawn particle types; windows: the window quads of the drawn screens).
// It also tells the event timetable which commands were delivered, and serves its screenshots.

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Platform/Math/D3DMath.h"

#include "Script/ScriptManager.h"

namespace platform {
class EventTimetable;
namespace gfx {
struct FrameImage;
}
}  // namespace platform

class CPRunRecord : public CPCommandObserver {
 public:
  static constexpr std::int32_t kPoseHashInterval = 600;

  // An empty path records nothing; the timetable may be null.
  CPRunRecord(const std::string& path, platform::EventTimetable* timetable);
  ~CPRunRecord() override;
  CPRunRecord(const CPRunRecord&) = delete;
  CPRunRecord& operator=(const CPRunRecord&) = delete;

  void operator()(const std::string& line);

  void CommandDelivered(const std::string& script, const std::string& command,
                        const std::string& params) override;
  // Once per main-loop pass: counts the race frames and hashes the poses when due.
  void EachPass();
  // From now on, every `frames` frames (0: never) the live heap goes to the record.
  void SampleHeapEvery(std::int32_t frames) { heapEvery_ = frames; }
  // Asks for the next presented frame and saves it as a PNG file.
  void Screenshot(const std::string& file);

 private:
  // What the record follows of each car of the race, for its respawn lines.
  struct CarTrack {
    const void* car = nullptr;
    float cooldown = 0.0f;
    D3DXVECTOR3 last{0, 0, 0};
    D3DXVECTOR3 road{0, 0, 0};
    bool onRoad = true;
    std::array<float, 3> ammo{};
    std::int32_t lap = 0;
    float lapStart = 0.0f;
  };

  void SaveFrame(const std::string& file, const platform::gfx::FrameImage& image);
  void SampleHeap();
  void TrackCars();
  void TrackLap(CarTrack& track, std::size_t car, std::int32_t lap);

  std::ofstream out_;
  platform::EventTimetable* timetable_;
  std::int64_t raceFrames_ = 0;
  float lastRaceClock_ = 0.0f;
  const void* lastLevel_ = nullptr;
  std::int32_t heapEvery_ = 0;
  std::int32_t lastHeapFrame_ = -1;
  std::vector<CarTrack> cars_;
};

// FNV-1a over the position and rotation of every vehicle of the current level, in level order;
// the offset basis without a level.
std::uint64_t VehiclePoseHash();

// Bytes the program holds on its heap now: the sanitizer allocator's own count in a sanitized
// build, the C library's otherwise.
std::size_t LiveHeapBytes();
