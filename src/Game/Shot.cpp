/*
 * Implements the things a shot can be: a straight or lobbed projectile, a burst of particles, a
 * blast that hurts nearby vehicles, and a dropped bonus. A shot is set up from text parameters by
 * Init, copied with Clone and launched with Start. Projectiles then advance in Update, which
 * hit-tests the path piece by piece and returns true while the shot is still flying; the other
 * kinds do their work in Start. CPShot::Start sets the point, direction and shooter that the
 * derived kinds go on to use, so they call it before reading those.
 */
#include "Game/Shot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "Core/FrameValues.h"
#include "Core/Geometry/GeometryFunctions.h"
#include "Core/KeepAlive.h"
#include "Core/Random.h"
#include "Core/TextReader.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/RaceStep.h"
#include "Game/ShotLink.h"
#include "Game/ShotSpawner.h"
#include "Game/Vehicle.h"
#include "Render/HitQuery.h"
#include "Render/MaterialManager.h"
#include "Sound/Audio.h"
#include "Sound/SoundCache.h"

namespace {

// A zero vector stays zero instead of causing a division by zero; callers test the result for that
// case.
D3DXVECTOR3 ShotNormalised(const D3DXVECTOR3& v) {
  float length = D3DXVec3Length(&v);
  return length > 0.0f ? v / length : D3DXVECTOR3(0, 0, 0);
}

// The rotation about the axis by the angle; a vanishing axis leaves the fallback (a half turn about
// the given axis, or identity when the angle is 0).
D3DXQUATERNION RotationTurning(const D3DXVECTOR3& axis, float angle,
                               const D3DXVECTOR3& fallbackAxis) {
  D3DXQUATERNION result(0, 0, 0, 1);
  D3DXVECTOR3 unit = ShotNormalised(axis);
  if (D3DXVec3LengthSq(&unit) > 0.0f) {
    D3DXQuaternionRotationAxis(&result, &unit, angle);
  } else if (std::fabs(angle) > std::numbers::pi_v<float> / 2) {
    // The axis vanishes when the two directions are parallel, so the angle is near 0 or near a
    // half turn, and a quarter turn tells the two apart.
    D3DXQuaternionRotationAxis(&result, &fallbackAxis, std::numbers::pi_v<float>);
  }
  return result;
}

// Applies the rotation alone; a translation in the matrix has no effect on a direction.
D3DXVECTOR3 ShotRotated(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

// Climbs to the top of the parent chain, so a shot fired by a mounted part names the whole
// assembly as its shooter. Null stays null.
CPGameObject* RootOf(CPGameObject* object) {
  while (object && object->parent) object = object->parent;
  return object;
}

// The longest stretch of flight hit-tested at once: a frame at 60 frames a second.
constexpr float kShotPiece = 1.0f / 60.0f;

// What the float sums of the pieces may fall short of the range (units) or the flight's length
// (seconds) when the shot has flown it all.
constexpr float kShotSlack = 1e-4f;

// Shots fly on the race's step, as the world they hit moves.
float ShotFlightStep() {
  // Written as a test for greater than zero, so that a NaN step also becomes 0.
  const float step = RaceFrameStep();
  return step > 0.0f ? step : 0.0f;
}

// A step flown in pieces of at most kShotPiece each, every piece hit-tested: a long step neither
// jumps over a car nor ends the shot before its last stretch was tested. A step a rounding above
// a whole number of pieces takes no extra sliver.
struct ShotPieces {
  // A step of 0.05 s is three pieces of 1/60 s, and one of 0.02 s is two of 0.01 s. A zero step
  // still gives one piece, of length 0, which keeps the division valid.
  explicit ShotPieces(float step) {
    const float whole = std::ceil(step / kShotPiece - 1e-3f);
    count = std::max(static_cast<std::int32_t>(whole), 1);
    seconds = step / static_cast<float>(count);
  }
  std::int32_t count = 1;
  float seconds = 0.0f;
};

}  // namespace

// Turns the model's -Y axis onto the direction. The angle between them is acos(-v.y); the axis is
// the reverse of their cross product, which the negated angle makes up for. For (1, 0, 0) that is
// a quarter turn about +Z. Straight up has no axis and takes the half turn about Z.
D3DXQUATERNION ShotOrientation(const D3DXVECTOR3& direction) {
  D3DXVECTOR3 v = ShotNormalised(direction);
  if (D3DXVec3LengthSq(&v) == 0.0f) return D3DXQUATERNION(0, 0, 0, 1);
  float angle = ClampedAcos(-v.y);
  return RotationTurning(D3DXVECTOR3(v.z, 0, -v.x), -angle, D3DXVECTOR3(0, 0, 1));
}

// Picks a random direction within width radians of the aim by scattering the +Y axis and then
// turning +Y onto the aim. The aim must have unit length, since the turn's angle comes from its
// dot product with +Y.
D3DXVECTOR3 SpreadDirection(const D3DXVECTOR3& aim, float width) {
  const D3DXVECTOR3 up(0, 1, 0);
  D3DXVECTOR3 axis;
  D3DXVec3Cross(&axis, &up, &aim);
  D3DXQUATERNION turn =
      RotationTurning(axis, ClampedAcos(D3DXVec3Dot(&up, &aim)), D3DXVECTOR3(1, 0, 0));
  float roll = width * static_cast<float>(EngineRand()) / kEngineRandMax;
  float yaw = 2.0f * std::numbers::pi_v<float> * static_cast<float>(EngineRand()) / kEngineRandMax;
  D3DXMATRIX scatter;
  // D3DX applies the roll before the yaw: the roll tilts +Y away from itself, then the yaw spins
  // the tilted vector around +Y. The other way round, the yaw would leave +Y where it is and the
  // scatter would lie in one plane.
  D3DXMatrixRotationYawPitchRoll(&scatter, yaw, 0.0f, roll);
  D3DXMATRIX toAim;
  D3DXMatrixRotationQuaternion(&toAim, &turn);
  return ShotRotated(ShotRotated(up, scatter), toAim);
}

// --- CPShot

CPShot::CPShot(std::string typeName_) : CPGameObject("CPShot"), typeName(std::move(typeName_)) {}

CPShot::~CPShot() = default;

// The last parameter holds the sound as "name,mode". Only the exact mode "2d" gives a sound
// without a position; an empty name or "none" leaves the shot silent, which is no failure.
bool CPShot::Init(const std::vector<std::string>& parameters) {
  soundName = parameters.empty() ? std::string() : parameters.back();
  CPTokenizer pieces(soundName, ",");
  std::string mode;
  pieces.NextToken(soundName);
  pieces.NextToken(mode);
  sound.reset();
  sound2D = false;
  if (soundName != "none" && !soundName.empty() && CNSoundCache::Instance()) {
    sound2D = mode == "2d";
    sound = CNSoundCache::Instance()->Load(soundName, !sound2D, false);
  }
  return true;
}

void CPShot::Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection,
                   float startValue, CPGameObject* owner, const float* /*shooterSpeed*/) {
  value = startValue;
  point = startPoint;
  direction = startDirection;
  // Hit tests leave this object out, so the shot does not strike the one that fired it.
  shooter = RootOf(owner);
  SetOrientation(ShotOrientation(direction));
  if (sound) {
    if (!sound2D && CNAudio::Instance())
      CNAudio::Instance()->SetSoundPosition(sound.get(), point, D3DXVECTOR3(0, 0, 0));
    sound->frameStamp = FrameNumber;
    // Clones are given their original's sound, so it may still be playing from an earlier shot; it
    // is stopped and rewound to start afresh.
    sound->Stop();
    sound->Rewind();
    sound->Play(0, 0);
  }
}

// --- CPProjectile

CPProjectile::CPProjectile(std::string typeName_) : CPShot(std::move(typeName_)) {}

// Takes the first eight parameters by position; the sound, which comes last, is left to
// CPShot::Init. The strings are kept because Clone reads them again to build its copy.
bool CPProjectile::ReadParameters(const std::vector<std::string>& parameters) {
  if (parameters.size() < kParameterCount) return false;
  parameters_ = parameters;
  // Anything but the exact word "enemy" makes the shot friendly.
  friendly = parameters[0] != "enemy";
  flightSpeed = static_cast<float>(std::atof(parameters[1].c_str()));
  damage = static_cast<float>(std::atof(parameters[2].c_str()));
  halfWidth = static_cast<float>(std::atof(parameters[3].c_str()));
  textureName = parameters[4];
  effectName = parameters[5];
  materialLayer = std::atoi(parameters[6].c_str());
  impactType = parameters[7];
  band = CPShotBand{};
  if (CPMaterialManager* materials = CPMaterialManager::Instance())
    band.material = materials->GetMaterial(materialLayer, effectName, {textureName});
  // Corners 0 and 3 lie at the tail, 1 and 2 at the head: u runs along the path and v across it.
  // UpdateBand places the corners in this same order.
  band.vertices[1].u = band.vertices[2].u = 1.0f;
  band.vertices[2].v = band.vertices[3].v = 1.0f;
  return true;
}

bool CPProjectile::Init(const std::vector<std::string>& parameters) {
  if (!ReadParameters(parameters)) return false;
  return CPShot::Init(parameters);
}

// The copy takes over the loaded sound instead of loading it again. Flight state is not copied, so
// Start must run before the copy flies.
std::unique_ptr<CPShot> CPProjectile::Clone() const {
  auto copy = std::make_unique<CPProjectile>(typeName);
  if (!copy->ReadParameters(parameters_)) return nullptr;
  copy->sound = sound;
  copy->soundName = soundName;
  copy->sound2D = sound2D;
  return copy;
}

void CPProjectile::Start(const D3DXVECTOR3& startPoint_, const D3DXVECTOR3& startDirection,
                         float startValue, CPGameObject* owner, const float* /*shooterSpeed*/) {
  travelled = 0.0f;
  CPShot::Start(startPoint_, startDirection, startValue, owner, nullptr);
  startPoint = startPoint_;
  // A negative value, such as -1, keeps the damage from the parameters; 0 is a real value and
  // makes the shot harmless.
  if (startValue >= 0.0f) damage = startValue;
  band.vertices[1].u = band.vertices[2].u = 1.0f;
  // Folds the band into a single point, so nothing left from an earlier flight shows before the
  // first Update.
  for (CPShotBand::Vertex& vertex : band.vertices) vertex.position = startPoint;
}

// Flies one frame and returns 1 while under way, 0 on a hit and -1 when the flight is over.
// hitOwner is set only on a hit. The frame that uses up the range still returns 1, and the next
// call ends the shot.
int CPProjectile::Fly(CPRefPtr<CPGameObject>& hitOwner) {
  if (!(kRange - travelled > kShotSlack)) {
    travelled += ShotFlightStep() * flightSpeed;
    return -1;
  }
  CPLevel* level = CPLevel::Instance;
  // Without a level to test against or a camera to face, the shot has nowhere to fly.
  if (!level || !level->GetCamera() || !level->GetCamera()->GetPerspectiveCamera()) return -1;

  const ShotPieces pieces(ShotFlightStep());
  for (std::int32_t i = 0; i < pieces.count && kRange - travelled > kShotSlack; ++i) {
    // The range ends inside the last piece: that piece is cut short, not skipped.
    const float piece = std::min(pieces.seconds * flightSpeed, kRange - travelled);
    travelled += piece;
    CPHitQuery query;
    query.start = point;
    query.direction = direction;
    query.distance = piece;
    query.excludedObject = shooter;
    if (ShotLink().HitVehicles(*level, query)) {
      D3DXVECTOR3 normal(query.hitPlane.a, query.hitPlane.b, query.hitPlane.c);
      if (CPShotSpawner* spawner = GetShotSpawner())
        spawner->Spawn(impactType, &point, &normal, -1.0f, nullptr, nullptr);
      hitOwner = query.hitOwner;
      return 0;
    }
    // Reached only when the piece hit nothing. On a hit point stays at the start of the piece, and
    // both the impact effect and the damage use that place.
    point += direction * piece;
  }
  UpdateBand(*level->GetCamera()->GetPerspectiveCamera()->GetEye());
  transformDirty = true;
  return 1;
}

// Lays a flat strip from startPoint to point and turns it to face the camera: its width runs at
// right angles to both the path and the line to the eye.
void CPProjectile::UpdateBand(const D3DXVECTOR3& eye) {
  D3DXVECTOR3 path = point - startPoint;
  D3DXVECTOR3 toEye = eye - startPoint;
  D3DXVECTOR3 cross;
  D3DXVec3Cross(&cross, &path, &toEye);
  // Looking straight along the path (or not moved yet) gives no plane: keep the last one. The
  // path flown in pieces is straight only to the float's rounding, so nearly along it counts too.
  const float lengths = D3DXVec3LengthSq(&path) * D3DXVec3LengthSq(&toEye);
  // The squared cross product is the product of the squared lengths times the squared sine of the
  // angle between them, so the limit is a sine of 1e-5. Being strict, the test also fails for a
  // path of length zero.
  if (D3DXVec3LengthSq(&cross) > 1e-10f * lengths) bandNormal = ShotNormalised(cross);
  D3DXVECTOR3 offset = bandNormal * halfWidth;
  band.vertices[0].position = startPoint + offset;
  band.vertices[1].position = point + offset;
  band.vertices[2].position = point - offset;
  band.vertices[3].position = startPoint - offset;
}

// Damage is dealt on the one frame that reports a hit. A hit and a spent range both return false,
// which ends the shot.
bool CPProjectile::Update() {
  CPRefPtr<CPGameObject> hitOwner;
  int result = Fly(hitOwner);
  if (result == 0 && hitOwner) hitOwner->Damage(point, direction, damage, CPDamageFlags{});
  return result == 1;
}

// --- CPBallisticShot

std::unique_ptr<CPShot> CPBallisticShot::Clone() const {
  // Needs its own Clone: the inherited one would build a CPProjectile, and the copy would fly
  // straight.
  auto copy = std::make_unique<CPBallisticShot>(typeName);
  if (!copy->ReadParameters(parameters_)) return nullptr;
  copy->sound = sound;
  copy->soundName = soundName;
  copy->sound2D = sound2D;
  return copy;
}

void CPBallisticShot::Start(const D3DXVECTOR3& startPoint_, const D3DXVECTOR3& startDirection,
                            float startValue, CPGameObject* owner, const float* shooterSpeed) {
  // Here z is an angle of elevation in radians, not a component; x and y give the heading. For (0,
  // 2, 0.5) the heading becomes (0, 1) and the velocity is the flight speed times (0, 0.88, 0.48).
  const float elevation = std::isfinite(startDirection.z) ? startDirection.z : 0.0f;
  const D3DXVECTOR3 across = ShotNormalised(D3DXVECTOR3(startDirection.x, startDirection.y, 0.0f));
  velocity = flightSpeed * (across * std::cos(elevation) + D3DXVECTOR3(0, 0, std::sin(elevation)));
  CPProjectile::Start(startPoint_, ShotNormalised(velocity), startValue, owner, shooterSpeed);
  launchHeight = startPoint_.z;
  flightTime = 0.0f;
}

// The counterpart of Fly for a curved path, with the same results. The flight ends on a hit, after
// kMaxFlightSeconds, or once the shot has dropped too far below its launch height.
int CPBallisticShot::Lob(CPRefPtr<CPGameObject>& hitOwner) {
  if (!(kMaxFlightSeconds - flightTime > kShotSlack)) {
    flightTime += ShotFlightStep();
    return -1;
  }
  CPLevel* level = CPLevel::Instance;
  if (!level || !level->GetCamera() || !level->GetCamera()->GetPerspectiveCamera()) return -1;
  CPShotSpawner* spawner = GetShotSpawner();
  const ShotPieces pieces(ShotFlightStep());
  for (std::int32_t i = 0; i < pieces.count && kMaxFlightSeconds - flightTime > kShotSlack; ++i) {
    const float dt = std::min(pieces.seconds, kMaxFlightSeconds - flightTime);
    flightTime += dt;
    // The exact fall under constant gravity, taken from the velocity at the start of the piece;
    // that is why the velocity is reduced only afterwards. Apart from rounding, the arc is the
    // same however the frame is cut into pieces.
    const D3DXVECTOR3 step = velocity * dt + D3DXVECTOR3(0, 0, -0.5f * kGravity * dt * dt);
    velocity.z -= kGravity * dt;
    const float length = D3DXVec3Length(&step);
    // A step without length has no direction to test and would divide by zero.
    if (length > 0.0f) {
      CPHitQuery query;
      query.start = point;
      query.direction = step / length;
      query.distance = length;
      query.excludedObject = shooter;
      if (ShotLink().HitVehicles(*level, query)) {
        D3DXVECTOR3 normal(query.hitPlane.a, query.hitPlane.b, query.hitPlane.c);
        if (spawner) spawner->Spawn(impactType, &point, &normal, -1.0f, nullptr, nullptr);
        hitOwner = query.hitOwner;
        return 0;
      }
    }
    point += step;
    direction = ShotNormalised(velocity);
    // No ground is hit-tested, so this drop stands in for a landing: the impact appears with its
    // normal pointing up, and -1 means that Update deals no damage.
    if (point.z < launchHeight - kDropLimit) {
      const D3DXVECTOR3 up(0, 0, 1);
      if (spawner) spawner->Spawn(impactType, &point, &up, -1.0f, nullptr, nullptr);
      return -1;
    }
  }
  // Moves the tail along with the shot, so the band is a short streak of length kTrail behind it
  // and not a straight line back to the launch point.
  startPoint = point - direction * kTrail;
  UpdateBand(*level->GetCamera()->GetPerspectiveCamera()->GetEye());
  transformDirty = true;
  return 1;
}

bool CPBallisticShot::Update() {
  CPRefPtr<CPGameObject> hitOwner;
  const int result = Lob(hitOwner);
  if (result == 0 && hitOwner) hitOwner->Damage(point, direction, damage, CPDamageFlags{});
  return result == 1;
}

// --- CPEffectShot

bool CPEffectShot::Init(const std::vector<std::string>& parameters) {
  // The count must match exactly, and CPShot::Init is not called, so this kind has no sound
  // parameter. The checks come before the first member is changed.
  if (parameters.size() != kParameterCount || parameters[0].empty()) return false;
  std::int32_t newCount = std::atoi(parameters[1].c_str());
  if (newCount < 0 || newCount > kMaxCount) return false;
  particleType = parameters[0];
  count = newCount;
  speed = static_cast<float>(std::atof(parameters[2].c_str()));
  size = static_cast<float>(std::atof(parameters[3].c_str()));
  lifetime = static_cast<float>(std::atof(parameters[4].c_str()));
  return true;
}

// Shared by the clones of CPEffectShot and CPBlastShot; a new effect field has to be added here to
// reach both.
void CPEffectShot::CopyEffectTo(CPEffectShot& copy) const {
  copy.particleType = particleType;
  copy.count = count;
  copy.speed = speed;
  copy.size = size;
  copy.lifetime = lifetime;
}

std::unique_ptr<CPShot> CPEffectShot::Clone() const {
  auto copy = std::make_unique<CPEffectShot>(typeName);
  CopyEffectTo(*copy);
  return copy;
}

void CPEffectShot::Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection,
                         float startValue, CPGameObject* owner, const float* shooterSpeed) {
  CPShot::Start(startPoint, startDirection, startValue, owner, shooterSpeed);
  // Callers pass hit normals, scaled hit directions and positions: only the way matters.
  D3DXVECTOR3 aim = ShotNormalised(direction);
  // Without a direction the burst goes up along Z.
  if (D3DXVec3LengthSq(&aim) == 0.0f) aim = D3DXVECTOR3(0, 0, 1);
  CPShotParticle particle;
  particle.typeName = particleType;
  particle.position = point;
  particle.startSize = size;
  particle.lifetime = lifetime;
  CPShotLink& link = ShotLink();
  for (std::int32_t i = 0; i < count; ++i) {
    // The particles differ in direction alone: each gets its own within kSpread of the aim, at the
    // same speed.
    particle.velocity = SpreadDirection(aim, kSpread) * speed;
    link.SpawnParticle(particle);
  }
}

// --- CPBlastShot

bool CPBlastShot::Init(const std::vector<std::string>& parameters) {
  if (parameters.size() != kParameterCount) return false;
  // CPEffectShot::Init insists on its exact count, so it is handed only the leading five; reach
  // and damage follow them.
  const std::vector<std::string> effect(parameters.begin(),
                                        parameters.begin() + CPEffectShot::kParameterCount);
  if (!CPEffectShot::Init(effect)) return false;
  reach = std::max(static_cast<float>(std::atof(parameters[5].c_str())), 0.0f);
  damage = std::max(static_cast<float>(std::atof(parameters[6].c_str())), 0.0f);
  // std::max turns a negative number into 0 but passes NaN through in this argument order, so NaN
  // and infinity are caught here.
  return std::isfinite(reach) && std::isfinite(damage);
}

std::unique_ptr<CPShot> CPBlastShot::Clone() const {
  auto copy = std::make_unique<CPBlastShot>(typeName);
  CopyEffectTo(*copy);
  copy->reach = reach;
  copy->damage = damage;
  return copy;
}

void CPBlastShot::Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection,
                        float startValue, CPGameObject* owner, const float* shooterSpeed) {
  CPEffectShot::Start(startPoint, startDirection, startValue, owner, shooterSpeed);
  CPLevel* level = CPLevel::Instance;
  if (!level || !(damage > 0.0f)) return;
  auto blast = [&](CPVehicle* vehicle) {
    // Touching the sphere is enough: a vehicle at its edge takes the same damage as one at the
    // centre. The shooter is spared.
    if (!vehicle || vehicle == shooter || !vehicle->visualBounds.IntersectSphere(point, reach))
      return;
    vehicle->Damage(point, vehicle->position - point, damage, CPDamageFlags{});
  };
  // The list may hold the player's car (rolling mode): it is hurt once.
  for (const CPRefPtr<CPVehicle>& vehicle : level->vehicles)
    if (vehicle.Get() != level->viewVehicle) blast(vehicle.Get());
  // The viewed car may be missing from the list, so the loop skips it and it gets its turn here.
  // Null is ignored.
  blast(level->viewVehicle);
}

// --- CPBonusShot

bool CPBonusShot::Init(const std::vector<std::string>& parameters) {
  if (parameters.size() != 1 || parameters[0].empty()) return false;
  modelName = parameters[0];
  return true;
}

// Copies the name alone; the model is loaded anew by each Start, so two bonuses from one original
// are separate requests.
std::unique_ptr<CPShot> CPBonusShot::Clone() const {
  auto copy = std::make_unique<CPBonusShot>(typeName);
  copy->modelName = modelName;
  return copy;
}

void CPBonusShot::Start(const D3DXVECTOR3& startPoint, const D3DXVECTOR3& startDirection,
                        float startValue, CPGameObject* owner, const float* shooterSpeed) {
  CPShot::Start(startPoint, startDirection, startValue, owner, shooterSpeed);
  // A bonus dropped on a level goes with it (the level takes it off the bonus list and retires
  // its handles first); one dropped without a level stays until exit.
  CPLevel* level = GetLevel();
  // Opened before the load and lasting to the end of the method, so it covers both loading the
  // model and handing it to its owner.
  CPKeepScope keeper(level ? level->OwnedObjects() : ProgramKeepList());
  CPRefPtr<CPGameObject> model = ShotLink().LoadModel(modelName);
  if (!model) return;
  KeepWithCurrentOwner(model.Get());
  model->SetPosition(point);
  // Its bounds are where it stands from the first contact test on.
  model->UpdateTransform();
  model->Activate(CPLevel::kObjectPriority);
  if (CPGameData* data = GetGameData()) data->AddBonus(model.Get(), 0);
}
