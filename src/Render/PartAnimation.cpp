/*
 * Plays lists of key matrices on a target and loads such lists from files. Update spends the
 * frame's time on the current segment, steps over each key it passes, and hands the target the
 * blend that Pose computes from keyIndex and segmentTime. ReadPartAnimations collects a file's
 * lists locally and publishes them to the map only when the whole file has been read.
 */
#include "Render/PartAnimation.h"

#include <algorithm>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Render/GameObject.h"
#include "Render/MeshRead.h"

namespace {

// A duration and a 4x3 matrix stored column by column.
constexpr std::uint32_t kKeyBytes = 52;
// A name length and a key count.
constexpr std::uint32_t kListHeaderBytes = 8;

}  // namespace

void CPPartAnimation::SetKeys(const std::vector<D3DXMATRIX>& newKeys,
                              const std::vector<float>& durations) {
  keys = newKeys;
  keyDurations = durations;
  // Pads missing durations with zero and cuts extra ones, so each key index is also valid in
  // keyDurations.
  keyDurations.resize(keys.size(), 0.0f);
}

void CPPartAnimation::CopyFrom(const CPPartAnimation& other) {
  keys = other.keys;
  keyDurations = other.keyDurations;
  looping = other.looping;
}

CPObjectAnimation* CPPartAnimation::CloneAnimation() {
  auto* copy = new CPPartAnimation();
  copy->CopyFrom(*this);
  return copy;
}

D3DXMATRIX CPPartAnimation::Pose() const {
  const auto count = static_cast<std::int32_t>(keys.size());
  if (count == 0) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
  }
  // Holds the last key when no segment follows, as after a two-key list has ended.
  if (keyIndex + 1 >= count) return keys[static_cast<std::size_t>(count - 1)];
  const auto k = static_cast<std::size_t>(keyIndex);
  const float duration = keyDurations[k];
  // With a duration of 2 and a time of 0.5, f is 0.25. A zero duration goes straight to the next
  // key instead of dividing by zero.
  const float f = duration > 0.0f ? segmentTime / duration : 1.0f;
  D3DXMATRIX pose;
  for (int i = 0; i < 16; ++i)
    pose.m[i / 4][i % 4] =
        keys[k].m[i / 4][i % 4] + f * (keys[k + 1].m[i / 4][i % 4] - keys[k].m[i / 4][i % 4]);
  return pose;
}

void CPPartAnimation::Update() {
  const auto count = static_cast<std::int32_t>(keys.size());
  if (count < 2) {
    Stop();
    return;
  }
  // The end is announced on reaching the second-to-last key, so the last segment never plays;
  // a two-key list ends after its one segment.
  const std::int32_t endIndex = std::max(count - 2, 1);
  segmentTime += FrameDeltaTime;
  // Looping over zero durations never uses up the time, so the cap is what ends the pass.
  for (std::int32_t crossed = 0; crossed < kMaxKeysPerPass; ++crossed) {
    if (keyIndex >= count - 1) break;
    const float duration = keyDurations[static_cast<std::size_t>(keyIndex)];
    if (!(segmentTime > duration)) break;
    // The remainder carries over: 0.5 spent on a 0.3 segment leaves 0.2 for the next.
    segmentTime -= duration;
    ++keyIndex;
    if (keyIndex == endIndex) {
      if (target) target->OnAnimationEnd();
      if (looping) {
        keyIndex = 0;
        continue;
      }
      // The break leaves only the loop, so the final pose is still set below.
      Stop();
      break;
    }
  }
  if (target) target->SetPose(Pose());
}

void ReadPartAnimations(const std::string& file, CPHashMap<CPPartAnimation*>& animations) {
  CPFileReader reader("Data\\Animations\\" + file);
  if (FAILED(reader.Load())) return;
  std::int32_t lists = 0;
  if (!meshread::ReadCount(reader, lists, kListHeaderBytes)) return;
  // A broken file adds nothing, not the lists before the break.
  std::vector<std::pair<std::string, CPPartAnimation*>> read;
  auto discard = [&read] {
    for (auto& entry : read) delete entry.second;
  };
  for (std::int32_t l = 0; l < lists; ++l) {
    std::string name = reader.ReadString();
    MakeLower(name);
    std::int32_t keyCount = 0;
    // The past-end test comes first because ReadString takes its length from the file.
    if (reader.HasReadPastEnd() || !meshread::ReadCount(reader, keyCount, kKeyBytes)) {
      discard();
      return;
    }
    std::vector<D3DXMATRIX> keys(static_cast<std::size_t>(keyCount));
    std::vector<float> durations(static_cast<std::size_t>(keyCount));
    for (std::int32_t k = 0; k < keyCount; ++k) {
      durations[static_cast<std::size_t>(k)] = reader.ReadFloat();
      D3DXMATRIX& m = keys[static_cast<std::size_t>(k)];
      for (int column = 0; column < 3; ++column)
        for (int row = 0; row < 4; ++row) m.m[row][column] = reader.ReadFloat();
      m._14 = m._24 = m._34 = 0.0f;
      m._44 = 1.0f;
    }
    // Skipped after its keys were consumed, so the reader stands at the next list.
    if (keyCount < 2) continue;
    auto* animation = new CPPartAnimation();
    animation->SetKeys(keys, durations);
    read.emplace_back(std::move(name), animation);
  }
  for (auto& [name, animation] : read) {
    // Ownership passes on only now; any earlier, discard would delete animations that something
    // else keeps. Of two lists with one name, the later wins.
    KeepWithCurrentOwner(animation);
    animations[name] = animation;
  }
}
