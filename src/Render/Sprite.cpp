/*
 * Builds a camera-facing square as four vertices and six indices, and keeps a light record placed
 * at its owner. Both the count queries and FillVertices run the visibility test, which also sets
 * the vertex colour whenever the cone is not zero and the sprite shows. FillVertices therefore
 * writes the colour computed just before it, then lets the vertex effects rewrite the finished
 * corners in place. A clone shares the material but gets its own effects.
 */
#include "Render/Sprite.h"

#include <cmath>
#include <cstring>

#include "Core/Geometry/GeometryFunctions.h"
#include "Render/Camera.h"
#include "Render/GameObject.h"

namespace {

// Alpha gets the same byte as the colour channels, so 0x80 gives 0x80808080 and a dimmer sprite is
// also more transparent.
D3DCOLOR GreyLevel(std::uint32_t byte) {
  byte &= 0xFF;
  return (byte << 24) | (byte << 16) | (byte << 8) | byte;
}

}  // namespace

CPSprite::CPSprite(float size_) : size(size_) {}

CPSprite::~CPSprite() = default;

void CPSprite::AddEffect(std::unique_ptr<CPVertexEffect> effect) {
  if (!effect) return;
  effects.push_back(std::move(effect));
  hasEffects = true;
}

bool CPSprite::UpdateVisibility() {
  visibilityDone = true;
  if (!CPPerspectiveCamera::Current || !owner) {
    shown = false;
    return shown;
  }
  // Zero shows the sprite in its present colour, a positive value is the largest angle in radians,
  // and a negative one is a fixed brightness.
  const float c = cone;
  if (c == 0.0f) {
    shown = true;
  } else if (c > 0.0f) {
    const D3DXVECTOR3& eye = CPPerspectiveCamera::Current->eye;
    // The eye's height is ignored, but the axis keeps its own z, so a tilted axis still adds to
    // the angle.
    D3DXVECTOR3 toEye(eye.x - owner->worldMatrix._41, eye.y - owner->worldMatrix._42, 0.0f);
    // The axis turns with the topmost parent's rotation alone; rotations further down the tree
    // have no effect on it.
    const CPGameObject* root = owner;
    while (root->parent) root = root->parent;
    D3DXMATRIX turn;
    D3DXMatrixRotationQuaternion(&turn, &root->rotation);
    D3DXVECTOR3 direction;
    D3DXVec3TransformNormal(&direction, &axis, &turn);
    float angle = 0.0f;
    // A camera straight above or below sees the sprite as on its axis.
    if (D3DXVec3Length(&toEye) > 0.0f) {
      D3DXVec3Normalize(&toEye, &toEye);
      D3DXVec3Normalize(&direction, &direction);
      angle = std::fabs(ClampedAcos(D3DXVec3Dot(&direction, &toEye)));
    }
    // Written as a negation so that a NaN angle hides the sprite too.
    if (!(angle <= c)) {
      shown = false;
    } else {
      shown = true;
      // Halfway to the edge this gives (1 - 0.35) * 255, cut to 165; at the edge it gives 76.
      const float level = (1.0f - (angle / c) * kEdgeFade) * 255.0f;
      colour = GreyLevel(static_cast<std::uint32_t>(level));
    }
  } else if (c > kDimmestFixed) {
    shown = false;
  } else {
    shown = true;
    // A cone of -0.5 gives 127, hence the colour 0x7F7F7F7F.
    const double level = std::trunc(-static_cast<double>(c) * 255.0);
    colour = GreyLevel(std::isfinite(level) && level < 4294967296.0
                           ? static_cast<std::uint32_t>(static_cast<std::uint64_t>(level))
                           : 0u);
  }
  return shown;
}

void CPSprite::FillVertices(CPVertex* vertices, std::uint16_t* indexDestination,
                            std::uint16_t baseVertex, std::int32_t) {
  if (!UpdateVisibility()) {
    visibilityDone = false;
    return;
  }
  // The inverse view supplies the camera's axes; replacing its translation row puts the square at
  // the owner. Roll is multiplied in first, so it spins the square in its own plane.
  D3DXMATRIX facing = CPPerspectiveCamera::Current->viewInverse;
  facing._41 = owner->worldMatrix._41;
  facing._42 = owner->worldMatrix._42;
  facing._43 = owner->worldMatrix._43;
  D3DXMATRIX rollMatrix, placement;
  D3DXMatrixRotationZ(&rollMatrix, roll);
  D3DXMatrixMultiply(&placement, &rollMatrix, &facing);

  const float s = size;
  const float corners[4][2] = {{-s, -s}, {s, -s}, {s, s}, {-s, s}};
  const float uv[4][2] = {
      {uvMin[0], uvMin[1]}, {uvMax[0], uvMin[1]}, {uvMax[0], uvMax[1]}, {uvMin[0], uvMax[1]}};
  for (int i = 0; i < 4; ++i) {
    D3DXVECTOR3 corner(corners[i][0], corners[i][1], 0.0f), out;
    D3DXVec3TransformCoord(&out, &corner, &placement);
    CPVertex& v = vertices[i];
    v = CPVertex{};
    v.x = out.x, v.y = out.y, v.z = out.z;
    v.diffuse = colour;
    v.u = uv[i][0], v.v = uv[i][1];
  }
  if (hasEffects)
    for (const auto& effect : effects) effect->Apply(vertices, vertices, 4);
  // Two triangles share the diagonal from corner 0 to corner 2. With a base of 8 the indices are
  // 8, 10, 9, 8, 11, 10.
  const std::uint16_t order[6] = {0, 2, 1, 0, 3, 2};
  for (int i = 0; i < 6; ++i)
    indexDestination[i] = static_cast<std::uint16_t>(baseVertex + order[i]);
  visibilityDone = false;
}

CPGameObjectVisual* CPSprite::CloneVisual(CPGameObject* newOwner) {
  auto* copy = new CPSprite(size);
  copy->owner = newOwner;
  copy->material = material;
  copy->roll = roll;
  copy->axis = axis;
  copy->cone = cone;
  copy->hasEffects = hasEffects;
  copy->effects = CloneVertexEffects(effects);
  return copy;
}

// ---------------------------------------------------------------------------------------------
CPLight::CPLight() : lightRecord{} {}

const D3DLIGHT9& CPLight::GetLight() const {
  // Without an owner the record keeps the position it last had.
  if (owner) {
    lightRecord.Position.x = owner->worldMatrix._41;
    lightRecord.Position.y = owner->worldMatrix._42;
    lightRecord.Position.z = owner->worldMatrix._43;
  }
  return lightRecord;
}

CPGameObjectVisual* CPLight::CloneVisual(CPGameObject* newOwner) {
  auto* copy = new CPLight();
  copy->lightRecord = lightRecord;
  copy->owner = newOwner;
  return copy;
}
