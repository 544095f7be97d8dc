#include <cmath>
#include <cstring>

#include "DynamicSky/SkyDome.h"
#include <fstream>
#include <sstream>
#include <cstdlib>
#include "Render/MaterialManager.h"
#include "Render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::gfx::FailNext;
using platform::gfx::GraphicsOp;

class RenderServicesTest : public RenderTaskFixture {
 protected:
  void SetUp() override { ASSERT_TRUE(StartRenderer()); }
};

D3DLIGHT9 Light(D3DLIGHTTYPE type, float red) {
  D3DLIGHT9 light;
  light.Type = type;
  light.Diffuse.r = red;
  return light;
}

TEST_F(RenderServicesTest, ApplyLightsEnablesTheQueuedOnesKeepsTheLastSunAndEmptiesTheList) {
  render->AddLight(Light(D3DLIGHT_DIRECTIONAL, 0.25f));
  render->AddLight(Light(D3DLIGHT_POINT, 0.5f));
  render->AddLight(Light(D3DLIGHT_DIRECTIONAL, 0.75f));
  render->AddLight(Light(D3DLIGHT_POINT, 1.0f));
  render->ApplyLights();
  IDirect3DDevice9* device = render->device;
  for (DWORD i = 0; i < 30; ++i) {
    BOOL enabled = FALSE;
    device->GetLightEnable(i, &enabled);
    EXPECT_EQ(enabled, i < 4 ? TRUE : FALSE) << i;
  }
  EXPECT_EQ(render->sunLight.Diffuse.r, 0.75f);
  EXPECT_EQ(render->lightCount, 0);
  render->ApplyLights();  // a second call in the same frame disables all
  BOOL enabled = TRUE;
  device->GetLightEnable(0, &enabled);
  EXPECT_EQ(enabled, FALSE);
}

TEST_F(RenderServicesTest, SetAmbientStoresBothFormsAndSetsTheDevice) {
  EXPECT_EQ(render->SetAmbient(0xFF404040, 0.25f, 0.5f, 0.75f), S_OK);
  EXPECT_EQ(render->ambientColour, 0xFF404040u);
  EXPECT_EQ(render->ambient, D3DXVECTOR4(0.25f, 0.5f, 0.75f, 1.0f));
  DWORD value = 0;
  render->device->GetRenderState(D3DRS_AMBIENT, &value);
  EXPECT_EQ(value, 0xFF404040u);
}

TEST_F(RenderServicesTest, AccessorsReachTheRendererAndTheMaterialManager) {
  EXPECT_EQ(GetRender(), render.get());
  EXPECT_EQ(GetResourceManager(), materials.get());
}

TEST_F(RenderServicesTest, SetFadeClampsAndTreatsNaNAsBlack) {
  const std::pair<float, float> cases[] = {{0.5f, 128}, {2, 256}, {-1, 0}, {NAN, 0}, {1, 256}};
  for (const auto& [value, fade] : cases) {
    render->SetFade(value);
    EXPECT_EQ(render->fade, fade) << value;
  }
}

// Queued segments are one line list of CPVertex, drawn unlit after the layers and before the fade
// through the world layer's camera, and only in the next frame.
TEST_F(RenderServicesTest, LinesAreDrawnInTheNextFrameOnly) {
  CPPerspectiveCamera camera;
  camera.eye = D3DXVECTOR3(0, 0, 0);
  camera.target = D3DXVECTOR3(1, 0, 0);
  camera.up = D3DXVECTOR3(0, 0, 1);
  camera.Update();
  render->SetLayerCamera(19, &camera);
  render->AddLine(0xFFFF0000, D3DXVECTOR3(1, 2, 3), D3DXVECTOR3(4, 5, 6));
  render->AddLine(0xFFFF0000, D3DXVECTOR3(7, 8, 9), D3DXVECTOR3(10, 11, 12));
  ASSERT_EQ(render->lineVertices.size(), 4u);
  EXPECT_EQ(render->lineVertices[1].x, 4.0f);
  EXPECT_EQ(render->lineVertices[1].diffuse, 0xFFFF0000u);
  EXPECT_TRUE(render->linesQueued);
  render->SetFade(0.5f);
  Log()->Clear();
  Frame();
  EXPECT_TRUE(render->lineVertices.empty());
  EXPECT_FALSE(render->linesQueued);

  const std::vector<platform::gfx::DrawRecord> draws = Draws();
  ASSERT_EQ(draws.size(), 2u);  // the lines, then the fade
  const platform::gfx::DrawRecord& lines = draws[0];
  EXPECT_EQ(lines.type, D3DPT_LINELIST);
  EXPECT_EQ(lines.primitiveCount, 2u);
  EXPECT_EQ(lines.fvf, kVertexFvf);
  EXPECT_EQ(lines.stride, sizeof(CPVertex));
  ASSERT_EQ(lines.vertices.size(), 4 * sizeof(CPVertex));
  CPVertex last;
  std::memcpy(&last, lines.vertices.data() + 3 * sizeof(CPVertex), sizeof last);
  EXPECT_EQ(last.z, 12.0f);
  EXPECT_EQ(last.diffuse, 0xFFFF0000u);
  EXPECT_EQ(std::memcmp(&lines.view, &camera.view, sizeof(D3DMATRIX)), 0);
  EXPECT_EQ(std::memcmp(&lines.projection, &camera.projection, sizeof(D3DMATRIX)), 0);
  EXPECT_EQ(draws[1].type, D3DPT_TRIANGLESTRIP);
  DWORD lighting = FALSE;
  render->device->GetRenderState(D3DRS_LIGHTING, &lighting);
  EXPECT_EQ(lighting, TRUE);  // given back to the next frame

  Log()->Clear();
  Frame();
  for (const platform::gfx::DrawRecord& draw : Draws()) EXPECT_NE(draw.type, D3DPT_LINELIST);
  render->ForgetLayerCamera(&camera);
}

TEST_F(RenderServicesTest, WorldToScreenProjectsThroughTheCurrentCameraDirection) {
  CPPerspectiveCamera camera;
  camera.eye = D3DXVECTOR3(0, 0, 0);
  camera.target = D3DXVECTOR3(0, 10, 0);
  camera.up = D3DXVECTOR3(0, 0, 1);
  camera.fieldOfView = 1.0f;
  camera.nearPlane = 1;
  camera.farPlane = 100;
  camera.viewDirty = camera.projectionDirty = true;
  camera.Update();
  CPPerspectiveCamera::Current = &camera;
  Frame();
  CPPerspectiveCamera::Current = nullptr;
  const D3DXVECTOR3 centre = render->WorldToScreen(D3DXVECTOR3(0, 50, 0));
  EXPECT_NEAR(centre.x, 320.0f, 1e-3f);
  EXPECT_NEAR(centre.y, 240.0f, 1e-3f);
  EXPECT_EQ(centre.z, 0.0f);
  // A point in the viewer's plane (w = 0) lands far off the screen, not at infinity.
  const D3DXVECTOR3 beside = render->WorldToScreen(D3DXVECTOR3(5, 0, 0));
  EXPECT_TRUE(std::isfinite(beside.x));
  EXPECT_LT(beside.x, -1000.0f);
}

TEST_F(RenderServicesTest, SharedMeshesByLowerCaseNameFirstRegistrationWins) {
  CPVertex four[4], six[6];
  const std::uint16_t indices[10] = {0, 1, 2, 2, 1, 3, 0, 2, 3, 1};
  std::shared_ptr<CPSharedMesh> first = render->GetMesh("Wheel", four, indices, 4, 10);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(render->GetMesh("wHEEL", six, indices, 6, 3), first);
  EXPECT_EQ(first->vertexCount, 4);
  EXPECT_EQ(first->primitiveCount, 3);  // 10 / 3
  D3DVERTEXBUFFER_DESC desc;
  first->vertexBuffer->GetDesc(&desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(desc.Size, 4u * 48);
  // A record whose buffers fail is not kept.
  FailNext(GraphicsOp::CreateIndexBuffer);
  EXPECT_EQ(render->GetMesh("door", four, indices, 4, 6), nullptr);
  const std::weak_ptr<CPSharedMesh> door = render->GetMesh("door", four, indices, 4, 6);
  EXPECT_FALSE(door.expired());
  render->ReleaseMeshes();
  EXPECT_TRUE(render->meshes.empty());
  EXPECT_EQ(first->vertexBuffer, nullptr);
  EXPECT_EQ(first->vertices.size(), 4u);  // kept for objects that still hold it
  // No object holds the door: every level load would otherwise leave its records behind.
  EXPECT_TRUE(door.expired());
  EXPECT_NE(render->GetMesh("wheel", six, indices, 6, 3), first);
}

// The demo's sky under the number 3 has its four keys; a number without a file leaves a sky
// without keys, which draws nothing.
TEST_F(RenderServicesTest, LoadSkyReplacesTheSkyWithTheNumberedFile) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::ifstream demo(std::string(source) + "/demo/Data/Clouds/skyscape1.txt", std::ios::binary);
  std::stringstream text;
  text << demo.rdbuf();
  ASSERT_TRUE(tree.WriteFile("Data/Clouds/skyscape3.txt", text.str()));
  render->LoadSky(3);
  ASSERT_NE(render->Sky(), nullptr);
  EXPECT_EQ(render->Sky()->Keys().size(), 4u);
  render->LoadSky(12);
  ASSERT_NE(render->Sky(), nullptr);
  EXPECT_TRUE(render->Sky()->Keys().empty());
}

TEST_F(RenderServicesTest, BlurGridDirectionsAimAtTheCentreAndAZeroOneStaysZero) {
  render.reset();
  SettingScreenWidth = 1024;
  SettingScreenHeight = 768;
  ASSERT_TRUE(StartRenderer());
  const auto& grid = render->blurGrid;
  EXPECT_EQ(grid.vertices[0].x, -0.5f);
  EXPECT_EQ(grid.vertices[0].y, -0.5f);
  EXPECT_EQ(grid.vertices[6].x, 256.0f);  // inner lines are not shifted
  EXPECT_EQ(grid.vertices[24].x, 1023.5f);
  EXPECT_EQ(grid.vertices[7].u, 0.5f);
  EXPECT_EQ((std::vector<std::uint16_t>(grid.indices.begin(), grid.indices.begin() + 6)),
            (std::vector<std::uint16_t>{0, 1, 5, 5, 1, 6}));
  render->SetBlurCenter(0.0f);
  D3DXVECTOR2 expected(-512.5f, -384.5f);
  D3DXVec2Normalize(&expected, &expected);
  EXPECT_FLOAT_EQ(grid.directions[0].x, expected.x);
  EXPECT_FLOAT_EQ(grid.directions[0].y, expected.y);
  // The middle vertex sits on the centre: no direction.
  EXPECT_EQ(grid.directions[12].x, 0.0f);
  EXPECT_EQ(grid.directions[12].y, 0.0f);
  render->SetBlurCenter(1.0f);                    // aimed at the bottom edge
  EXPECT_FLOAT_EQ(grid.directions[22].y, -1.0f);  // (512, 767.5) just above it
  EXPECT_FLOAT_EQ(grid.directions[2].y, -1.0f);
}

TEST_F(RenderServicesTest, ProjectShadowCopiesTheListedGroundOnceRaisedAndTextured) {
  // Ground: two triangles of the square (0..4, 0..4) at height 1. The footprint of the 2x2 box at
  // (2, 2): origin (0.9, 0.9), first edge 2.2 along x, second edge 0.2 along y grown to reach the
  // extra corner (0.9, 2.9), so 2.0.
  const D3DXVECTOR3 ground[4] = {{0, 0, 1}, {4, 0, 1}, {0, 4, 1}, {4, 4, 1}};
  const std::int32_t triangles[] = {0, 1, 2, 2, 1, 3, 9, 9, 9};
  const std::int32_t listed[] = {1, 0, 1, 5, -1, 2};  // repeats and out-of-range entries
  CPRender::GroundSource source{ground, 4, triangles, 3, listed, 6};
  std::vector<CPVertex> vertices, world;
  std::vector<std::uint16_t> indices;
  CPRender::ShadowTarget shadow{&vertices, &world, &indices, D3DXVECTOR3(1, 1, 0.5f)};
  D3DXMATRIX placed;
  D3DXMatrixTranslation(&placed, 2, 2, 1.5f);
  render->ProjectShadow(shadow, placed, source);
  ASSERT_EQ(vertices.size(), 6u);
  EXPECT_EQ(indices, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(world.size(), 6u);
  const CPVertex& v = vertices[2];  // ground vertex 3: (4, 4)
  EXPECT_FLOAT_EQ(v.x, 4.0f);
  EXPECT_FLOAT_EQ(v.z, 1.03f);
  EXPECT_EQ(v.nz, 1.0f);
  EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
  EXPECT_NEAR(v.u, (4 - 0.9f) / 2.2f - 1.0f, 1e-5f);
  EXPECT_NEAR(v.v, (4 - 0.9f) / 2.0f, 1e-5f);
}

}  // namespace
