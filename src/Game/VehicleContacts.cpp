// What a vehicle touches among the race's bonuses and traps: pickups (repair, speed, slow-down,
// abilities, the gloom portal) are taken and leave the list; spheres, hitting traps, lights and
// halos stay and act on the vehicles of one side and on traffic.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Core/FrameValues.h"
#include "Core/Geometry/GeometryFunctions.h"
#include "Core/Random.h"
#include "Game/Car.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/ParticleSpawnDesc.h"
#include "Game/PhysicData.h"
#include "Game/ShotSpawner.h"
#include "Game/Vehicle.h"
#include "Script/ScriptManager.h"
#include "Sound/Audio.h"
#include "Sound/Sound.h"

namespace {

constexpr float kContactPi = std::numbers::pi_v<float>;
// After ten pushes the spheres leave the vehicle alone until 1.0 of GameTime has passed since the
// last push.
constexpr std::int32_t kMaxPushes = 10;
constexpr double kPushSeriesGap = 1.0;
constexpr double kHaloInterval = 0.2;
constexpr float kMaxHaloImpulse = 400.0f;

enum class CPBonusKind {
  None,
  Repair,
  Speed,
  Slow,
  AbilityMinus,
  AbilityPlus,
  Sphere,
  Portal,
  Trap,
  Light,
  Halo
};

// A row sets either name or child; MatchRow looks for the child only when name is null. Sides also
// tells the two groups apart: the rows with 0 are the pickups that OnContact removes from the
// list, the others stay in it. A new row must keep to this, since traffic skips rows by sides
// alone.
struct CPBonusRow {
  CPBonusKind kind;
  const char* name;     // matched against the object's name, or
  const char* child;    // a child found under the object
  std::uint32_t sides;  // the side bits affected; 0 = every vehicle but traffic
};
// Tested in order.
constexpr CPBonusRow kBonusRows[] = {
    {CPBonusKind::Repair, "bonus_remont", nullptr, 0},
    {CPBonusKind::Speed, nullptr, "glow3", 0},
    {CPBonusKind::Slow, nullptr, "glow2", 0},
    {CPBonusKind::AbilityMinus, nullptr, "glow6", 0},
    {CPBonusKind::AbilityPlus, nullptr, "glow4", 0},
    {CPBonusKind::Sphere, nullptr, "sphera", VEHICLE_VEYRAL},
    {CPBonusKind::Portal, nullptr, "portal_a", 0},
    {CPBonusKind::Trap, nullptr, "v_bii", VEHICLE_SORNATH},
    {CPBonusKind::Light, "light", nullptr, VEHICLE_VEYRAL},
    {CPBonusKind::Halo, "halo", nullptr, VEHICLE_SORNATH},
};

void SendContactCommand(const char* script, const char* command, const std::string& params) {
  if (CPScriptManager* scripts = CPScriptManager::Instance())
    scripts->SendCommandByName(script, command, params);
}

void Effect(const char* name, const D3DXVECTOR3& at) {
  const D3DXVECTOR3 up(0, 0, 1);
  if (CPShotSpawner* spawner = GetShotSpawner())
    spawner->Spawn(name, &at, &up, -1.0f, nullptr, nullptr);
}

void Sound(const char* name, const D3DXVECTOR3& at) {
  CNAudio* audio = GetAudio();
  if (!audio) return;
  CPRefPtr<CNSound> sound = audio->GetSound(name);
  if (!sound) return;
  audio->SetSoundPosition(sound, at, D3DXVECTOR3(0, 0, 0));
  audio->SetSoundDistances(sound, 0.0f, 200.0f);
  // GetSound can return a sound that is still playing from an earlier contact; it is rewound so
  // that this contact is heard from the start.
  if (sound->IsPlaying()) {
    sound->Stop();
    sound->Rewind();
  }
  sound->Play(0, 0);
}

// The first row the object matches, with traffic skipping the pickups.
const CPBonusRow* MatchRow(CPGameObject& object, bool traffic) {
  for (const CPBonusRow& row : kBonusRows) {
    if (traffic && row.sides == 0) continue;
    const bool matches =
        row.name ? object.GetName() == row.name : static_cast<bool>(object.FindObject(row.child));
    if (matches) return &row;
  }
  return nullptr;
}

}  // namespace

// Compares the centres axis by axis with the summed half sizes divided by s, so s above 1 demands
// a deeper overlap and s below 1 reaches beyond the boxes. With half sizes 2.6 and 4 the limit is
// 6.6 / 3.3 = 2 units by default and 6.6 / 0.8 = 8.25 for an "empty" object. The box is a copy, so
// the changes below leave the object's own bounds as they were.
bool BonusBoxesTouch(CPGameObject& object, const CPBounds& vehicle) {
  CPBounds box = object.visualBounds;
  float s = 3.3f;
  if (object.GetName() == "empty") {
    if (CPRefPtr<CPGameObject> trap = object.FindObject("v_bii")) box = trap->visualBounds;
    s = 0.8f;
  }
  if (object.FindObject("sphera")) box.halfSize.x = box.halfSize.y = 3.5f;
  if (object.GetName() == "fake") s = 1.0f;
  if (object.GetName() == "light") s = 2.0f;
  if (object.GetName() == "halo") {
    box.halfSize.x /= 3.0f;
    box.halfSize.y /= 3.0f;
    s = 1.0f;
  }
  // Indexing from x relies on x, y and z lying next to each other in memory. A gap equal to the
  // limit still counts as touching.
  for (int axis = 0; axis < 3; ++axis) {
    const float gap = std::fabs((&box.centre.x)[axis] - (&vehicle.centre.x)[axis]);
    if (gap > ((&box.halfSize.x)[axis] + (&vehicle.halfSize.x)[axis]) / s) return false;
  }
  return true;
}

// Walks the bonus list by index because pickups are erased on the way: i moves on only when the
// entry stays. An entry whose object is gone is passed over, not removed. One call can act on
// several objects, and those that stay act again at every call while they touch, apart from the
// limits on spheres and halos.
void CPVehicle::OnContact() {
  CPLevel* level = GetLevel();
  CPGameData* data = GetGameData();
  if (!level || !level->updateTime || !data) return;
  const bool traffic = (flags & VEHICLE_TRAFFIC) != 0;
  const bool isPlayer = (flags & VEHICLE_PLAYER) != 0;
  const CPBounds& own = modelName == "uaz" ? collisionBounds : visualBounds;
  auto message = [&](const char* key) {
    if (isPlayer) SendContactCommand("game_interface", "show_message", key);
  };
  std::vector<CPBonusEntry>& list = data->bonusList;
  for (std::size_t i = 0; i < list.size();) {
    auto* object = dynamic_cast<CPGameObject*>(list[i].Live());
    if (!object || !BonusBoxesTouch(*object, own)) {
      ++i;
      continue;
    }
    const CPBonusRow* row = MatchRow(*object, traffic);
    // A trap that meets a vehicle of the other side does nothing to it.
    if (!row || (row->sides != 0 && !traffic && !(flags & row->sides))) {
      ++i;
      continue;
    }
    const D3DXVECTOR3 at = object->position;
    CPCar* physicsCar = GetCar();
    const CPPhysicData* physics = PhysicDataOf(this);
    // Without physics data the mass is 0, which makes the sphere and trap impulses zero.
    const float mass = physics ? physics->Mass() : 0.0f;
    const char* taken = nullptr;
    switch (row->kind) {
      case CPBonusKind::Repair:
        Effect("sparks4_remont", at);
        Sound("chik", at);
        damage = std::max(damage - 20.0f, 0.0f);
        message("remont!");
        taken = "repair";
        break;
      case CPBonusKind::Speed:
        Effect("sparks4", at);
        Sound("bonus_fast", at);
        // This timer is shared with the light trap, which starts it at 0 instead of 2, so the
        // later of the two contacts decides its value.
        throttleBlocked = true;
        SetDriveControls(0.0f, steering);
        timedRelease = true;
        releaseTimer = 2.0f;
        message("uskorenie!");
        taken = "axel";
        break;
      case CPBonusKind::Slow: {
        Effect("sparks4red", at);
        Sound("bonus_slow", at);
        CPRefPtr<CPGameObject> left = GetPart("lflarerear");
        CPRefPtr<CPGameObject> right = GetPart("rflarerear");
        // Read before the brake lights go on, because the flares must go back to hidden if the
        // pedal was up. The left flare's state decides for both. From then on SetBrake moves only
        // the flares while slowed is set.
        const bool leftHidden = left && !left->isVisible;
        if (physicsCar) physicsCar->SetBrakeLights(true);
        if (leftHidden) {
          left->SetVisible(false);
          if (right) right->SetVisible(false);
        }
        message("zamedlenie!");
        slowed = true;
        slowTime = 0.0f;
        taken = "brake";
        break;
      }
      case CPBonusKind::AbilityMinus:
        Effect("sparks4red", at);
        Sound("bonus_minus", at);
        // The interface redraws only when the count really changes; the message and the removal of
        // the pickup happen even at 0, as they do at maxAbilityCount in the opposite case.
        if (abilityCount > 0) {
          --abilityCount;
          SendContactCommand("game_interface", "redraw_abilities", "");
        }
        message("sposobnost-1!");
        taken = "minus";
        break;
      case CPBonusKind::AbilityPlus:
        Effect("sparks4", at);
        Sound("bonus_plus", at);
        if (abilityCount < data->maxAbilityCount) {
          ++abilityCount;
          SendContactCommand("game_interface", "redraw_abilities", "");
        }
        message("sposobnost+1!");
        taken = "plus";
        break;
      case CPBonusKind::Portal:
        Effect("sparks4_gloom", at);
        Sound("enter_sumrak", at);
        inGloom = true;
        gloomTime = 0.0f;
        message("uron_x2!");
        // The screen effects and the freeze belong to the level's player vehicle alone. Other
        // vehicles without the player flag vanish instead, and entering again restarts gloomTime
        // for every vehicle.
        if (level->playerVehicle.Get() == this) {
          LevelRenderLink().SetMotionBlur(0.3f);
          LevelRenderLink().SetBlurAlpha(150);
          gloomEffectOn = true;
          gloomEffectTime = 0.0f;
          level->FreezeExtraVehicles();
        } else if (!isPlayer) {
          SetVisible(false);
        }
        taken = "gloom";
        break;
      case CPBonusKind::Sphere:
        if (GameTime >= lastPushTime + kPushSeriesGap) pushCount = 0;
        if (pushCount < kMaxPushes) {
          const float speed = physicsCar ? physicsCar->speed : 0.0f;
          // At speed 50 and mass 2 this is 50 * 2.4 * 2 * 0.1 = 24. The direction below is not
          // normalised, so an offset of (2, 0) at the first touch gives an impulse of (48, 0, 4),
          // and the cap of 300 limits strength, not the whole impulse.
          const float strength = std::min(300.0f, speed * 2.4f * mass * 0.1f);
          // The direction is taken once per series, so later pushes keep their heading even after
          // the vehicle has moved round the sphere.
          if (pushCount == 0) {
            pushDirection[0] = position.x - at.x;
            pushDirection[1] = position.y - at.y;
          }
          ApplyImpulse(position, D3DXVECTOR3(strength * pushDirection[0],
                                             strength * pushDirection[1], 2.0f * mass));
          ++pushCount;
          lastPushTime = GameTime;
        }
        break;
      case CPBonusKind::Trap:
        ApplyImpulse(position, D3DXVECTOR3(0, 0, 1.5f * mass));
        // The spin is set, not added, so it does not build up while the vehicle stays on the trap;
        // the lift above is applied again at each contact.
        if (physics && physics->rigidBody)
          physics->rigidBody->SetAngularMomentum(PhysVec{0, 0, 30.0f * mass});
        break;
      case CPBonusKind::Light:
        LockControls(true);
        timedRelease = true;
        releaseTimer = 0.0f;
        break;
      case CPBonusKind::Halo:
        if (GameTime - lastHaloTime >= kHaloInterval) RepelFromHalo(*object);
        break;
      case CPBonusKind::None:
        break;
    }
    if (!taken) {
      ++i;
      continue;
    }
    // The entry goes before the scripts hear of it, so a script that edits the list meets no
    // stale entry; the walk goes on with the entry now at i.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    SendContactCommand("main", "update_bonus_list", taken);
  }
}

void CPVehicle::RepelFromHalo(CPGameObject& halo) {
  D3DXVECTOR3 toward = halo.position - position;
  // A halo on the vehicle's own position has no side to push from.
  if (D3DXVec3LengthSq(&toward) > 0.0f) {
    D3DXVec3Normalize(&toward, &toward);
    // Clamped because rounding can leave a component of a normalised vector just past 1, where a
    // plain acos gives NaN.
    const float a = ClampedAcos(-toward.y);
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, a + kContactPi / 2.0f);
    const D3DXVECTOR3 down(0, -1, 0);
    D3DXVECTOR3 w;
    D3DXVec3TransformNormal(&w, &down, &turn);
    CPParticleSpawnDesc wall;
    wall.typeName = "wall";
    // One unit from the vehicle on the halo's side, as toward has length 1 by now.
    wall.position = position + toward;
    wall.velocity = D3DXVECTOR3(w.x, w.y, 0);
    wall.startSize = 4.0f;
    wall.sizeRate = 0.4f + 1.8f * static_cast<float>(EngineRand()) / kEngineRandMax;
    wall.lifetime = 0.5f;
    wall.fades = true;
    SpawnParticle(wall);
    // Points away from the centre of the halo's bounds and grows by 100 per unit of distance: 3
    // units give 300, while 6 give 600 and are scaled back to 400. The mass plays no part.
    D3DXVECTOR3 j = 100.0f * (position - halo.visualBounds.centre);
    const float length = D3DXVec3Length(&j);
    if (length > kMaxHaloImpulse) j *= kMaxHaloImpulse / length;
    ApplyImpulse(position, j);
  }
  // Set even when no push was made, so the interval before the next try runs in both cases.
  lastHaloTime = GameTime;
}
