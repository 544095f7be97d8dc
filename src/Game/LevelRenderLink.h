#pragma once
// What the level needs of the renderer and the render-object loader, as one small interface with
// do-nothing defaults so a level loads (headless, and before those pieces exist) without them.
// The renderer installs its own link; tests install fakes that record the calls.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Platform/Graphics/D3D9Types.h"
#include "Platform/Math/D3DMath.h"
#include "Render/GameObject.h"

class CPCamera;
class CPMaterial;
class CPPerspectiveCamera;

// One vertex of the terrain quad in the renderer's vertex layout.
struct CPLevelVertex {
  D3DXVECTOR3 position;
  D3DXVECTOR3 normal;
  D3DCOLOR diffuse = 0xFFFFFFFF;
  D3DCOLOR specular = 0;
  float uv0[2] = {0, 0};
  float uv1[2] = {0, 0};
};

// The renderer's small view of the current level: the camera it draws with, the sun light the
// sky rewrites every frame and the call that queues that light, the race's game-over flag and the
// view vehicle's GetOrientation (the motion blur's speed ratio is 0 while the flag is set).
struct CPLevelView {
  CPCamera* camera = nullptr;
  D3DLIGHT9* sunLight = nullptr;
  std::function<void()> addSunLight;
  const bool* finished = nullptr;
  std::function<D3DXVECTOR4()> viewOrientation;
};

// Where the level tree files what a camera sees.
class CPLevelTreeTarget {
 public:
  // The renderer's main render block for this frame.
  virtual void AddObjectTree(CPGameObject* object) = 0;

 protected:
  ~CPLevelTreeTarget() = default;
};

class CPLevelRenderLink {
 public:
  virtual ~CPLevelRenderLink() = default;

  // --- Render-object loader
  // A new object tree read from the .rdf description (a substitute for a broken one), or null.
  virtual CPRefPtr<CPGameObject> LoadRenderObject(const std::string& name,
                                                  std::int32_t layerOffset) {
    return {};
  }
  virtual void SetDefaultVertexColour(D3DCOLOR colour) {}

  // --- Renderer
  virtual void LoadSky(std::int32_t levelNumber, std::int32_t flags) {}
  virtual void SetAmbient(D3DCOLOR packed, const D3DXVECTOR4& value) {}
  virtual void SetDefaultStates() {}
  virtual void RegisterLevelView(const CPLevelView& view) {}
  virtual void ClearLevelView() {}
  virtual std::int32_t LightCount() { return 0; }
  virtual void AppendLight(const D3DLIGHT9& light) {}
  // Radial-blur centre height b: centre (w / 2, (1 + b) h / 2).
  virtual void SetBlurCenter(float b) {}
  virtual void SetMotionBlur(float amount) {}
  virtual void SetBlurAlpha(std::uint8_t alpha) {}
  // The screen fade: 1 clear, 0 black.
  virtual void SetFade(float value) {}
  // Projects the blob shadow onto the ground under the world matrix, with the vehicle's gathered
  // ground triangles.
  virtual void ProjectShadow(CPGameObject* shadow, const D3DXMATRIX& world, CPGameObject* vehicle) {
  }
  virtual void SetLayerCamera(std::int32_t layer, CPPerspectiveCamera* camera) {}
  // No layer is drawn through the camera any more.
  virtual void ForgetLayerCamera(CPPerspectiveCamera* camera) {}
  virtual void SetLayerTransform(std::int32_t layer, const D3DXMATRIX& matrix) {}
  // The render objects' device meshes go (the race stop).
  virtual void ReleaseMeshes() {}
  // The particle manager's particles and systems go (the race stop).
  virtual void ClearParticles() {}
  // The renderer's main render block of this frame; null when there is none.
  virtual CPLevelTreeTarget* MainRenderBlock() { return nullptr; }
  // Into this frame's main render block: a game object (the terrain) or a renderable (the
  // minimap).
  virtual void AddToRenderBlock(CPGameObject* object) {}
  virtual void AddRenderable(CPRefObject* renderable) {}
  // The renderer's level quadtree hands what the camera sees to the main render block.
  virtual void CollectQuadTree(const CPPerspectiveCamera& camera) {}
  // The static-geometry block: locked around the fill, and filled with static objects.
  virtual void BeginStatic() {}
  virtual void EndStatic() {}
  virtual void AddStaticTree(CPGameObject* object) {}
  // The renderer's level quadtree, used in place of the level tree when "quadlevels" is set.
  virtual void BuildQuadTree(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize,
                             const std::vector<CPRefPtr<CPGameObject>>& objects) {}

  // --- Render objects (the object's visual when it is a render object)
  // Positions with translation, normals by the rotation.
  virtual void TransformVertices(CPGameObject* object, const D3DXMATRIX& matrix) {}
  virtual void SetInstanced(CPGameObject* object, bool instanced) {}
  virtual void SetMaterial(CPGameObject* object, const CPRefPtr<CPMaterial>& material) {}
  // Replaces the vertices (and their source copy) and the indices.
  virtual void SetGeometry(CPGameObject* object, const CPLevelVertex* vertices,
                           std::size_t vertexCount, const std::uint16_t* indices,
                           std::size_t indexCount) {}
  // The material identity the level tree groups by; null when the visual has none.
  virtual const void* VisualMaterial(CPGameObject* object) { return nullptr; }
  // The blob shadow's material: "shadow.fx" with the car's shadow texture on layer 120.
  virtual void SetShadowMaterial(CPGameObject* shadow, CPRefObject* car) {}
};

// The installed link, or a do-nothing one.
CPLevelRenderLink& LevelRenderLink();
// Installs a link (not owned); null goes back to the do-nothing one.
void SetLevelRenderLink(CPLevelRenderLink* link);

// A render object through the link, kept until exit like every object the level loads.
CPRefPtr<CPGameObject> LoadLevelObject(const std::string& name, std::int32_t layerOffset);
