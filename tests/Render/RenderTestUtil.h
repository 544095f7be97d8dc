// Test fixtures of the renderer: stub renderables and lights, and a started CPRender on the
// headless backend with a data tree for its effects and textures.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/FrameValues.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "Files/PackArchive.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/DrawLogReader.h"
#include "Platform/Platform.h"
#include "Render/GameObject.h"
#include "Render/MaterialManager.h"
#include "Render/Render.h"
#include "Render/RenderTestSupport.h"

namespace render_test {

// Geometry that says what it needs and writes recognisable vertices: x = tag, y = vertex number,
// indices 0, 1, 2, 0, 1, 2, ... (wrapped at the vertex count) plus the base.
struct StubRenderable : CPRenderable {
  StubRenderable(CPMaterial* material_, std::int32_t vertices_, std::int32_t indices_,
                 float tag_ = 0)
      : material(material_), vertices(vertices_), indices(indices_), tag(tag_) {
    D3DXMatrixIdentity(&world);
  }
  CP_OBJECT_SIZE(StubRenderable)
  std::string TypeName() const override { return "StubRenderable"; }

  bool IsInstanced() const override { return instanced; }
  void SetInstanced(bool value) override { instanced = value; }
  std::int32_t GetVertexCount() override { return vertices; }
  std::int32_t GetIndexCount() override { return indices; }
  void FillVertices(CPVertex* out, std::uint16_t* outIndices, std::uint16_t base,
                    std::int32_t) override {
    ++fills;
    for (std::int32_t i = 0; i < vertices; ++i) {
      out[i] = CPVertex{};
      out[i].x = tag;
      out[i].y = static_cast<float>(i);
      out[i].diffuse = 0xFFFFFFFF;
    }
    for (std::int32_t i = 0; i < indices; ++i)
      outIndices[i] = static_cast<std::uint16_t>(i % (vertices > 0 ? vertices : 1) + base);
  }
  void FillIndices(std::uint16_t*, std::int32_t, std::int32_t*, std::int32_t*) override {}
  CPRefPtr<CPMaterial> GetMaterial() override { return material; }
  CPSharedMesh* InstanceMesh() const override { return mesh; }
  const D3DXMATRIX* InstanceWorld() const override { return &world; }

  CPMaterial* material;
  std::int32_t vertices;
  std::int32_t indices;
  float tag;
  bool instanced = false;
  CPSharedMesh* mesh = nullptr;
  D3DXMATRIX world;
  int fills = 0;
};

// A game object's visual that is a renderable (kinds 0, 1, 3) or a light (kind 2).
struct StubDrawableVisual : CPRefObject, CPGameObjectVisual, CPLightVisual {
  CP_OBJECT_SIZE(StubDrawableVisual)
  std::string TypeName() const override { return "StubDrawableVisual"; }
  CPRefObject* VisualObject() override { return this; }
  void SetVisualOwner(CPGameObject*) override {}
  CPGameObjectVisual* CloneVisual(CPGameObject*) override { return nullptr; }
  CPRenderable* VisualRenderable() override { return renderable; }
  CPLightVisual* VisualLight() override { return this; }
  const D3DLIGHT9& GetLight() const override { return light; }

  CPRenderable* renderable = nullptr;
  D3DLIGHT9 light;
};

// An effect of one pass whose vertex program reads every matrix the frame sets; tex0 is bound to
// stage 0.
inline std::string PlainEffect(const std::string& technique = "T") {
  return "texture tex0;\ntexture tex1;\nfloat4x4 g_mViewProjection;\nfloat4x4 g_mView;\n"
         "float4x4 g_mWorldViewProjection;\nfloat4x4 g_mWorldView;\nfloat4x4 g_mWorld;\n"
         "vertexshader VS { void main() { gl_Position = vec4(in_Position, 1.0) * g_mViewProjection "
         "* g_mView * g_mWorldViewProjection * g_mWorldView * g_mWorld; } }\n"
         "technique " +
         technique + " { pass P0 { Texture[0] = <tex0>; VertexShader = VS; } }\n";
}

// A started renderer on the headless backend, windowed 640x480 unless the test sets the
// settings and calls StartRenderer itself.
class RenderTaskFixture : public ::testing::Test {
 protected:
  RenderTaskFixture() {
    platform::SetHeadlessBackend(true);
    platform::gfx::ResetHeadlessGraphics();
    ResetSettingVariables();
    ResetFrameValues();
    CPPackArchive::ResetAll();
    CPPerspectiveCamera::ResetCurrent();
    CPLog::Instance().SetSink([this](int, const std::string& text) { reports.push_back(text); });
    materials = std::make_unique<CPMaterialManager>();
  }
  ~RenderTaskFixture() override {
    owned.clear();
    render.reset();
    materials.reset();
    CPMaterial::ResetQueueHooks();
    CPPerspectiveCamera::ResetCurrent();
    CPLog::Instance().Reset();
    CPPackArchive::ResetAll();
    ResetSettingVariables();
    ResetFrameValues();
    platform::gfx::ResetHeadlessGraphics();
  }

  bool StartRenderer() {
    render = std::make_unique<CPRender>();
    return render->Start();
  }
  void WriteEffect(const std::string& name, const std::string& text) {
    ASSERT_TRUE(tree.WriteFile("Data/Effects/" + name, text));
  }
  // Draws a frame: the frame number advances first, as the timer task does.
  void Frame() {
    ++FrameNumber;
    render->Update();
  }
  platform::gfx::DrawLog* Log() { return platform::gfx::HeadlessLog(render->device); }
  std::vector<platform::gfx::LogEntry> Entries() {
    return platform::gfx::testing::DrawLogReader(render->device).Entries();
  }
  std::vector<platform::gfx::DrawRecord> Draws() {
    return platform::gfx::testing::DrawLogReader(render->device).Draws();
  }
  int ReportsNaming(const std::string& text) const {
    int count = 0;
    for (const std::string& r : reports) count += r.find(text) != std::string::npos;
    return count;
  }
  template <class T, class... Args>
  T* Own(Args&&... args) {
    auto* object = new T(std::forward<Args>(args)...);
    owned.emplace_back(object);
    return object;
  }

  platform::TempDataTree tree;
  std::vector<std::string> reports;
  std::unique_ptr<CPMaterialManager> materials;
  std::unique_ptr<CPRender> render;
  std::vector<std::unique_ptr<CPRefObject>> owned;
};

}  // namespace render_test
