/*
 * Connects level, shot, car and physics code to the renderer, loader and particle manager by
 * implementing their link interfaces. Calls arrive through a link, look up the target singleton at
 * that moment and quietly do nothing, or return an empty value, when it is absent. Three things
 * outlast a call: the level view the renderer points to, the quad tree, and a pool of shot quads
 * reused frame by frame. CPGameLinks owns the link objects, and its constructor and destructor
 * register and unregister them. The physics subclass stands apart from that set and feeds the
 * road's render mesh to the ground grid.
 */
#include "app/GameLinks.h"

#include <memory>
#include <vector>

#include "Core/FrameValues.h"
#include "Game/Car.h"
#include "Game/CarPhysics.h"
#include "Game/ChaseCamera.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/PhysicData.h"
#include "Game/Shot.h"
#include "Game/ShotLink.h"
#include "Game/Vehicle.h"
#include "Render/GameObjectScriptHooks.h"
#include "Render/MaterialManager.h"
#include "Render/ParticlesManager.h"
#include "Render/QuadTree.h"
#include "Render/Render.h"
#include "Render/RenderLevelView.h"
#include "Render/RenderObject.h"
#include "Render/RenderObjectHooks.h"
#include "Render/RenderObjectLoader.h"

namespace {

// Layer and fallback texture for the shadow material that SetShadowMaterial requests.
constexpr std::int32_t kShadowLayer = 120;
constexpr const char* kDefaultShadowTexture = "carshadow.tga";

// Gives null for a null object, and also when the visual is missing or is not a CPRenderObject, so
// callers need a single null test before using the result.
CPRenderObject* RenderObjectOf(CPGameObject* object) {
  return object ? dynamic_cast<CPRenderObject*>(object->VisualOfKind(VISUAL_RENDER_OBJECT))
                : nullptr;
}

// The counted pointer keeps the block referenced while the caller works with it. It is empty when
// there is no renderer.
CPRefPtr<CPRenderBlock> MainBlock() {
  return CPRender::Instance ? CPRender::Instance->GetRenderBlock() : CPRefPtr<CPRenderBlock>();
}

// Converts field by field because the level keeps vectors and uv arrays where the render vertex
// has flat members: uv0 becomes u and v, uv1 becomes u2 and v2.
CPVertex ToVertex(const CPLevelVertex& in) {
  CPVertex out;
  out.x = in.position.x, out.y = in.position.y, out.z = in.position.z;
  out.nx = in.normal.x, out.ny = in.normal.y, out.nz = in.normal.z;
  out.diffuse = in.diffuse;
  out.specular = in.specular;
  out.u = in.uv0[0], out.v = in.uv0[1];
  out.u2 = in.uv1[0], out.v2 = in.uv1[1];
  return out;
}

// What the renderer reads of the level, from the level's own view.
class CPLevelViewAdapter : public CPRenderLevelView {
 public:
  // Copies the view's pointers and callback, not what they point to; the camera, sun and finished
  // flag must outlive the registration or be dropped with an empty view.
  void Set(const CPLevelView& view) { view_ = view; }
  CPPerspectiveCamera* ViewCamera() override {
    return view_.camera ? view_.camera->GetPerspectiveCamera() : nullptr;
  }
  CPPerspectiveCamera* SkyCamera() override {
    return view_.camera ? view_.camera->GetSecondCamera() : nullptr;
  }
  // Returns false and leaves the output untouched when no orientation callback is set, as after
  // the view has been cleared.
  bool PlayerOrientation(D3DXVECTOR4& orientation) override {
    if (!view_.viewOrientation) return false;
    orientation = view_.viewOrientation();
    return true;
  }
  // Reads the flag through its pointer at each call, so a race that ends after registration is
  // noticed without registering again.
  bool IsGameOver() override { return view_.finished && *view_.finished; }
  // A reference has to refer to something, so a view without a sun yields the adapter's own light,
  // which starts zeroed.
  D3DLIGHT9& SunLight() override { return view_.sunLight ? *view_.sunLight : spareSun_; }

 private:
  CPLevelView view_;
  D3DLIGHT9 spareSun_{};
};

// Holds no block itself but looks it up for each tree, so one target object can serve for as long
// as the link lives.
class CPMainBlockTarget : public CPLevelTreeTarget {
 public:
  void AddObjectTree(CPGameObject* object) override {
    if (CPRefPtr<CPRenderBlock> block = MainBlock()) block->AddObjectTree(object);
  }
};

class CPGameLevelRenderLink : public CPLevelRenderLink {
 public:
  // Detaches from the renderer before view_ is destroyed; otherwise the renderer would keep a
  // pointer into a dead link.
  ~CPGameLevelRenderLink() override { ClearLevelView(); }

  CPRefPtr<CPGameObject> LoadRenderObject(const std::string& name,
                                          std::int32_t layerOffset) override {
    CPRenderObjectLoader* loader = GetRenderObjectLoader();
    return loader ? loader->Load(name, layerOffset) : CPRefPtr<CPGameObject>();
  }
  void SetDefaultVertexColour(D3DCOLOR colour) override {
    if (CPRenderObjectLoader* loader = GetRenderObjectLoader())
      loader->defaultVertexColour = colour;
  }

  // The second argument is ignored; the level number alone selects the sky.
  void LoadSky(std::int32_t levelNumber, std::int32_t) override {
    if (CPRender::Instance) CPRender::Instance->LoadSky(levelNumber);
  }
  void SetAmbient(D3DCOLOR packed, const D3DXVECTOR4& value) override {
    if (CPRender::Instance) CPRender::Instance->SetAmbient(packed, value.x, value.y, value.z);
  }
  void SetDefaultStates() override {
    if (CPRender::Instance) CPRender::Instance->SetDefaultStates();
  }
  // The adapter is filled before the renderer receives its address. A later registration
  // overwrites the same adapter, so a pointer the renderer already holds stays valid.
  void RegisterLevelView(const CPLevelView& view) override {
    view_.Set(view);
    if (CPRender::Instance) CPRender::Instance->SetLevelView(&view_);
  }
  void ClearLevelView() override {
    // The level's objects go with it: the tree of them must not be walked again.
    quadTree_.reset();
    if (CPRender::Instance)
      if (CPRenderBlock* block = CPRender::Instance->ExistingStaticBlock()) block->ClearStatic();
    // Emptied even if the renderer is gone: queries on the adapter then give null cameras, no
    // orientation, a game that is not over and the spare sun.
    view_.Set({});
    // Detaches only when the renderer still points at this adapter, so a view set by someone else
    // is left in place.
    if (CPRender::Instance && CPRender::Instance->levelView == &view_)
      CPRender::Instance->SetLevelView(nullptr);
  }
  std::int32_t LightCount() override {
    return CPRender::Instance ? CPRender::Instance->lightCount : 0;
  }
  void AppendLight(const D3DLIGHT9& light) override {
    if (CPRender::Instance) CPRender::Instance->AddLight(light);
  }
  void SetBlurCenter(float b) override {
    if (CPRender::Instance) CPRender::Instance->SetBlurCenter(b);
  }
  void SetFade(float value) override {
    if (CPRender* render = CPRender::Instance) render->SetFade(value);
  }
  // Joins three sources: the shadow's render object supplies the mesh, the physics grid the
  // ground, and the vehicle's physics data the list of ground triangles to consider. If any of
  // them or the renderer is missing, the shadow's mesh stays as it was.
  void ProjectShadow(CPGameObject* shadow, const D3DXMATRIX& world,
                     CPGameObject* vehicle) override {
    CPRender* render = CPRender::Instance;
    CPRenderObject* visual = RenderObjectOf(shadow);
    const CPPhysicData* data = PhysicDataOf(vehicle);
    CPPhysics* physics = GetPhysics();
    if (!render || !visual || !data || !physics) return;
    // The world's own tables, read in place: the grid lives until the next level.
    const CPGroundGrid& grid = physics->Grid();
    // Passes raw addresses with counts and strides, so nothing is copied: vertex i starts i *
    // sizeof(PhysVec) bytes after the first. The grid must not be rebuilt during the call.
    CPRender::GroundSource ground;
    ground.vertices = grid.VertexArray().data();
    ground.vertexCount = static_cast<std::int32_t>(grid.VertexArray().size());
    ground.vertexStride = sizeof(PhysVec);
    ground.triangleVertexIndices = grid.TriangleArray().data();
    ground.triangleCount = static_cast<std::int32_t>(grid.TriangleArray().size());
    ground.triangleStride = sizeof(PhysTerrainTriangle);
    ground.listedTriangles = data->terrain.indices;
    ground.listedCount = data->terrain.count;
    // Takes the addresses of the visual's own vectors, not copies, so whatever the projection
    // writes lands directly in the shadow object.
    CPRender::ShadowTarget target{&visual->sourceVertices, &visual->worldVertices, &visual->indices,
                                  shadow->box.halfSize};
    render->ProjectShadow(target, world, ground);
  }
  void SetMotionBlur(float amount) override {
    if (CPRender::Instance) CPRender::Instance->SetMotionBlur(amount);
  }
  void SetBlurAlpha(std::uint8_t alpha) override {
    if (CPRender::Instance) CPRender::Instance->SetBlurAlpha(alpha);
  }
  void SetLayerCamera(std::int32_t layer, CPPerspectiveCamera* camera) override {
    if (CPRender::Instance) CPRender::Instance->SetLayerCamera(layer, camera);
  }
  void ForgetLayerCamera(CPPerspectiveCamera* camera) override {
    if (CPRender::Instance) CPRender::Instance->ForgetLayerCamera(camera);
  }
  void SetLayerTransform(std::int32_t layer, const D3DXMATRIX& matrix) override {
    if (CPRender::Instance) CPRender::Instance->SetLayerTransform(layer, matrix);
  }
  void ReleaseMeshes() override {
    if (CPRender::Instance) CPRender::Instance->ReleaseMeshes();
  }
  void ClearParticles() override {
    if (CPParticlesManager* particles = GetParticlesManager()) particles->Clear();
  }
  // The block is looked up here merely to test that it exists. The caller gets a pointer to a
  // member of this link, which it must not delete.
  CPLevelTreeTarget* MainRenderBlock() override { return MainBlock() ? &target_ : nullptr; }
  void AddToRenderBlock(CPGameObject* object) override {
    if (CPRefPtr<CPRenderBlock> block = MainBlock(); block && object) block->AddObjectTree(object);
  }
  // Objects that are not CPRenderable are dropped silently, as is everything while there is no
  // main block.
  void AddRenderable(CPRefObject* renderable) override {
    auto* drawn = dynamic_cast<CPRenderable*>(renderable);
    if (CPRefPtr<CPRenderBlock> block = MainBlock(); block && drawn) block->AddRenderable(drawn);
  }
  // Needs a tree from BuildQuadTree; before that, or after ClearLevelView, nothing is collected.
  // The cast is there because Collect takes a non-const camera, although this interface promises a
  // const one.
  void CollectQuadTree(const CPPerspectiveCamera& camera) override {
    CPRefPtr<CPRenderBlock> block = MainBlock();
    if (quadTree_ && block)
      quadTree_->Collect(const_cast<CPPerspectiveCamera&>(camera), *block.Get());
  }
  // BeginStatic, AddStaticTree and EndStatic each fetch the static block anew and keep no state
  // here, so calling them in the right order is up to the caller.
  void BeginStatic() override {
    if (CPRefPtr<CPRenderBlock> block = StaticBlock()) block->BeginStatic();
  }
  void EndStatic() override {
    if (CPRefPtr<CPRenderBlock> block = StaticBlock()) block->EndStatic();
  }
  void AddStaticTree(CPGameObject* object) override {
    if (CPRefPtr<CPRenderBlock> block = StaticBlock(); block && object)
      block->AddStaticTree(object);
  }
  // Replaces any earlier tree completely; objects from a previous build are not merged in.
  void BuildQuadTree(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize,
                     const std::vector<CPRefPtr<CPGameObject>>& objects) override {
    quadTree_ = std::make_unique<CPQuadTreeNode>();
    quadTree_->SetBounds(centre, halfSize);
    quadTree_->Build(objects, 0);
  }

  void TransformVertices(CPGameObject* object, const D3DXMATRIX& matrix) override {
    if (CPRenderObject* visual = RenderObjectOf(object)) visual->TransformVertices(matrix);
  }
  void SetInstanced(CPGameObject* object, bool instanced) override {
    if (CPRenderObject* visual = RenderObjectOf(object)) visual->SetInstanced(instanced);
  }
  void SetMaterial(CPGameObject* object, const CPRefPtr<CPMaterial>& material) override {
    if (CPRenderObject* visual = RenderObjectOf(object)) visual->SetMaterial(material);
  }
  // Replaces the mesh rather than appending to it. World vertices start as a copy of the source
  // ones, so the object appears untransformed until something moves it. Indices are 16-bit and
  // count from the first vertex passed: with 4 vertices, valid values are 0 to 3.
  void SetGeometry(CPGameObject* object, const CPLevelVertex* vertices, std::size_t vertexCount,
                   const std::uint16_t* indices, std::size_t indexCount) override {
    CPRenderObject* visual = RenderObjectOf(object);
    if (!visual) return;
    visual->sourceVertices.clear();
    for (std::size_t i = 0; i < vertexCount; ++i)
      visual->sourceVertices.push_back(ToVertex(vertices[i]));
    visual->worldVertices = visual->sourceVertices;
    visual->indices.assign(indices, indices + indexCount);
  }
  // An untyped, non-owning address, suited to telling materials apart; null means no render object
  // or no material.
  const void* VisualMaterial(CPGameObject* object) override {
    CPRenderObject* visual = RenderObjectOf(object);
    return visual ? visual->material.Get() : nullptr;
  }
  // A null car, one that is not a CPCar, and one with an empty texture name all end up with the
  // default texture.
  void SetShadowMaterial(CPGameObject* shadow, CPRefObject* car) override {
    CPRenderObject* visual = RenderObjectOf(shadow);
    CPMaterialManager* materials = CPMaterialManager::Instance();
    if (!visual || !materials) return;
    auto* physicsCar = dynamic_cast<CPCar*>(car);
    const std::string texture = physicsCar && !physicsCar->shadowTexture.empty()
                                    ? physicsCar->shadowTexture
                                    : kDefaultShadowTexture;
    visual->SetMaterial(materials->GetMaterial(kShadowLayer, "shadow.fx", {texture}));
  }

 private:
  static CPRefPtr<CPRenderBlock> StaticBlock() {
    return CPRender::Instance ? CPRender::Instance->GetStaticBlock() : CPRefPtr<CPRenderBlock>();
  }

  CPLevelViewAdapter view_;
  CPMainBlockTarget target_;
  // Set by BuildQuadTree, read by CollectQuadTree and freed by ClearLevelView.
  std::unique_ptr<CPQuadTreeNode> quadTree_;
};

// A projectile's band, filed as a copied quad of this frame.
class CPShotBandRenderable : public CPRenderable {
 public:
  CP_OBJECT_SIZE(CPShotBandRenderable)
  std::string TypeName() const override { return "CPShotBandRenderable"; }
  // Reports itself as not instanced and ignores requests to change that, in line with the null
  // mesh and world returned below.
  bool IsInstanced() const override { return false; }
  void SetInstanced(bool) override {}
  // Four corners and six indices make two triangles; FillVertices writes exactly these amounts, so
  // the numbers must change together.
  std::int32_t GetVertexCount() override { return 4; }
  std::int32_t GetIndexCount() override { return 6; }
  // Writes vertices and indices in one pass. The band's indices count from its own first corner,
  // so base shifts them to where the quad sits in the shared buffer: with base 100, index 2
  // becomes 102.
  void FillVertices(CPVertex* out, std::uint16_t* outIndices, std::uint16_t base,
                    std::int32_t) override {
    for (std::size_t i = 0; i < 4; ++i) {
      const CPShotBand::Vertex& in = band.vertices[i];
      CPVertex& v = out[i];
      // Resets the whole vertex first, so fields not set below hold defaults and not leftovers
      // from the buffer.
      v = CPVertex{};
      v.x = in.position.x, v.y = in.position.y, v.z = in.position.z;
      v.nz = 1.0f;
      v.diffuse = 0xFFFFFFFF;
      v.u = in.u, v.v = in.v;
    }
    for (std::size_t i = 0; i < 6; ++i)
      outIndices[i] = static_cast<std::uint16_t>(band.indices[i] + base);
  }
  // Empty because FillVertices already writes the indices.
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}
  CPRefPtr<CPMaterial> GetMaterial() override { return band.material; }
  CPSharedMesh* InstanceMesh() const override { return nullptr; }
  const D3DXMATRIX* InstanceWorld() const override { return nullptr; }

  CPShotBand band;
};

class CPGameShotLink : public CPShotLink {
 public:
  bool HitVehicles(CPLevel& level, CPHitQuery& query) override { return level.HitVehicles(query); }
  bool CrossInterfaceRay(CPLevel& level, CPHitQuery& query) override {
    return level.CrossInterfaceRay(query);
  }
  // Draws projectiles that have a band material and skips other shots. The band is copied into a
  // pool entry, so later changes to the projectile do not alter the quad already handed to the
  // block.
  void DrawShot(CPShot& shot) override {
    auto* projectile = dynamic_cast<CPProjectile*>(&shot);
    CPRefPtr<CPRenderBlock> block = MainBlock();
    if (!projectile || !block || !projectile->band.material) return;
    // The bands of one frame reuse the pool's entries; the block draws them before the next.
    if (frame_ != FrameNumber) {
      // The first shot of a new frame rewinds the pool. If frame 7 drew three bands, used_ is 3;
      // the first shot of frame 8 sets it to 0 and overwrites entry 0.
      frame_ = FrameNumber;
      used_ = 0;
    }
    // Grows only when every entry is in use this frame. Entries are allocated separately, so
    // growing the vector does not move those whose addresses the block already has.
    if (used_ == bands_.size()) bands_.push_back(std::make_unique<CPShotBandRenderable>());
    CPShotBandRenderable& band = *bands_[used_++];
    band.band = projectile->band;
    block->AddRenderable(&band);
  }
  CPRefPtr<CPGameObject> LoadModel(const std::string& name) override {
    CPRenderObjectLoader* loader = GetRenderObjectLoader();
    return loader ? loader->Load(name, kModelLayer) : CPRefPtr<CPGameObject>();
  }
  // Copies five fields; the rest of the request keeps the defaults of CPParticleSpawnDesc.
  void SpawnParticle(const CPShotParticle& particle) override {
    CPParticlesManager* particles = GetParticlesManager();
    if (!particles) return;
    CPParticleSpawnDesc request;
    request.typeName = particle.typeName;
    request.position = particle.position;
    request.velocity = particle.velocity;
    request.startSize = particle.startSize;
    request.lifetime = particle.lifetime;
    particles->Spawn(request);
  }
  // Objects without physics data or a rigid body are skipped. PhysVec has a fourth component, set
  // to zero for both the impulse and the point.
  void ApplyImpulseAtPoint(CPGameObject& object, const D3DXVECTOR3& impulse,
                           const D3DXVECTOR3& point) override {
    CPPhysicData* data = PhysicDataOf(&object);
    if (!data || !data->rigidBody) return;
    data->rigidBody->ApplyImpulseAtPoint(PhysVec{impulse.x, impulse.y, impulse.z, 0.0f},
                                         PhysVec{point.x, point.y, point.z, 0.0f});
  }

 private:
  static constexpr std::int32_t kModelLayer = 20;
  // Never shrinks, so it settles at the largest number of bands drawn in one frame.
  std::vector<std::unique_ptr<CPShotBandRenderable>> bands_;
  std::size_t used_ = 0;
  std::int32_t frame_ = -1;
};

// Asks the current level at each call. With no level there is no view vehicle and the race counts
// as unfinished.
class CPGameCarRaceView : public CPCarRaceView {
 public:
  CPGameObject* ViewVehicle() override {
    return CPLevel::Instance ? CPLevel::Instance->viewVehicle : nullptr;
  }
  bool RaceFinished() override { return CPLevel::Instance && CPLevel::Instance->finished; }
  void AddDebugLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, D3DCOLOR colour) override {
    if (CPRender::Instance) CPRender::Instance->AddLine(colour, from, to);
  }
  void OnGroundContact(CPGameObject* vehicle, const D3DXVECTOR3& point,
                       const D3DXVECTOR3& direction, float strength) override {
    if (CPRenderObject* visual = RenderObjectOf(vehicle))
      visual->OnCollision(point, direction, strength);
  }
};

// The setters receive addresses of the members below, so this object must stay at one address
// while installed; InstallGameLinks keeps it on the heap.
struct CPGameLinks {
  CPGameLinks() {
    InstallGameObjectScriptHooks();
    SetLevelRenderLink(&level);
    SetShotLink(&shots);
    SetCarRaceView(&race);
    // Physics mesh nodes keep their primitives and mass for the car physics layer's bodies.
    SetPhysicDataFactory([](CPGameObject* owner) { return new CPPhysicData(owner); });
  }
  // Undoes the constructor in reverse order. The members are destroyed after this body, so no
  // setter still refers to them by then; the level link's own destructor then detaches its view
  // from the renderer.
  ~CPGameLinks() {
    SetPhysicDataFactory({});
    SetCarRaceView(nullptr);
    SetShotLink(nullptr);
    SetLevelRenderLink(nullptr);
    RemoveGameObjectScriptHooks();
  }
  CPGameLevelRenderLink level;
  CPGameShotLink shots;
  CPGameCarRaceView race;
};

// The road's render object lends its vertices, indices and its owner's placement.
class CPGamePhysics : public CPPhysics {
 public:
  // A visual that is not a render object, or has no vertices or indices, goes to the base class
  // version unchanged.
  void BuildGroundGrid(CPGameObjectVisual* roadVisual) override {
    auto* road = dynamic_cast<CPRenderObject*>(roadVisual);
    if (!road || road->sourceVertices.empty() || road->indices.empty()) {
      CPPhysics::BuildGroundGrid(roadVisual);
      return;
    }
    // Borrows the road's arrays without copying them, so they must stay unchanged during the
    // build. The stride lets the grid step over the normals, colours and texture coordinates in
    // each CPVertex.
    CPGroundMesh mesh;
    mesh.vertices = road->sourceVertices.data();
    mesh.vertexStride = sizeof(CPVertex);
    mesh.vertexCount = road->sourceVertices.size();
    mesh.indices = road->indices.data();
    mesh.indexCount = road->indices.size();
    if (road->owner)
      mesh.world = road->owner->worldMatrix;
    else
      D3DXMatrixIdentity(&mesh.world);
    // The base class is named because the override above hides its overload that takes a mesh.
    CPPhysics::BuildGroundGrid(mesh);
  }
};

}  // namespace

// The shared pointer remembers the real type, so releasing the last void reference still runs the
// CPGameLinks destructor. A caller that discards the result removes the links at once.
std::shared_ptr<void> InstallGameLinks() { return std::make_shared<CPGameLinks>(); }

// Creates the physics layer without registering it anywhere; the caller holds it through the base
// type.
std::shared_ptr<CPPhysics> MakeGamePhysics() { return std::make_shared<CPGamePhysics>(); }
