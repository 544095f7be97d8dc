#include "app/DemoScene.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Game/Level.h"
#include "Render/GameObject.h"
#include "Render/MaterialManager.h"
#include "Render/ParticleSystem.h"
#include "Render/ParticlesManager.h"
#include "Render/Render.h"
#include "Render/RenderLevelView.h"
#include "Render/RenderObjectLoader.h"
#include "Video/AVIPlayer.h"

namespace {

// Geometry the scene owns: a fixed list of vertices and indices, copied into the frame as they
// are, or (instanced) drawn from a shared mesh with a world matrix.
class CPDemoRenderable : public CPRenderable {
 public:
  CP_OBJECT_SIZE(CPDemoRenderable)
  std::string TypeName() const override { return "CPDemoRenderable"; }

  bool IsInstanced() const override { return mesh != nullptr; }
  void SetInstanced(bool) override {}
  std::int32_t GetVertexCount() override { return static_cast<std::int32_t>(vertices.size()); }
  std::int32_t GetIndexCount() override { return static_cast<std::int32_t>(indices.size()); }
  void FillVertices(CPVertex* out, std::uint16_t* outIndices, std::uint16_t base,
                    std::int32_t) override {
    if (IsInstanced()) return;
    std::copy(vertices.begin(), vertices.end(), out);
    for (std::size_t i = 0; i < indices.size(); ++i)
      outIndices[i] = static_cast<std::uint16_t>(indices[i] + base);
  }
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}
  CPRefPtr<CPMaterial> GetMaterial() override { return material; }
  CPSharedMesh* InstanceMesh() const override { return mesh; }
  const D3DXMATRIX* InstanceWorld() const override { return &world; }

  std::vector<CPVertex> vertices;
  std::vector<std::uint16_t> indices;
  CPRefPtr<CPMaterial> material;
  CPSharedMesh* mesh = nullptr;
  D3DXMATRIX world;
};

CPVertex Vertex(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                D3DCOLOR colour = 0xFFFFFFFF) {
  CPVertex out;
  out.x = x, out.y = y, out.z = z;
  out.nx = nx, out.ny = ny, out.nz = nz;
  out.diffuse = colour;
  out.u = u, out.v = v;
  return out;
}

// A quad as two triangles, corners in order top-left, top-right, bottom-left, bottom-right.
void AddQuad(CPDemoRenderable& target, const CPVertex (&corners)[4]) {
  const auto first = static_cast<std::uint16_t>(target.vertices.size());
  target.vertices.insert(target.vertices.end(), std::begin(corners), std::end(corners));
  for (std::uint16_t i : {0, 1, 2, 2, 1, 3}) target.indices.push_back(first + i);
}

// A cube of side 2 around the origin, each face with the whole texture (24 vertices, 36 indices).
void BuildBox(CPDemoRenderable& box) {
  const float n[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (const auto& normal : n) {
    const D3DXVECTOR3 axis(normal[0], normal[1], normal[2]);
    // Two edges across the face, chosen so the winding faces outwards.
    const D3DXVECTOR3 helper =
        std::fabs(axis.z) > 0.5f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
    D3DXVECTOR3 right, up;
    D3DXVec3Cross(&right, &helper, &axis);
    D3DXVec3Cross(&up, &axis, &right);
    auto corner = [&](float r, float u, float tu, float tv) {
      const D3DXVECTOR3 p = axis + right * r + up * u;
      return Vertex(p.x, p.y, p.z, axis.x, axis.y, axis.z, tu, tv);
    };
    const CPVertex face[4] = {corner(-1, 1, 0, 0), corner(1, 1, 1, 0), corner(-1, -1, 0, 1),
                              corner(1, -1, 1, 1)};
    AddQuad(box, face);
  }
}

// The render-object demo meshes, where the scene shows them, and the animation each plays.
struct CPDemoMesh {
  const char* file;
  D3DXVECTOR3 position;
  const char* animation;
};
const CPDemoMesh kDemoMeshes[] = {
    {"box.rdf", {5.0f, 0.0f, 0.0f}, nullptr},
    {"car.rdf", {0.0f, 0.0f, -0.5f}, nullptr},
    {"windmill.rdf", {-5.0f, 3.0f, -1.0f}, "spin"},
};

// Until the scripts load a level, the scene stands in for it: its camera is both chase cameras,
// its sun the level's, and it draws. Once a level exists the scene only waits.
class CPDemoScene : public CPKernelTask, public CPRenderLevelView {
 public:
  CP_OBJECT_SIZE(CPDemoScene)
  std::string TypeName() const override { return "CPDemoScene"; }
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }

  bool Start() override {
    CPRender* render = CPRender::Instance;
    CPMaterialManager* materials = CPMaterialManager::Instance();
    if (!render || !materials || !CPKernelTask::Start()) return false;

    camera_ = std::make_unique<CPPerspectiveCamera>();
    camera_->eye = D3DXVECTOR3(0, -15, 5);
    camera_->target = D3DXVECTOR3(0, 0, 0);
    camera_->up = D3DXVECTOR3(0, 0, 1);
    camera_->fieldOfView = 0.9f;
    camera_->nearPlane = 0.5f;
    camera_->farPlane = 200.0f;
    camera_->viewDirty = camera_->projectionDirty = true;
    camera_->Update();
    CPPerspectiveCamera::Current = camera_.get();
    render->SetLayerCamera(kCameraLayer, camera_.get());
    standingIn_ = true;
    render->SetAmbient(0xFF505050, 0.3f, 0.3f, 0.3f);
    sun_.Type = D3DLIGHT_DIRECTIONAL;
    sun_.Diffuse = {0.5f, 0.5f, 0.45f, 1.0f};
    sun_.Direction = {0.4f, 0.6f, -0.7f};

    // The backdrop: far behind the box, filling the view.
    backdrop_ = std::make_unique<CPDemoRenderable>();
    backdrop_->material = materials->GetMaterial(kBackdropLayer, "overlay.fx", {"back2.jpg"});
    const CPVertex back[4] = {
        Vertex(-60, 40, 45, 0, -1, 0, 0, 0), Vertex(60, 40, 45, 0, -1, 0, 1, 0),
        Vertex(-60, 40, -40, 0, -1, 0, 0, 0.75f), Vertex(60, 40, -40, 0, -1, 0, 1, 0.75f)};
    AddQuad(*backdrop_, back);

    box_ = std::make_unique<CPDemoRenderable>();
    box_->material = materials->GetMaterial(kBoxLayer, "simple.fx,shared", {"Demo.tga"});
    BuildBox(*box_);
    box_->mesh = render->GetMesh("demo box", box_->vertices.data(), box_->indices.data(),
                                 box_->GetVertexCount(), box_->GetIndexCount());
    D3DXMatrixIdentity(&box_->world);
    LoadMeshes();
    render->LoadSky(1);

    // The corner picture, in pixels under the interface camera.
    badge_ = std::make_unique<CPDemoRenderable>();
    badge_->material = materials->GetMaterial(kBadgeLayer, "overlay.fx", {"Demo.tga"});
    const float right = static_cast<float>(SettingScreenWidth) - 16.0f;
    const CPVertex quad[4] = {Vertex(right - 96, 16, 0.5f, 0, 0, -1, 0, 0, 0xC0FFFFFF),
                              Vertex(right, 16, 0.5f, 0, 0, -1, 1, 0, 0xC0FFFFFF),
                              Vertex(right - 96, 112, 0.5f, 0, 0, -1, 0, 1, 0xC0FFFFFF),
                              Vertex(right, 112, 0.5f, 0, 0, -1, 1, 1, 0xC0FFFFFF)};
    AddQuad(*badge_, quad);
    StartParticles();
    OpenVideo();
    startTime_ = GameTime;
    render->SetFade(0.0f);
    return true;
  }

  void Update() override {
    CPRender* render = CPRender::Instance;
    if (!render) return;
    if (CPLevel::Instance) {
      // Handed over once: the level's cameras draw from their own layers, and the fade-in ends.
      if (standingIn_) {
        standingIn_ = false;
        if (render->levelView == this) render->SetLevelView(nullptr);
        render->SetLayerCamera(kCameraLayer, nullptr);
        if (CPPerspectiveCamera::Current == camera_.get()) CPPerspectiveCamera::Current = nullptr;
        render->SetFade(1.0f);
        PauseForLevel();
      }
      return;
    }
    // Taken (again, once a level is gone).
    if (!standingIn_ || render->levelView != this) {
      standingIn_ = true;
      render->SetLevelView(this);
      render->SetLayerCamera(kCameraLayer, camera_.get());
      CPPerspectiveCamera::Current = camera_.get();
      ResumeVideo();
    }
    const float seconds = static_cast<float>(GameTime - startTime_);
    render->SetFade(seconds / kFadeSeconds);
    D3DXMATRIX spin, tilt;
    D3DXMatrixRotationZ(&spin, seconds * 0.8f);
    D3DXMatrixRotationX(&tilt, 0.35f);
    D3DXMatrixMultiply(&box_->world, &spin, &tilt);
    // Without a sky the scene queues its sun and applies the lights itself.
    if (!render->Sky()) {
      render->AddLight(sun_);
      render->ApplyLights();
    }
    CPRefPtr<CPRenderBlock> block = render->GetRenderBlock();
    if (!block) return;
    if (!render->Sky()) block->AddRenderable(backdrop_.get());
    if (meshes_.empty()) block->AddRenderable(box_.get());
    for (const CPRefPtr<CPGameObject>& mesh : meshes_) {
      mesh->SetOrientation(Turn(seconds * 0.5f));
      mesh->UpdateTransform();
      block->AddObjectTree(mesh);
    }
    block->AddRenderable(badge_.get());
    UpdateParticles();
    UpdateVideo(*block);
  }

  // --- The level's view while there is no level
  CPPerspectiveCamera* ViewCamera() override { return camera_.get(); }
  CPPerspectiveCamera* SkyCamera() override { return camera_.get(); }
  bool PlayerOrientation(D3DXVECTOR4&) override { return false; }
  bool IsGameOver() override { return false; }
  D3DLIGHT9& SunLight() override { return sun_; }

  void Stop() override {
    if (CPPerspectiveCamera::Current == camera_.get()) CPPerspectiveCamera::Current = nullptr;
    if (CPRender* render = CPRender::Instance) {
      if (render->levelView == this) render->SetLevelView(nullptr);
      if (standingIn_) render->SetLayerCamera(kCameraLayer, nullptr);
      render->SetFade(1.0f);
    }
    PauseForLevel();
    meshes_.clear();
    chimney_ = nullptr;
    burner_ = nullptr;
    smoke_ = nullptr;
    // The materials go with the manager at shutdown, before this task is deleted.
    backdrop_.reset();
    box_.reset();
    badge_.reset();
    video_.reset();
    CPKernelTask::Stop();
  }

 private:
  static D3DXQUATERNION Turn(float angle) {
    D3DXQUATERNION turn;
    D3DXQuaternionRotationAxis(&turn, &kUp, angle);
    return turn;
  }

  // Missing or broken files show nothing (the loader substitutes or refuses); the plain box then
  // stands in for all of them.
  void LoadMeshes() {
    CPRenderObjectLoader* loader = GetRenderObjectLoader();
    if (!loader) return;
    for (const CPDemoMesh& entry : kDemoMeshes) {
      CPRefPtr<CPGameObject> mesh = loader->Load(entry.file, kMeshLayerOffset);
      if (!mesh) continue;
      KeepUntilExit(mesh.Get());
      mesh->SetPosition(entry.position);
      mesh->UpdateTransform();
      if (entry.animation) {
        CPAnimationRequest request;
        request.name = entry.animation;
        mesh->PlayAnimation(request, true);
      }
      meshes_.push_back(mesh);
    }
  }

  // --- Particles: a chimney that keeps smoking and an object that keeps burning, both only while
  // the scene stands in (a level brings its own).
  void StartParticles() {
    if (!GetParticlesManager()) return;
    chimney_ = new CPGameObject("chimney");
    KeepUntilExit(chimney_.Get());
    chimney_->SetPosition(kChimneyPosition);
    chimney_->UpdateTransform();
    smoke_ = new CPParticleSystem(chimney_.Get(), {"chimney"});
    KeepUntilExit(smoke_);
    chimney_->SetVisual(smoke_, VISUAL_PARTICLE_SYSTEM);
    // Driven by the scene, so it stops emitting while a level runs.
    smoke_->Start();

    burner_ = new CPGameObject("burner");
    KeepUntilExit(burner_.Get());
    burner_->SetPosition(kBurnerPosition);
    burner_->UpdateTransform();
    Ignite();
  }

  // The flame runs as a kernel task and stops itself when its life is over.
  void Ignite() {
    // Spent flames are let go of, so that re-lighting does not pile up children.
    for (const CPRefPtr<CPGameObject>& spent : burner_->children)
      if (spent) spent->parent = nullptr;
    burner_->children.clear();
    burner_->childrenByName.Clear();
    burner_->flameType = 0;
    burner_->StartFlame();
  }

  CPParticleSystem* Flame() const {
    if (!burner_ || burner_->children.empty()) return nullptr;
    return static_cast<CPParticleSystem*>(
        burner_->children.back()->VisualOfKind(VISUAL_PARTICLE_SYSTEM));
  }

  void UpdateParticles() {
    if (!smoke_ || !GetParticlesManager()) return;
    smoke_->Update();
    // A flame stops itself at the end of its life (or was stopped for a level): light a new one.
    const CPParticleSystem* flame = Flame();
    if (flame && flame->stopRequested) Ignite();
  }

  // --- The video: "demo.avi" on a quad in the bottom-left corner, started again at its end.
  void OpenVideo() {
    CPAVIPlayer* player = CPAVIPlayer::Instance;
    CPMaterialManager* materials = CPMaterialManager::Instance();
    if (!player || !materials || player->Open(kVideoFile, false) != S_OK) return;
    if (player->TextureWidth() == 0 || player->TextureHeight() == 0) return;
    video_ = std::make_unique<CPDemoRenderable>();
    video_->material = materials->GetMaterial(kBadgeLayer, "overlay.fx", {"video"});
    // Only the video rectangle of the (power-of-two) texture.
    const float u = static_cast<float>(player->VideoRect().right) / player->TextureWidth();
    const float v = static_cast<float>(player->VideoRect().bottom) / player->TextureHeight();
    const float bottom = static_cast<float>(SettingScreenHeight) - 16.0f;
    const float right = 16.0f + kVideoWidth, top = bottom - kVideoHeight;
    const CPVertex quad[4] = {
        Vertex(16, top, 0.5f, 0, 0, -1, 0, 0), Vertex(right, top, 0.5f, 0, 0, -1, u, 0),
        Vertex(16, bottom, 0.5f, 0, 0, -1, 0, v), Vertex(right, bottom, 0.5f, 0, 0, -1, u, v)};
    AddQuad(*video_, quad);
    PlayVideo(*player);
  }

  // As the scripts start a video: at the players' priority, in the kernel when there is one.
  static void PlayVideo(CPAVIPlayer& player) {
    player.priority = kVideoPriority;
    if (CPKernel* kernel = CPKernel::Instance())
      kernel->AddTask(CPRefPtr<CPKernelTask>(&player));
    else
      player.Start();
  }

  void UpdateVideo(CPRenderBlock& block) {
    CPAVIPlayer* player = CPAVIPlayer::Instance;
    if (!video_ || !player) return;
    // At its end the player leaves the kernel; starting it again plays from the beginning.
    if (player->Ended()) PlayVideo(*player);
    block.AddRenderable(video_.get());
  }

  void ResumeVideo() {
    CPAVIPlayer* player = CPAVIPlayer::Instance;
    if (video_ && player && !player->running) PlayVideo(*player);
  }

  // The video (and its sound) and the flame stop while a level runs; both go on afterwards.
  void PauseForLevel() {
    CPAVIPlayer* player = CPAVIPlayer::Instance;
    if (video_ && player && player->running) player->Stop();
    if (CPParticleSystem* flame = Flame(); flame && flame->running) flame->Stop();
  }

  static inline const D3DXVECTOR3 kUp{0, 0, 1};
  static inline const D3DXVECTOR3 kChimneyPosition{-5.0f, 3.0f, 2.0f};
  static inline const D3DXVECTOR3 kBurnerPosition{5.0f, 0.0f, 1.0f};
  static constexpr const char* kVideoFile = "demo.avi";
  static constexpr std::int32_t kVideoPriority = 400;
  static constexpr float kVideoWidth = 160.0f;
  static constexpr float kVideoHeight = 120.0f;
  static constexpr std::int32_t kMeshLayerOffset = 20;
  static constexpr std::int32_t kBackdropLayer = 18;
  static constexpr std::int32_t kCameraLayer = 19;
  static constexpr std::int32_t kBoxLayer = 20;
  static constexpr std::int32_t kBadgeLayer = 200;
  static constexpr float kFadeSeconds = 1.5f;

  std::unique_ptr<CPPerspectiveCamera> camera_;
  std::unique_ptr<CPDemoRenderable> backdrop_;
  std::unique_ptr<CPDemoRenderable> box_;
  std::unique_ptr<CPDemoRenderable> badge_;
  std::unique_ptr<CPDemoRenderable> video_;
  CPRefPtr<CPGameObject> chimney_;
  CPRefPtr<CPGameObject> burner_;
  CPParticleSystem* smoke_ = nullptr;  // kept until exit
  std::vector<CPRefPtr<CPGameObject>> meshes_;
  bool standingIn_ = false;
  D3DLIGHT9 sun_{};
  double startTime_ = 0.0;
};

}  // namespace

CPRefPtr<CPKernelTask> MakeDemoScene() {
  CPRefPtr<CPKernelTask> task = new CPDemoScene();
  task->priority = kDemoScenePriority;
  return task;
}
