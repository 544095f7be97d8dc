/*
 * Surrounds a shot with a small controllable race. ShotFixture installs its FakeShotLink through
 * SetShotLink, so a shot's hit queries run against objects the test has listed, and its requests
 * for models, particles and impulses end up in vectors the test can read. Templates added with
 * AddRecorder log their starts, and those of their copies, in the fixture's started list. TearDown
 * removes the link again, since it is a member of the fixture and dies with it.
 */
#pragma once
// Shot fixtures: a level with a chase camera, a spawner, a link that records what shots ask of the
// race, the renderer and the particles, and a shot type that records its starts.

#include <memory>
#include <string>
#include <vector>

#include "Core/Random.h"
#include "Game/ChaseCamera.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/Shot.h"
#include "Game/ShotLink.h"
#include "Game/ShotSpawner.h"
#include "Render/GameObjectTestUtil.h"

namespace shot_test {

// Every ray query tests the listed trees in order, as the race's queries do.
class FakeShotLink : public CPShotLink {
 public:
  struct Impulse {
    CPGameObject* object;
    D3DXVECTOR3 impulse;
    D3DXVECTOR3 point;
  };

  bool HitVehicles(CPLevel&, CPHitQuery& query) override { return TestAll(vehicles, query); }
  bool CrossInterfaceRay(CPLevel&, CPHitQuery& query) override {
    // Counts queries, not hits, so a ray that meets nothing is counted too.
    ++crossRays;
    return TestAll(rayTargets, query);
  }
  void DrawShot(CPShot& shot) override { drawn.push_back(&shot); }
  CPRefPtr<CPGameObject> LoadModel(const std::string& name) override {
    loadedModels.push_back(name);
    // Each call makes a new object that carries only the name, even for a name already loaded. The
    // returned reference is what holds it; the link keeps the name alone.
    return new CPGameObject(name);
  }
  void SpawnParticle(const CPShotParticle& particle) override { particles.push_back(particle); }
  void ApplyImpulseAtPoint(CPGameObject& object, const D3DXVECTOR3& impulse,
                           const D3DXVECTOR3& point) override {
    impulses.push_back({&object, impulse, point});
  }

  // The test fills these two lists; the pointers are not owned.
  std::vector<CPGameObject*> vehicles;
  std::vector<CPGameObject*> rayTargets;
  std::vector<CPShot*> drawn;
  std::vector<std::string> loadedModels;
  std::vector<CPShotParticle> particles;
  std::vector<Impulse> impulses;
  int crossRays = 0;

 private:
  static bool TestAll(const std::vector<CPGameObject*>& objects, CPHitQuery& query) {
    bool hit = false;
    // HitTest stands to the left of ||, so every object is tested even after a hit. The other way
    // round, the first hit would hide the rest from the query.
    for (CPGameObject* object : objects) hit = object->HitTest(query) || hit;
    return hit;
  }
};

// Records every start; can be told to refuse copies.
class RecordingShot : public CPShot {
 public:
  struct Started {
    D3DXVECTOR3 position;
    D3DXVECTOR3 direction;
    float value;
    CPGameObject* owner;
  };
  // The log is borrowed and shared with all copies, so it must outlive them.
  RecordingShot(std::string typeName, std::vector<std::pair<RecordingShot*, Started>>* log_)
      : CPShot(std::move(typeName)), log(log_) {}
  // A copy takes over the type name, log and lifetime, but not refuseCopies. Its framesLeft stays
  // 0 until Start sets it.
  std::unique_ptr<CPShot> Clone() const override {
    if (refuseCopies) return nullptr;
    auto copy = std::make_unique<RecordingShot>(typeName, log);
    copy->lifetime = lifetime;
    return copy;
  }
  // Lifetime counts the updates including the one that ends the shot: 1 is over at its first
  // Update, 3 gives true, true, false.
  bool Update() override { return --framesLeft > 0; }
  void Start(const D3DXVECTOR3& p, const D3DXVECTOR3& d, float v, CPGameObject* owner,
             const float*) override {
    framesLeft = lifetime;
    // Logs the started object itself, usually a copy, so the pointer is good only as long as that
    // shot lives.
    log->push_back({this, {p, d, v, owner}});
  }
  std::vector<std::pair<RecordingShot*, Started>>* log;
  bool refuseCopies = false;
  int lifetime = 1;
  int framesLeft = 0;
};

class ShotFixture : public GameObjectFixture {
 protected:
  void SetUp() override {
    ResetEngineRandom();
    SetShotLink(&link);
    level = std::make_unique<CPLevel>();
    level->chaseCamera = Stub<CPCamera>();
    *level->chaseCamera->GetPerspectiveCamera()->GetEye() = D3DXVECTOR3(0, 0, 10);
    spawner = std::make_unique<CPShotSpawner>();
  }
  // The level goes before gameData, because a dying level takes its bonuses off gameData's list.
  // The link is removed only after the objects that might still call it.
  void TearDown() override {
    spawner.reset();
    level.reset();
    gameData.reset();
    SetShotLink(nullptr);
    ResetEngineRandom();
    GameObjectFixture::TearDown();
  }

  // A template of the type that records its starts.
  RecordingShot* AddRecorder(const std::string& type) {
    auto shot = std::make_unique<RecordingShot>(type, &started);
    // Taken before the move empties the pointer. The spawner owns the template from then on.
    RecordingShot* raw = shot.get();
    spawner->AddTemplate(std::move(shot));
    return raw;
  }
  // Asks the logged shots for their names, so they must still be alive.
  std::vector<std::string> StartedTypes() const {
    std::vector<std::string> types;
    for (const auto& entry : started) types.push_back(entry.first->GetTypeName());
    return types;
  }
  // A vehicle-like root with a script and a unit box (half 1) centred on the point.
  CPGameObject* MakeTarget(const std::string& name, const D3DXVECTOR3& centre) {
    CPGameObject* object = Make(name);
    AddCollisionBox(object, centre, {1, 1, 1});
    object->UpdateTransform();
    return object;
  }

  FakeShotLink link;
  std::unique_ptr<CPLevel> level;
  std::unique_ptr<CPShotSpawner> spawner;
  std::unique_ptr<CPGameData> gameData;
  std::vector<std::pair<RecordingShot*, RecordingShot::Started>> started;
};

// The position in the list decides the meaning: side, speed, damage and half width come first, and
// the material layer, impact type and sound come last. Tests replace entry 0 or drop the last one,
// so the order must stay.
inline std::vector<std::string> ProjectileParameters(const std::string& speed = "10",
                                                     const std::string& sound = "none") {
  return {"enemy", speed, "5", "0.5", "trasser.tga", "light_nofog.fx", "40", "impact", sound};
}

}  // namespace shot_test
