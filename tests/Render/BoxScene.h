#pragma once
// A fixture scene for frames on a real backend: a turning textured box ("simple.fx", "Demo.tga")
// before a backdrop ("overlay.fx", "back2.jpg") under a perspective camera of its own, which is
// the current camera while the scene runs, lit by a sun it queues itself. Start it once the
// renderer and the material manager exist; each Update files the scene into the next frame.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/KernelTask.h"
#include "Render/Camera.h"
#include "Render/MaterialManager.h"
#include "Render/Render.h"

namespace render_fixture {

// Vertices and indices copied into the frame as they are.
class CPFixedRenderable : public CPRenderable {
 public:
  CP_OBJECT_SIZE(CPFixedRenderable)
  std::string TypeName() const override { return "CPFixedRenderable"; }

  bool IsInstanced() const override { return false; }
  void SetInstanced(bool) override {}
  std::int32_t GetVertexCount() override { return static_cast<std::int32_t>(vertices.size()); }
  std::int32_t GetIndexCount() override { return static_cast<std::int32_t>(indices.size()); }
  void FillVertices(CPVertex* out, std::uint16_t* outIndices, std::uint16_t base,
                    std::int32_t) override {
    std::copy(vertices.begin(), vertices.end(), out);
    for (std::size_t i = 0; i < indices.size(); ++i)
      outIndices[i] = static_cast<std::uint16_t>(indices[i] + base);
  }
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}
  CPRefPtr<CPMaterial> GetMaterial() override { return material; }

  // A quad as two triangles, corners in order top-left, top-right, bottom-left, bottom-right.
  void AddQuad(const CPVertex (&corners)[4]) {
    const auto first = static_cast<std::uint16_t>(vertices.size());
    vertices.insert(vertices.end(), std::begin(corners), std::end(corners));
    for (std::uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(first + i);
  }

  std::vector<CPVertex> vertices;
  std::vector<std::uint16_t> indices;
  CPRefPtr<CPMaterial> material;
};

inline CPVertex FixtureVertex(const D3DXVECTOR3& p, const D3DXVECTOR3& n, float u, float v) {
  CPVertex out;
  out.x = p.x, out.y = p.y, out.z = p.z;
  out.nx = n.x, out.ny = n.y, out.nz = n.z;
  out.diffuse = 0xFFFFFFFF;
  out.u = u, out.v = v;
  return out;
}

class CPBoxScene : public CPKernelTask {
 public:
  CP_OBJECT_SIZE(CPBoxScene)
  std::string TypeName() const override { return "CPBoxScene"; }
  CPTaskType GetTaskType() const override { return TASK_LEVEL; }

  bool Start() override {
    CPRender* render = CPRender::Instance;
    CPMaterialManager* materials = CPMaterialManager::Instance();
    if (!render || !materials || !CPKernelTask::Start()) return false;
    camera_ = std::make_unique<CPPerspectiveCamera>();
    camera_->eye = D3DXVECTOR3(0, -8, 3);
    camera_->target = D3DXVECTOR3(0, 0, 0);
    camera_->up = D3DXVECTOR3(0, 0, 1);
    camera_->fieldOfView = 0.9f;
    camera_->nearPlane = 0.5f;
    camera_->farPlane = 200.0f;
    camera_->viewDirty = camera_->projectionDirty = true;
    camera_->Update();
    CPPerspectiveCamera::Current = camera_.get();
    render->SetLayerCamera(kCameraLayer, camera_.get());
    render->SetAmbient(0xFF505050, 0.3f, 0.3f, 0.3f);
    sun_.Type = D3DLIGHT_DIRECTIONAL;
    sun_.Diffuse = {0.5f, 0.5f, 0.45f, 1.0f};
    sun_.Direction = {0.4f, 0.6f, -0.7f};

    backdrop_.material = materials->GetMaterial(kBackdropLayer, "overlay.fx", {"back2.jpg"});
    const D3DXVECTOR3 towards(0, -1, 0);
    // Far behind the box and low enough to fill the view down to its bottom edge.
    backdrop_.AddQuad({FixtureVertex({-80, 40, 60}, towards, 0, 0),
                       FixtureVertex({80, 40, 60}, towards, 1, 0),
                       FixtureVertex({-80, 40, -120}, towards, 0, 1),
                       FixtureVertex({80, 40, -120}, towards, 1, 1)});
    box_.material = materials->GetMaterial(kBoxLayer, "simple.fx,shared", {"Demo.tga"});
    startTime_ = GameTime;
    return true;
  }

  void Update() override {
    CPRender* render = CPRender::Instance;
    if (!render) return;
    BuildBox(static_cast<float>(GameTime - startTime_) * 0.8f);
    render->AddLight(sun_);
    render->ApplyLights();
    if (CPRefPtr<CPRenderBlock> block = render->GetRenderBlock()) {
      block->AddRenderable(&backdrop_);
      block->AddRenderable(&box_);
    }
  }

  void Stop() override {
    if (CPPerspectiveCamera::Current == camera_.get()) CPPerspectiveCamera::ResetCurrent();
    if (CPRender* render = CPRender::Instance) render->SetLayerCamera(kCameraLayer, nullptr);
    backdrop_.material = nullptr;
    box_.material = nullptr;
    CPKernelTask::Stop();
  }

 private:
  // A cube of side 2 around the origin turned by `angle` about the vertical, each face with the
  // whole texture (24 vertices, 36 indices).
  void BuildBox(float angle) {
    box_.vertices.clear();
    box_.indices.clear();
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, angle);
    const D3DXVECTOR3 normals[6] = {{0, 0, 1},  {0, 0, -1}, {1, 0, 0},
                                    {-1, 0, 0}, {0, 1, 0},  {0, -1, 0}};
    for (const D3DXVECTOR3& axis : normals) {
      // Two edges across the face, chosen so that the winding faces outwards.
      const D3DXVECTOR3 helper =
          std::fabs(axis.z) > 0.5f ? D3DXVECTOR3(0, 1, 0) : D3DXVECTOR3(0, 0, 1);
      D3DXVECTOR3 right, up, normal;
      D3DXVec3Cross(&right, &helper, &axis);
      D3DXVec3Cross(&up, &axis, &right);
      D3DXVec3TransformNormal(&normal, &axis, &turn);
      auto corner = [&](float r, float u, float tu, float tv) {
        const D3DXVECTOR3 local = axis + right * r + up * u;
        D3DXVECTOR3 p;
        D3DXVec3TransformCoord(&p, &local, &turn);
        return FixtureVertex(p, normal, tu, tv);
      };
      box_.AddQuad(
          {corner(-1, 1, 0, 0), corner(1, 1, 1, 0), corner(-1, -1, 0, 1), corner(1, -1, 1, 1)});
    }
  }

  static constexpr std::int32_t kBackdropLayer = 18;
  static constexpr std::int32_t kCameraLayer = 19;
  static constexpr std::int32_t kBoxLayer = 20;

  std::unique_ptr<CPPerspectiveCamera> camera_;
  CPFixedRenderable backdrop_;
  CPFixedRenderable box_;
  D3DLIGHT9 sun_{};
  double startTime_ = 0.0;
};

inline CPRefPtr<CPKernelTask> MakeBoxScene() { return new CPBoxScene(); }

}  // namespace render_fixture
