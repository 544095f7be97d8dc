/*
 * Builds a flat square once, then places it anew for every frame from the untouched source
 * vertices, so no rounding error builds up. SetAxis and BuildQuad come before the first Render;
 * the distance, phase, angle and scale setters only store what the next Render reads. Matrix
 * products follow the row-vector order of D3DX: the left factor acts first.
 */
#include "DynamicSky/SkyRenderObject.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kQuarterTurn = 1.5707964f;
// Below this a cross product gives no usable rotation axis.
constexpr float kDegenerate = 1e-6f;

// Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN.
float ClampedAcos(float cosine) { return std::acos(std::clamp(cosine, -1.0f, 1.0f)); }

// The rotation by acos(from · to) about from × to, which turns unit `from` onto unit `to`.
// Parallel vectors give the identity; opposite ones a half turn about `fallbackAxis`.
D3DXMATRIX TurnOnto(const D3DXVECTOR3& from, const D3DXVECTOR3& to,
                    const D3DXVECTOR3& fallbackAxis) {
  D3DXVECTOR3 axis;
  D3DXVec3Cross(&axis, &from, &to);
  const float cosine = D3DXVec3Dot(&from, &to);
  D3DXMATRIX out;
  // A near-zero cross product means parallel, opposite or zero input; only the opposite case has a
  // negative cosine. A zero vector gives cosine 0 and so the identity.
  if (D3DXVec3Length(&axis) > kDegenerate)
    D3DXMatrixRotationAxis(&out, &axis, ClampedAcos(cosine));
  else if (cosine < 0.0f)
    D3DXMatrixRotationAxis(&out, &fallbackAxis, kPi);
  else
    D3DXMatrixIdentity(&out);
  return out;
}

}  // namespace

SkyRenderObject::SkyRenderObject() { D3DXMatrixIdentity(&axisFrame_); }

void SkyRenderObject::SetEffectNames(const std::string& first, const std::string& second) {
  effectNames_[0] = first;
  effectNames_[1] = second;
}

void SkyRenderObject::SetAxis(const D3DXVECTOR3& axis) {
  D3DXVec3Normalize(&axis_, &axis);
  if (axis_ == D3DXVECTOR3()) {
    D3DXMatrixIdentity(&axisFrame_);
    return;
  }
  axisFrame_ = TurnOnto(D3DXVECTOR3(0, 0, 1), axis_, D3DXVECTOR3(1, 0, 0));
}

void SkyRenderObject::BuildQuad(float s) {
  std::vector<SkyVertex> vertices(4);
  const float corners[4][4] = {{-s, -s, 0, 0}, {s, -s, 1, 0}, {s, s, 1, 1}, {-s, s, 0, 1}};
  for (int i = 0; i < 4; ++i) {
    vertices[i].position = D3DXVECTOR3(corners[i][0], 0.0f, corners[i][1]);
    vertices[i].normal = D3DXVECTOR3(1, 1, 1);
    vertices[i].diffuse = 0xFF000014u;
    vertices[i].u0 = corners[i][2];
    vertices[i].v0 = corners[i][3];
  }
  SetGeometry(vertices, {0, 1, 2, 0, 2, 3}, false);
  if (!textureNames_.empty()) LoadTexture(textureNames_[static_cast<std::size_t>(textureIndex_)]);
  LoadEffect(effectNames_[1]);
}

void SkyRenderObject::SelectEffect(std::int32_t index) {
  effectIndex_ = std::clamp(index, 0, 1);
  LoadEffect(effectNames_[effectIndex_]);
}

void SkyRenderObject::NextTexture() {
  if (textureNames_.empty()) return;
  textureIndex_ = (textureIndex_ + 1) % static_cast<std::int32_t>(textureNames_.size());
  LoadTexture(textureNames_[static_cast<std::size_t>(textureIndex_)]);
}

void SkyRenderObject::SetAlpha(std::int32_t alpha) {
  // 128 gives 0x80000014. The colour outlives each frame because TransformWork rewrites positions
  // alone and Render uploads with keepWork set.
  const D3DCOLOR colour = (static_cast<D3DCOLOR>(std::clamp(alpha, 0, 255)) << 24) | 0x14u;
  for (SkyVertex& vertex : workVertices_) vertex.diffuse = colour;
}

void SkyRenderObject::Render(float) {
  // 1. Orbit.
  D3DXMATRIX spin, orbit;
  // With phase_ equal to orbitAngle_ the turn is kPi: for axis +Z and distance 10 the square sits
  // at (-10, 0, 0). A growing orbitAngle_ turns it the negative way about the axis.
  D3DXMatrixRotationAxis(&spin, &axis_, phase_ - orbitAngle_ + kPi);
  D3DXMatrixMultiply(&orbit, &axisFrame_, &spin);
  const D3DXVECTOR3 start(distance_, 0, 0);
  D3DXVec3TransformCoord(&position_, &start, &orbit);

  // 2. Facing: +Y onto the direction toward the origin.
  D3DXVECTOR3 toOrigin;
  const D3DXVECTOR3 inward = -position_;
  D3DXVec3Normalize(&toOrigin, &inward);
  const D3DXMATRIX facing = TurnOnto(D3DXVECTOR3(0, 1, 0), toOrigin, D3DXVECTOR3(1, 0, 0));
  D3DXMATRIX world, scaling;
  D3DXMatrixScaling(&scaling, scale_, scale_, scale_);
  D3DXMatrixMultiply(&world, &scaling, &facing);

  // 3. and 4. Roll the square's +Z edge onto the reference direction; a position on the Y axis
  // has none.
  D3DXVECTOR3 horizontal(-position_.x, 0.0f, -position_.z);
  D3DXVec3Normalize(&horizontal, &horizontal);
  if (horizontal != D3DXVECTOR3()) {
    D3DXMATRIX quarterY, tilt;
    D3DXMatrixRotationY(&quarterY, kQuarterTurn);
    D3DXVECTOR3 tiltAxis;
    D3DXVec3TransformNormal(&tiltAxis, &horizontal, &quarterY);
    // The tilt turns the inward direction into a downward one at right angles to it: (-10, 0, 0)
    // becomes (0, -10, 0). The +Z edge, where v is 1, therefore ends up lowest.
    D3DXMatrixRotationAxis(&tilt, &tiltAxis, kQuarterTurn);
    D3DXVECTOR3 reference;
    D3DXVec3TransformCoord(&reference, &inward, &tilt);
    D3DXVec3Normalize(&reference, &reference);
    D3DXVECTOR3 edge;
    const D3DXVECTOR3 unitZ(0, 0, 1);
    D3DXVec3TransformCoord(&edge, &unitZ, &facing);
    // Edge and reference are both perpendicular to toOrigin, so the roll runs about that line and
    // keeps the facing; the fallback axis ensures the same for a half turn.
    const D3DXMATRIX roll = TurnOnto(edge, reference, toOrigin);
    D3DXMatrixMultiply(&world, &world, &roll);
  }
  D3DXMATRIX translation;
  D3DXMatrixTranslation(&translation, position_.x, position_.y, position_.z);
  // Translation comes last, since a rotation after it would swing the square off its orbit.
  D3DXMatrixMultiply(&world, &world, &translation);

  // 5. Upload and draw.
  TransformWork(world);
  SetGeometry(sourceVertices_, indices_, true);
  Draw();
}
