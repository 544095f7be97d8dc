#pragma once
// The ordinary renderable: a static mesh with one material, an optional chain of vertex effects and
// an owner game object whose world matrix places it. It is either copied into the frame's buffer
// every frame (brought into world space, then through its effects) or drawn from a mesh shared by
// name, placed by the owner's world matrix.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Render/GameObjectVisual.h"
#include "Render/Material.h"
#include "Render/RenderBlock.h"
#include "Render/VertexEffect.h"

class CPRenderObject : public CPRenderable, public CPGameObjectVisual {
 public:
  explicit CPRenderObject(CPGameObject* owner_);
  ~CPRenderObject() override;
  CP_OBJECT_SIZE(CPRenderObject)
  std::string TypeName() const override { return "CPRenderObject"; }

  bool IsInstanced() const override { return instanced; }
  void SetInstanced(bool value) override { instanced = value; }
  std::int32_t GetVertexCount() override {
    return static_cast<std::int32_t>(sourceVertices.size());
  }
  // Nothing to draw without vertices, whatever the indices hold.
  std::int32_t GetIndexCount() override {
    return sourceVertices.empty() ? 0 : static_cast<std::int32_t>(indices.size());
  }
  void FillVertices(CPVertex* vertices, std::uint16_t* indexDestination, std::uint16_t baseVertex,
                    std::int32_t unused) override;
  void FillIndices(std::uint16_t* indexDestination, std::int32_t unused, std::int32_t* first,
                   std::int32_t* last) override;
  CPRefPtr<CPMaterial> GetMaterial() override { return material; }
  CPSharedMesh* InstanceMesh() const override { return instanced ? mesh.get() : nullptr; }
  const D3DXMATRIX* InstanceWorld() const override { return &worldMatrix; }

  // Makes this a copy of the other: geometry, material, instancing and cloned effects. The copy
  // keeps its own owner.
  virtual void CopyFrom(CPRefPtr<CPRenderObject> other);

  void SetMaterial(CPRefPtr<CPMaterial> newMaterial) { material = newMaterial; }
  // Bakes a placement into the source mesh: positions as points, normals by the 3x3 part.
  void TransformVertices(const D3DXMATRIX& matrix);
  // Collisions leave a plain mesh as it is.
  void OnCollision(const D3DXVECTOR3& point, const D3DXVECTOR3& normal, float strength) {}
  void AddEffect(std::unique_ptr<CPVertexEffect> effect);
  // Registers the source mesh under the name with the renderer and draws from it from now on;
  // stays copied when there is no renderer or the mesh cannot be made.
  void MakeInstanced(const std::string& name);

  // The arrays as their callers know them: shots rewrite the first and mark the owner moved, the
  // ground grid multiplies the first by the owner's world matrix.
  std::vector<CPVertex>& GetVertices() { return sourceVertices; }
  std::vector<CPVertex>& GetSourceVertices() { return worldVertices; }
  std::vector<std::uint16_t>& GetIndices() { return indices; }

  // --- Visual
  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject* newOwner) override { owner = newOwner; }
  CPGameObjectVisual* CloneVisual(CPGameObject* newOwner) override;
  void SetVisualMaterial(CPMaterial* newMaterial) override { material = newMaterial; }
  void SetVisualWorldMatrix(const D3DXMATRIX& world) override { worldMatrix = world; }
  CPRenderable* VisualRenderable() override { return this; }

  CPGameObject* owner;
  bool hasEffects = false;
  CPVertexEffectChain effects;
  std::vector<CPVertex> sourceVertices;
  std::vector<std::uint16_t> indices;
  std::vector<CPVertex> worldVertices;
  CPRefPtr<CPMaterial> material;
  bool instanced = false;
  D3DXMATRIX worldMatrix;
  std::string meshName;
  std::shared_ptr<CPSharedMesh> mesh;

 private:
  void UpdateWorldVertices();
};
