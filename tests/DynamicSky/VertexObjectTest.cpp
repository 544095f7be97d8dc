// Sky vertex objects: buffers, the two vertex copies, and the draw through the chosen effect.
#include "SkyTestSupport.h"

#include "DynamicSky/VertexObject.h"
#include "Platform/Graphics/GraphicsBackend.h"

namespace sky_test {
namespace {

using platform::gfx::FailNext;
using platform::gfx::GraphicsOp;

// A triangle whose vertices are told apart by their x.
std::vector<CPSkyVertex> Triangle() {
  // Vertex i sits at (i, 0, 0), so the three lie on one line and cover no area. That is enough
  // here: the tests look at buffers and the draw log, not at pixels.
  std::vector<CPSkyVertex> vertices(3);
  for (int i = 0; i < 3; ++i) {
    vertices[i].position = D3DXVECTOR3(static_cast<float>(i), 0, 0);
    vertices[i].diffuse = 0xFF000000u | static_cast<D3DCOLOR>(i);
  }
  return vertices;
}
const std::vector<std::uint16_t> kTriangleIndices{0, 1, 2};

class VertexObjectTest : public SkyTest {};

TEST_F(VertexObjectTest, DrawBeforeTheDeviceIsHandedOverFails) {
  // Device is shared by all objects, so it is cleared before this one is made. The log below is
  // read through gfx_.device, which stays valid.
  VertexObject::Device = nullptr;
  VertexObject object;
  object.SetGeometry(Triangle(), kTriangleIndices, false);
  EXPECT_EQ(object.Draw(), E_FAIL);
  EXPECT_EQ(object.VertexBuffer(), nullptr);
  EXPECT_TRUE(DrawLogReader(gfx_.device).Draws().empty());
}

// The sizes are full capacities, not the triangle's: 960000 bytes at 48 a vertex hold 20000
// vertices, 120000 bytes at two an index hold 60000 indices.
TEST_F(VertexObjectTest, FirstGeometryMakesManagedBuffersOfFixedCapacity) {
  VertexObject object;
  ASSERT_EQ(object.SetGeometry(Triangle(), kTriangleIndices, false), S_OK);
  D3DVERTEXBUFFER_DESC vertexDesc;
  D3DINDEXBUFFER_DESC indexDesc;
  ASSERT_NE(object.VertexBuffer(), nullptr);
  object.VertexBuffer()->GetDesc(&vertexDesc);
  object.IndexBuffer()->GetDesc(&indexDesc);
  EXPECT_EQ(vertexDesc.Size, 960000u);
  // As FVF bits this is position, normal, diffuse, specular and two texture coordinate pairs: 12 +
  // 12 + 4 + 4 + 16 = 48 bytes, the stride a CPSkyVertex must match.
  EXPECT_EQ(vertexDesc.FVF, 0x2D2u);
  EXPECT_EQ(vertexDesc.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(vertexDesc.Usage, D3DUSAGE_WRITEONLY);
  EXPECT_EQ(indexDesc.Size, 120000u);
  EXPECT_EQ(indexDesc.Format, D3DFMT_INDEX16);
  // A second geometry reuses them.
  IDirect3DVertexBuffer9* first = object.VertexBuffer();
  object.SetGeometry(Triangle(), kTriangleIndices, false);
  EXPECT_EQ(object.VertexBuffer(), first);
}

// TransformWork rewrites the working copy from the source each time. The last argument of
// SetGeometry decides what reaches the buffer: true uploads the working copy as it stands, false
// first resets it to the new source.
TEST_F(VertexObjectTest, KeepWorkUploadsTheTransformedCopyAndPlainGeometryResetsIt) {
  VertexObject object;
  object.SetGeometry(Triangle(), kTriangleIndices, false);
  D3DXMATRIX lift;
  D3DXMatrixTranslation(&lift, 0, 5, 0);
  object.TransformWork(lift);
  // Positions move; colours of the working copy stay.
  EXPECT_EQ(object.WorkVertices()[2].position, D3DXVECTOR3(2, 5, 0));
  EXPECT_EQ(object.SourceVertices()[2].position, D3DXVECTOR3(2, 0, 0));
  object.TransformWork(lift);  // never accumulates
  EXPECT_EQ(object.WorkVertices()[2].position, D3DXVECTOR3(2, 5, 0));

  // The source handed back still has y = 0, so a y of 5 in the buffer can only come from the
  // working copy.
  object.SetGeometry(object.SourceVertices(), object.Indices(), true);
  auto uploaded = platform::gfx::BufferContents(object.VertexBuffer());
  CPSkyVertex v;
  std::memcpy(&v, uploaded.data() + 2 * sizeof(CPSkyVertex), sizeof v);
  EXPECT_EQ(v.position, D3DXVECTOR3(2, 5, 0));

  object.SetGeometry(Triangle(), kTriangleIndices, false);
  uploaded = platform::gfx::BufferContents(object.VertexBuffer());
  std::memcpy(&v, uploaded.data() + 2 * sizeof(CPSkyVertex), sizeof v);
  EXPECT_EQ(v.position, D3DXVECTOR3(2, 0, 0));
}

// The counts come from the geometry, 3 vertices and 3 / 3 = 1 triangle, not from the buffer
// capacity.
TEST_F(VertexObjectTest, WithoutPrimaryEffectDrawsOncePlainWithAllVerticesAndTriangles) {
  VertexObject object;
  object.SetGeometry(Triangle(), kTriangleIndices, false);
  gfx_.device->BeginScene();
  EXPECT_EQ(object.Draw(), D3D_OK);
  gfx_.device->EndScene();
  const auto draws = DrawLogReader(gfx_.device).Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_FALSE(draws[0].inEffectPass);
  EXPECT_TRUE(draws[0].indexed);
  EXPECT_EQ(draws[0].fvf, 0x2D2u);
  EXPECT_EQ(draws[0].stride, 48u);
  EXPECT_EQ(draws[0].numVertices, 3u);
  EXPECT_EQ(draws[0].primitiveCount, 1u);
  EXPECT_EQ(draws[0].baseVertex, 0);
  EXPECT_EQ(draws[0].startIndex, 0u);
}

TEST_F(VertexObjectTest, EffectDrawsEachPassWithTheTextureAsTex0) {
  // Technique Missing asks for a pixel shader version that does not exist, so it is passed over
  // although it comes first. The two passes of Two give two logged draws, A then B.
  tree_.WriteFile("two.fx", R"(
texture tex0;
technique Missing requires ps_9_9 { pass P0 { Texture[0] = <tex0>; } }
technique Two { pass A { Texture[0] = <tex0>; } pass B { Texture[0] = <tex0>; } }
)");
  VertexObject object;
  object.SetGeometry(Triangle(), kTriangleIndices, false);
  EXPECT_EQ(object.LoadTexture("Data\\Textures\\dome.tga"), D3D_OK);
  ASSERT_EQ(object.LoadEffect("two.fx"), D3D_OK);
  gfx_.device->BeginScene();
  EXPECT_EQ(object.Draw(), D3D_OK);
  gfx_.device->EndScene();
  const auto draws = DrawLogReader(gfx_.device).Draws();
  ASSERT_EQ(draws.size(), 2u);
  // The first valid technique was chosen.
  EXPECT_EQ(draws[0].technique, "Two");
  EXPECT_EQ(draws[1].pass, "B");
  const auto* tex0 = platform::gfx::testing::Parameter(draws[0], "tex0");
  ASSERT_NE(tex0, nullptr);
  // The texture is converted to its base interface before it becomes a void pointer, because void
  // pointers are compared without any adjustment between base and derived.
  EXPECT_EQ(tex0->texture,
            static_cast<const void*>(static_cast<IDirect3DBaseTexture9*>(object.Texture())));
}

// The loaded primary effect is no fallback: once the alternate is requested and absent, Draw fails
// without trying the primary or the plain draw.
TEST_F(VertexObjectTest, RequestedAlternateThatFailedToLoadDrawsNothing) {
  VertexObject object;
  object.SetGeometry(Triangle(), kTriangleIndices, false);
  object.LoadEffect("Data\\Effects\\dome.fx");
  EXPECT_NE(object.LoadAltEffect("missing.fx"), D3D_OK);
  object.SetUseAltEffect(true);
  gfx_.device->BeginScene();
  EXPECT_EQ(object.Draw(), E_FAIL);
  gfx_.device->EndScene();
  EXPECT_TRUE(DrawLogReader(gfx_.device).Draws().empty());
}

// Three loads fail but two reports arrive: files that were read and then rejected are logged,
// while the unreadable one shows only in its return value.
TEST_F(VertexObjectTest, RejectedFilesAreLoggedAndLeaveTheResourceEmpty) {
  tree_.WriteFile("broken.fx", "technique {");
  tree_.WriteFile("broken.tga", "not an image");
  std::vector<std::string> reports;
  CPLog::Instance().SetSink([&](int, const std::string& text) { reports.push_back(text); });
  VertexObject object;
  EXPECT_NE(object.LoadEffect("broken.fx"), D3D_OK);
  EXPECT_NE(object.LoadTexture("broken.tga"), D3D_OK);
  EXPECT_NE(object.LoadTexture("absent.tga"), D3D_OK);  // unreadable: not reported
  // The sink refers to the local reports, so it must be gone before this function returns.
  // Clearing it ahead of the ASSERT below covers an early exit too.
  CPLog::Instance().SetSink({});
  EXPECT_EQ(object.Effect(), nullptr);
  EXPECT_EQ(object.Texture(), nullptr);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].rfind("DXError if DynamicSky\\VertexObject on line ", 0), 0u);
}

// Mends: geometry beyond the buffers is refused, and buffers that could not be made or locked
// draw nothing.
TEST_F(VertexObjectTest, GeometryBeyondCapacityIsRefusedAndKeepsThePrevious) {
  VertexObject object;
  object.SetGeometry(Triangle(), kTriangleIndices, false);
  // One vertex over is the smallest excess. Each refused call breaks just one of the two limits,
  // so both checks are tested on their own.
  std::vector<CPSkyVertex> tooMany(VertexObject::kVertexCapacity + 1);
  EXPECT_EQ(object.SetGeometry(tooMany, kTriangleIndices, false), E_INVALIDARG);
  std::vector<std::uint16_t> tooManyIndices(VertexObject::kIndexCapacity + 3);
  EXPECT_EQ(object.SetGeometry(Triangle(), tooManyIndices, false), E_INVALIDARG);
  EXPECT_EQ(object.SourceVertices().size(), 3u);
  EXPECT_EQ(object.Indices().size(), 3u);
}

TEST_F(VertexObjectTest, FailedBufferCreationOrLockDrawsNothing) {
  {
    // The fault is armed before SetGeometry because that call makes the buffers. It hits one
    // creation only, so the same object recovers with its next geometry.
    FailNext(GraphicsOp::CreateVertexBuffer);
    VertexObject object;
    object.SetGeometry(Triangle(), kTriangleIndices, false);
    gfx_.device->BeginScene();
    EXPECT_EQ(object.Draw(), E_FAIL);
    gfx_.device->EndScene();
    // The next geometry tries again.
    object.SetGeometry(Triangle(), kTriangleIndices, false);
    EXPECT_NE(object.VertexBuffer(), nullptr);
  }
  {
    VertexObject object;
    object.SetGeometry(Triangle(), kTriangleIndices, false);
    // Here the buffers exist and already held a triangle. When the refill cannot lock them, Draw
    // refuses rather than show contents that may not match the new geometry.
    FailNext(GraphicsOp::Lock);
    object.SetGeometry(Triangle(), kTriangleIndices, false);
    gfx_.device->BeginScene();
    EXPECT_EQ(object.Draw(), E_FAIL);
    gfx_.device->EndScene();
  }
  EXPECT_TRUE(DrawLogReader(gfx_.device).Draws().empty());
}

// An effect that was not told of the lost device keeps the device from resetting.
TEST_F(VertexObjectTest, LostAndResetAreForwardedToTheEffects) {
  VertexObject object;
  ASSERT_EQ(object.LoadEffect("Data\\Effects\\dome.fx"), D3D_OK);
  ASSERT_EQ(object.LoadAltEffect("data/effects/skyscape_light.fx"), D3D_OK);
  ASSERT_TRUE(platform::gfx::SimulateDeviceLoss(gfx_.device, 0));
  // The effects must be told after the loss and before Reset, and again once Reset has succeeded.
  // Both are loaded because a single one left untold would block the reset.
  object.OnLostDevice();
  EXPECT_EQ(gfx_.device->Reset(&gfx_.params), D3D_OK);
  object.OnResetDevice();
}

}  // namespace
}  // namespace sky_test
