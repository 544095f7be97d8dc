#pragma once
// Two small visuals of game objects. A sprite is a square billboard facing the current camera
// (glows, flares, lamps); with a cone it shows only while the camera stands within that cone
// around an axis of its object tree, fading towards the edge. A light is a point light that
// follows its object and joins the frame's light list while the object is drawn.

#include <cstdint>
#include <string>

#include "Render/GameObjectVisual.h"
#include "Render/Material.h"
#include "Render/RenderBlock.h"
#include "Render/VertexEffect.h"

class CPSprite : public CPRenderable, public CPGameObjectVisual {
 public:
  // At the cone's edge the colour is this much darker than on the axis.
  static constexpr float kEdgeFade = 0.7f;
  // A fixed brightness (negative cone) dimmer than this hides the sprite.
  static constexpr float kDimmestFixed = -0.1f;

  explicit CPSprite(float size_);
  ~CPSprite() override;
  CP_OBJECT_SIZE(CPSprite)
  std::string TypeName() const override { return "CPSprite"; }

  // The owner is not counted: it owns the sprite and outlives it.
  void AttachObject(CPGameObject* object) { owner = object; }
  void SetMaterial(CPRefPtr<CPMaterial> newMaterial) { material = newMaterial; }
  void AddEffect(std::unique_ptr<CPVertexEffect> effect);

  bool IsInstanced() const override { return false; }
  void SetInstanced(bool) override {}
  // 4 and 6 while the visibility test passes (run again by each call), else 0.
  std::int32_t GetVertexCount() override { return UpdateVisibility() ? 4 : 0; }
  std::int32_t GetIndexCount() override { return UpdateVisibility() ? 6 : 0; }
  void FillVertices(CPVertex* vertices, std::uint16_t* indexDestination, std::uint16_t baseVertex,
                    std::int32_t unused) override;
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}
  CPRefPtr<CPMaterial> GetMaterial() override { return material; }

  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject* newOwner) override { owner = newOwner; }
  // Size, material, roll, axis, cone and cloned effects; colour and texture corners start afresh.
  CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) override;
  CPRenderable* VisualRenderable() override { return this; }

  bool hasEffects = false;
  CPVertexEffectChain effects;
  CPGameObject* owner = nullptr;
  CPRefPtr<CPMaterial> material;
  float size;
  float roll = 0.0f;
  D3DCOLOR colour = 0xFFFFFFFF;
  float uvMin[2] = {0.0f, 0.0f};
  float uvMax[2] = {1.0f, 1.0f};
  D3DXVECTOR3 axis{0, 0, 0};
  float cone = 0.0f;
  bool visibilityDone = false;
  bool shown = true;

 private:
  // Needs a camera to face; without one nothing is shown.
  bool UpdateVisibility();
};

class CPLight : public CPRefObject, public CPGameObjectVisual, public CPLightVisual {
 public:
  CPLight();
  CP_OBJECT_SIZE(CPLight)
  std::string TypeName() const override { return "CPLight"; }

  // The record, its position first taken from the owner's world matrix.
  const D3DLIGHT9& GetLight() const override;

  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject* newOwner) override { owner = newOwner; }
  CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) override;
  CPLightVisual* VisualLight() override { return this; }

  mutable D3DLIGHT9 lightRecord;
  CPGameObject* owner = nullptr;
};
