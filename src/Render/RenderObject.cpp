/*
 * Keeps a mesh in two arrays, one as loaded and one in world space, and serves it to the frame in
 * one of two ways. Copied, FillVertices refreshes the world array when the owner has moved, runs
 * the vertex effects and writes into the frame's buffer; instanced, it writes nothing and the
 * shared mesh is drawn instead. Both ways start from sourceVertices, so the geometry has to be
 * complete before MakeInstanced hands it to the renderer.
 */
#include "Render/RenderObject.h"

#include <algorithm>

#include "Render/GameObject.h"
#include "Render/Render.h"

CPRenderObject::CPRenderObject(CPGameObject* owner_) : owner(owner_) {
  D3DXMatrixIdentity(&worldMatrix);
}

CPRenderObject::~CPRenderObject() = default;

void CPRenderObject::UpdateWorldVertices() {
  if (instanced || !owner) return;
  const D3DXMATRIX& world = owner->worldMatrix;
  // A loader that forgot the copy still gets a full world array.
  if (worldVertices.size() != sourceVertices.size()) worldVertices = sourceVertices;
  for (std::size_t i = 0; i < sourceVertices.size(); ++i) {
    const CPVertex& from = sourceVertices[i];
    CPVertex& to = worldVertices[i];
    D3DXVECTOR3 p(from.x, from.y, from.z), n(from.nx, from.ny, from.nz), out;
    // Points take the translation, normals do not: moved by (5,0,0), point (1,0,0) becomes (6,0,0)
    // and its normal stays.
    D3DXVec3TransformCoord(&out, &p, &world);
    to.x = out.x, to.y = out.y, to.z = out.z;
    D3DXVec3TransformNormal(&out, &n, &world);
    to.nx = out.x, to.ny = out.y, to.nz = out.z;
    to.diffuse = from.diffuse;
  }
}

void CPRenderObject::FillVertices(CPVertex* vertices, std::uint16_t* indexDestination,
                                  std::uint16_t baseVertex, std::int32_t) {
  if (instanced || sourceVertices.empty()) return;
  // The flag spares an unmoved object a new transform each frame. Without an owner the source
  // vertices are used unplaced.
  if (owner && owner->visualChanged) {
    UpdateWorldVertices();
    owner->visualChanged = false;
  }
  if (worldVertices.size() != sourceVertices.size()) worldVertices = sourceVertices;
  ApplyVertexEffects(effects, vertices, worldVertices.data(),
                     static_cast<std::int32_t>(sourceVertices.size()));
  // Index 2 with base 100 becomes 102; the sum has to fit 16 bits.
  for (std::size_t k = 0; k < indices.size(); ++k)
    indexDestination[k] = static_cast<std::uint16_t>(indices[k] + baseVertex);
}

void CPRenderObject::FillIndices(std::uint16_t* indexDestination, std::int32_t, std::int32_t* first,
                                 std::int32_t* last) {
  if (sourceVertices.empty() || indices.empty()) return;
  std::copy(indices.begin(), indices.end(), indexDestination);
  // These are the values at both ends of the list, not its lowest and highest: 4, 2, 9, 1 gives 4
  // and 1.
  if (first) *first = indices.front();
  if (last) *last = indices.back();
}

void CPRenderObject::CopyFrom(CPRefPtr<CPRenderObject> otherRef) {
  const CPRenderObject* other = otherRef.Get();
  if (!other || other == this) return;
  sourceVertices = other->sourceVertices;
  worldVertices = other->worldVertices;
  indices = other->indices;
  material = other->material;
  worldMatrix = other->worldMatrix;
  SetInstanced(other->IsInstanced());
  if (instanced) {
    meshName = other->meshName;
    mesh = other->mesh;
    // The other's mesh stays in use if the renderer has none to give.
    if (CPRender::Instance)
      if (std::shared_ptr<CPSharedMesh> shared = CPRender::Instance->GetMesh(
              meshName, sourceVertices.data(), indices.data(), GetVertexCount(),
              static_cast<std::int32_t>(indices.size())))
        mesh = shared;
  }
  hasEffects = other->hasEffects;
  // The chain owns its effects, so they are cloned, not shared.
  effects = CloneVertexEffects(other->effects);
}

CPGameObjectVisual* CPRenderObject::CloneVisual(CPGameObject* newOwner) {
  auto* copy = new CPRenderObject(newOwner);
  copy->CopyFrom(this);
  return copy;
}

// The world array is not touched; it follows once the owner is marked visualChanged.
void CPRenderObject::TransformVertices(const D3DXMATRIX& matrix) {
  for (CPVertex& v : sourceVertices) {
    D3DXVECTOR3 p(v.x, v.y, v.z), n(v.nx, v.ny, v.nz), out;
    D3DXVec3TransformCoord(&out, &p, &matrix);
    v.x = out.x, v.y = out.y, v.z = out.z;
    D3DXVec3TransformNormal(&out, &n, &matrix);
    v.nx = out.x, v.ny = out.y, v.nz = out.z;
  }
}

void CPRenderObject::AddEffect(std::unique_ptr<CPVertexEffect> effect) {
  if (!effect) return;
  effects.push_back(std::move(effect));
  hasEffects = true;
}

void CPRenderObject::MakeInstanced(const std::string& name) {
  if (instanced || !CPRender::Instance) return;
  std::shared_ptr<CPSharedMesh> shared =
      CPRender::Instance->GetMesh(name, sourceVertices.data(), indices.data(), GetVertexCount(),
                                  static_cast<std::int32_t>(indices.size()));
  if (!shared) return;
  meshName = name;
  mesh = shared;
  instanced = true;
}
