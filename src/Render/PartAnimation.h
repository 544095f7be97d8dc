#pragma once
// A part animation moves one part of an object tree (a door, a rotor, a barrier) through key
// transforms, as a level task advanced by each frame's time step. Files in "Data\Animations" hold
// one key list per part name.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/HashMap.h"
#include "Render/GameObjectHooks.h"

class CPPartAnimation : public CPObjectAnimation {
 public:
  static constexpr std::int32_t kDefaultPriority = 5000;
  // A pass never crosses more keys than this, however short their durations.
  static constexpr std::int32_t kMaxKeysPerPass = 1024;

  CPPartAnimation() { priority = kDefaultPriority; }
  CP_OBJECT_SIZE(CPPartAnimation)
  std::string TypeName() const override { return "CPPartAnimation"; }
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }

  void SetKeys(const std::vector<D3DXMATRIX>& newKeys, const std::vector<float>& durations);
  // Keys, durations and looping; not the target or the progress.
  void CopyFrom(const CPPartAnimation& other);
  CPObjectAnimation* CloneAnimation() override;
  // Advances by the frame's time step and poses the target.
  void Update() override;
  // The pose of the current segment at its current time.
  D3DXMATRIX Pose() const;

  std::vector<D3DXMATRIX> keys;
  std::vector<float> keyDurations;
  float segmentTime = 0.0f;
  std::int32_t keyIndex = 0;
};

// Reads "Data\Animations\<file>" into the map (lower-case part name -> new animation, replacing).
// A missing or broken file adds nothing; lists of fewer than two keys are skipped. The animations
// are kept until exit.
void ReadPartAnimations(const std::string& file, CPHashMap<CPPartAnimation*>& animations);
