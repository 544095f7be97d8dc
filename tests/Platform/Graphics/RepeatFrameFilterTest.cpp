#include "Platform/Graphics/RepeatFrameFilter.h"

#include "Platform/Graphics/DrawLogReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::gfx;
using namespace platform::gfx::testing;

namespace {

struct QuadVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};

// Remembers what reached it. Its picture is the colour of the last vertex drawn, or, when
// `blending`, the sum of every colour drawn since the start: a frame that adds to what the one
// before left never settles.
class FakeBackend final : public RenderBackend {
 public:
  std::vector<std::string>* calls = nullptr;
  bool blending = false;
  std::uint32_t picture = 0;

  HRESULT Open(const D3DPRESENT_PARAMETERS&, Surface&, Surface*) override { return D3D_OK; }
  HRESULT Reset(const D3DPRESENT_PARAMETERS&, Surface&, Surface*) override { return D3D_OK; }
  void Close() override {}
  void ResourceLocked(ResourceObject&, Surface*, UINT, UINT, DWORD) override {
    calls->push_back("lock");
  }
  void Clear(const DeviceState&, DWORD, const D3DRECT*, DWORD, D3DCOLOR color, float,
             DWORD) override {
    calls->push_back("clear " + std::to_string(color));
  }
  HRESULT Draw(const DeviceState&, const DrawCall& draw) override {
    const auto* vertices = static_cast<const QuadVertex*>(draw.userVertices);
    const D3DCOLOR colour = vertices[0].diffuse;
    picture = blending ? picture + colour : colour;
    calls->push_back("draw " + std::to_string(colour));
    return D3D_OK;
  }
  void StretchRect(Surface&, const RECT&, Surface&, const RECT&, D3DTEXTUREFILTERTYPE) override {
    calls->push_back("stretch");
  }
  HRESULT Present() override {
    calls->push_back("present");
    return D3D_OK;
  }
  HRESULT PresentSame() override {
    calls->push_back("same");
    return D3D_OK;
  }
  bool ReadFrame(Surface&, std::vector<std::uint32_t>& pixels) override {
    pixels.assign(1, picture);
    return true;
  }
};

// A filter in front of a fake backend, with the back buffer and a texture of a headless device.
class RepeatFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FakeBackend>();
    fake->calls = &calls;
    backend = fake.get();
    filter = std::make_unique<RepeatFrameFilter>(std::move(fake));
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(gfx.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
    backBuffer = dynamic_cast<Surface*>(surface);
    surface->Release();
    IDirect3DSurface9* depthSurface = nullptr;
    ASSERT_EQ(gfx.device->GetDepthStencilSurface(&depthSurface), D3D_OK);
    depth = dynamic_cast<Surface*>(depthSurface);
    depthSurface->Release();
    ASSERT_EQ(
        gfx.device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
        D3D_OK);
    ASSERT_EQ(filter->Open(gfx.params, *backBuffer, depth), D3D_OK);
    SetDefaultState(state, true);
    state.renderTargets[0] = backBuffer;
    state.depthStencil = depth;
    state.viewport = D3DVIEWPORT9{0, 0, 640, 480, 0.0f, 1.0f};
    state.renderStates[D3DRS_ZENABLE] = FALSE;
  }
  void TearDown() override {
    filter.reset();
    SafeRelease(texture);
  }

  void DrawQuad(D3DCOLOR colour) {
    QuadVertex quad[4] = {{0, 0, 0, 1, colour, 0, 0},
                          {8, 0, 0, 1, colour, 1, 0},
                          {0, 8, 0, 1, colour, 0, 1},
                          {8, 8, 0, 1, colour, 1, 1}};
    DrawCall draw;
    draw.type = D3DPT_TRIANGLESTRIP;
    draw.userPointer = true;
    draw.numVertices = 4;
    draw.primitiveCount = 2;
    draw.userVertices = quad;
    draw.userStride = sizeof(QuadVertex);
    filter->Draw(state, draw);
    // The caller's vertices are gone after the call.
    for (QuadVertex& v : quad) v.diffuse = 0xDEADBEEF;
  }
  // One frame: a depth clear, then the quads, then Present. Returns what reached the backend.
  std::vector<std::string> Frame(std::vector<D3DCOLOR> colours) {
    calls.clear();
    filter->Clear(state, 0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    for (D3DCOLOR colour : colours) DrawQuad(colour);
    filter->Present();
    return calls;
  }

  HeadlessDevice gfx;
  std::vector<std::string> calls;
  FakeBackend* backend = nullptr;
  std::unique_ptr<RepeatFrameFilter> filter;
  Surface* backBuffer = nullptr;
  Surface* depth = nullptr;
  IDirect3DTexture9* texture = nullptr;
  DeviceState state;
};

using Calls = std::vector<std::string>;

TEST_F(RepeatFrames, ASettledFrameIsDroppedAndAChangedOneDrawnWhole) {
  const Calls drawn{"clear 0", "draw 1", "draw 2", "present"};
  // The first frame, its first repeat and the repeat that shows the picture settled are drawn.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Frame({1, 2}), drawn) << i;
  EXPECT_TRUE(filter->Holding());
  EXPECT_EQ(Frame({1, 2}), Calls{"same"});
  EXPECT_EQ(Frame({1, 2}), Calls{"same"});
  EXPECT_EQ(filter->DroppedFrames(), 2u);
  // A frame that differs only in its last draw reaches the backend whole, in order, with the
  // vertices as they were when drawn.
  EXPECT_EQ(Frame({1, 3}), (Calls{"clear 0", "draw 1", "draw 3", "present"}));
  EXPECT_FALSE(filter->Holding());
  EXPECT_EQ(Frame({1, 3}), (Calls{"clear 0", "draw 1", "draw 3", "present"}));
}

TEST_F(RepeatFrames, AFrameThatNeverSettlesIsAlwaysDrawn) {
  backend->blending = true;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(Frame({5}), (Calls{"clear 0", "draw 5", "present"})) << i;
  EXPECT_EQ(filter->DroppedFrames(), 0u);
}

TEST_F(RepeatFrames, SettledFramesAreStillPresentedNowAndThen) {
  int presented = 0;
  for (int i = 0; i < 3 + 2 * RepeatFrameFilter::kRefreshEvery; ++i)
    if (Frame({7}).back() == "present") ++presented;
  EXPECT_EQ(presented, 3 + 2);
}

TEST_F(RepeatFrames, WhatTheFrameCannotCompareMakesItDrawn) {
  for (int i = 0; i < 3; ++i) Frame({1});
  ASSERT_TRUE(filter->Holding());
  const Calls drawn{"clear 0", "draw 1", "present"};

  // A texture written in the frame: its draws may look different with the same commands.
  calls.clear();
  filter->ResourceLocked(*ResourceOf(texture), nullptr, 0, 64, 0);
  EXPECT_EQ(calls, Calls{"lock"});
  EXPECT_EQ(Frame({1}), drawn);

  // Depth tested without a clear of the frame's own.
  for (int i = 0; i < 3; ++i) Frame({1});
  state.renderStates[D3DRS_ZENABLE] = TRUE;
  calls.clear();
  DrawQuad(1);
  filter->Present();
  EXPECT_EQ(calls, (Calls{"draw 1", "present"}));
  calls.clear();
  DrawQuad(1);
  filter->Present();
  EXPECT_EQ(calls, (Calls{"draw 1", "present"}));
  state.renderStates[D3DRS_ZENABLE] = FALSE;

  // Another render target than the back buffer.
  for (int i = 0; i < 4; ++i) Frame({1});
  ASSERT_TRUE(filter->Holding());
  calls.clear();
  filter->Clear(state, 0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  filter->StretchRect(*backBuffer, RECT{0, 0, 8, 8}, *backBuffer, RECT{0, 0, 4, 4}, D3DTEXF_LINEAR);
  DrawQuad(1);
  filter->Present();
  EXPECT_EQ(calls, (Calls{"clear 0", "stretch", "draw 1", "present"}));
}

TEST_F(RepeatFrames, AHeldFrameRunsBeforeAnythingElseTheBackendIsAsked) {
  for (int i = 0; i < 3; ++i) Frame({1});
  ASSERT_TRUE(filter->Holding());
  // A buffer lock between the draws: the draws before it come first.
  IDirect3DVertexBuffer9* buffer = nullptr;
  ASSERT_EQ(gfx.device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &buffer, nullptr), D3D_OK);
  calls.clear();
  filter->Clear(state, 0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  DrawQuad(1);
  filter->ResourceLocked(*ResourceOf(buffer), nullptr, 0, 64, 0);
  DrawQuad(2);
  filter->Present();
  EXPECT_EQ(calls, (Calls{"clear 0", "draw 1", "lock", "draw 2", "present"}));
  SafeRelease(buffer);

  // A screenshot reads the frame drawn.
  for (int i = 0; i < 3; ++i) Frame({1});
  ASSERT_TRUE(filter->Holding());
  calls.clear();
  filter->Clear(state, 0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  DrawQuad(1);
  std::vector<std::uint32_t> pixels;
  ASSERT_TRUE(filter->ReadFrame(*backBuffer, pixels));
  EXPECT_EQ(pixels, std::vector<std::uint32_t>{1});
  filter->Present();
  EXPECT_EQ(calls, (Calls{"clear 0", "draw 1", "present"}));
}

TEST_F(RepeatFrames, LargeFramesAreNeitherSignedNorHeld) {
  const std::vector<D3DCOLOR> many(RepeatFrameFilter::kMaxHeldDraws + 1, 4);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Frame(many).back(), "present") << i;
  EXPECT_FALSE(filter->Holding());
}

}  // namespace
