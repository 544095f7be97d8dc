// The demo crate loaded from its description and drawn from its render object's own fill on a
// real OpenGL context (Mesa's llvmpipe in CI), read back through a lockable back buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Core/KeepAlive.h"
#include "Render/DemoGLTest.h"
#include "Render/MaterialManager.h"
#include "Render/RenderObject.h"
#include "Render/RenderObjectLoader.h"

using namespace platform::gfx;

namespace {

class RenderObjectGL : public render_test::DemoGLTest {
 protected:
  void SetUp() override {
    DemoGLTest::SetUp();
    if (!Ready()) return;
    materials_ = std::make_unique<CPMaterialManager>();
    materials_->SetDevice(device_);
    loader_ = std::make_unique<CPRenderObjectLoader>();
  }

  void TearDown() override {
    DeleteKeptObjects();
    loader_.reset();
    materials_.reset();
    DemoGLTest::TearDown();
  }

  std::unique_ptr<CPMaterialManager> materials_;
  std::unique_ptr<CPRenderObjectLoader> loader_;
};

TEST_F(RenderObjectGL, TheDemoCrateShowsItsTextureWhereItStands) {
  CPRefPtr<CPGameObject> box = loader_->Load("box.rdf", 0);
  ASSERT_TRUE(box);
  auto* mesh = dynamic_cast<CPRenderObject*>(box->VisualOfKind(VISUAL_RENDER_OBJECT));
  ASSERT_NE(mesh, nullptr);
  ASSERT_FALSE(mesh->IsInstanced());  // no renderer here: the crate is copied
  CPRefPtr<CPMaterial> material = mesh->GetMaterial();
  ASSERT_TRUE(material && material->effect && material->effect->effect);
  box->SetPosition({0, 0, 5});
  box->UpdateTransform();

  std::vector<CPVertex> vertices(static_cast<std::size_t>(mesh->GetVertexCount()));
  std::vector<std::uint16_t> indices(static_cast<std::size_t>(mesh->GetIndexCount()));
  mesh->FillVertices(vertices.data(), indices.data(), 0, 0);

  // The crate fills the middle of a 90-degree view from the origin along +z.
  D3DXMATRIX projection, world;
  D3DXMatrixPerspectiveFovLH(&projection, 3.14159265f / 2, 1.0f, 0.5f, 100.0f);
  D3DXMatrixIdentity(&world);
  ID3DXEffect* effect = material->effect->effect;
  effect->SetMatrix("g_mWorldViewProjection", &projection);
  effect->SetMatrix("g_mWorldView", &world);
  effect->SetMatrix("g_mWorld", &world);
  const D3DXVECTOR4 fullAmbient(1, 1, 1, 1), noSun(0, 0, 0, 0);
  effect->SetVector("g_vAmbient", &fullAmbient);
  effect->SetVector("g_vLightColor", &noSun);
  material->effect->SetTextures(*material->textureBlock);

  device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  device_->BeginScene();
  device_->SetRenderState(D3DRS_LIGHTING, FALSE);
  device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device_->SetFVF(kVertexFvf);
  UINT passes = 0;
  ASSERT_EQ(effect->Begin(&passes, 0), D3D_OK);
  for (UINT pass = 0; pass < passes; ++pass) {
    effect->BeginPass(pass);
    device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(vertices.size()),
                                    static_cast<UINT>(indices.size() / 3), indices.data(),
                                    D3DFMT_INDEX16, vertices.data(), sizeof(CPVertex));
    effect->EndPass();
  }
  effect->End();
  device_->EndScene();

  // The crate's near face spans the middle half of the view; its texture is two browns.
  const std::uint32_t middle = Pixel(kSide / 2, kSide / 2);
  EXPECT_TRUE(middle == 0xFFB07A3Cu || middle == 0xFF8A5A28u) << std::hex << middle;
  EXPECT_EQ(Pixel(1, 1), 0xFF000000u);  // beside it the clear colour
}

}  // namespace
