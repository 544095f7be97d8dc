/*
 * Runs the race's enemies: it reads their types from a text file, attaches a controller to each
 * placed object that names a known type, and updates the controllers from a task. A controller is
 * a small state machine in which states 1 to 4 watch, strike, fire and die. States request
 * animations; the end of one and its report frame come back through OnAnimationStopped and
 * OnAnimationReport, which chain the next animation or land the blow or shot. States and callbacks
 * share `busy`, `firing` and the current animation's name, so a change to one side must be matched
 * in the other.
 */
#include "Game/EnemyController.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "Core/Geometry/GeometryFunctions.h"
#include "Core/Log.h"
#include "Core/Random.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/RaceStep.h"
#include "Game/Shot.h"
#include "Game/ShotLink.h"
#include "Game/ShotSpawner.h"
#include "Render/HitQuery.h"
#include "Script/ScriptManager.h"
#include "Sound/Audio.h"

namespace {

// "%.2f" whatever the locale.
std::string Fixed2(float value) {
  // Even the largest float fits: 39 digits, a sign, the point and two decimals make 43 characters.
  char text[64];
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return error == std::errc() ? std::string(text, end) : std::string("0.00");
}

std::string PositionText(const D3DXVECTOR3& p) {
  return Fixed2(p.x) + "," + Fixed2(p.y) + "," + Fixed2(p.z);
}

// A zero vector comes back as zero instead of dividing by its length, and callers test for that.
D3DXVECTOR3 EnemyNormalised(const D3DXVECTOR3& v) {
  float length = D3DXVec3Length(&v);
  return length > 0.0f ? v / length : D3DXVECTOR3(0, 0, 0);
}

// Transforms as a direction, so any translation in the matrix is ignored.
D3DXVECTOR3 EnemyRotated(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

void Spawn(const std::string& type, const D3DXVECTOR3& at, const D3DXVECTOR3& direction) {
  if (CPShotSpawner* spawner = GetShotSpawner())
    spawner->Spawn(type, &at, &direction, -1.0f, nullptr, nullptr);
}

CPVehicle* Player(CPLevel* level) { return level ? level->playerVehicle.Get() : nullptr; }

// A kind outside this list, such as "explosion", does not lead the watch state to open fire; such
// an enemy acts through its melee.
bool IsShootingKind(const std::string& kind) {
  for (const char* shooting : {"hmgun", "rocket", "plasma", "mgun", "lgun", "shotgun"})
    if (kind == shooting) return true;
  return false;
}

float HorizontalDistance(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// --- States

// Faces the player; within a blow's reach starts a melee, within firing range opens fire.
class CPWatchState : public CPEnemyState {
 public:
  // This is the only state that refreshes frame.origin and the facing. Melee and fire therefore
  // measure distance from where the enemy stood, and strike the way it faced, when watching ended.
  void Update(CPEnemyController& enemy) override {
    CPVehicle* player = Player(CPLevel::Instance);
    if (!player || !enemy.owner) return;
    enemy.frame.origin = enemy.owner->position;
    D3DXVECTOR3 toPlayer = player->position - enemy.frame.origin;
    toPlayer.z = 0;
    D3DXVECTOR3 facing = EnemyNormalised(toPlayer);
    // With the player directly above or below there is no horizontal direction, so the last facing
    // is kept.
    if (D3DXVec3LengthSq(&facing) > 0.0f) {
      enemy.frame.axes[2] = facing;
      // atan2 of cross and dot gives the signed angle from the model's forward axis to the facing:
      // forward (1, 0) and facing (0, 1) give +pi/2. The orientation is set from this absolute
      // angle, so errors do not add up over frames.
      float angle = std::atan2(enemy.forwardAxis.x * facing.y - enemy.forwardAxis.y * facing.x,
                               enemy.forwardAxis.x * facing.x + enemy.forwardAxis.y * facing.y);
      D3DXQUATERNION turn;
      D3DXVECTOR3 up(0, 0, 1);
      D3DXQuaternionRotationAxis(&turn, &up, angle);
      enemy.owner->SetOrientation(turn);
    }
    // Comes after the turn, so a busy enemy in this state goes on facing the player.
    if (enemy.busy || enemy.dead) return;
    float distance = HorizontalDistance(player->position, enemy.frame.origin);
    float reach = D3DXVec3Length(&enemy.melee[0].reach);
    // Melee is tested first and wins when both ranges apply. A first blow without reach switches
    // melee off.
    if (reach > 0.0f && distance <= reach) {
      enemy.SelectState(2);
    } else if (IsShootingKind(enemy.weaponKind) && distance <= CPEnemyController::kWatchRange) {
      enemy.SelectState(3);
    }
  }
};

// Enter starts the first blow, and OnAnimationStopped then keeps choosing the next one. Update
// only decides when to stop.
class CPMeleeState : public CPEnemyState {
 public:
  void Enter(CPEnemyController& enemy) override {
    enemy.nextMelee = "melee1";
    enemy.PlayAnimation(enemy.nextMelee, true, true, enemy.melee[0].reportFrame);
    enemy.busy = true;
  }
  void Update(CPEnemyController& enemy) override {
    CPVehicle* player = Player(CPLevel::Instance);
    float reach = D3DXVec3Length(&enemy.melee[0].reach);
    // The limit for leaving is wider than the one for entering, which prevents flicker at the
    // edge: with a reach of 2 the fight starts at 2 and ends beyond 3. A missing player ends it as
    // well.
    if (player && HorizontalDistance(player->position, enemy.frame.origin) <= 1.5f * reach) return;
    // The melee animations follow one another until something else plays.
    enemy.PlayAnimation("idle", false, true, -1);
    // Must be cleared before returning to the watch state, which starts no attack while the enemy
    // is busy.
    enemy.busy = false;
    enemy.SelectState(1);
  }
};

// Plays fire_in, then repeats "fire", then fire_out, whose end returns the enemy to state 1.
// `firing` is 1 while shots are being fired and 0 while the weapon is merely held or moved.
class CPFireState : public CPEnemyState {
 public:
  void Enter(CPEnemyController& enemy) override {
    enemy.PlayAnimation("fire_in", true, true, -1);
    enemy.busy = true;
  }
  void Update(CPEnemyController& enemy) override {
    // The weapon is being lowered; OnAnimationStopped selects the watch state when that ends.
    if (enemy.animation.name == "fire_out") return;
    CPVehicle* player = Player(CPLevel::Instance);
    // Without a player the distance is infinite, so the weapon is lowered as if the player had
    // left.
    const float distance = player ? HorizontalDistance(player->position, enemy.frame.origin)
                                  : std::numeric_limits<float>::infinity();
    // Tested before the fire_in check, so a player who leaves early also interrupts the raising of
    // the weapon.
    if (distance > CPEnemyController::kWatchRange) {
      enemy.firing = 0;
      enemy.PlayAnimation("fire_out", true, true, -1);
      enemy.busy = true;
      return;
    }
    if (enemy.animation.name == "fire_in") return;
    const bool inReach = distance <= CPEnemyController::kFireRange;
    // OnAnimationStopped starts firing after fire_in without looking at the distance, so this pair
    // also corrects that on the next update.
    if (inReach && enemy.firing == 0) {
      enemy.firing = 1;
      enemy.PlayAnimation("fire", true, true, enemy.fireFrame);
    } else if (!inReach && enemy.firing == 1) {
      // The weapon stays raised: the fire animation runs on without reaching its shot.
      enemy.firing = 0;
      enemy.PlayAnimation("fire", false, true, -1);
    }
  }
};

class CPDyingState : public CPEnemyState {
 public:
  explicit CPDyingState(std::int32_t deaths) : deaths_(deaths) {}
  void Enter(CPEnemyController& enemy) override {
    // TakeDamage selects this state again on later hits; without this test each hit would restart
    // the death animation.
    if (enemy.animation.name == "death1" || enemy.animation.name == "death2") return;
    enemy.firing = 0;
    // The second death animation is only chosen for types that declare at least two; any other
    // count plays "death1".
    std::int32_t which = deaths_ >= 2 ? EngineRand() % 2 + 1 : 1;
    enemy.PlayAnimation("death" + std::to_string(which), true, true, -1);
    enemy.busy = true;
  }

 private:
  std::int32_t deaths_;
};

}  // namespace

// --- CPEnemyController

CPEnemyController::CPEnemyController(CPGameObject* owner_, const CPEnemySettings& settings)
    : owner(owner_),
      forwardAxis(settings.forwardAxis),
      health(settings.health),
      weaponKind(settings.weaponKind),
      meleeCount(settings.meleeCount),
      gibHeight(settings.gibHeight),
      hitEffect(settings.hitEffect),
      melee(settings.melee),
      fireFrame(settings.fireFrame),
      muzzle(settings.muzzle),
      invulnerable(settings.invulnerable),
      gibs(settings.gibs),
      name(settings.name),
      sounds(settings.sounds),
      reward(settings.reward),
      deathReportOff(settings.deathReportOff) {
  animation.reportFrame = -1;
  // The keys are the numbers passed to SelectState. The states must exist before the call at the
  // end, which enters the watch state at once.
  states[1] = std::make_unique<CPWatchState>();
  states[2] = std::make_unique<CPMeleeState>();
  states[3] = std::make_unique<CPFireState>();
  states[4] = std::make_unique<CPDyingState>(settings.deathCount);
  if (owner) {
    frame.origin = owner->position;
    frame.axes[2] = forwardAxis;
    // The object keeps a plain pointer back to its controller, which the destructor clears.
    owner->enemyController = this;
  }
  SelectState(1);
}

CPEnemyController::~CPEnemyController() {
  // Clears the link only if it still points here, so another controller's registration is left
  // alone.
  if (owner && owner->enemyController == this) owner->enemyController = nullptr;
}

// An unknown number falls back to the idle state, though currentStateNumber still records the
// number asked for. Enter runs inside this call, so a state's Update that switches should do
// nothing more afterwards that assumes the old state.
void CPEnemyController::SelectState(std::int32_t number) {
  stateTime = 0.0f;
  auto found = states.find(number);
  currentState = found != states.end() && found->second ? found->second.get() : &idleState_;
  currentStateNumber = number;
  currentState->Enter(*this);
}

void CPEnemyController::Update() {
  stateTime += RaceFrameStep();
  currentState->Update(*this);
}

// `report` asks for one run with a callback at reportFrame; without it the loop limit is 0 and the
// report frame -1. Asking for the animation already playing does nothing unless `restart` is set.
void CPEnemyController::PlayAnimation(const std::string& animationName, bool report, bool restart,
                                      std::int32_t reportFrame) {
  if (animation.name == animationName && !restart) return;
  animation = CPAnimationRequest{};
  animation.name = animationName;
  animation.speed = 1.0f;
  animation.loopLimit = report ? 1 : 0;
  animation.reportFrame = report ? reportFrame : -1;
  if (owner) owner->PlayAnimation(animation, restart);
}

void CPEnemyController::OnAnimationStopped() {
  // A copy: the calls below replace the request.
  const std::string ended = animation.name;
  if (ended == "melee1" || ended == "melee2") {
    // There are settings for two blows, so the count is held to 1 or 2: a configured 0 gives 1 and
    // 5 gives 2. The draw below then picks one of them, and k - 1 stays inside the array.
    std::int32_t blows = std::clamp(meleeCount, 1, 2);
    std::int32_t k = EngineRand() % blows + 1;
    nextMelee = "melee" + std::to_string(k);
    PlayAnimation(nextMelee, true, true, melee[k - 1].reportFrame);
    notifier->OnAnimationRepeated();
  } else if (ended == "fire") {
    // If the player went out of reach, the fire state has set `firing` to 0 and the shot animation
    // is not renewed.
    if (firing == 1) {
      PlayAnimation("fire", true, true, fireFrame);
      notifier->OnAnimationRepeated();
    }
  } else if (ended == "fire_in") {
    PlayAnimation("fire", true, true, fireFrame);
    firing = 1;
  } else if (ended == "fire_out") {
    SelectState(1);
    firing = 0;
  } else if (ended == "death1" || ended == "death2") {
    // The body stays where it is but no longer blocks anything.
    if (owner) owner->collides = false;
    deathState = 0;
  }
  // Reached on every branch, even after a new animation was requested above. Here only the watch
  // state reads the flag, so a chained blow or shot is not disturbed.
  busy = false;
}

// Works out how far the enemy has turned from its model's forward axis, then lets the animation's
// name decide between a blow and a shot. Offsets in the settings are given for the unturned model
// and need that rotation.
void CPEnemyController::OnAnimationReport() {
  CPLevel* level = CPLevel::Instance;
  CPVehicle* player = Player(level);
  if (!player || !owner) return;

  D3DXVECTOR3 facing = frame.axes[2];
  facing.z = 0;
  if (D3DXVec3Length(&facing) > 0.0f) facing = EnemyNormalised(facing);
  float c = D3DXVec3Dot(&facing, &forwardAxis);
  float angle = std::fabs(c) < 0.0001f ? 0.0f : ClampedAcos(c);
  D3DXVECTOR3 side;
  D3DXVec3Cross(&side, &forwardAxis, &facing);
  // acos gives no direction of turn, so the cross product supplies it: forward (1, 0) and facing
  // (0.6, -0.8) have a z of -0.8, and the angle becomes about -0.93.
  if (side.z < 0.0f) angle = -angle;
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, angle);
  const D3DXVECTOR3 playerPosition = player->position;
  D3DXVECTOR3 toPlayer = EnemyNormalised(playerPosition - frame.origin);

  if (animation.name == "melee1") {
    MeleeBlowLands(1, turn, toPlayer);
  } else if (animation.name == "melee2") {
    MeleeBlowLands(2, turn, toPlayer);
  } else if (animation.name == "fire") {
    Fire(turn, playerPosition);
  }
}

// `blow` counts from 1, while the settings array counts from 0.
void CPEnemyController::MeleeBlowLands(std::int32_t blow, const D3DXMATRIX& turn,
                                       const D3DXVECTOR3& toPlayer) {
  CPLevel* level = CPLevel::Instance;
  CPVehicle* player = Player(level);
  const CPMeleeBlow& settings = melee[blow - 1];
  const D3DXVECTOR3& e = frame.origin;

  CPHitQuery query;
  query.start = D3DXVECTOR3(e.x, e.y, kMeleeRayHeight);
  // Flattened and normalised again, so the ray runs level and query.distance is its true
  // horizontal length.
  query.direction = EnemyNormalised(D3DXVECTOR3(toPlayer.x, toPlayer.y, 0));
  query.distance = D3DXVec3Length(&settings.reach);
  // The ray starts at the enemy's own position and would otherwise be able to hit the enemy
  // itself.
  query.excludedObject = owner;
  ShotLink().CrossInterfaceRay(*level, query);
  // It is not enough to be close: the ray's hit must belong to the player.
  bool connects = query.hitOwner.Get() == player;

  // The reach becomes a point in the world and so needs the origin added; the push is only a
  // direction and is just turned.
  D3DXVECTOR3 h = EnemyRotated(settings.reach, turn) + e;
  D3DXVECTOR3 d = EnemyRotated(settings.push, turn);

  // The blast goes off whether or not the ray met the player, and the enemy dies with it.
  // ReportDeath keeps its own flag, so a later TakeDamage does not report the same death twice.
  if (blow == 1 && weaponKind == "explosion") {
    Spawn("rocket_exp2", h, toPlayer);
    SelectState(4);
    ReportDeath();
    return;
  }
  if (!connects) return;
  PlaySound(blow == 1 ? "hit1" : "hit2");
  ShotLink().ApplyImpulseAtPoint(*player, d * settings.pushScale, h);
  player->Damage(h, h, settings.damage, CPDamageFlags{});
}

void CPEnemyController::Fire(const D3DXMATRIX& turn, const D3DXVECTOR3& p) {
  // The muzzle offset is given relative to the unturned model, so it is turned before the enemy's
  // position is added.
  D3DXVECTOR3 m = EnemyRotated(muzzle, turn) + frame.origin;
  // Aims from the muzzle, not from the enemy's origin, at a point 0.3 above the player's position.
  D3DXVECTOR3 aim = EnemyNormalised(D3DXVECTOR3(p.x - m.x, p.y - m.y, p.z + 0.3f - m.z));
  if (weaponKind == "hmgun") {
    Spawn("trasser22", m, SpreadDirection(aim, 0.1f));
  } else if (weaponKind == "rocket") {
    // Two plasma shots go out, then every third shot has an even chance of being the rocket, which
    // makes it one shot in six on average.
    if (++rocketCount == 3) {
      Spawn(EngineRand() % 2 == 0 ? "srocket2" : "plazma_shot2", m, aim);
      rocketCount = 0;
    } else {
      Spawn("plazma_shot2", m, aim);
    }
  } else if (weaponKind == "plasma") {
    Spawn("plazma_shot2", m, aim);
  } else if (weaponKind == "mgun" || weaponKind == "lgun") {
    Spawn("trasser21", m, aim);
  } else if (weaponKind == "shotgun") {
    // Each of the eight pellets gets its own spread, four times as wide as the heavy gun's.
    for (int i = 0; i < 8; ++i) Spawn("trasser23", m, SpreadDirection(aim, 0.4f));
  }
}

void CPEnemyController::TakeDamage(const D3DXVECTOR3& point, const D3DXVECTOR3& direction,
                                   float amount, CPDamageFlags flags) {
  if (invulnerable) return;
  // Set even when the hit turns out to cost no health.
  hitFlag = true;
  // Purely mechanical damage only hurts types whose hit effect is "oil1"; others lose no health
  // and show no effect.
  if (!flags.mechanicalOnly || hitEffect == "oil1") {
    health -= amount;
    // The effect flies back against the hit, and the length of its direction carries the amount of
    // damage.
    if (!flags.quiet) Spawn(hitEffect, point, -direction * amount);
  }
  if (health > 0.0f) return;
  // Further hits on a dead enemy still get here, so the reward, the kill count and the gibs depend
  // on this flag. It is set after the block, once they have been handled.
  if (!dead) {
    if (CPGameData* data = GetGameData()) {
      data->money += static_cast<float>(reward);
      if (CPScriptManager* scripts = CPScriptManager::Instance())
        scripts->SendCommandByName("gamemenu", "change_money", Fixed2(data->money));
      data->killCount += 1;
    }
    if (gibs && hitEffect == "blood1") BurstIntoGibs();
    ReportDeath();
  }
  dead = true;
  SelectState(4);
}

void CPEnemyController::BurstIntoGibs() {
  if (!owner) return;
  owner->SetVisible(false);
  D3DXVECTOR3 at = owner->position + D3DXVECTOR3(0, 0, gibHeight);
  // Gives 5 to 9 pieces.
  std::int32_t count = EngineRand() % 5 + 5;
  D3DXVECTOR3 g(0, 0, 1);
  constexpr float kTurn = 2.0f * std::numbers::pi_v<float> / kEngineRandMax;
  for (std::int32_t i = 0; i < count; ++i) {
    // Three statements fix the order of the draws; each maps a random number onto 0 to 2 pi.
    float roll = kTurn * static_cast<float>(EngineRand());
    float pitch = kTurn * static_cast<float>(EngineRand());
    float yaw = kTurn * static_cast<float>(EngineRand());
    D3DXMATRIX scatter;
    D3DXMatrixRotationYawPitchRoll(&scatter, yaw, pitch, roll);
    // Each direction is the previous one turned at random. Rotation keeps the length, so the
    // pieces all start with a unit direction.
    g = EnemyRotated(g, scatter);
    Spawn(EngineRand() % 2 == 1 ? "gib1" : "gib2", at, g);
  }
}

// Sends the script one message such as "guard,1.00,2.50,0.00". Both the lethal hit and the
// exploding blow call this, and deathReported lets just the first one through.
void CPEnemyController::ReportDeath() {
  if (deathReportOff || deathReported) return;
  if (CPScriptManager* scripts = CPScriptManager::Instance())
    scripts->SendCommandByCategory(
        "level", "enemy_death", name + "," + PositionText(owner ? owner->position : frame.origin));
  deathReported = true;
}

void CPEnemyController::PlaySound(const std::string& key) {
  CNAudio* audio = CNAudio::Instance();
  auto found = sounds.find(key);
  // A type need not define every sound; an unknown key is silent.
  if (!audio || found == sounds.end()) return;
  CPRefPtr<CNSound> sound = audio->GetSound(found->second);
  if (!sound) return;
  // Blows can follow each other faster than the sound ends, so a running sound is restarted from
  // its beginning.
  if (sound->IsPlaying()) {
    sound->Stop();
    sound->Rewind();
  }
  sound->Play(0, 0);
}

// --- CPEnemyRoster

namespace {

// Text that is not a number gives 0 instead of an error.
float Number(const std::string& text) { return static_cast<float>(std::atof(text.c_str())); }

// Reads three fields from `at` without checking; the caller must have made sure they exist.
D3DXVECTOR3 Vector(const std::vector<std::string>& v, std::size_t at) {
  return D3DXVECTOR3(Number(v[at]), Number(v[at + 1]), Number(v[at + 2]));
}

// Field 0 is the key; then come the frame, three numbers of reach, three of push, the push scale
// and the damage. That is why the melee rows below demand 9 values.
CPMeleeBlow Blow(const std::vector<std::string>& v) {
  CPMeleeBlow blow;
  blow.reportFrame = std::atoi(v[1].c_str());
  blow.reach = Vector(v, 2);
  blow.push = Vector(v, 5);
  blow.pushScale = Number(v[8]);
  blow.damage = Number(v[9]);
  return blow;
}

// Each setting: its key, the number of fields after the key, and what it fills.
struct CPEnemySettingRow {
  const char* key;
  std::size_t values;
  void (*apply)(CPEnemySettings&, const std::vector<std::string>&);
};

// LoadTypes compares the field count with the row before calling its function, so these functions
// index without tests. When a setting is repeated the last one wins, except that sounds with
// different keys add up.
const CPEnemySettingRow kSettingRows[] = {
    {"name", 1, [](CPEnemySettings& s, const auto& v) { s.name = v[1]; }},
    {"health", 1, [](CPEnemySettings& s, const auto& v) { s.health = Number(v[1]); }},
    {"weapon", 1, [](CPEnemySettings& s, const auto& v) { s.weaponKind = v[1]; }},
    {"melee_count", 1,
     [](CPEnemySettings& s, const auto& v) { s.meleeCount = std::atoi(v[1].c_str()); }},
    {"gib_height", 1, [](CPEnemySettings& s, const auto& v) { s.gibHeight = Number(v[1]); }},
    {"hit_effect", 1, [](CPEnemySettings& s, const auto& v) { s.hitEffect = v[1]; }},
    {"melee1", 9, [](CPEnemySettings& s, const auto& v) { s.melee[0] = Blow(v); }},
    {"melee2", 9, [](CPEnemySettings& s, const auto& v) { s.melee[1] = Blow(v); }},
    {"fire_frame", 1,
     [](CPEnemySettings& s, const auto& v) { s.fireFrame = std::atoi(v[1].c_str()); }},
    {"muzzle", 3, [](CPEnemySettings& s, const auto& v) { s.muzzle = Vector(v, 1); }},
    {"forward", 3, [](CPEnemySettings& s, const auto& v) { s.forwardAxis = Vector(v, 1); }},
    {"reward", 1, [](CPEnemySettings& s, const auto& v) { s.reward = std::atoi(v[1].c_str()); }},
    {"gibs", 1, [](CPEnemySettings& s, const auto& v) { s.gibs = v[1] == "1"; }},
    {"sound", 2, [](CPEnemySettings& s, const auto& v) { s.sounds[v[1]] = v[2]; }},
    {"invulnerable", 1, [](CPEnemySettings& s, const auto& v) { s.invulnerable = v[1] == "1"; }},
    {"death_report_off", 1,
     [](CPEnemySettings& s, const auto& v) { s.deathReportOff = v[1] == "1"; }},
    {"deaths", 1,
     [](CPEnemySettings& s, const auto& v) { s.deathCount = std::atoi(v[1].c_str()); }},
};

// The type named by the description's <enemy type="..."/>, anywhere under its root.
const char* EnemyTypeOf(const CPDescriptionDocument& description) {
  // Looks at the document's top level first and then at the root's direct children, no deeper.
  const CPDescriptionElement* enemy = description.FirstChildElement("enemy");
  if (!enemy && description.RootElement())
    enemy = description.RootElement()->FirstChildElement("enemy");
  return enemy ? enemy->Attribute("type") : nullptr;
}

}  // namespace

CPEnemyRoster::CPEnemyRoster() : task_(this, kTaskPriority, "CPEnemyTask") {
  LoadTypes("Data\\enemies.txt");
}

// Destroying a controller also clears the pointer its object holds to it.
CPEnemyRoster::~CPEnemyRoster() { controllers.clear(); }

std::int32_t CPEnemyRoster::LoadTypes(std::string_view path) {
  CPFileReader file(path);
  if (FAILED(file.Load())) return 0;
  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;
  CPEnemySettings* current = nullptr;
  std::int32_t added = 0;
  std::vector<std::string> fields;
  while (reader.ReadLine(line)) {
    // A line that is not plain opens a new type, and the settings after it belong to that type.
    // Repeating a heading resets the type to its defaults and counts it again.
    if (reader.IsPlainLine() == 0) {
      current = &types[line];
      *current = CPEnemySettings{};
      current->name = line;
      ++added;
      continue;
    }
    fields.clear();
    CPTokenizer(line, " ", true).AppendTokens(fields);
    const CPEnemySettingRow* row = nullptr;
    for (const CPEnemySettingRow& candidate : kSettingRows)
      if (!fields.empty() && fields[0] == candidate.key) row = &candidate;
    // Rejects a setting before the first heading, an unknown key or a wrong number of values. For
    // example, "muzzle" needs exactly four fields with its key. Only that line is dropped.
    if (!current || !row || fields.size() != row->values + 1) {
      CPLog::Instance().Print(0, "enemies: bad setting: %s\n", line.c_str());
      continue;
    }
    row->apply(*current, fields);
  }
  return added;
}

const CPEnemySettings* CPEnemyRoster::FindType(const std::string& type) const {
  auto found = types.find(type);
  return found == types.end() ? nullptr : &found->second;
}

// An object takes one controller at most. Each controller is allocated on its own, so the pointers
// held by objects and callers stay valid when the vector grows; they end with StopRace.
CPEnemyController* CPEnemyRoster::Attach(CPGameObject* object, const CPEnemySettings& settings) {
  if (!object || object->enemyController) return nullptr;
  controllers.push_back(std::make_unique<CPEnemyController>(object, settings));
  return controllers.back().get();
}

std::int32_t CPEnemyRoster::AttachToLevel(CPLevel& level) {
  std::int32_t attached = 0;
  for (const CPRefPtr<CPGameObject>& object : level.placedObjects) {
    if (!object) continue;
    // A description already tried (read or refused) is not read again.
    if (!object->GetDescription().RootElement() && !object->descriptionName.empty() &&
        object->GetDescription().Name() != object->descriptionName)
      object->LoadDescription();
    const char* type = EnemyTypeOf(object->GetDescription());
    if (!type) continue;
    const CPEnemySettings* settings = FindType(type);
    if (!settings) {
      CPLog::Instance().Print(0, "enemies: no type \"%s\"\n", type);
      continue;
    }
    // Attach refuses objects that already have a controller, so a second call for the same level
    // adds no duplicates.
    if (Attach(object.Get(), *settings)) ++attached;
  }
  return attached;
}

void CPEnemyRoster::Update() {
  // An index with the size read afresh stays usable even if an update attaches another enemy and
  // the vector moves.
  for (std::size_t i = 0; i < controllers.size(); ++i) controllers[i]->Update();
}

void CPEnemyRoster::StartRace() { task_.Start(); }

void CPEnemyRoster::StopRace() {
  // The task stops before the controllers it updates are destroyed.
  task_.Stop();
  controllers.clear();
}

// --- CPEnemyDataTable

CPEnemyDataTable::CPEnemyDataTable() { Load("Data\\enemydata.txt"); }

std::int32_t CPEnemyDataTable::Load(std::string_view path) {
  CPFileReader file(path);
  if (FAILED(file.Load())) return 0;
  CPTextReader reader(file.GetData(), file.GetSize());
  std::string line;
  std::int32_t added = 0;
  std::vector<std::string> fields;
  while (reader.ReadLine(line)) {
    fields.clear();
    CPTokenizer(line, ";", true).AppendTokens(fields);
    // Wants six fields: a key, two numbers and three texts. The key and numbers must be filled in,
    // while the texts may be empty. A bad line is logged and skipped.
    if (fields.size() != 6 || fields[0].empty() || fields[1].empty() || fields[2].empty() ||
        !IsFloatString(fields[1]) || !IsFloatString(fields[2])) {
      CPLog::Instance().Print(0, "enemy data: bad line: %s\n", line.c_str());
      continue;
    }
    // A repeated key replaces the earlier record but still raises the count, so the result is the
    // number of lines accepted.
    records[fields[0]] = {Number(fields[1]), Number(fields[2]), fields[3], fields[4], fields[5]};
    ++added;
  }
  return added;
}

CPEnemyDataTable* GetEnemyDataTable() { return CPEnemyDataTable::Instance(); }
