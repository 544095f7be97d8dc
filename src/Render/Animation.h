#pragma once
// Vertex-animated meshes: every frame of the animation stores the whole mesh again. CPAnimation
// holds one node's frames, the cache shares them by "node&file", and CPAnimatedObject plays them on
// a game object from the game time, counts loops, freezes at a loop limit and tells a script when
// it stops or reaches a chosen frame.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Geometry/Box.h"
#include "Core/HashMap.h"
#include "Core/Singleton.h"
#include "Files/FileReader.h"
#include "Render/GameObjectVisual.h"
#include "Render/Material.h"
#include "Render/RenderBlock.h"
#include "Render/VertexEffect.h"

class CPAnimation : public CPRefObject {
 public:
  // Seconds per tick of the stored frame length.
  static constexpr float kSecondsPerTick = 0.00041666668f;

  struct Frame {
    std::vector<CPVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::int32_t index = 0;
  };

  explicit CPAnimation(std::string key);
  CP_OBJECT_SIZE(CPAnimation)
  std::string TypeName() const override { return "CPAnimation"; }

  // Reads one vertex-animation record at the reader's cursor. A broken record leaves the animation
  // as it was and returns false; a frame whose indices do not fit its vertices keeps no geometry.
  bool Load(CPFileReader& reader);
  // The frame shown `seconds` after the start, wrapped over the duration.
  std::int32_t FrameAt(double seconds) const;

  std::string cacheKey;
  float duration = 0.0f;
  std::int32_t frameCount = 0;
  float frameTime = 0.0f;
  std::vector<Frame> frames;
  CPBox bounds;
};

// Owns every animation it hands out; they live until the cache is deleted.
class CPAnimationCache : public CPSingleton<CPAnimationCache> {
 public:
  CPAnimationCache() = default;
  virtual ~CPAnimationCache() = default;

  // The key's animation (made when absent), loaded again from the reader, which always moves past
  // one record. Null when the record is broken.
  CPAnimation* GetAnimation(const std::string& key, CPFileReader& reader);
  CPAnimation* Find(const std::string& key) const;

 private:
  std::unordered_map<std::string, std::unique_ptr<CPAnimation>> animations_;
};

class CPAnimatedObject : public CPRenderable, public CPGameObjectVisual {
 public:
  CPAnimatedObject() = default;
  CP_OBJECT_SIZE(CPAnimatedObject)
  std::string TypeName() const override { return "CPAnimatedObject"; }

  // The first animation added becomes the current one.
  void AddAnimation(const std::string& name, CPAnimation* animation);
  void SetMaterial(CPRefPtr<CPMaterial> newMaterial) { material = newMaterial; }
  void AddEffect(std::unique_ptr<CPVertexEffect> effect);
  void CopyFrom(const CPAnimatedObject& other);
  // Starts the request's animation unless it already plays and restart is false.
  void Play(const CPAnimationRequest& request, bool restart);

  bool IsInstanced() const override { return false; }
  void SetInstanced(bool) override {}
  // The frame is chosen once per frame, by whichever of these runs first; counts and writes come
  // from that one frame.
  std::int32_t GetVertexCount() override;
  std::int32_t GetIndexCount() override;
  void FillVertices(CPVertex* vertices, std::uint16_t* indexDestination, std::uint16_t baseVertex,
                    std::int32_t unused) override;
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}
  CPRefPtr<CPMaterial> GetMaterial() override { return material; }

  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject* newOwner) override { owner = newOwner; }
  CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) override;
  void SetVisualMaterial(CPMaterial* newMaterial) override { material = newMaterial; }
  void PlayVisualAnimation(const CPAnimationRequest& request, bool restart) override {
    Play(request, restart);
  }
  CPRenderable* VisualRenderable() override { return this; }

  CPGameObject* owner = nullptr;
  CPRefPtr<CPMaterial> material;
  CPHashMap<CPAnimation*> animations{100};
  CPAnimation* current = nullptr;
  double startTime = 0.0;
  std::int32_t loopLimit = 0;
  std::int32_t loops = 0;
  std::int32_t reportedFrame = -1;
  std::int32_t reportFrame = -1;
  float speed = 1.0f;
  CPRefPtr<CPLuaScript> listener;
  // Index into the current animation's frames; -1 before the first frame is shown.
  std::int32_t currentFrame = -1;
  bool stopped = false;
  std::string currentName;
  bool hasEffects = false;
  CPVertexEffectChain effects;

 private:
  // Advances the playback once per frame number and returns the frame to draw.
  const CPAnimation::Frame* ChooseFrame();
  void Notify(const char* command);

  std::int32_t chosenOnFrame_ = -1;
};
