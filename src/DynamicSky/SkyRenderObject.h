#pragma once
// One textured square in the sky (the sun, the moon): it orbits the world origin on a circle about
// its axis, faces the origin, and can step through texture frames and switch between two effects
// at each key of the sky.

#include "DynamicSky/VertexObject.h"

#include <cstdint>
#include <string>
#include <vector>

class SkyRenderObject : public VertexObject {
 public:
  SkyRenderObject();

  void SetEffectNames(const std::string& first, const std::string& second);
  void AddTexture(const std::string& name) { textureNames_.push_back(name); }
  // The orbit's axis (normalised) and the rotation that turns +Z onto it.
  void SetAxis(const D3DXVECTOR3& axis);
  void SetDistance(float distance) { distance_ = distance; }
  void SetPhase(float radians) { phase_ = radians; }
  void SetOrbitAngle(float radians) { orbitAngle_ = radians; }
  void SetScale(float scale) { scale_ = scale; }

  // The square of half size s in the XZ plane, then the first texture frame and the second
  // effect.
  void BuildQuad(float halfSize);
  void SelectEffect(std::int32_t index);
  // The next texture frame, wrapping; nothing without frames.
  void NextTexture();
  // Diffuse of the square := a << 24 | 0x14; stays until the next call.
  void SetAlpha(std::int32_t alpha);

  // Places the square on its orbit, facing the origin, and draws it. `frameTime` is not used.
  virtual void Render(float frameTime);

  const D3DXVECTOR3& Axis() const { return axis_; }
  const D3DXMATRIX& AxisFrame() const { return axisFrame_; }
  const D3DXVECTOR3& Position() const { return position_; }
  std::int32_t TextureIndex() const { return textureIndex_; }
  std::int32_t EffectIndex() const { return effectIndex_; }
  float Scale() const { return scale_; }
  float OrbitAngle() const { return orbitAngle_; }

 private:
  D3DXVECTOR3 axis_;
  D3DXVECTOR3 position_;
  float distance_ = 0;
  std::string effectNames_[2];
  std::int32_t effectIndex_ = 0;
  float phase_ = 0;
  float orbitAngle_ = 0;
  float scale_ = 0;
  std::vector<std::string> textureNames_;
  std::int32_t textureIndex_ = 0;
  D3DXMATRIX axisFrame_;
};
