#pragma once
// Stand-ins for the neighbours of a game object (visuals, particle systems, part animations, the
// flame prototypes, an enemy controller, a physics description) and a fixture that owns a kernel,
// a script manager and a data tree and frees everything in a safe order.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Geometry/Bounds.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/GameObject.h"
#include "Render/HitQuery.h"
#include "Script/HandleTable.h"
#include "Script/LuaScript.h"
#include "Script/ScriptManager.h"

// Readable failure messages for the maths records (they would print as pointers).
inline void PrintTo(const D3DXVECTOR3& v, std::ostream* os) {
  *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline void PrintTo(const D3DXPLANE& p, std::ostream* os) {
  *os << "(" << p.a << ", " << p.b << ", " << p.c << ", " << p.d << ")";
}

// A render object, animated object, light or sprite: records what the game object asks of it.
struct StubVisual : CPRefObject, CPGameObjectVisual {
  explicit StubVisual(std::string label_ = "visual") : label(std::move(label_)) {}
  CP_OBJECT_SIZE(StubVisual)
  std::string TypeName() const override { return "StubVisual"; }

  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject* newOwner) override { owner = newOwner; }
  CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) override {
    auto* copy = new StubVisual(label);
    copy->owner = newOwner;
    copy->clonedFrom = this;
    return copy;
  }
  void SetVisualMaterial(CPMaterial* newMaterial) override { material = newMaterial; }
  void SetVisualWorldMatrix(const D3DXMATRIX& matrix) override {
    world = matrix;
    ++worldUpdates;
  }
  void PlayVisualAnimation(const CPAnimationRequest& request, bool restart) override {
    played.push_back(request.name + (restart ? "!" : ""));
    lastRequest = request;
  }

  std::string label;
  CPGameObject* owner = nullptr;
  StubVisual* clonedFrom = nullptr;
  CPMaterial* material = nullptr;
  D3DXMATRIX world;
  int worldUpdates = 0;
  std::vector<std::string> played;
  CPAnimationRequest lastRequest;
};

// A particle system: a kernel task that is also a visual.
struct StubParticleSystem : CPKernelTask, CPGameObjectVisual {
  explicit StubParticleSystem(int prototype_ = -1) : prototype(prototype_) {}
  CP_OBJECT_SIZE(StubParticleSystem)
  std::string TypeName() const override { return "StubParticleSystem"; }
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_NONE; }

  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject* newOwner) override { owner = newOwner; }
  CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) override {
    auto* copy = new StubParticleSystem(prototype);
    copy->owner = newOwner;
    return copy;
  }
  CPKernelTask* VisualTask() override { return this; }

  int prototype;
  CPGameObject* owner = nullptr;
};

struct StubAnimation : CPObjectAnimation {
  explicit StubAnimation(std::string keys_ = "keys") : keys(std::move(keys_)) {}
  CP_OBJECT_SIZE(StubAnimation)
  std::string TypeName() const override { return "StubAnimation"; }
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_NONE; }
  CPObjectAnimation* CloneAnimation() override { return new StubAnimation(keys); }

  std::string keys;
};

// Flame prototypes 0 .. count-1.
struct StubFlameSource : CPFlameSource {
  explicit StubFlameSource(int count_) : count(count_) {}
  CPGameObjectVisual* CloneFlame(std::int32_t index) override {
    if (index < 0 || index >= count) return nullptr;
    return new StubParticleSystem(index);
  }
  int count;
};

struct StubController : CPGameObjectController {
  void OnAnimationStopped() override { events.push_back("stopped"); }
  void OnAnimationReport() override { events.push_back("report"); }
  void TakeDamage(const D3DXVECTOR3&, const D3DXVECTOR3&, float amount,
                  CPDamageFlags flags) override {
    events.push_back("damage " + std::to_string(static_cast<int>(amount)) +
                     (flags.quiet ? " quiet" : "") + (flags.mechanicalOnly ? " mechanical" : ""));
  }
  std::vector<std::string> events;
};

struct StubPhysics : CPGameObjectPhysics {
  CP_OBJECT_SIZE(StubPhysics)
  std::string TypeName() const override { return "StubPhysics"; }
  void SetPos(const D3DXVECTOR3& value) override { position = value; }
  void SetOrientation(const D3DXQUATERNION& value) override { rotation = value; }
  CPGameObjectPhysics* CloneFor(CPGameObject* newOwner) override {
    auto* copy = new StubPhysics();
    copy->mass = mass;
    copy->owner = newOwner;
    return copy;
  }
  float mass = 0;
  CPGameObject* owner = nullptr;
  D3DXVECTOR3 position;
  D3DXQUATERNION rotation;
};

class GameObjectFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    // Objects first (they send their last commands and let go of visuals and scripts), then the
    // kernel and manager that list tasks, then what was kept, then the stand-ins.
    objects.clear();
    manager.reset();
    kernel.reset();
    DeleteKeptObjects();
    stubs.clear();
    scripts.clear();
    SetFlameSource(nullptr);
    CPHandleTable::Reset();
    ResetLevelShadowMatrix();
    ResetFrameValues();
  }

  CPGameObject* Make(const std::string& name) {
    objects.push_back(std::make_unique<CPGameObject>(name));
    return objects.back().get();
  }
  CPGameObject* MakeChild(CPGameObject* parent, const std::string& name) {
    CPGameObject* child = Make(name);
    parent->AddChild(child);
    return child;
  }
  template <typename T, typename... Args>
  T* Stub(Args&&... args) {
    auto* stub = new T(std::forward<Args>(args)...);
    stubs.emplace_back(stub);
    return stub;
  }
  // A collision box of the given centre and half-size placed on the object.
  static void AddCollisionBox(CPGameObject* object, const D3DXVECTOR3& centre,
                              const D3DXVECTOR3& half) {
    object->collisionBoxes.emplace_back(centre, half);
  }
  // A loaded script object that keeps running, not yet in the kernel.
  CPLuaScript* LoadScript(const std::string& name,
                          const std::string& text = "while true do Update() end") {
    EXPECT_TRUE(tree.WriteFile("Data/Scripts/" + name + ".lua", text));
    scripts.push_back(std::make_unique<CPLuaScript>());
    EXPECT_GE(scripts.back()->Load(name), 0);
    scripts.back()->SetName(name);
    return scripts.back().get();
  }
  static std::vector<CPScriptCommand> Received(const CPLuaScript* script) {
    return script->PendingInOrder();
  }

  platform::TempDataTree tree;
  std::vector<std::unique_ptr<CPLuaScript>> scripts;
  std::vector<std::unique_ptr<CPRefObject>> stubs;
  std::unique_ptr<CPKernel> kernel = std::make_unique<CPKernel>();
  std::unique_ptr<CPScriptManager> manager = std::make_unique<CPScriptManager>();
  std::vector<std::unique_ptr<CPGameObject>> objects;
};
