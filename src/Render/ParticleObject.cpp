/*
 * Moves particles and writes each as one quad of four vertices and six indices. CPParticleObject
 * steps its particles in Update and builds their quads anew in FillVertices, either facing the
 * camera or stretched along the flight path. CPSpotObject places each quad once in AddParticle and
 * afterwards changes just its colour and atlas frame. It therefore keeps quads and particles in
 * the same order, and code that adds or removes an entry must do so in both. Ages drive the
 * fading, the gradient and the atlas frame.
 */
#include "Render/ParticleObject.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "Core/FrameValues.h"
#include "Render/Camera.h"
#include "Render/ParticlesManager.h"

namespace {

// The low eight bits of trunc(value): what the colour bytes keep. Values no integer holds give 0.
std::uint32_t LowByte(float value) {
  // Converting a float to an integer type that cannot hold it is undefined, so such values are
  // caught before the cast.
  if (!std::isfinite(value) || std::fabs(value) >= 9.0e18f) return 0;
  // Wraps rather than clamps: 300.7 becomes 300 and then 44, and -1 becomes 255.
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(value)) & 0xFFu;
}

D3DCOLOR Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return (a << 24) | (r << 16) | (g << 8) | b;
}

// The key at t = age / lifetime: the first before birth (and for an undefined t), the last after
// death, the only one when there is one, otherwise between two neighbours.
CPGradientKey GradientAt(const std::vector<CPGradientKey>& keys, float t) {
  // The list must not be empty; FillVertices tests that before calling.
  const std::size_t count = keys.size();
  // Written as a negation so that a NaN t, from an age and lifetime both zero, also takes the
  // first key.
  if (count == 1 || !(t > 0)) return keys.front();
  if (t >= 1) return keys.back();
  const float steps = static_cast<float>(count - 1);
  // Four keys make three steps: t = 0.5 gives 1.5, so j = 1 and f = 0.5, halfway between the
  // second and third key.
  std::size_t j = static_cast<std::size_t>(t * steps);
  // Rounding can lift t * steps to the last index although t is below 1; keys[j + 1] would then
  // lie past the end.
  if (j > count - 2) j = count - 2;
  const float f = (t - static_cast<float>(j) / steps) * steps;
  const CPGradientKey& a = keys[j];
  const CPGradientKey& b = keys[j + 1];
  return {a.alpha + f * (b.alpha - a.alpha), a.red + f * (b.red - a.red),
          a.green + f * (b.green - a.green), a.blue + f * (b.blue - a.blue),
          a.size + f * (b.size - a.size)};
}

// Winds opposite to WriteStripIndices. Both split the quad along the diagonal from corner 0 to
// corner 2.
void WriteSquareIndices(std::uint16_t* indices, std::uint16_t b) {
  const std::uint16_t order[6] = {0, 2, 1, 0, 3, 2};
  for (int i = 0; i < 6; ++i) indices[i] = static_cast<std::uint16_t>(b + order[i]);
}

void WriteStripIndices(std::uint16_t* indices, std::uint16_t b) {
  const std::uint16_t order[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) indices[i] = static_cast<std::uint16_t>(b + order[i]);
}

// Nothing to see: collapsed vertices and triangles, so the space the block reserved stays defined.
void WriteNothing(CPVertex* vertices, std::uint16_t* indices, std::uint16_t b) {
  for (int i = 0; i < 4; ++i) vertices[i] = CPVertex{};
  for (int i = 0; i < 6; ++i) indices[i] = b;
}

// The corners run around the square, so 0 and 2 lie opposite each other, as the index orders
// require.
constexpr float kCornerX[4] = {-1, 1, 1, -1};
constexpr float kCornerY[4] = {-1, -1, 1, 1};
// Texture corner offsets in frame widths and heights, same order as the corners.
constexpr float kCornerU[4] = {0, 1, 1, 0};
constexpr float kCornerV[4] = {0, 0, 1, 1};

}  // namespace

// --- CPParticle

CPParticle::CPParticle(const CPParticle& other)
    : position(other.position),
      previousPosition(other.previousPosition),
      velocity(other.velocity),
      lastVelocity(other.lastVelocity),
      acceleration(other.acceleration),
      sizeRate(other.sizeRate),
      size(other.size),
      age(other.age),
      lifetime(other.lifetime),
      fades(other.fades),
      frameRate(other.frameRate),
      rotation(other.rotation),
      streak(other.streak),
      next(CPParticleSpawnDesc::CopyChain(other.next)),
      callback(other.callback),
      callbackContext(other.callbackContext) {}

CPParticle& CPParticle::operator=(const CPParticle& other) {
  if (this == &other) return *this;
  // Each particle owns its chain. The other one is copied before the old one is deleted, so no two
  // particles end up deleting the same chain.
  CPParticleSpawnDesc* chain = CPParticleSpawnDesc::CopyChain(other.next);
  CPParticleSpawnDesc::DeleteChain(next);
  position = other.position;
  previousPosition = other.previousPosition;
  velocity = other.velocity;
  lastVelocity = other.lastVelocity;
  acceleration = other.acceleration;
  sizeRate = other.sizeRate;
  size = other.size;
  age = other.age;
  lifetime = other.lifetime;
  fades = other.fades;
  frameRate = other.frameRate;
  rotation = other.rotation;
  streak = other.streak;
  next = chain;
  callback = other.callback;
  callbackContext = other.callbackContext;
  return *this;
}

CPParticle::~CPParticle() { CPParticleSpawnDesc::DeleteChain(next); }

// --- CPParticleObject

void CPParticleObject::SetAtlas(std::int32_t columnCount, std::int32_t rowCount) {
  // Emptied before the sizes are checked, so a refused atlas leaves no frames of an earlier one.
  frameU.clear();
  frameV.clear();
  // Past the cap no frame could ever be drawn apart from its neighbours; such sizes are bogus.
  constexpr std::int32_t kMaxAtlasSide = 4096;
  // The cap also keeps columns * rows at 16,777,216 or less, well inside 32 bits. A one-by-one
  // atlas is the whole texture and counts as none.
  if (columnCount < 1 || rowCount < 1 || columnCount > kMaxAtlasSide || rowCount > kMaxAtlasSide ||
      (columnCount == 1 && rowCount == 1)) {
    atlasOn = false;
    columns = rows = frameCount = 1;
    frameWidth = frameHeight = 1;
    return;
  }
  atlasOn = true;
  columns = columnCount;
  rows = rowCount;
  frameCount = columns * rows;
  frameWidth = 1.0f / static_cast<float>(columns);
  frameHeight = 1.0f / static_cast<float>(rows);
  frameU.reserve(static_cast<std::size_t>(frameCount));
  frameV.reserve(static_cast<std::size_t>(frameCount));
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < columns; ++c) {
      // Frames are numbered row by row: with 4 columns and 2 rows, frame 5 is column 1 of row 1,
      // at u = 0.25 and v = 0.5.
      frameU.push_back(static_cast<float>(c) / static_cast<float>(columns));
      frameV.push_back(static_cast<float>(r) / static_cast<float>(rows));
    }
}

std::int32_t CPParticleObject::FrameAt(const CPParticle& particle) const {
  if (frameCount <= 0 || frameU.empty()) return 0;
  const float frame = particle.frameRate * particle.age;
  // Catches the NaN or infinity that a zero lifetime brings in through frameRate.
  if (!std::isfinite(frame) || frame < 0) return 0;
  const double whole = std::floor(static_cast<double>(frame));
  // Wraps in floating point, so a huge frame number is reduced before it becomes an integer. With
  // 8 frames, 9.5 gives frame 1, and exactly 8 gives 0 again.
  return static_cast<std::int32_t>(std::fmod(whole, static_cast<double>(frameCount)));
}

// At capacity the particle is refused and left unchanged. Otherwise the caller's particle is
// altered too, and the list receives a copy with its own chain.
bool CPParticleObject::AddParticle(CPParticle& particle) {
  if (ParticleCount() >= capacity) return false;
  particle.previousPosition = particle.position;
  // Spreads the atlas over one lifetime: 8 frames in 2 seconds play at 4 per second.
  particle.frameRate = static_cast<float>(frameCount) / particle.lifetime;
  particles.push_back(particle);
  hasParticles = true;
  return true;
}

void CPParticleObject::Clear() {
  particles.clear();
  hasParticles = false;
}

bool CPParticleObject::StepParticle(CPParticle& particle, float dt) {
  const D3DXVECTOR3& v = particle.velocity;
  // Remembered before the acceleration acts, for FillVertices to fall back on when a streak has
  // come to a stop.
  if (particle.streak && v.x != 0 && v.y != 0 && v.z != 0) particle.lastVelocity = v;
  // Velocity changes first and the position uses the new value: from rest, an acceleration of 10
  // over 0.1 s gives a velocity of 1 and a move of 0.1. Swapping the two lines would change the
  // flight paths.
  particle.velocity += dt * particle.acceleration;
  particle.position += dt * particle.velocity;
  particle.size += dt * particle.sizeRate;

  // Fires once, in the first step that begins past half the lifetime, since next is null
  // afterwards.
  if (particle.next && particle.age > particle.lifetime * 0.5f) {
    // Detached first: the spawn may append to this very list.
    CPParticleSpawnDesc* chained = particle.next;
    particle.next = nullptr;
    // The chained position is an offset from the parent, turned into a world position here.
    chained->position += particle.position;
    if (CPParticlesManager* manager = CPParticlesManager::Instance) manager->Spawn(*chained);
    // The chain was detached, so the particle's destructor no longer reaches it and it must be
    // deleted here, with or without a manager.
    CPParticleSpawnDesc::DeleteChain(chained);
  }

  // The age before this step: a particle is drawn once after its lifetime.
  if (particle.age > particle.lifetime) return false;
  // With a lifetime of 1 and steps of 0.4 the age goes 0.4, 0.8, 1.2; the step after that removes
  // the particle.
  particle.age += dt;
  // Runs after the move, so the callback sees the position and age of this step.
  if (particle.callback) particle.callback(particle.callbackContext.Get(), &particle);
  return true;
}

void CPParticleObject::Update() {
  // Particles move with the world, so they take its step.
  const float dt = WorldStep();
  // A particle that looks for what it touches does so every 1/60 s of its flight at most: at any
  // frame rate it then meets what it meets at 60 and flies no farther.
  std::int32_t touchPieces = 1;
  // The small deduction absorbs rounding: a ratio of 2.0005 gives 2 pieces, not 3.
  if (dt > kLongestTouchStep)
    touchPieces = static_cast<std::int32_t>(std::ceil(dt / kLongestTouchStep - 1e-3f));
  for (auto it = particles.begin(); it != particles.end();) {
    const std::int32_t pieces = it->callback ? touchPieces : 1;
    const float piece = dt / static_cast<float>(pieces);
    bool alive = true;
    // Stops at the piece in which the particle dies, so no callback runs for it afterwards.
    for (std::int32_t i = 0; i < pieces && alive; ++i) alive = StepParticle(*it, piece);
    // Particles that a chain appends during the loop are reached in the same pass.
    it = alive ? std::next(it) : particles.erase(it);
  }
  if (particles.empty()) hasParticles = false;
}

void CPParticleObject::FillVertices(CPVertex* vertices, std::uint16_t* indices,
                                    std::uint16_t baseVertex, std::int32_t) {
  const CPPerspectiveCamera* camera = CPPerspectiveCamera::Current;
  std::uint16_t b = baseVertex;
  for (CPParticle& particle : particles) {
    // Both pointers and the base index move on before any branch, so a skipped particle still
    // fills its own slots and the next one starts at the right place.
    CPVertex* quad = vertices;
    vertices += 4;
    std::uint16_t* quadIndices = indices;
    indices += 6;
    const std::uint16_t first = b;
    b = static_cast<std::uint16_t>(b + 4);
    if (!camera) {
      WriteNothing(quad, quadIndices, first);
      continue;
    }

    float s = particle.size + particle.sizeRate * particle.age;
    D3DCOLOR colour = 0xFFFFFFFF;
    // A gradient takes precedence over fading and sets the size as well as the colour.
    if (hasGradient && !gradient.empty()) {
      const CPGradientKey key = GradientAt(gradient, particle.age / particle.lifetime);
      colour = Argb(LowByte(key.alpha * 255), LowByte(key.red * 255), LowByte(key.green * 255),
                    LowByte(key.blue * 255));
      s = key.size;
    } else if (particle.fades) {
      // The comparison keeps the difference positive and rules out a zero lifetime. With a
      // lifetime of 4 and an age of 3 the alpha is 64.
      colour = particle.lifetime > particle.age
                   ? Argb(LowByte(256 * (particle.lifetime - particle.age) / particle.lifetime),
                          255, 255, 255)
                   : 0x00FFFFFF;
    }

    for (int i = 0; i < 4; ++i) quad[i] = CPVertex{};

    // An atlas turns streaks off; such particles are drawn facing the camera.
    if (particle.streak && !atlasOn) {
      D3DXVECTOR3 moved = particle.position - particle.previousPosition;
      D3DXVECTOR3 along;
      D3DXVec3Normalize(&along, &moved);
      float speed = D3DXVec3Length(&particle.velocity);
      if (speed == 0) speed = D3DXVec3Length(&particle.lastVelocity);
      // The tip lies ahead of the particle: a size of 0.1 at a speed of 4 gives a length of 2.
      const D3DXVECTOR3 tip = particle.position + along * (s * speed * 5);
      const D3DXVECTOR3 toEye = particle.position - camera->eye;
      const D3DXVECTOR3 length = tip - particle.position;
      D3DXVECTOR3 cross;
      // Perpendicular to both the line of sight and the streak, so the ribbon turns its flat side
      // to the eye.
      D3DXVec3Cross(&cross, &toEye, &length);
      D3DXVECTOR3 side;
      D3DXVec3Normalize(&side, &cross);
      side *= s;
      const D3DXVECTOR3 corners[4] = {particle.position - side, particle.position + side,
                                      tip + side, tip - side};
      for (int i = 0; i < 4; ++i) {
        quad[i].x = corners[i].x;
        quad[i].y = corners[i].y;
        quad[i].z = corners[i].z;
        quad[i].u = kCornerU[i];
        quad[i].v = kCornerV[i];
      }
      WriteStripIndices(quadIndices, first);
    } else {
      // The inverse view matrix carries the camera's axes. With its translation row replaced by
      // the particle's position, the quad faces the camera from there.
      D3DXMATRIX place = camera->viewInverse;
      place._41 = particle.position.x;
      place._42 = particle.position.y;
      place._43 = particle.position.z;
      if (particle.rotation != 0) {
        D3DXMATRIX turn;
        D3DXMatrixRotationZ(&turn, particle.rotation);
        // The turn stands on the left and so acts first, spinning the quad within its own plane
        // before it is aligned and placed.
        D3DXMatrixMultiply(&place, &turn, &place);
      }
      float u = 0, v = 0, w = 1, h = 1;
      if (atlasOn) {
        const std::int32_t k = FrameAt(particle);
        u = frameU[static_cast<std::size_t>(k)];
        v = frameV[static_cast<std::size_t>(k)];
        w = frameWidth;
        h = frameHeight;
      }
      for (int i = 0; i < 4; ++i) {
        // The size is half an edge: 0.5 makes a quad one unit wide.
        const D3DXVECTOR3 corner(kCornerX[i] * s, kCornerY[i] * s, 0);
        D3DXVECTOR3 at;
        D3DXVec3TransformCoord(&at, &corner, &place);
        quad[i].x = at.x;
        quad[i].y = at.y;
        quad[i].z = at.z;
        quad[i].u = u + kCornerU[i] * w;
        quad[i].v = v + kCornerV[i] * h;
      }
      WriteSquareIndices(quadIndices, first);
    }
    for (int i = 0; i < 4; ++i) quad[i].diffuse = colour;

    // While the frame step is zero the old position is kept, so a paused streak does not lose its
    // direction.
    if (FrameDeltaTime > 0) particle.previousPosition = particle.position;
  }
}

// --- CPSpotObject

bool CPSpotObject::AddParticle(CPParticle& particle) {
  if (ParticleCount() >= capacity) return false;
  D3DXMATRIX place, turnX, turnY, turnZ, move;
  D3DXMatrixTranslation(&move, particle.position.x, particle.position.y, particle.position.z);
  // A spot does not fly, so its velocity holds rotation angles in radians instead.
  D3DXMatrixRotationX(&turnX, particle.velocity.x);
  D3DXMatrixRotationY(&turnY, particle.velocity.y);
  D3DXMatrixRotationZ(&turnZ, particle.velocity.z);
  // Applied in the order Z, Y, X and then the move, so the spot turns about its own centre.
  D3DXMatrixMultiply(&place, &turnZ, &turnY);
  D3DXMatrixMultiply(&place, &place, &turnX);
  D3DXMatrixMultiply(&place, &place, &move);

  float u = 0, v = 0, w = 1, h = 1;
  if (atlasOn && !frameU.empty()) {
    u = frameU[0];
    v = frameV[0];
    w = frameWidth;
    h = frameHeight;
  }
  Quad quad{};
  const float s = particle.size;
  for (int i = 0; i < 4; ++i) {
    // Lifted off the surface along the spot's own normal so it does not fight the ground.
    const D3DXVECTOR3 corner(kCornerX[i] * s, kCornerY[i] * s, 0.03f);
    D3DXVECTOR3 at;
    D3DXVec3TransformCoord(&at, &corner, &place);
    quad[i].x = at.x;
    quad[i].y = at.y;
    quad[i].z = at.z;
    quad[i].nz = 1;
    quad[i].u = u + kCornerU[i] * w;
    quad[i].v = v + kCornerV[i] * h;
  }

  particle.previousPosition = particle.position;
  particle.frameRate = static_cast<float>(frameCount) / particle.lifetime;
  // Both lists grow together; FillVertices and Update pair them by position.
  quads.push_back(quad);
  particles.push_back(particle);
  hasParticles = true;
  return true;
}

void CPSpotObject::Clear() {
  CPParticleObject::Clear();
  quads.clear();
}

void CPSpotObject::Update() {
  const float dt = WorldStep();
  const CPPerspectiveCamera* camera = CPPerspectiveCamera::Current;
  std::size_t index = 0;
  for (auto it = particles.begin(); it != particles.end();) {
    CPParticle& spot = *it;
    // Judged by the age before this step, as in StepParticle.
    bool gone = spot.age > spot.lifetime;
    // Without a camera nobody can tell which spots are out of sight: they stay.
    if (camera) {
      const D3DXVECTOR3& target = camera->target;
      // Keeps a square of 20 by 20 units around the camera's target, edges included: for a target
      // x of 100, spots from 90 to 110 stay. Height is not considered.
      if (spot.position.x < target.x - 10 || spot.position.x > target.x + 10 ||
          spot.position.y < target.y - 10 || spot.position.y > target.y + 10)
        gone = true;
    }
    if (gone) {
      it = particles.erase(it);
      // The index has counted just the spots kept so far, which makes it the place of this spot's
      // quad. It must not advance after the erase.
      quads.erase(quads.begin() + static_cast<std::ptrdiff_t>(index));
      continue;
    }
    spot.age += dt;
    ++it;
    ++index;
  }
  if (particles.empty()) hasParticles = false;
}

void CPSpotObject::FillVertices(CPVertex* vertices, std::uint16_t* indices,
                                std::uint16_t baseVertex, std::int32_t) {
  std::uint16_t b = baseVertex;
  std::size_t index = 0;
  for (const CPParticle& spot : particles) {
    Quad& quad = quads[index++];
    D3DCOLOR colour = 0xFFFFFFFF;
    // Full colour for the first 60% of the lifetime, then fading over the last 40%.
    if (spot.fades && !(spot.lifetime - spot.lifetime * 0.4f >= spot.age)) {
      if (spot.lifetime > spot.age) {
        // The factor 2.5 stretches that last 40% over the whole range: with a lifetime of 10 and
        // an age of 8, g is 128. Colour and alpha sink together.
        const std::uint32_t g = LowByte((spot.lifetime - spot.age) * 256 / spot.lifetime * 2.5f);
        colour = Argb(g, g, g, g);
      } else {
        colour = 0;
      }
    }
    if (atlasOn && !frameU.empty()) {
      const std::int32_t k = FrameAt(spot);
      const float u = frameU[static_cast<std::size_t>(k)];
      const float v = frameV[static_cast<std::size_t>(k)];
      for (int i = 0; i < 4; ++i) {
        // Written into the stored quad; its corner positions stay as AddParticle computed them.
        quad[i].u = u + kCornerU[i] * frameWidth;
        quad[i].v = v + kCornerV[i] * frameHeight;
      }
    }
    for (int i = 0; i < 4; ++i) {
      quad[i].diffuse = colour;
      vertices[i] = quad[i];
    }
    WriteStripIndices(indices, b);
    vertices += 4;
    indices += 6;
    b = static_cast<std::uint16_t>(b + 4);
  }
}
