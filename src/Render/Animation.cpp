/*
 * Loads vertex animations, shares them through a keyed cache and plays them on a game object. In
 * rendering, the count and fill calls meet in ChooseFrame, which turns the game time into a frame
 * index, counts finished passes, notifies script and owner, and keeps its choice for the rest of
 * that frame number. Play must reset the playback fields together, because ChooseFrame takes a
 * falling frame index for a finished pass.
 */
#include "Render/Animation.h"

#include <algorithm>
#include <cmath>

#include "Core/FrameValues.h"
#include "Render/GameObject.h"
#include "Render/MeshRead.h"
#include "Script/HandleTable.h"
#include "Script/ScriptManager.h"

namespace {

// The bounds start asymmetric, as stored meshes expect: x and z from -500000, y from -5000000.
struct BoundsAccumulator {
  D3DXVECTOR3 low{5000000.0f, 5000000.0f, 5000000.0f};
  D3DXVECTOR3 high{-500000.0f, -5000000.0f, -500000.0f};
  void Add(const CPVertex& v) {
    low.x = std::min(low.x, v.x), low.y = std::min(low.y, v.y), low.z = std::min(low.z, v.z);
    high.x = std::max(high.x, v.x), high.y = std::max(high.y, v.y), high.z = std::max(high.z, v.z);
  }
  CPBox Box() const { return CPBox((low + high) * 0.5f, (high - low) * 0.5f); }
};

// Determinant of the upper-left 3x3 part; the translation row plays no part. A negative value
// means the matrix mirrors: scaling by (-1, 1, 1) gives -1.
float Determinant3(const D3DXMATRIX& m) {
  return m._11 * (m._22 * m._33 - m._23 * m._32) - m._12 * (m._21 * m._33 - m._23 * m._31) +
         m._13 * (m._21 * m._32 - m._22 * m._31);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
CPAnimation::CPAnimation(std::string key) : cacheKey(std::move(key)) {}

bool CPAnimation::Load(CPFileReader& reader) {
  std::int32_t count = 0;
  // A frame record is at least its two counts.
  if (!meshread::ReadCount(reader, count, 8) || reader.GetRemaining() < 4) return false;
  const float ticks = reader.ReadFloat();
  // Frames are read into a local vector and the members are set after the loop, so a record that
  // breaks off halfway leaves the earlier frames, times and bounds in place.
  std::vector<Frame> loaded(static_cast<std::size_t>(count));
  BoundsAccumulator accumulator;
  for (std::int32_t k = 0; k < count; ++k) {
    Frame& frame = loaded[static_cast<std::size_t>(k)];
    frame.index = k;
    if (!meshread::ReadMesh(reader, frame.vertices, frame.indices)) return false;
    meshread::CheckMesh(frame.vertices, frame.indices, cacheKey);
    for (const CPVertex& v : frame.vertices) accumulator.Add(v);
  }
  frameCount = count;
  // 80 ticks give about 0.0333 seconds a frame; 30 such frames last about one second.
  frameTime = ticks * kSecondsPerTick;
  duration = static_cast<float>(count) * frameTime;
  frames = std::move(loaded);
  bounds = accumulator.Box();
  return true;
}

std::int32_t CPAnimation::FrameAt(double seconds) const {
  const auto last = static_cast<std::int32_t>(frames.size()) - 1;
  if (last <= 0 || !(frameTime > 0.0f) || !(duration > 0.0f) || !std::isfinite(seconds)) return 0;
  double t = seconds;
  if (t > duration) {
    t = std::fmod(t, static_cast<double>(duration));
    if (t == 0.0) t = duration;  // a whole number of passes ends on the last frame
  }
  // With 10 frames of 0.1 s, 2.35 s wraps to 0.35 and gives frame 3. At the full duration the
  // quotient reaches the frame count and is clamped to the last index; a negative time gives 0.
  const double k = std::trunc(t / static_cast<double>(frameTime));
  return static_cast<std::int32_t>(std::clamp(k, 0.0, static_cast<double>(last)));
}

// ---------------------------------------------------------------------------------------------
CPAnimation* CPAnimationCache::GetAnimation(const std::string& key, CPFileReader& reader) {
  auto& slot = animations_[key];
  // An existing entry is reloaded in place, so pointers handed out earlier stay valid and see the
  // new frames. After a failed load the entry stays and Find still returns it.
  if (!slot) slot = std::make_unique<CPAnimation>(key);
  return slot->Load(reader) ? slot.get() : nullptr;
}

CPAnimation* CPAnimationCache::Find(const std::string& key) const {
  auto found = animations_.find(key);
  return found == animations_.end() ? nullptr : found->second.get();
}

// ---------------------------------------------------------------------------------------------
void CPAnimatedObject::AddAnimation(const std::string& name, CPAnimation* animation) {
  if (!animation) return;
  animations[name] = animation;
  if (!current) {
    current = animation;
    stopped = false;
  }
}

void CPAnimatedObject::AddEffect(std::unique_ptr<CPVertexEffect> effect) {
  if (!effect) return;
  effects.push_back(std::move(effect));
  hasEffects = true;
}

// Animation pointers are shared with the source, while effects are cloned because Play resets them
// per object. Neither owner nor chosenOnFrame_ is copied: CloneVisual sets the first, and the copy
// chooses its own frame.
void CPAnimatedObject::CopyFrom(const CPAnimatedObject& other) {
  other.animations.ForEach([this](const std::string& name, CPAnimation* const& animation) {
    animations[name] = animation;
  });
  current = other.current;
  startTime = other.startTime;
  loopLimit = other.loopLimit;
  loops = other.loops;
  reportedFrame = other.reportedFrame;
  reportFrame = other.reportFrame;
  speed = other.speed;
  listener = other.listener;
  currentFrame = other.currentFrame;
  stopped = other.stopped;
  currentName = other.currentName;
  material = other.material;
  hasEffects = other.hasEffects;
  effects = CloneVertexEffects(other.effects);
}

CPGameObjectVisual* CPAnimatedObject::CloneVisual(CPGameObject* newOwner) {
  auto* copy = new CPAnimatedObject();
  copy->CopyFrom(*this);
  copy->owner = newOwner;
  return copy;
}

void CPAnimatedObject::Play(const CPAnimationRequest& request, bool restart) {
  if (!restart && !stopped && currentName == request.name) return;
  currentName = request.name;
  CPAnimation** found = animations.Find(request.name);
  current = found ? *found : nullptr;
  // A positive offset puts the start in the future; at a positive speed FrameAt then gets a
  // negative time and holds frame 0.
  startTime = GameTime + request.timeOffset;
  loops = 0;
  loopLimit = request.loopLimit;
  reportedFrame = -1;
  reportFrame = request.reportFrame;
  speed = request.speed;
  // With -1, the first frame chosen is not compared with the previous animation's index and
  // counted as a pass.
  currentFrame = -1;
  listener = request.listener;
  stopped = false;
  chosenOnFrame_ = -1;
  for (const auto& effect : effects) effect->Reset();
}

void CPAnimatedObject::Notify(const char* command) {
  CPScriptManager* manager = CPScriptManager::Instance();
  if (manager && listener)
    manager->SendCommandByObject(listener, command, HandleToText(listener.Get(), HANDLE_SCRIPT));
}

const CPAnimation::Frame* CPAnimatedObject::ChooseFrame() {
  if (!current || current->frames.empty()) return nullptr;
  const auto frameTotal = static_cast<std::int32_t>(current->frames.size());
  if (currentFrame >= frameTotal) currentFrame = frameTotal - 1;  // reloaded shorter
  if (chosenOnFrame_ == FrameNumber)
    return currentFrame >= 0 ? &current->frames[currentFrame] : nullptr;
  chosenOnFrame_ = FrameNumber;
  if (!stopped) {
    const std::int32_t next = current->FrameAt((GameTime - startTime) * speed);
    // An index that steps backwards has wrapped: going from frame 9 to frame 1 of 10 counts one
    // pass. Clearing reportedFrame lets the new pass report again.
    if (currentFrame >= 0 && next < currentFrame) {
      reportedFrame = -1;
      ++loops;
      if (loopLimit > 0 && loops >= loopLimit) {
        stopped = true;
        // Freezes on the last frame but one: index 8 of 10, or 0 when there is a single frame.
        currentFrame = std::max(frameTotal - 2, 0);
        Notify("animation_stopped");
        if (owner) owner->OnAnimationStopped();
        currentName.clear();
      }
    }
    if (!stopped) currentFrame = next;
    // Compared with >= because a slow frame can jump past the chosen index: with reportFrame 5, a
    // step from 4 to 7 reports at 7.
    if (reportFrame >= 0 && reportedFrame < 0 && currentFrame >= reportFrame) {
      reportedFrame = currentFrame;
      Notify("animation_report");
      if (owner) owner->OnAnimationReport();
    }
  }
  return currentFrame >= 0 ? &current->frames[static_cast<std::size_t>(currentFrame)] : nullptr;
}

std::int32_t CPAnimatedObject::GetVertexCount() {
  const CPAnimation::Frame* frame = ChooseFrame();
  return frame ? static_cast<std::int32_t>(frame->vertices.size()) : 0;
}

std::int32_t CPAnimatedObject::GetIndexCount() {
  const CPAnimation::Frame* frame = ChooseFrame();
  return frame && !frame->vertices.empty() ? static_cast<std::int32_t>(frame->indices.size()) : 0;
}

void CPAnimatedObject::FillVertices(CPVertex* vertices, std::uint16_t* indexDestination,
                                    std::uint16_t baseVertex, std::int32_t) {
  const CPAnimation::Frame* frame = ChooseFrame();
  if (!frame || frame->vertices.empty()) return;
  D3DXMATRIX world;
  if (owner)
    world = owner->worldMatrix;
  else
    D3DXMatrixIdentity(&world);
  for (std::size_t i = 0; i < frame->vertices.size(); ++i) {
    const CPVertex& from = frame->vertices[i];
    CPVertex& to = vertices[i];
    to = from;
    D3DXVECTOR3 p(from.x, from.y, from.z), n(from.nx, from.ny, from.nz), out;
    D3DXVec3TransformCoord(&out, &p, &world);
    to.x = out.x, to.y = out.y, to.z = out.z;
    D3DXVec3TransformNormal(&out, &n, &world);
    to.nx = out.x, to.ny = out.y, to.nz = out.z;
  }
  const auto count = static_cast<std::int32_t>(frame->vertices.size());
  // Effects run after the transform and in place, so they work on world-space vertices and on the
  // output of the effect before them.
  if (hasEffects)
    for (const auto& effect : effects) effect->Apply(vertices, vertices, count);
  const bool mirrored = Determinant3(world) < 0.0f;
  const std::size_t indexCount = frame->indices.size();
  for (std::size_t k = 0; k < indexCount; ++k) {
    // For positions 3, 4, 5 the source order is 3, 5, 4; a trailing incomplete triangle keeps its
    // order.
    std::size_t from = k;
    // A mirroring placement turns the triangles inside out: swap their second and third corners.
    if (mirrored && k / 3 * 3 + 2 < indexCount && k % 3 != 0) from = k % 3 == 1 ? k + 1 : k - 1;
    indexDestination[k] = static_cast<std::uint16_t>(frame->indices[from] + baseVertex);
  }
}
