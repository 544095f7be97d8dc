/*
 * Exercises a Direct3D 9 device that runs without a display, checking its return codes, the state
 * it reports and the log it keeps of locks, draws, refusals and faults. Each test builds a
 * HeadlessDevice, drives it through the ordinary Direct3D interfaces, then reads the outcome back
 * through DrawLogReader, BufferContents or the getters. Adapter settings and injected failures are
 * state shared outside the device. They are therefore set before the HeadlessDevice is
 * constructed, and its third argument is passed as true so that construction keeps them. Failures
 * meant for a later call, such as Lock or Reset, are queued just before that call.
 */
#include "Platform/Graphics/DXErr.h"
#include "Platform/Graphics/DrawLogReader.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::gfx;
using namespace platform::gfx::testing;

namespace {

// Vertex for the user-pointer draws. Its layout must match format 0x144, which the tests set
// before drawing, because the device reads these bytes raw.
struct ScreenVertex {
  float x, y, z, rhw;
  D3DCOLOR diffuse;
  float u, v;
};
// Seven four-byte members give 28 bytes with no padding. The size doubles as the stride passed to
// DrawPrimitiveUP, and one test expects to find 28 in the draw log.
static_assert(sizeof(ScreenVertex) == 28);

// Creates a buffer and hands its single reference to the caller, who must release it. A failed
// creation is recorded by EXPECT_EQ without stopping the test, so the caller may then receive
// null.
IDirect3DVertexBuffer9* MakeVertexBuffer(IDirect3DDevice9* device, UINT bytes, DWORD usage,
                                         D3DPOOL pool) {
  IDirect3DVertexBuffer9* buffer = nullptr;
  EXPECT_EQ(device->CreateVertexBuffer(bytes, usage, 0x2D2, pool, &buffer, nullptr), D3D_OK);
  return buffer;
}

}  // namespace

// The blocks go from the desktop adapter to one with display modes, then to injected failures.
// Each has its own scope, so its device is gone before the next block changes the shared settings.
TEST(GraphicsDevice, CreationFollowsTheAdapterAndFailsWhereTold) {
  {
    HeadlessDevice gfx;
    ASSERT_EQ(gfx.result, D3D_OK);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(gfx.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 640u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    back->Release();

    // On the desktop, full screen takes any size and an unknown format is the display's.
    D3DPRESENT_PARAMETERS full = gfx.params;
    // The size differs from the 640-wide windowed back buffer, so the width read back shows that
    // the second device took these parameters and not those of the first.
    full.Windowed = FALSE;
    full.BackBufferWidth = 800;
    full.BackBufferHeight = 480;
    full.BackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DDevice9* second = nullptr;
    ASSERT_EQ(gfx.direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &full, &second), D3D_OK);
    IDirect3DSurface9* fullBack = nullptr;
    ASSERT_EQ(second->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &fullBack), D3D_OK);
    D3DSURFACE_DESC fullDesc;
    fullBack->GetDesc(&fullDesc);
    EXPECT_EQ(fullDesc.Width, 800u);
    EXPECT_EQ(fullDesc.Format, D3DFMT_X8R8G8B8);
    fullBack->Release();
    SafeRelease(second);
  }
  {
    // An adapter of display modes: full screen needs an offered mode and back-buffer format.
    HeadlessSettings().adapter.desktopFullScreen = false;
    // Passing true keeps the desktopFullScreen value set just above. The next block calls
    // ResetHeadlessGraphics so that the value does not carry over.
    HeadlessDevice gfx(640, 480, true);
    ASSERT_EQ(gfx.result, D3D_OK);
    D3DPRESENT_PARAMETERS full = gfx.params;
    full.Windowed = FALSE;
    full.BackBufferWidth = 1024;
    full.BackBufferHeight = 768;
    // Only the desktop adapter replaces an unknown format with the display's. Here it is enough to
    // refuse the device.
    full.BackBufferFormat = D3DFMT_UNKNOWN;
    IDirect3DDevice9* second = nullptr;
    EXPECT_EQ(gfx.direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &full, &second),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(second, nullptr);
    // Now the format is a definite one and the size is at fault: 800x480, which the desktop
    // adapter accepted above, is not an offered mode here.
    full.BackBufferWidth = 800;
    full.BackBufferHeight = 480;
    full.BackBufferFormat = D3DFMT_A8R8G8B8;
    EXPECT_EQ(gfx.direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &full, &second),
              D3DERR_INVALIDCALL);
    // A1R5G5B5 is no display format, so the check of it as one fails.
    EXPECT_EQ(
        gfx.direct3D->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A1R5G5B5, D3DFMT_A1R5G5B5, FALSE),
        D3DERR_NOTAVAILABLE);
    // For the non-maskable type the call reports how many quality levels exist, so valid quality
    // values would run from 0 to 3.
    DWORD levels = 0;
    EXPECT_EQ(gfx.direct3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, FALSE,
                                                       D3DMULTISAMPLE_NONMASKABLE, &levels),
              D3D_OK);
    EXPECT_EQ(levels, 4u);
    EXPECT_EQ(gfx.direct3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 5u);
  }
  {
    // Order matters: the reset clears what the previous block left, the failure is queued after
    // it, and the device is built with true so that the failure is still pending when CreateDevice
    // runs.
    ResetHeadlessGraphics();
    FailNext(GraphicsOp::CreateDevice, 1, D3DERR_NOTAVAILABLE);
    HeadlessDevice gfx(640, 480, true);
    EXPECT_EQ(gfx.result, D3DERR_NOTAVAILABLE);
    EXPECT_EQ(gfx.device, nullptr);
  }
  {
    ResetHeadlessGraphics();
    FailNext(GraphicsOp::CreateFactory);
    // With no factory there is nothing to create a device from, so the test looks at direct3D
    // alone.
    HeadlessDevice gfx(640, 480, true);
    EXPECT_EQ(gfx.direct3D, nullptr);
  }
  // A version number other than the header's D3D_SDK_VERSION yields a null factory. The function
  // has no error code to return.
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

// A windowed device reset into full screen, as a renderer toggling the mode does. The headless
// display is 1024x768 X8R8G8B8 with modes 640x480 to 1920x1080.
TEST(GraphicsDevice, ResetIntoFullScreenTakesTheSizesAndFormatsTheAdapterAllows) {
  // One reset and its expected outcome. Rows expecting a failure leave the back-buffer fields at
  // zero and unknown, since the loop moves on before reading them.
  struct Case {
    bool desktop;
    UINT width, height;
    D3DFORMAT format;
    HRESULT result;
    UINT backWidth, backHeight;  // of the back buffer after a successful reset
    D3DFORMAT backFormat;
  };
  // The desktop rows accept a free size, turn 0x0 into the display's 1024x768 and refuse A4R4G4B4
  // as a back-buffer format. In the rows with display modes, 1000x700 fails on its size, 800x600
  // fails when the format is unknown, and the same size passes with R5G6B5.
  const Case cases[] = {
      {true, 1000, 700, D3DFMT_UNKNOWN, D3D_OK, 1000, 700, D3DFMT_X8R8G8B8},
      {true, 0, 0, D3DFMT_UNKNOWN, D3D_OK, 1024, 768, D3DFMT_X8R8G8B8},
      {true, 640, 480, D3DFMT_A1R5G5B5, D3D_OK, 640, 480, D3DFMT_A1R5G5B5},
      {true, 1000, 700, D3DFMT_A4R4G4B4, D3DERR_INVALIDCALL, 0, 0, D3DFMT_UNKNOWN},
      {false, 1000, 700, D3DFMT_X8R8G8B8, D3DERR_INVALIDCALL, 0, 0, D3DFMT_UNKNOWN},
      {false, 800, 600, D3DFMT_UNKNOWN, D3DERR_INVALIDCALL, 0, 0, D3DFMT_UNKNOWN},
      {false, 800, 600, D3DFMT_R5G6B5, D3D_OK, 800, 600, D3DFMT_R5G6B5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.desktop << " " << c.width << "x" << c.height << " " << c.format);
    // Every row starts from fresh settings, so the adapter kind of one row cannot affect the next.
    ResetHeadlessGraphics();
    HeadlessSettings().adapter.desktopFullScreen = c.desktop;
    HeadlessDevice gfx(640, 480, true);
    ASSERT_EQ(gfx.result, D3D_OK);
    D3DPRESENT_PARAMETERS full = gfx.params;
    full.Windowed = FALSE;
    full.BackBufferWidth = c.width;
    full.BackBufferHeight = c.height;
    full.BackBufferFormat = c.format;
    EXPECT_EQ(gfx.device->Reset(&full), c.result);
    // A refused reset does not put the old mode back in service. The device stays in the not-reset
    // state until some later Reset succeeds.
    if (c.result != D3D_OK) {
      EXPECT_EQ(gfx.device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
      continue;
    }
    // The parameters come back filled in, as the back buffer was made.
    EXPECT_EQ(full.BackBufferWidth, c.backWidth);
    EXPECT_EQ(full.BackBufferFormat, c.backFormat);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(gfx.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    back->GetDesc(&desc);
    back->Release();
    EXPECT_EQ(desc.Width, c.backWidth);
    EXPECT_EQ(desc.Height, c.backHeight);
    EXPECT_EQ(desc.Format, c.backFormat);
  }
}

// Three references held by the application block the reset: a dynamic buffer, a render-target
// texture and the back buffer's surface. They are released in two steps to show that one remaining
// reference is enough to refuse it.
TEST(GraphicsDevice, ResetIsRefusedWhileDefaultPoolResourcesLive) {
  HeadlessDevice gfx;
  IDirect3DDevice9* device = gfx.device;
  IDirect3DVertexBuffer9* defaultBuffer =
      MakeVertexBuffer(device, 480, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
  // The control case: a managed buffer is held across every reset, must not block any of them and
  // must still be lockable afterwards.
  IDirect3DVertexBuffer9* managedBuffer =
      MakeVertexBuffer(device, 480, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* back = nullptr;
  device->GetRenderTarget(0, &back);

  // Bound to the device, the buffer still counts only through the application's reference.
  device->SetStreamSource(0, defaultBuffer, 0, 48);
  // A copy, because Reset writes the final sizes and formats back into the structure it is given.
  D3DPRESENT_PARAMETERS params = gfx.params;
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

  // The refusal entry has to name each kind of resource that is still held, so that someone
  // reading the log knows what to release.
  const char* blockers[] = {"vertex buffer", "texture", "surface"};
  const std::vector<LogEntry> refusals = DrawLogReader(device).Entries(LogKind::ResetRefused);
  // An assertion and not an expectation, because calling back() on an empty vector is undefined.
  ASSERT_FALSE(refusals.empty());
  for (const char* kind : blockers)
    EXPECT_NE(refusals.back().text.find(kind), std::string::npos) << kind;

  // The buffer is still bound to stream 0 at this point. Giving up the application's reference
  // suffices; it need not be unbound first.
  defaultBuffer->Release();
  target->Release();
  EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);  // the back buffer reference remains
  back->Release();
  EXPECT_EQ(device->Reset(&params), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);

  // Reset unbound everything and restored the default states; managed resources survive.
  IDirect3DVertexBuffer9* bound = nullptr;
  // The getter starts from null, and the buffer bound before the reset must not come back from it.
  UINT offset = 0, stride = 0;
  device->GetStreamSource(0, &bound, &offset, &stride);
  EXPECT_EQ(bound, nullptr);
  void* data = nullptr;
  // Offset 0 with size 0 locks the whole buffer.
  EXPECT_EQ(managedBuffer->Lock(0, 0, &data, 0), D3D_OK);
  managedBuffer->Unlock();
  managedBuffer->Release();
}

// An effect counts as a blocker even when, as here, it declares no texture and its pass is empty.
// OnLostDevice has to come before Reset, and OnResetDevice after it has succeeded.
TEST(GraphicsDevice, EffectsBlockResetUntilToldOfTheLoss) {
  HeadlessDevice gfx;
  const char text[] = "float a; technique T { pass { } }";
  ID3DXEffect* effect = nullptr;
  // The length passed leaves out the literal's terminating null.
  ASSERT_EQ(D3DXCreateEffect(gfx.device, text, sizeof(text) - 1, nullptr, nullptr, 0, nullptr,
                             &effect, nullptr),
            D3D_OK);
  D3DPRESENT_PARAMETERS params = gfx.params;
  EXPECT_EQ(gfx.device->Reset(&params), D3DERR_INVALIDCALL);
  effect->OnLostDevice();
  EXPECT_EQ(gfx.device->Reset(&params), D3D_OK);
  effect->OnResetDevice();
  effect->Release();
}

TEST(GraphicsDevice, LostDeviceSequenceThroughTestCooperativeLevel) {
  HeadlessDevice gfx;
  IDirect3DDevice9* device = gfx.device;
  // The 2 is the number of TestCooperativeLevel calls that still answer DEVICELOST. The third
  // answers DEVICENOTRESET, and from then on a reset can succeed.
  ASSERT_TRUE(SimulateDeviceLoss(device, 2));
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS params = gfx.params;
  EXPECT_EQ(device->Reset(&params), D3DERR_DEVICELOST);  // too early
  // This is the second of the two lost answers: the early Reset in between failed without using
  // one up.
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

  // While lost, drawing is silently dropped and Present reports the loss.
  EXPECT_EQ(device->BeginScene(), D3D_OK);
  ScreenVertex quad[4] = {};
  device->SetFVF(0x144);
  // The draw returns D3D_OK although nothing is recorded, so a renderer cannot learn of the loss
  // from its draw calls and has to look at Present or TestCooperativeLevel.
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
  EXPECT_EQ(device->EndScene(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_TRUE(DrawLogReader(device).Draws().empty());

  // One failure is queued, so the first Reset fails with the injected code and the second goes
  // through. In between, the device still asks to be reset and has not gone back to being lost.
  FailNext(GraphicsOp::Reset, 1, D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(device->Reset(&params), D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(device->Reset(&params), D3D_OK);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// By default a discarding lock leaves the old bytes where the caller does not write: filling them
// is a test's choice, not every frame's cost.
TEST(GraphicsDevice, DiscardKeepsTheOldBytesUnlessAskedToFill) {
  HeadlessDevice gfx;
  IDirect3DVertexBuffer9* dynamic =
      MakeVertexBuffer(gfx.device, 96, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
  void* data = nullptr;
  ASSERT_EQ(dynamic->Lock(0, 0, &data, 0), D3D_OK);
  // A known pattern over all 96 bytes, so that bytes left alone by the second lock can be told
  // from those it writes.
  std::memset(data, 0x33, 96);
  dynamic->Unlock();
  // Discard applies to the whole buffer even though only bytes 48 to 95 are locked, which makes
  // the first half the part to watch.
  ASSERT_EQ(dynamic->Lock(48, 48, &data, D3DLOCK_DISCARD), D3D_OK);
  std::memset(data, 0x11, 48);
  dynamic->Unlock();
  const std::vector<std::uint8_t> bytes = BufferContents(dynamic);
  // Bytes 47 and 48 lie on either side of the lock's start: the last old byte and the first new
  // one.
  EXPECT_EQ(bytes[47], 0x33);
  EXPECT_EQ(bytes[48], 0x11);
  dynamic->Release();
}

TEST(GraphicsDevice, BufferContentsAndLockFlags) {
  // With this set, a discarding lock overwrites the old contents with 0xCD, so a caller relying on
  // bytes it did not rewrite shows up in the data. It must be set before the device is built,
  // which is told to keep it.
  HeadlessSettings().fillDiscarded = true;
  HeadlessDevice gfx(640, 480, /*keepHeadlessSettings=*/true);
  IDirect3DDevice9* device = gfx.device;
  IDirect3DVertexBuffer9* dynamic =
      MakeVertexBuffer(device, 96, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT);
  IDirect3DVertexBuffer9* fixed = MakeVertexBuffer(device, 96, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT);

  void* data = nullptr;
  ASSERT_EQ(dynamic->Lock(48, 48, &data, D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK), D3D_OK);
  std::memset(data, 0x11, 48);
  ASSERT_EQ(dynamic->Unlock(), D3D_OK);
  std::vector<std::uint8_t> bytes = BufferContents(dynamic);
  EXPECT_EQ(bytes[47], 0xCD);  // discarded contents are undefined, and made visible as such
  EXPECT_EQ(bytes[48], 0x11);
  // The flags come back exactly as passed, including NOSYSLOCK, which has no visible effect on the
  // contents.
  EXPECT_EQ(LastLockFlags(dynamic), D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);

  ASSERT_EQ(dynamic->Lock(0, 48, &data, D3DLOCK_NOOVERWRITE), D3D_OK);
  std::memset(data, 0x22, 4);
  dynamic->Unlock();
  bytes = BufferContents(dynamic);
  EXPECT_EQ(bytes[0], 0x22);
  EXPECT_EQ(bytes[48], 0x11);  // no-overwrite keeps the rest

  // One lock attempt and the result it must give. The buffer is part of the row because the same
  // flags can be valid for a dynamic buffer and not for a fixed one.
  struct LockCase {
    IDirect3DVertexBuffer9* buffer;
    UINT offset, size;
    DWORD flags;
    HRESULT expected;
  };
  // Both buffers hold 96 bytes. Offset 90 with size 10 would end at 100, and offset 97 starts past
  // the end, so it fails even though size 0 means the rest of the buffer. Read-only and discard
  // contradict each other, so they fail even on the dynamic buffer.
  const LockCase cases[] = {
      {fixed, 0, 0, D3DLOCK_DISCARD, D3DERR_INVALIDCALL},  // discard needs a dynamic buffer
      {fixed, 0, 0, D3DLOCK_NOOVERWRITE, D3DERR_INVALIDCALL},
      {fixed, 90, 10, 0, D3DERR_INVALIDCALL},  // past the end
      {fixed, 97, 0, 0, D3DERR_INVALIDCALL},
      {dynamic, 0, 0, D3DLOCK_READONLY | D3DLOCK_DISCARD, D3DERR_INVALIDCALL},
      {fixed, 0, 96, D3DLOCK_NOSYSLOCK, D3D_OK},
  };
  for (const LockCase& c : cases) {
    EXPECT_EQ(c.buffer->Lock(c.offset, c.size, &data, c.flags), c.expected)
        << c.offset << " " << c.flags;
    // A granted lock has to be closed here, or the Unlock after the loop would find the buffer
    // locked and succeed. A refused lock must null the pointer, which would otherwise still hold
    // an address from an earlier lock.
    if (c.expected == D3D_OK)
      c.buffer->Unlock();
    else
      EXPECT_EQ(data, nullptr);
  }
  EXPECT_EQ(fixed->Unlock(), D3DERR_INVALIDCALL);  // not locked

  FailNext(GraphicsOp::Lock, 1, D3DERR_WASSTILLDRAWING);
  EXPECT_EQ(fixed->Lock(0, 0, &data, 0), D3DERR_WASSTILLDRAWING);

  const std::vector<LogEntry> locks = DrawLogReader(device).Entries(LogKind::Lock);
  ASSERT_FALSE(locks.empty());
  // The first entry is the discarding lock from the top of the test, so its range is 48 bytes from
  // offset 48.
  EXPECT_EQ(locks[0].resource, dynamic->GetSerial());
  EXPECT_EQ(locks[0].lockOffset, 48u);
  EXPECT_EQ(locks[0].lockSize, 48u);
  dynamic->Release();
  fixed->Release();
}

// Sets up known geometry and a few non-default states, issues one indexed and one user-pointer
// draw, then checks that each record holds what was in force when it was drawn.
TEST(GraphicsDevice, DrawLogRecordsDrawsWithTheirState) {
  HeadlessDevice gfx;
  IDirect3DDevice9* device = gfx.device;
  IDirect3DVertexBuffer9* vb =
      MakeVertexBuffer(device, 48 * 8, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(12, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib,
                                      nullptr),
            D3D_OK);
  void* data = nullptr;
  vb->Lock(0, 0, &data, 0);
  // Twelve floats make one 48-byte vertex, so vertex i gets the value i as its first float. That
  // number later shows where the recorded copy starts.
  for (int i = 0; i < 8; ++i) static_cast<float*>(data)[i * 12] = static_cast<float>(i);
  vb->Unlock();
  const std::uint16_t indices[6] = {4, 5, 6, 6, 5, 7};
  ib->Lock(0, 0, &data, 0);
  std::memcpy(data, indices, sizeof(indices));
  ib->Unlock();
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr),
            D3D_OK);
  // Zero levels asks for the full chain: 8x4, 4x2, 2x1 and 1x1.
  EXPECT_EQ(texture->GetLevelCount(), 4u);

  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 0, 2),
            D3DERR_INVALIDCALL);  // no scene
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  device->BeginScene();
  device->SetFVF(0x2D2);
  device->SetStreamSource(0, vb, 0, 48);
  device->SetIndices(ib);
  device->SetTexture(0, texture);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 1, 2, 3);
  device->SetTransform(D3DTS_WORLD, &world);
  D3DLIGHT9 light;
  light.Type = D3DLIGHT_DIRECTIONAL;
  device->SetLight(3, &light);
  device->LightEnable(3, TRUE);
  // Minimum index 4 with 4 vertices declares the range 4 to 7, exactly what the indices use. The
  // next call declares 4 to 6 and is refused because of index 7.
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 4, 0, 2), D3D_OK);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 3, 0, 2),
            D3DERR_INVALIDCALL);  // index 7 outside
  device->SetMarker("fade");
  ScreenVertex quad[4] = {{-0.5f, -0.5f, 1, 1, 0x80000000, 0, 0}, {}, {}, {}};
  device->SetFVF(0x144);
  EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
  IDirect3DVertexBuffer9* afterUp = nullptr;
  UINT offset = 0, stride = 0;
  device->GetStreamSource(0, &afterUp, &offset, &stride);
  EXPECT_EQ(afterUp, nullptr);  // user-pointer draws unbind stream 0
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);

  DrawLogReader log(device);
  // The two locks come from filling the vertex and index buffers. State changes add no entries of
  // their own, and neither do the two refused draws.
  EXPECT_EQ(log.Kinds(),
            (std::vector<LogKind>{LogKind::Lock, LogKind::Lock, LogKind::Clear, LogKind::BeginScene,
                                  LogKind::Draw, LogKind::Marker, LogKind::Draw, LogKind::EndScene,
                                  LogKind::Present}));
  const std::vector<DrawRecord> draws = log.Draws();
  ASSERT_EQ(draws.size(), 2u);
  const DrawRecord& mesh = draws[0];
  EXPECT_EQ(mesh.vertexBuffer, vb->GetSerial());
  EXPECT_EQ(mesh.indexBuffer, ib->GetSerial());
  EXPECT_EQ(mesh.fvf, 0x2D2u);
  EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{4, 5, 6, 6, 5, 7}));
  // Only the four vertices in the declared range are copied, not all eight in the buffer.
  ASSERT_EQ(mesh.vertices.size(), 4u * 48);
  float firstX = 0;
  std::memcpy(&firstX, mesh.vertices.data(), 4);
  EXPECT_EQ(firstX, 4.0f);  // the copy starts at the first vertex the draw reads
  EXPECT_EQ(RenderState(mesh, D3DRS_ZWRITEENABLE), std::optional<DWORD>(FALSE));
  // A record lists states that differ from their defaults, so an untouched state reads as absent
  // and not as its default value.
  EXPECT_EQ(RenderState(mesh, D3DRS_LIGHTING), std::nullopt);  // still the default
  EXPECT_EQ(StageState(mesh, 1, D3DTSS_COLOROP), std::optional<DWORD>(D3DTOP_MODULATE));
  // Direct3D matrices keep the translation in the fourth row, so _42 is the y offset of 2.
  EXPECT_EQ(mesh.world._42, 2.0f);
  ASSERT_EQ(mesh.lights.size(), 1u);
  // One light is recorded under its own index 3; the unused slots 0 to 2 take no place in the
  // list.
  EXPECT_EQ(mesh.lights[0].index, 3u);
  ASSERT_NE(TextureAt(mesh, 0), nullptr);
  EXPECT_EQ(TextureAt(mesh, 0)->width, 8u);
  EXPECT_EQ(mesh.targetWidth, 640u);
  EXPECT_FALSE(mesh.inEffectPass);

  const DrawRecord& fade = draws[1];
  EXPECT_TRUE(fade.userPointer);
  EXPECT_EQ(fade.stride, 28u);
  EXPECT_EQ(VertexAt<ScreenVertex>(fade, 0).diffuse, 0x80000000u);

  // Releasing what the device still binds is harmless; the device keeps its own reference.
  texture->Release();
  vb->Release();
  ib->Release();
}

TEST(GraphicsDevice, DrawsWhoseVertexRangeWouldWrapAreRefused) {
  HeadlessDevice gfx;
  IDirect3DDevice9* device = gfx.device;
  // The size is chosen so that the wrapped end computed below, byte 65536, would lie inside the
  // buffer's 65584 bytes. A check with overflowing arithmetic would let that draw through.
  IDirect3DVertexBuffer9* vb = MakeVertexBuffer(device, 65536 + 48, 0, D3DPOOL_MANAGED);
  IDirect3DIndexBuffer9* ib = nullptr;
  ASSERT_EQ(device->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr),
            D3D_OK);
  device->BeginScene();
  device->SetIndices(ib);
  // (2^32 + 65536) vertices of 2^32 - 65535 bytes end, taken modulo 2^64, at byte 65536.
  device->SetStreamSource(0, vb, 0, 0xFFFF0001u);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0xFFFFFFFFu, 65537), D3DERR_INVALIDCALL);
  // Here both the stride and the vertex count are 2^32 - 1. Multiplied in 32 bits they would give
  // 1, so this case catches a check done at that width.
  device->SetStreamSource(0, vb, 0, 0xFFFFFFFFu);
  EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 0xFFFFFFFFu, 0, 2),
            D3DERR_INVALIDCALL);
  // The stream offset leaves 65536 bytes. 1365 vertices of 48 bytes need 65520 and fit, while 1366
  // need 65568. If the offset were ignored, 1366 would fit in the full 65584 bytes as well.
  device->SetStreamSource(0, vb, 48, 48);
  EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1366),
            D3DERR_INVALIDCALL);  // one vertex too many
  EXPECT_EQ(device->DrawPrimitive(D3DPT_POINTLIST, 0, 1365), D3D_OK);
  device->EndScene();
  vb->Release();
  ib->Release();
}

// Index ranges are kept per block at unlock; a draw must see every index it reads, in whole
// blocks and at both ragged ends, and the ranges must follow partial, read-only and discarding
// locks.
TEST(GraphicsDevice, IndexedDrawsCheckTheIndicesAsLastUnlocked) {
  HeadlessSettings().fillDiscarded = true;  // discarded indices become 0xCD..., out of range
  HeadlessDevice gfx(640, 480, /*keepHeadlessSettings=*/true);
  IDirect3DDevice9* device = gfx.device;
  // With 300 vertices, the index 250 written later is still a real vertex, so the draws that
  // include it are judged by their declared range.
  IDirect3DVertexBuffer9* vb = MakeVertexBuffer(device, 48 * 300, 0, D3DPOOL_MANAGED);
  device->BeginScene();
  device->SetStreamSource(0, vb, 0, 48);
  for (const D3DFORMAT format : {D3DFMT_INDEX16, D3DFMT_INDEX32}) {
    const UINT size = format == D3DFMT_INDEX32 ? 4 : 2;
    IDirect3DIndexBuffer9* ib = nullptr;
    ASSERT_EQ(device->CreateIndexBuffer(200 * size, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &ib,
                                        nullptr),
              D3D_OK);
    // Fills part of the index buffer through one lock. The value 0xFFFFFFFF is a marker meaning
    // that each index gets its own position; any other value is stored as it is. The ASSERT_EQ
    // inside returns from the lambda only, so the test goes on after a failed lock.
    auto write = [&](UINT first, UINT count, std::uint32_t value, DWORD flags) {
      void* data = nullptr;
      ASSERT_EQ(ib->Lock(first * size, count * size, &data, flags), D3D_OK);
      for (UINT i = 0; i < count; ++i) {
        const std::uint32_t index = value == 0xFFFFFFFFu ? first + i : value;
        // Copies the low bytes of the 32-bit value, which come first on a little-endian machine,
        // so the same line serves both index sizes.
        std::memcpy(static_cast<std::uint8_t*>(data) + i * size, &index, size);
      }
      ib->Unlock();
    };
    write(0, 200, 0xFFFFFFFFu, 0);  // index i holds i
    device->SetIndices(ib);
    // A draw of count indices from startIndex that claims to use only vertices from minIndex to
    // minIndex + numVertices - 1.
    struct DrawCase {
      UINT startIndex, count, minIndex, numVertices;
      HRESULT expected;
    };
    // Draws point lists, where one primitive reads one index, so count is both the number of
    // primitives and the number of indices read.
    auto check = [&](const char* when, std::initializer_list<DrawCase> cases) {
      for (const DrawCase& c : cases)
        EXPECT_EQ(device->DrawIndexedPrimitive(D3DPT_POINTLIST, 0, c.minIndex, c.numVertices,
                                               c.startIndex, c.count),
                  c.expected)
            << when << " size " << size << ": " << c.startIndex << "+" << c.count << " in "
            << c.minIndex << "+" << c.numVertices;
    };
    // Index i holds i, so the expected range can be read off each row. For 10+100 the draw reads
    // indices 10 to 109: a minimum of 11 misses the first, and 99 vertices from 10 end at 108 and
    // miss the last.
    check("fresh", {
                       {0, 200, 0, 200, D3D_OK},
                       {0, 200, 0, 199, D3DERR_INVALIDCALL},  // the last index
                       {0, 200, 1, 199, D3DERR_INVALIDCALL},  // the first index
                       {64, 64, 64, 64, D3D_OK},              // one whole block
                       {64, 64, 65, 63, D3DERR_INVALIDCALL},
                       {64, 64, 64, 63, D3DERR_INVALIDCALL},
                       {10, 100, 10, 100, D3D_OK},  // ragged at both ends
                       {10, 100, 11, 99, D3DERR_INVALIDCALL},
                       {10, 100, 10, 99, D3DERR_INVALIDCALL},
                       {70, 1, 70, 1, D3D_OK},
                   });
    // The block from 64 to 127 now contains 250, so drawing all of it within 64 to 127 fails.
    // Drawing 64 to 99 still passes, because at a ragged end the indices themselves decide and not
    // the range of the whole block.
    write(100, 1, 250, D3DLOCK_NOOVERWRITE);  // inside a whole block of the draws below
    check(
        "rewritten",
        {{64, 64, 64, 64, D3DERR_INVALIDCALL}, {0, 200, 0, 251, D3D_OK}, {64, 36, 64, 36, D3D_OK}});
    // Puts 100 back through a read-only lock. The draw below passes only if the ranges are worked
    // out again after such a lock too.
    write(100, 1, 100, D3DLOCK_READONLY);  // written all the same
    check("read-only", {{64, 64, 64, 64, D3D_OK}});
    // Only the first two indices are rewritten. The others become 0xCDCD or 0xCDCDCDCD, far beyond
    // the 300 vertices, so a draw that reads them is refused.
    write(0, 2, 0xFFFFFFFFu, D3DLOCK_DISCARD);  // the rest is undefined now
    check("discarded", {{0, 2, 0, 2, D3D_OK}, {0, 200, 0, 300, D3DERR_INVALIDCALL}});
    device->SetIndices(nullptr);
    ib->Release();
  }
  device->EndScene();
  vb->Release();
}

// The bloom passes draw into one texture while reading others; reading the target itself is
// undefined, so the log says so before the draw.
TEST(GraphicsDevice, SamplingTheRenderTargetIsLoggedAsAFault) {
  HeadlessDevice gfx;
  IDirect3DDevice9* device = gfx.device;
  IDirect3DTexture9* target = nullptr;
  ASSERT_EQ(device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  IDirect3DSurface9* surface = nullptr;
  target->GetSurfaceLevel(0, &surface);
  IDirect3DSurface9* back = nullptr;
  device->GetRenderTarget(0, &back);
  // The pass sets nothing but a pixel program that samples g_tSource, so in the effect rows the
  // effect is the only way the texture can be read.
  const char effectText[] =
      "texture g_tSource;\n"
      "pixelshader ReadPS { void main() { out_Color = texture(g_tSource, vec2(0.5)); } }\n"
      "technique T { pass { PixelShader = ReadPS; } }\n";
  ID3DXEffect* effect = nullptr;
  ASSERT_EQ(D3DXCreateEffect(device, effectText, sizeof(effectText) - 1, nullptr, nullptr, 0,
                             nullptr, &effect, nullptr),
            D3D_OK);
  effect->SetTechnique("T");
  effect->SetTexture("g_tSource", target);
  const ScreenVertex quad[4] = {};
  device->SetFVF(0x144);
  device->BeginScene();
  DrawLogReader log(device);
  // One combination of render target and texture reader, with whether it must be logged as a
  // fault.
  struct FaultCase {
    const char* what;
    IDirect3DSurface9* renderTarget;
    DWORD colorOp;
    bool throughEffect;
    bool fault;
  };
  // A fault needs both halves at once: the texture is the current target and something active
  // reads it. Rows two and three each take away one half for the fixed stages, and the last row
  // takes away the target for the effect.
  const FaultCase cases[] = {
      {"stage 0 reads the target", surface, D3DTOP_MODULATE, false, true},
      {"stage 0 is off", surface, D3DTOP_DISABLE, false, false},
      {"drawing into the back buffer", back, D3DTOP_MODULATE, false, false},
      {"the pass's pixel program reads the target", surface, D3DTOP_DISABLE, true, true},
      {"the pass reads it while drawing elsewhere", back, D3DTOP_DISABLE, true, false},
  };
  for (const FaultCase& c : cases) {
    // Cleared for each row, so that the counts and the order checked below cover this row's draw
    // alone.
    log.Clear();
    device->SetRenderTarget(0, c.renderTarget);
    // Stage 0 is left empty in the effect rows, so a fault there can only come from the pass's
    // pixel program.
    device->SetTexture(0, c.throughEffect ? nullptr : target);
    device->SetTextureStageState(0, D3DTSS_COLOROP, c.colorOp);
    UINT passes = 0;
    if (c.throughEffect) {
      effect->Begin(&passes, 0);
      effect->BeginPass(0);
    }
    // The draw succeeds even in the faulty rows: the fault is a log entry, not an error code.
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(ScreenVertex)), D3D_OK);
    if (c.throughEffect) {
      effect->EndPass();
      effect->End();
    }
    const std::vector<LogEntry> faults = log.Entries(LogKind::Fault);
    ASSERT_EQ(faults.size(), c.fault ? 1u : 0u) << c.what;
    if (!c.fault) continue;
    EXPECT_EQ(faults[0].resource, target->GetSerial()) << c.what;
    EXPECT_NE(faults[0].text.find("sampled while it is the render target"), std::string::npos);
    EXPECT_EQ(log.Kinds(), (std::vector<LogKind>{LogKind::Fault, LogKind::Draw})) << c.what;
  }
  device->EndScene();
  // The device keeps references to what it has bound, so the texture is unbound and the back
  // buffer restored before the test gives up its own references.
  device->SetTexture(0, nullptr);
  device->SetRenderTarget(0, back);
  effect->Release();
  surface->Release();
  back->Release();
  target->Release();
}

TEST(GraphicsDevice, RenderTargetsViewportAndStretchRect) {
  HeadlessDevice gfx(800, 600);
  IDirect3DDevice9* device = gfx.device;
  IDirect3DTexture9* small = nullptr;
  ASSERT_EQ(device->CreateTexture(512, 384, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &small, nullptr),
            D3D_OK);
  IDirect3DSurface9* smallSurface = nullptr;
  small->GetSurfaceLevel(0, &smallSurface);
  IDirect3DSurface9* back = nullptr;
  device->GetRenderTarget(0, &back);

  EXPECT_EQ(device->StretchRect(back, nullptr, smallSurface, nullptr, D3DTEXF_LINEAR), D3D_OK);
  // A surface cannot be copied onto itself. The refused call is not logged either, which is why a
  // single blit is expected below.
  EXPECT_EQ(device->StretchRect(back, nullptr, back, nullptr, D3DTEXF_LINEAR), D3DERR_INVALIDCALL);
  ASSERT_EQ(device->SetRenderTarget(0, smallSurface), D3D_OK);
  // Setting render target 0 resets the viewport to the whole of the new target. The test never
  // sets a viewport itself, so both sizes read here come from that rule.
  D3DVIEWPORT9 viewport;
  device->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 512u);
  EXPECT_EQ(viewport.Height, 384u);
  EXPECT_EQ(device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
  device->SetRenderTarget(0, back);
  device->GetViewport(&viewport);
  EXPECT_EQ(viewport.Width, 800u);

  const std::vector<LogEntry> blits = DrawLogReader(device).Entries(LogKind::StretchRect);
  ASSERT_EQ(blits.size(), 1u);
  EXPECT_EQ(blits[0].source, back->GetSerial());
  EXPECT_EQ(blits[0].target, smallSurface->GetSerial());
  // The copy was given no destination rectangle; the log records the full target in its place.
  EXPECT_EQ(blits[0].destRect.right, 512);

  // A surface holds its texture: releasing the texture first is harmless.
  small->Release();
  smallSurface->Release();
  back->Release();
}

TEST(GraphicsDevice, OversizedSurfacesAreRefused) {
  HeadlessDevice gfx(64, 64);
  IDirect3DDevice9* device = gfx.device;
  // Sizes whose pitch or byte count would overflow, and one merely far beyond any surface.
  for (UINT size : {0x40000001u, 0x80000000u, 16385u}) {
    // Four-byte pixels show the overflow: 0x40000001 of them need 0x100000004 bytes, which is 4 in
    // 32 bits, and 0x80000000 of them come to 0. The size 16385 does not overflow and is just one
    // past the largest accepted size.
    SCOPED_TRACE(size);
    IDirect3DSurface9* surface = nullptr;
    EXPECT_EQ(device->CreateRenderTarget(size, 4, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                         &surface, nullptr),
              D3DERR_INVALIDCALL);
    // The size is now the height, so the check has to cover both dimensions and depth formats too.
    EXPECT_EQ(device->CreateDepthStencilSurface(4, size, D3DFMT_D16_LOCKABLE, D3DMULTISAMPLE_NONE,
                                                0, FALSE, &surface, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(surface, nullptr);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = TRUE;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    params.BackBufferWidth = size;
    params.BackBufferHeight = 4;
    // Reset must apply the same limit, since it creates a back buffer of the requested size.
    EXPECT_EQ(device->Reset(&params), D3DERR_INVALIDCALL);
  }
  IDirect3DSurface9* largest = nullptr;
  // 16384 is the largest side allowed. The creation also shows that the refused resets above do
  // not stop the device from making resources.
  ASSERT_EQ(device->CreateRenderTarget(16384, 1, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE,
                                       &largest, nullptr),
            D3D_OK);
  largest->Release();
}

// Both resources are created in the inner scope and outlive the device. Afterwards their calls
// must fail cleanly, and their final release must still free them.
TEST(GraphicsDevice, ResourcesOutliveTheirDeviceHarmlessly) {
  IDirect3DVertexBuffer9* orphan = nullptr;
  IDirect3DTexture9* texture = nullptr;
  {
    HeadlessDevice gfx;
    orphan = MakeVertexBuffer(gfx.device, 48, 0, D3DPOOL_MANAGED);
    gfx.device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr);
    // Binding gives the device a reference of its own. It has to be dropped along with the device,
    // or the last Release below would not return 0.
    gfx.device->SetTexture(0, texture);
  }
  void* data = nullptr;
  // The memory went with the device, so the lock is refused and not granted on stale storage.
  EXPECT_EQ(orphan->Lock(0, 0, &data, 0), D3DERR_INVALIDCALL);
  IDirect3DDevice9* device = nullptr;
  EXPECT_EQ(orphan->GetDevice(&device), D3DERR_INVALIDCALL);
  EXPECT_EQ(orphan->Release(), 0u);
  EXPECT_EQ(texture->Release(), 0u);
}

TEST(GraphicsDevice, ErrorTextsForTheLog) {
  struct Case {
    HRESULT code;
    const char* name;
  };
  // The last code is one the table does not know: its name becomes "Unknown", and its description
  // must still be non-empty so that a log line has something to show.
  const Case cases[] = {{D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
                        {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
                        {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA"},
                        {E_FAIL, "E_FAIL"},
                        {static_cast<HRESULT>(0x80001234u), "Unknown"}};
  for (const Case& c : cases) {
    EXPECT_STREQ(DXGetErrorString(c.code), c.name);
    EXPECT_NE(std::strlen(DXGetErrorDescription(c.code)), 0u);
  }
  // HRESULT is signed and failure codes are negative, so the cast compares bit patterns. The
  // values must match the platform's own, because they appear as numbers in logs.
  EXPECT_EQ(static_cast<std::uint32_t>(D3DERR_DEVICELOST), 0x88760868u);
  EXPECT_EQ(static_cast<std::uint32_t>(D3DERR_INVALIDCALL), 0x8876086Cu);
}
