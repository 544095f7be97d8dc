/*
 * Owns the Direct3D 9 object and the device, and takes both through creation, default states,
 * reset and shutdown. Start creates the device first, because the material manager, the render
 * block, the default states and the post-processing all take it from there. CreateDevice records
 * the parameters it asked for, and ResetDevice reuses them after the holders of device resources
 * have let go, then applies the default states again. The same device draws the loading screen,
 * and a vertex grid for the blur is prepared at start. Stop releases the device and empties the
 * material queue.
 */
#include "Render/Render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Core/Kernel.h"
#include "Core/Log.h"
#include "Core/Settings.h"
#include "DynamicSky/SkyDome.h"
#include "Files/FileReader.h"
#include "Platform/Graphics/DXErr.h"
#include "Platform/Window/Window.h"
#include "Render/DeviceResource.h"
#include "Render/MaterialManager.h"

namespace {

constexpr const char* kRenderSource = "Render\\PRender";
constexpr D3DCOLOR kBlack = 0xFF000000;
constexpr float kLoadingBarHeight = 15.0f;

// SetRenderState takes a DWORD, so float states such as the fog range must go in as their bit
// pattern. 10.0f becomes 0x41200000, whereas a plain cast would hand over the integer 10.
DWORD FloatBits(float value) {
  DWORD bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A free function, so that Start can put its address into the material queue's hooks.
bool ChunkIsEmpty(const CPIVBlock& chunk) { return chunk.IsEmpty(); }

// Null when there is no kernel or no main window. CreateDevice asks for it only when deviceWindow
// is not set.
HWND KernelWindow() {
  CPKernel* kernel = CPKernel::Instance();
  platform::WindowSystem* window = kernel ? kernel->MainWindow() : nullptr;
  return window ? window->NativeWindow() : nullptr;
}

// The standard sizes the log lists.
constexpr UINT kLoggedSizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}};

}  // namespace

CPRender* GetRender() { return CPRender::Instance; }

// The newest renderer becomes the one GetRender returns; the destructor clears the pointer only
// while it still names this object.
CPRender::CPRender() {
  Instance = this;
  D3DXMatrixIdentity(&worldToScreen);
  spareEffects_.reserve(64);
  spareTextures_.reserve(256);
}

CPRender::~CPRender() {
  // The sky's buffers and effects belong to the device released below.
  sky.reset();
  SafeRelease(loadingBackground);
  SafeRelease(loadingBar);
  postProcess.Release();
  for (auto& mesh : meshStore_) {
    SafeRelease(mesh->vertexBuffer);
    SafeRelease(mesh->indexBuffer);
  }
  ForgetQueue();
  staticBlock_.reset();
  renderBlock.reset();
  SafeRelease(device);
  SafeRelease(direct3D);
  if (SharedDevice && !device) SharedDevice = nullptr;
  if (Instance == this) Instance = nullptr;
}

void CPRender::ForgetQueue() {
  // The materials outlive the queue: unfiled, they file themselves in the next one.
  for (auto& [number, layer] : layers)
    for (auto& effect : layer.effects)
      for (auto& textures : effect->textureBlocks)
        if (textures->material) textures->material->filed = false;
  layers.clear();
}

// Callers pass __LINE__, so the log entry points at the place where the failure was noticed.
void CPRender::ReportDX(int line, HRESULT hr) const {
  CPLog::Instance().DXError(kRenderSource, line, DXGetErrorString(hr), DXGetErrorDescription(hr));
}

// ---------------------------------------------------------------------------------------------
bool CPRender::Start() {
  if (running) return false;
  CPLog::Instance().Print(0, "Инициализация рендеринга");
  direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3D) return false;
  if (FAILED(CreateDevice())) {
    // A failed start gives the Direct3D object back, so neither interface is held afterwards.
    SafeRelease(direct3D);
    return false;
  }
  // The manager gets the device before the shadow material is requested from it further down.
  if (CPMaterialManager* materials = CPMaterialManager::Instance()) materials->SetDevice(device);
  CPMaterial::QueueHooks().fileMaterial = &CPRender::QueueMaterial;
  CPMaterial::QueueHooks().chunkIsEmpty = &ChunkIsEmpty;

  renderBlock = std::make_unique<CPRenderBlock>();
  renderBlock->Init(device, false, SettingStatic ? 2 : 4, 0, 0);

  // Read before SetDefaultStates, because SetTextureFilters scales the anisotropy setting by this
  // limit.
  D3DCAPS9 caps;
  if (SUCCEEDED(direct3D->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)))
    maxAnisotropy = caps.MaxAnisotropy;
  SetDefaultStates();
  if (CPMaterialManager* materials = CPMaterialManager::Instance())
    shadowMaterial = materials->GetMaterial(kShadowLayer, "shad2.fx", {});

  // Puts one black frame on the screen, through an empty scene, before anything else is drawn.
  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
  device->BeginScene();
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);

  BuildBlurGrid();
  SharedDevice = device;
  postProcess.Init(device);
  return CPKernelTask::Start();
}

// Fills presentParameters from the settings and creates the device from them. On failure the
// device is null, which SetDefaultStates, ResetDevice and DrawLoadingScreen check for. The video
// modes are listed and multisampling is considered only for full screen.
HRESULT CPRender::CreateDevice() {
  // Starts from zeroed parameters, so the windowed branch, which does not mention multisampling,
  // leaves it at none.
  presentParameters = D3DPRESENT_PARAMETERS();
  presentParameters.EnableAutoDepthStencil = TRUE;
  presentParameters.AutoDepthStencilFormat = D3DFMT_D16;
  presentParameters.BackBufferCount = 1;
  // A negative setting would turn into a huge unsigned size, -1 into 4,294,967,295; it is raised
  // to 0 instead, which in windowed mode makes Direct3D take the size of the window's client area.
  presentParameters.BackBufferWidth = static_cast<UINT>(std::max(SettingScreenWidth, 0));
  presentParameters.BackBufferHeight = static_cast<UINT>(std::max(SettingScreenHeight, 0));
  presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
  // Present does not wait for the vertical retrace, so the frame rate is not tied to the monitor.
  presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  presentParameters.hDeviceWindow = deviceWindow ? deviceWindow : KernelWindow();
  multisampleOn = false;
  if (!SettingFullScreen) {
    presentParameters.Windowed = TRUE;
    presentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
  } else {
    // Both formats must be settled before LogVideoModes, which enumerates the adapter's modes for
    // each of them.
    format16 = SUCCEEDED(direct3D->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A1R5G5B5,
                                                   D3DFMT_A1R5G5B5, FALSE))
                   ? D3DFMT_A1R5G5B5
                   : D3DFMT_UNKNOWN;
    format32 = D3DFMT_A8R8G8B8;
    LogVideoModes();
    // Exactly 16 selects the 16-bit format; any other value gets 32 bits.
    presentParameters.BackBufferFormat = SettingScreenBPP == 16 ? format16 : format32;
    DWORD levels = 0;
    // Multisampling needs both the adapter's support for the chosen format and SettingContrast,
    // which acts as its switch here.
    if (SUCCEEDED(direct3D->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL,
                                                       presentParameters.BackBufferFormat, FALSE,
                                                       D3DMULTISAMPLE_NONMASKABLE, &levels)) &&
        SettingContrast) {
      multisampleOn = true;
      multisampleQualityLevels = levels;
      presentParameters.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
      // Valid qualities run from 0 to one less than the reported count, so 4 levels ask for
      // quality 3, the highest.
      presentParameters.MultiSampleQuality = levels > 0 ? levels - 1 : 0;
    } else {
      presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    }
    presentParameters.Windowed = FALSE;
    // Lets the driver throw the depth buffer's contents away after Present, so each frame has to
    // clear depth before relying on it. The zero refresh rate below means the adapter's default.
    presentParameters.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    presentParameters.FullScreen_RefreshRateInHz = 0;
  }
  // The device writes back what it derived; the recorded parameters stay as asked for Reset.
  D3DPRESENT_PARAMETERS inUse = presentParameters;
  const HRESULT hr = direct3D->CreateDevice(0, D3DDEVTYPE_HAL, presentParameters.hDeviceWindow,
                                            behaviourFlags, &inUse, &device);
  if (FAILED(hr)) {
    ReportDX(__LINE__, hr);
    device = nullptr;
    multisampleOn = false;
    return hr;
  }
  if (SettingFullScreen) device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
  return hr;
}

// Rebuilds the list from nothing on each call. The adapter reports a size once per refresh rate,
// so 1024 x 768 at 60 and 85 Hz arrives twice; the search in the list keeps one record for each
// size and format.
void CPRender::LogVideoModes() {
  videoModes.clear();
  for (D3DFORMAT format : {format16, format32}) {
    const UINT count = direct3D->GetAdapterModeCount(0, format);
    for (UINT i = 0; i < count; ++i) {
      D3DDISPLAYMODE mode;
      if (FAILED(direct3D->EnumAdapterModes(0, format, i, &mode))) continue;
      const bool standard = std::any_of(
          std::begin(kLoggedSizes), std::end(kLoggedSizes),
          [&](const UINT(&size)[2]) { return size[0] == mode.Width && size[1] == mode.Height; });
      const VideoMode record{mode.Width, mode.Height, format};
      if (standard && std::find(videoModes.begin(), videoModes.end(), record) == videoModes.end())
        videoModes.push_back(record);
    }
  }
  CPLog& log = CPLog::Instance();
  log.Print(0, "\nДоступные видеорежимы");
  for (const VideoMode& mode : videoModes)
    log.Print(0, "%dx%dx%d", static_cast<int>(mode.width), static_cast<int>(mode.height),
              mode.format == format16 ? 16 : 32);
  log.Print(0, "\n");
}

// Puts the device into the state the rest of the drawing starts from. It runs after creation and
// again after each successful Reset, because a reset returns all device states to Direct3D's
// defaults; a state that must survive a reset belongs here.
void CPRender::SetDefaultStates() {
  if (!device) return;
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(0, 0, 14.5f), at(0, 0, 0), up(0, 0, 1);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  // The angle is 63 degrees in radians, vertical, with a 4:3 aspect ratio.
  D3DXMatrixPerspectiveFovLH(&projection, 1.0995574f, 1.3333334f, 0.1f, 1000.0f);
  device->SetTransform(D3DTS_VIEW, &view);
  device->SetTransform(D3DTS_PROJECTION, &projection);

  device->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, TRUE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  // Blending is off at this point; the two factors wait for code that turns it on and give
  // ordinary alpha transparency.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  SetTextureFilters();

  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);

  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  device->SetRenderState(D3DRS_DITHERENABLE, TRUE);
  device->SetRenderState(D3DRS_CLIPPING, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  device->SetRenderState(D3DRS_AMBIENT, ambientColour);
  device->SetFVF(kVertexFvf);

  // Disabling stage 1 ends the texture cascade after stage 0. Its arguments and clamped addressing
  // are set all the same, so enabling the stage takes no more than choosing its operations.
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
  device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

  D3DMATERIAL9 material;
  material.Diffuse = {1, 1, 1, 1};
  material.Ambient = {1, 1, 1, 1};
  material.Specular = {0.3f, 0.3f, 0.3f, 1};
  material.Emissive = {0, 0, 0, 0};
  material.Power = 10.0f;
  device->SetMaterial(&material);
  // Lit colours come from the material set above, even when the vertices carry a colour of their
  // own.
  device->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
  device->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);

  const float distance = static_cast<float>(SettingDistance);
  device->SetRenderState(D3DRS_FOGENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
  device->SetRenderState(D3DRS_FOGDENSITY, FloatBits(0.0f));
  device->SetRenderState(D3DRS_FOGSTART, FloatBits(10.0f));
  // Fog is complete at nine tenths of the view distance: with 200 it ends at 180, so whatever is
  // drawn between 180 and 200 shows in the plain fog colour and does not pop in at the limit.
  device->SetRenderState(D3DRS_FOGEND, FloatBits(distance - 0.1f * distance));
  device->SetRenderState(D3DRS_FOGCOLOR, fogColour);

  // One interface camera, re-aimed at the current screen size by every call.
  if (!interfaceCamera_) interfaceCamera_ = std::make_unique<CPBaseCamera>();
  // Bottom is the screen height and top is 0, so interface coordinates are pixels counted from the
  // top left corner with y pointing down. The layer gets a raw pointer; this object keeps the
  // camera and reuses it, which keeps that pointer valid across calls.
  D3DXMATRIX ortho;
  D3DXMatrixOrthoOffCenterLH(&ortho, 0.0f, static_cast<float>(SettingScreenWidth),
                             static_cast<float>(SettingScreenHeight), 0.0f, 0.0f, 1.0f);
  interfaceCamera_->projection = ortho;
  SetLayerCamera(kInterfaceLayer, interfaceCamera_.get());
}

void CPRender::SetTextureFilters() {
  if (!device) return;
  if (SettingAniso > 0.0f) {
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // The setting is a fraction of the device's limit, rounded up: with a limit of 16, 0.3 gives
    // 4.8 and so 5. A setting above 1 is held at the limit, and the comparison is made in floats
    // before the cast. Sampler 1 stays linear in either case.
    const float wanted = std::ceil(static_cast<float>(maxAnisotropy) * SettingAniso);
    const DWORD anisotropy =
        wanted >= static_cast<float>(maxAnisotropy) ? maxAnisotropy : static_cast<DWORD>(wanted);
    device->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, anisotropy);
    for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
      device->SetSamplerState(1, state, D3DTEXF_LINEAR);
    return;
  }
  for (DWORD sampler : {0u, 1u})
    for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
      device->SetSamplerState(sampler, state, D3DTEXF_LINEAR);
}

// Runs in a strict order: first everything living in the default pool is released, then the
// bindings are cleared, then the device is reset, and only after success are the resources, states
// and post-processing made again. A new holder of default-pool resources has to join both halves.
void CPRender::ResetDevice() {
  if (!device) return;
  CPDeviceResource::LostAll();
  if (sky) sky->OnLostDevice();
  postProcess.Release();
  // Bound default-pool objects would keep the reset from succeeding.
  device->SetStreamSource(0, nullptr, 0, 0);
  device->SetIndices(nullptr);
  for (DWORD stage = 0; stage < 8; ++stage) device->SetTexture(stage, nullptr);
  // The remembered buffers must match the device, which has none bound after the calls above.
  currentVertexBuffer = nullptr;
  currentIndexBuffer = nullptr;
  D3DPRESENT_PARAMETERS inUse = presentParameters;
  const HRESULT hr = device->Reset(&inUse);
  if (FAILED(hr)) {
    ReportDX(__LINE__, hr);
    // The device pointer is kept, so a later call can try the reset again. Until one succeeds the
    // released resources are not recreated; the frame in progress is closed and its light count
    // starts over.
    EmptyQueuedChunks();
    if (renderBlock) renderBlock->EndFrame();
    lightCount = 0;
    return;
  }
  CPDeviceResource::ResetAll();
  if (sky) sky->OnResetDevice();
  SetDefaultStates();
  postProcess.Init(device);
}

// Reading and decoding share one error path: a failed read skips the decoder, and its code is what
// gets reported. The texture goes into the managed pool, which survives a device reset, so
// ResetDevice need not handle the two loading textures. Returns null on failure; the caller owns
// the result.
IDirect3DTexture9* CPRender::LoadLoadingTexture(const char* path) {
  CPFileReader reader(path);
  HRESULT hr = reader.Load();
  IDirect3DTexture9* texture = nullptr;
  if (SUCCEEDED(hr))
    hr = D3DXCreateTextureFromFileInMemoryEx(
        device, reader.GetData(), reader.GetSize(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_BOX | D3DX_FILTER_DITHER, 0,
        nullptr, nullptr, &texture);
  if (FAILED(hr)) {
    ReportDX(__LINE__, hr);
    return nullptr;
  }
  return texture;
}

// Draws and presents a whole frame by itself, so it must not be called between another BeginScene
// and EndScene. The textures load on first use, and one that failed is tried again at the next
// call. Depth, lighting, culling, blending, fog and the transforms stay as set here when it
// returns.
void CPRender::DrawLoadingScreen(std::int32_t percent) {
  if (!device) return;
  if (!loadingBackground) loadingBackground = LoadLoadingTexture("data\\textures\\back2.jpg");
  if (!loadingBar) loadingBar = LoadLoadingTexture("data\\textures\\load.tga");

  device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0);
  device->BeginScene();
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &identity);
  // The colour is taken from the texture alone, so the zero diffuse colour in the background's
  // vertices does not blacken it.
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, FALSE);
  device->SetRenderState(D3DRS_LIGHTING, FALSE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetFVF(kScreenVertexFvf);

  const float w = static_cast<float>(SettingScreenWidth);
  const float h = static_cast<float>(SettingScreenHeight);
  // Direct3D 9 puts pixel centres on whole coordinates, so the half-pixel shift lines texels up
  // with pixels. The v coordinate stops at 0.75: the upper three quarters of the texture fill the
  // screen, which in a square texture is a 4:3 picture.
  const CPScreenVertex background[4] = {{w - 0.5f, -0.5f, 1, 1, 0, 1, 0},
                                        {w - 0.5f, h - 0.5f, 1, 1, 0, 1, 0.75f},
                                        {-0.5f, -0.5f, 1, 1, 0, 0, 0},
                                        {-0.5f, h - 0.5f, 1, 1, 0, 0, 0.75f}};
  device->SetTexture(0, loadingBackground);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, background, sizeof(CPScreenVertex));

  // The bar spans the screen's width at 100 per cent and lies along its bottom edge, as the
  // 1024 x 768 layout has it (15 pixels high), whatever the resolution.
  const float p = static_cast<float>(std::clamp(percent, 0, 100));
  const float x = p * w / 100.0f;
  const float top = h - kLoadingBarHeight;
  // The u coordinate runs to the percentage itself, so with wrapped addressing the texture repeats
  // once per per cent. On a screen 1024 wide, 50 per cent gives a bar 512 pixels long with 50
  // repeats of 10.24 pixels, and the pattern does not stretch as the bar grows.
  const CPScreenVertex bar[4] = {{x, top, 1, 1, 0xFFFFFFFF, p, 0},
                                 {x, h, 1, 1, 0xFFFFFFFF, p, 1},
                                 {0, top, 1, 1, 0xFFFFFFFF, 0, 0},
                                 {0, h, 1, 1, 0xFFFFFFFF, 0, 1}};
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTexture(0, loadingBar);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, bar, sizeof(CPScreenVertex));
  device->SetTexture(0, nullptr);
  device->EndScene();
  device->Present(nullptr, nullptr, nullptr, nullptr);
}

void CPRender::Stop() {
  sky.reset();
  SafeRelease(device);
  if (SharedDevice) SharedDevice = nullptr;
  SafeRelease(direct3D);
  shadowMaterial = nullptr;
  postProcess.Release();
  // Let go of every material and effect now: the material manager is deleted at shutdown before
  // the tasks the application keeps until exit.
  EmptyQueuedChunks();
  if (renderBlock) renderBlock->EndFrame();
  // Clears the filed mark on the queued materials, so these must still exist here. With the layers
  // emptied, the destructor's own call has nothing left to touch.
  ForgetQueue();
  renderBlock.reset();
  staticBlock_.reset();
  if (CPMaterialManager* materials = CPMaterialManager::Instance()) materials->SetDevice(nullptr);
  CPKernelTask::Stop();
}

// Made on first request and then shared. Null without a device or when Init fails; the failed
// block is dropped, so the next request tries again.
CPRefPtr<CPRenderBlock> CPRender::GetStaticBlock() {
  if (!staticBlock_ && device) {
    staticBlock_ = std::make_unique<CPRenderBlock>();
    if (!staticBlock_->Init(device, true, 1, 0, 0)) staticBlock_.reset();
  }
  return staticBlock_.get();
}

// Lays a regular grid of textured cells over the screen. A row of cells needs one more vertex than
// it has cells. The arrays get their full size even with blur off, when they stay zeroed and the
// geometry is skipped.
void CPRender::BuildBlurGrid() {
  constexpr int n = kBlurGridCells + 1;
  blurGrid.vertices.assign(n * n, CPScreenVertex{});
  blurGrid.directions.assign(n * n, D3DXVECTOR2(0, 0));
  blurGrid.indices.assign(kBlurGridCells * kBlurGridCells * 6, 0);
  blurGrid.workVertices.assign(n * n, CPScreenVertex{});
  if (!SettingBlur) return;
  const int cellWidth = SettingScreenWidth / kBlurGridCells;
  const float cellHeight = static_cast<float>(SettingScreenHeight) / kBlurGridCells;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      CPScreenVertex& v = blurGrid.vertices[static_cast<std::size_t>(n * i + j)];
      // Only the outermost columns and rows take the half-pixel shift; inner vertices stay on
      // their cell corners.
      v.x = static_cast<float>(j * cellWidth) - ((j == 0 || j == kBlurGridCells) ? 0.5f : 0.0f);
      v.y = static_cast<float>(i) * cellHeight - ((i == 0 || i == kBlurGridCells) ? 0.5f : 0.0f);
      v.z = 1;
      v.rhw = 1;
      v.diffuse = 0xFFFFFFFF;
      v.u = static_cast<float>(j) / kBlurGridCells;
      v.v = static_cast<float>(i) / kBlurGridCells;
    }
  std::size_t k = 0;
  for (int i = 0; i < kBlurGridCells; ++i)
    for (int j = 0; j < kBlurGridCells; ++j) {
      // b is the cell's top left vertex and b + n the one below it. With 10 cells a side n is 11,
      // so row 1, column 2 has b = 13 and the triangles 13, 14, 24 and 24, 14, 25. Both run
      // clockwise on the screen, the side that the default culling keeps. The indices are 16 bits
      // wide, which limits the grid to 65,536 vertices.
      const auto b = static_cast<std::uint16_t>(n * i + j);
      for (std::uint16_t index :
           {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + n),
            static_cast<std::uint16_t>(b + n), static_cast<std::uint16_t>(b + 1),
            static_cast<std::uint16_t>(b + n + 1)})
        blurGrid.indices[k++] = index;
    }
  SetBlurCenter(0.0f);
}
