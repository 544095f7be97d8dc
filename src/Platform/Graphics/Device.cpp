// The one device implementation: Direct3D 9's rules over a RenderBackend.
#include "Platform/Graphics/Device.h"

#include "Platform/Graphics/EffectFile.h"
#include "Platform/Graphics/FrameCapture.h"
#include "Platform/Graphics/PixelFormat.h"
#include "Platform/Graphics/RepeatFrameFilter.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace platform::gfx {

namespace {

// Largest width or height of a render target, depth surface or back buffer: keeps pitch and size
// arithmetic far from overflow whatever a settings file or caller asks for.
constexpr UINT kMaxSurfaceSize = 16384;

// Zero is refused as well as anything above the limit. At the limit, a surface with four bytes per
// pixel takes 16384 * 16384 * 4 bytes, which is 1 GiB and still fits in 32 bits.
bool SurfaceSizeFits(UINT width, UINT height) {
  return width > 0 && height > 0 && width <= kMaxSurfaceSize && height <= kMaxSurfaceSize;
}

// Whether `count` vertices from vertex `first`, `stride` bytes apart after `offset`, lie inside
// `size` bytes; no product is formed, so huge strides or counts cannot wrap into a pass.
bool VerticesInside(std::uint64_t offset, std::uint64_t first, std::uint64_t count, UINT stride,
                    std::size_t size) {
  // Both tests protect the next line: a zero stride would divide by zero, and an offset beyond the
  // size would wrap the unsigned subtraction into a huge room.
  if (stride == 0 || offset > size) return false;
  // Counts the whole vertices that fit after the offset. With size 100, offset 4 and stride 16,
  // room is 6: first 2 with count 4 passes, first 3 with count 4 fails. `first <= room` must be
  // tested first, because otherwise `room - first` could wrap.
  const std::uint64_t room = (size - offset) / stride;
  return first <= room && count <= room - first;
}

// The braces zero all sixteen elements, so only the diagonal needs setting.
D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Values are raw DWORDs, as SetRenderState takes them, so float states are listed by their bit
// pattern: 0x3F800000 is 1.0f.
struct RenderStateDefault {
  D3DRENDERSTATETYPE state;
  DWORD value;
};

// Direct3D 9's documented defaults; D3DRS_ZENABLE depends on the automatic depth surface.
const RenderStateDefault kRenderStateDefaults[] = {
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, TRUE},
    {D3DRS_ALPHATESTENABLE, FALSE},
    {D3DRS_LASTPIXEL, TRUE},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_DITHERENABLE, FALSE},
    {D3DRS_ALPHABLENDENABLE, FALSE},
    {D3DRS_FOGENABLE, FALSE},
    {D3DRS_SPECULARENABLE, FALSE},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, 0x00000000u},  // 0.0f
    {D3DRS_FOGEND, 0x3F800000u},    // 1.0f
    {D3DRS_FOGDENSITY, 0x3F800000u},
    {D3DRS_RANGEFOGENABLE, FALSE},
    {D3DRS_STENCILENABLE, FALSE},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFFu},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu},
    {D3DRS_CLIPPING, TRUE},
    {D3DRS_LIGHTING, TRUE},
    {D3DRS_AMBIENT, 0},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, TRUE},
    {D3DRS_LOCALVIEWER, TRUE},
    {D3DRS_NORMALIZENORMALS, FALSE},
    {D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1},
    {D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2},
    {D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_EMISSIVEMATERIALSOURCE, D3DMCS_MATERIAL},
    {D3DRS_POINTSIZE, 0x3F800000u},
    {D3DRS_POINTSIZE_MIN, 0x3F800000u},
    {D3DRS_POINTSCALE_A, 0x3F800000u},
    {D3DRS_MULTISAMPLEANTIALIAS, TRUE},
    {D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu},
    {D3DRS_POINTSIZE_MAX, 0x42800000u},  // 64.0f
    {D3DRS_COLORWRITEENABLE, 0xFu},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
    {D3DRS_POSITIONDEGREE, 3},
    {D3DRS_NORMALDEGREE, 1},
    {D3DRS_MINTESSELLATIONLEVEL, 0x3F800000u},
    {D3DRS_MAXTESSELLATIONLEVEL, 0x3F800000u},
    {D3DRS_ADAPTIVETESS_Z, 0x3F800000u},
    {D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_COLORWRITEENABLE1, 0xFu},
    {D3DRS_COLORWRITEENABLE2, 0xFu},
    {D3DRS_COLORWRITEENABLE3, 0xFu},
    {D3DRS_BLENDFACTOR, 0xFFFFFFFFu},
    {D3DRS_SRCBLENDALPHA, D3DBLEND_ONE},
    {D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO},
    {D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD},
};

// Decides by elimination, and names the index formats explicitly because they describe buffer
// contents, not pixels. Texture creation, CreateRenderTarget and CheckDeviceFormat share this
// test, so the query and the creation calls apply the same rule.
bool IsRenderTargetFormat(D3DFORMAT format) {
  const FormatInfo info = DescribeFormat(format);
  return info.known && !info.depth && !info.compressed && format != D3DFMT_INDEX16 &&
         format != D3DFMT_INDEX32;
}

}  // namespace

// Gives the value a state has after Open or Reset. Depth testing starts enabled only if the device
// has an automatic depth surface. A number without a row gives 0, which SetDefaultState relies on,
// since it asks for every index of the array, including numbers that name no state.
DWORD DefaultRenderState(UINT state, bool hasAutoDepthStencil) {
  if (state == D3DRS_ZENABLE) return hasAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
  for (const RenderStateDefault& d : kRenderStateDefaults)
    if (d.state == state) return d.value;
  return 0;
}

// The sampler number is ignored because every sampler starts with the same values. States not
// listed, such as border colour and LOD bias, start at 0.
DWORD DefaultSamplerState(UINT, UINT state) {
  switch (state) {
    case D3DSAMP_ADDRESSU:
    case D3DSAMP_ADDRESSV:
    case D3DSAMP_ADDRESSW:
      return D3DTADDRESS_WRAP;
    case D3DSAMP_MAGFILTER:
    case D3DSAMP_MINFILTER:
      return D3DTEXF_POINT;
    case D3DSAMP_MIPFILTER:
      return D3DTEXF_NONE;
    case D3DSAMP_MAXANISOTROPY:
      return 1;
    default:
      return 0;
  }
}

// Only stage 0 starts active. Stage 1 starts with D3DTOP_DISABLE, which ends the chain, so a fresh
// device uses a single texture until the caller enables more stages.
DWORD DefaultStageState(UINT stage, UINT state) {
  switch (state) {
    case D3DTSS_COLOROP:
      return stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    case D3DTSS_ALPHAOP:
      return stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    case D3DTSS_COLORARG1:
    case D3DTSS_ALPHAARG1:
      return D3DTA_TEXTURE;
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG2:
    case D3DTSS_COLORARG0:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_RESULTARG:
      return D3DTA_CURRENT;
    // Stage n reads texture coordinate set n by default, so this is the one argument-like state
    // whose default depends on the stage.
    case D3DTSS_TEXCOORDINDEX:
      return stage;
    default:
      return 0;
  }
}

// Resets plain values only. Textures, streams, indices, targets and the viewport are left alone,
// because the bound objects hold counted references; UnbindAll and BindDefaultTargets deal with
// them. Open and Reset both call this after creating the swap chain surfaces.
void SetDefaultState(DeviceState& state, bool hasAutoDepthStencil) {
  for (UINT i = 0; i < kRenderStateCount; ++i)
    state.renderStates[i] = DefaultRenderState(i, hasAutoDepthStencil);
  for (UINT s = 0; s < kSamplerCount; ++s)
    for (UINT i = 0; i < kSamplerStateCount; ++i)
      state.samplerStates[s][i] = DefaultSamplerState(s, i);
  for (UINT s = 0; s < kStageCount; ++s)
    for (UINT i = 0; i < kStageStateCount; ++i) state.stageStates[s][i] = DefaultStageState(s, i);
  for (D3DMATRIX& m : state.world) m = Identity();
  state.view = Identity();
  state.projection = Identity();
  for (D3DMATRIX& m : state.textureTransforms) m = Identity();
  // Emptying the list makes every index count as never set, so LightEnable will fill in the
  // default light again.
  state.lights.clear();
  state.material = D3DMATERIAL9{};
  state.fvf = 0;
  state.effectPass = nullptr;
}

// ---------------------------------------------------------------------------------------------
namespace {

// Adds the repeat filter only for a backend that reports it keeps the presented frame. A null
// backend passes through unchanged, so the test does not dereference it.
std::unique_ptr<RenderBackend> SkipRepeatedFrames(std::unique_ptr<RenderBackend> backend) {
  if (!backend || !backend->KeepsPresentedFrame()) return backend;
  return std::make_unique<RepeatFrameFilter>(std::move(backend));
}

}  // namespace

// The core is shared with the resources the device creates, which may outlive it. It therefore
// holds plain pointers back to the backend and the device, and Shutdown clears them.
Device::Device(IDirect3D9* direct3D, const AdapterInfo& adapter,
               std::unique_ptr<RenderBackend> backend)
    : core_(std::make_shared<DeviceCore>()),
      backend_(SkipRepeatedFrames(std::move(backend))),
      direct3D_(direct3D),
      adapter_(adapter),
      caps_(adapter.caps) {
  // Keeps the Direct3D object, and with it the backend factory, alive for as long as this device
  // exists. The destructor gives the reference back.
  direct3D_->AddRef();
  core_->backend = backend_.get();
  core_->device = this;
}

// Shutdown destroys the backend before the Direct3D object is released. That release may be the
// last one and would then delete the factory that made the backend.
Device::~Device() {
  Shutdown();
  direct3D_->Release();
}

// Expects parameters that ValidatePresentParameters has already filled in, as CreateDevice
// ensures. The surfaces must exist before they can be bound and handed to the backend; the depth
// surface may be null. If the backend fails, nothing is undone here: CreateDevice releases the
// device and its destructor cleans up.
HRESULT Device::Open(const D3DPRESENT_PARAMETERS& params) {
  params_ = params;
  CreateSwapChainSurfaces();
  SetDefaultState(state_, params_.EnableAutoDepthStencil != FALSE);
  BindDefaultTargets();
  return backend_->Open(params_, *backBuffer_, autoDepth_);
}

// Overwrites both pointers without releasing what they held, so ReleaseSwapChainSurfaces must run
// first when surfaces already exist. One back buffer is made whatever BackBufferCount says, which
// is why GetBackBuffer accepts index 0 only.
void Device::CreateSwapChainSurfaces() {
  const bool lockable = (params_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
  backBuffer_ = new Surface(core_, nullptr, params_.BackBufferWidth, params_.BackBufferHeight,
                            params_.BackBufferFormat, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                            lockable, params_.MultiSampleType, params_.MultiSampleQuality);
  backBuffer_->MakeImplicit();
  // Without an automatic depth surface autoDepth_ is not assigned, so it has to be null already.
  // Its multisampling copies the back buffer's, since the two are bound together.
  if (params_.EnableAutoDepthStencil) {
    autoDepth_ = new Surface(core_, nullptr, params_.BackBufferWidth, params_.BackBufferHeight,
                             params_.AutoDepthStencilFormat, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                             params_.AutoDepthStencilFormat == D3DFMT_D16_LOCKABLE,
                             params_.MultiSampleType, params_.MultiSampleQuality);
    autoDepth_->MakeImplicit();
  }
}

// Puts the device back to drawing on the whole back buffer with the full 0 to 1 depth range. When
// there is no automatic depth surface the depth slot becomes null, and Clear then refuses the
// depth and stencil flags.
void Device::BindDefaultTargets() {
  Rebind(state_.renderTargets[0], backBuffer_);
  Rebind(state_.depthStencil, autoDepth_);
  state_.viewport =
      D3DVIEWPORT9{0, 0, params_.BackBufferWidth, params_.BackBufferHeight, 0.0f, 1.0f};
}

// Drops every reference the device holds through its bindings, going through Rebind so that each
// count stays balanced. The casts are needed because the template cannot deduce its pointer type
// from a bare nullptr. The effect pass is only cleared, as it is not counted.
void Device::UnbindAll() {
  for (IDirect3DBaseTexture9*& texture : state_.textures) RebindTexture(texture, nullptr);
  for (StreamBinding& stream : state_.streams) {
    Rebind(stream.buffer, static_cast<VertexBuffer*>(nullptr));
    stream.offset = stream.stride = 0;
  }
  Rebind(state_.indices, static_cast<IndexBuffer*>(nullptr));
  for (Surface*& target : state_.renderTargets) Rebind(target, static_cast<Surface*>(nullptr));
  Rebind(state_.depthStencil, static_cast<Surface*>(nullptr));
  state_.effectPass = nullptr;
}

// Setting the pointers to null matters to Reset: if the new parameters ask for no automatic depth
// surface, CreateSwapChainSurfaces leaves autoDepth_ as it is, and BindDefaultTargets would
// otherwise bind the released one.
void Device::ReleaseSwapChainSurfaces() {
  if (backBuffer_) backBuffer_->ReleaseInternal();
  if (autoDepth_) autoDepth_->ReleaseInternal();
  backBuffer_ = nullptr;
  autoDepth_ = nullptr;
}

// Runs its steps once; the `alive` flag turns later calls into no-ops. Bindings are dropped while
// the backend is still open, so resources freed by that can still reach it. The swap chain
// surfaces go only after the core is marked dead, and the backend object is destroyed last.
void Device::Shutdown() {
  if (!core_->alive) return;
  UnbindAll();
  backend_->Close();
  // From here on, resources that outlive the device only free their memory.
  core_->alive = false;
  core_->backend = nullptr;
  core_->device = nullptr;
  ReleaseSwapChainSurfaces();
  backend_.reset();
}

ULONG Device::AddRef() { return ++refs_; }

// The count is copied before the delete, because the member no longer exists afterwards.
ULONG Device::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

// `lostPolls` is the number of TestCooperativeLevel calls that will still report the device as
// lost. With 0 it can be reset at once. An open scene is abandoned, so the caller's pending
// EndScene fails, while a new BeginScene is accepted.
void Device::SimulateLoss(unsigned lostPolls) {
  lostState_ = lostPolls > 0 ? LostState::Lost : LostState::NotReset;
  lostPollsLeft_ = lostPolls;
  inScene_ = false;
}

// Asking is what moves a lost device forward. After SimulateLoss(2) the first and second call
// return D3DERR_DEVICELOST, the second also switches to NotReset, and the third returns
// D3DERR_DEVICENOTRESET. From there only a successful Reset leads back to D3D_OK.
HRESULT Device::TestCooperativeLevel() {
  switch (lostState_) {
    case LostState::Ok:
      return D3D_OK;
    case LostState::Lost:
      if (lostPollsLeft_ > 0 && --lostPollsLeft_ == 0) lostState_ = LostState::NotReset;
      return D3DERR_DEVICELOST;
    case LostState::NotReset:
      return D3DERR_DEVICENOTRESET;
  }
  // Reached only if the state holds none of the named values; every case above returns.
  return D3DERR_DEVICELOST;
}

// The caller receives its own reference and must release it.
HRESULT Device::GetDirect3D(IDirect3D9** direct3D) {
  if (!direct3D) return D3DERR_INVALIDCALL;
  *direct3D = direct3D_;
  direct3D_->AddRef();
  return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (!caps) return D3DERR_INVALIDCALL;
  *caps = caps_;
  return D3D_OK;
}

// Works in two halves: everything that can be refused up front is checked while the old surfaces
// and bindings are intact, and only then is the swap chain torn down and rebuilt. A null argument
// or a device still lost returns at once and changes nothing.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* presentationParameters) {
  if (!presentationParameters) return D3DERR_INVALIDCALL;
  if (lostState_ == LostState::Lost) return D3DERR_DEVICELOST;
  inScene_ = false;
  // Collects every blocker instead of stopping at the first, so that the reason handed to the
  // backend names all the objects the caller still has to release or notify.
  std::string blockers;
  for (ResetBlocker* blocker : core_->blockers) {
    if (!blocker->BlocksReset()) continue;
    if (!blockers.empty()) blockers += ", ";
    blockers += blocker->Describe();
  }
  // Every later refusal goes through here. It moves even a working device to NotReset, so Present
  // fails and draws do nothing until a Reset succeeds, and it tells the backend why.
  auto refuse = [&](HRESULT result, const std::string& reason) {
    lostState_ = LostState::NotReset;
    backend_->ResetRefused(result, reason);
    return result;
  };
  if (!blockers.empty()) return refuse(D3DERR_INVALIDCALL, "still alive: " + blockers);
  // Validation fills in defaults, so it works on a copy. The caller's structure is written only
  // after the whole reset has succeeded.
  D3DPRESENT_PARAMETERS params = *presentationParameters;
  const HRESULT valid = ValidatePresentParameters(adapter_, params);
  if (FAILED(valid)) return refuse(valid, "invalid present parameters");
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::Reset);
  if (FAILED(injected)) return refuse(injected, "injected failure");

  // From here the old swap chain is gone. Bindings are dropped first so that no slot still refers
  // to a surface about to be released; the new surfaces must exist before they are bound and
  // passed to the backend.
  UnbindAll();
  ReleaseSwapChainSurfaces();
  params_ = params;
  CreateSwapChainSurfaces();
  SetDefaultState(state_, params_.EnableAutoDepthStencil != FALSE);
  BindDefaultTargets();
  const HRESULT result = backend_->Reset(params_, *backBuffer_, autoDepth_);
  // If the backend fails, the new parameters, surfaces and default states stay in place, but the
  // device is left in NotReset. The caller can try again, and that attempt replaces them.
  if (FAILED(result)) return refuse(result, "backend failed");
  *presentationParameters = params_;
  lostState_ = LostState::Ok;
  return D3D_OK;
}

// Source and destination rectangles, the window override and the dirty region are ignored: the
// whole frame goes to the backend. Presenting inside a scene is refused. Both loss states return
// D3DERR_DEVICELOST, so the caller has to poll TestCooperativeLevel to learn whether it can reset.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*) {
  if (inScene_) return D3DERR_INVALIDCALL;
  if (lostState_ != LostState::Ok) return D3DERR_DEVICELOST;
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::Present);
  if (FAILED(injected)) return injected;
  // The capture reads the back buffer before the backend presents, while it still holds the
  // finished frame.
  if (FrameCapturePending() && backBuffer_) {
    FrameImage image;
    image.width = backBuffer_->Width();
    image.height = backBuffer_->Height();
    // A frame counts as drawn only when the read succeeded and delivered exactly width * height
    // pixels.
    image.drawn = backend_->ReadFrame(*backBuffer_, image.pixels) &&
                  image.pixels.size() == static_cast<std::size_t>(image.width) * image.height;
    // A failed or short read is replaced by a uniform image of the same size, so whoever receives
    // the capture always gets width * height pixels and can tell from `drawn` that they are
    // filler.
    if (!image.drawn)
      image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, 0xFF000000u);
    ServeFrameCapture(image);
  }
  return backend_->Present();
}

// Only buffer 0 of swap chain 0 exists. The output is set to null before the other checks, so a
// failed call leaves no stale pointer behind. On success the caller owns a reference, which it has
// to release.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE,
                              IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (swapChain != 0 || backBuffer != 0 || !backBuffer_) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *surface = backBuffer_;
  return D3D_OK;
}

// The rules shared by 2D and cube textures; a cube passes its edge as both sizes. Depth and index
// formats are refused, as is anything above the device's size limits.
HRESULT Device::CheckTextureArguments(UINT width, UINT height, DWORD usage, D3DFORMAT format,
                                      D3DPOOL pool) const {
  const FormatInfo info = DescribeFormat(format);
  if (width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight)
    return D3DERR_INVALIDCALL;
  if (!info.known || info.depth || format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32)
    return D3DERR_INVALIDCALL;
  // Managed textures can be neither dynamic nor render targets. The next checks require a render
  // target to be in the default pool with a renderable format, and allow no usage flags at all in
  // the scratch pool.
  if (pool == D3DPOOL_MANAGED && (usage & (D3DUSAGE_DYNAMIC | D3DUSAGE_RENDERTARGET)))
    return D3DERR_INVALIDCALL;
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !IsRenderTargetFormat(format)))
    return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_SCRATCH && usage != 0) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// All creation calls follow the same order: check the output pointer and refuse shared handles,
// set the output to null, give an injected failure its chance, validate, create, tell the backend,
// hand the object out. Because injection comes before validation, an injected code is returned
// even for arguments that would be refused.
HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) {
  if (!texture || sharedHandle) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::CreateTexture);
  if (FAILED(injected)) return injected;
  const HRESULT valid = CheckTextureArguments(width, height, usage, format, pool);
  if (FAILED(valid)) return valid;
  // A render target texture without automatic mip generation is cut to a single level. This also
  // covers levels 0, which would otherwise ask for a full chain.
  if ((usage & D3DUSAGE_RENDERTARGET) && levels != 1 && !(usage & D3DUSAGE_AUTOGENMIPMAP))
    levels = 1;
  Texture* created = new Texture(core_, width, height, levels, usage, format, pool);
  if (backend_) backend_->ResourceCreated(*created);
  *texture = created;
  return D3D_OK;
}

// The cube capability is tested after the arguments, so bad arguments give D3DERR_INVALIDCALL and
// only an otherwise valid request gives D3DERR_NOTAVAILABLE on a device without cube maps.
HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                                  D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture,
                                  HANDLE* sharedHandle) {
  if (!cubeTexture || sharedHandle) return D3DERR_INVALIDCALL;
  *cubeTexture = nullptr;
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::CreateCubeTexture);
  if (FAILED(injected)) return injected;
  const HRESULT valid = CheckTextureArguments(edgeLength, edgeLength, usage, format, pool);
  if (FAILED(valid)) return valid;
  if (!(caps_.TextureCaps & D3DPTEXTURECAPS_CUBEMAP)) return D3DERR_NOTAVAILABLE;
  CubeTexture* created = new CubeTexture(core_, edgeLength, levels, usage, format, pool);
  if (backend_) backend_->ResourceCreated(*created);
  *cubeTexture = created;
  return D3D_OK;
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) {
  if (!vertexBuffer || sharedHandle) return D3DERR_INVALIDCALL;
  *vertexBuffer = nullptr;
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::CreateVertexBuffer);
  if (FAILED(injected)) return injected;
  // With a vertex format given, the buffer must hold at least one vertex. Position, normal and one
  // texture coordinate set take 12 + 12 + 8 = 32 bytes, so a length of 31 is refused. Format 0
  // means the layout is not described and only an empty buffer is refused.
  if (length == 0 || (fvf != 0 && length < D3DXGetFVFVertexSize(fvf))) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  VertexBuffer* created = new VertexBuffer(core_, length, usage, fvf, pool);
  if (backend_) backend_->ResourceCreated(*created);
  *vertexBuffer = created;
  return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) {
  if (!indexBuffer || sharedHandle) return D3DERR_INVALIDCALL;
  *indexBuffer = nullptr;
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::CreateIndexBuffer);
  if (FAILED(injected)) return injected;
  // The format fixes the index width, which DrawIndexedPrimitive later uses to turn index
  // positions into byte positions, so nothing but the two index formats may pass.
  if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  IndexBuffer* created = new IndexBuffer(core_, length, usage, format, pool);
  if (backend_) backend_->ResourceCreated(*created);
  *indexBuffer = created;
  return D3D_OK;
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                   D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                   BOOL lockable, IDirect3DSurface9** surface,
                                   HANDLE* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::CreateRenderTarget);
  if (FAILED(injected)) return injected;
  // Uses the fixed surface limit, unlike textures, which are held to the limits in the device
  // caps.
  if (!SurfaceSizeFits(width, height) || !IsRenderTargetFormat(format)) return D3DERR_INVALIDCALL;
  // The null second argument means that the surface belongs to no texture. SampledTarget skips
  // such surfaces, since they cannot be sampled.
  Surface* created =
      new Surface(core_, nullptr, width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                  lockable != FALSE, multiSample, multisampleQuality);
  if (backend_) backend_->ResourceCreated(*created);
  *surface = created;
  return D3D_OK;
}

// The unnamed BOOL, Direct3D's discard flag, has no effect. Whether the surface can be locked
// follows from the format alone, as it does for the automatic depth surface.
HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                          BOOL, IDirect3DSurface9** surface, HANDLE* sharedHandle) {
  if (!surface || sharedHandle) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::CreateDepthStencil);
  if (FAILED(injected)) return injected;
  if (!SurfaceSizeFits(width, height) || !IsDepthFormat(format)) return D3DERR_INVALIDCALL;
  Surface* created =
      new Surface(core_, nullptr, width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                  format == D3DFMT_D16_LOCKABLE, multiSample, multisampleQuality);
  if (backend_) backend_->ResourceCreated(*created);
  *surface = created;
  return D3D_OK;
}

// Gives null for a null pointer, for a surface of another implementation and for one made by
// another device. Callers that accept null must therefore look at the original pointer too, to
// tell "none" from "not ours".
Surface* Device::OwnSurface(IDirect3DSurface9* surface) const {
  auto* own = dynamic_cast<Surface*>(surface);
  return own && &own->Core() == core_.get() ? own : nullptr;
}

// Validates everything before looking at the loss state. Null, foreign or identical surfaces are
// refused, both must be in the default pool, and the destination needs render target usage.
HRESULT Device::StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                            IDirect3DSurface9* destSurface, const RECT* destRect,
                            D3DTEXTUREFILTERTYPE filter) {
  Surface* source = OwnSurface(sourceSurface);
  Surface* dest = OwnSurface(destSurface);
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  if (source->Pool() != D3DPOOL_DEFAULT || dest->Pool() != D3DPOOL_DEFAULT)
    return D3DERR_INVALIDCALL;
  if (!(dest->Usage() & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
  // Depth and colour contents cannot be converted into each other, so both surfaces must be of the
  // same kind.
  if (IsDepthFormat(source->Format()) != IsDepthFormat(dest->Format())) return D3DERR_INVALIDCALL;
  auto whole = [](const Surface& s) {
    return RECT{0, 0, static_cast<LONG>(s.Width()), static_cast<LONG>(s.Height())};
  };
  // Empty and mirrored rectangles fail on `left < right` and `top < bottom`. The right and bottom
  // edges are exclusive, so a 640 x 480 surface accepts right 640 and bottom 480.
  auto inside = [](const RECT& r, const Surface& s) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
           r.right <= static_cast<LONG>(s.Width()) && r.bottom <= static_cast<LONG>(s.Height());
  };
  const RECT from = sourceRect ? *sourceRect : whole(*source);
  const RECT to = destRect ? *destRect : whole(*dest);
  if (!inside(from, *source) || !inside(to, *dest)) return D3DERR_INVALIDCALL;
  if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR)
    return D3DERR_INVALIDCALL;
  // A device that is not ready accepts a valid copy and does nothing. Bad arguments still fail in
  // that state, so a caller's mistake shows up either way.
  if (lostState_ != LostState::Ok) return D3D_OK;
  backend_->StretchRect(*source, from, *dest, to, filter);
  return D3D_OK;
}

HRESULT Device::SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) {
  if (renderTargetIndex >= kRenderTargetCount) return D3DERR_INVALIDCALL;
  Surface* surface = OwnSurface(renderTarget);
  // A null `surface` from a non-null argument means the surface is not ours, which must not be
  // mistaken for a request to unbind.
  if (renderTarget && (!surface || !(surface->Usage() & D3DUSAGE_RENDERTARGET)))
    return D3DERR_INVALIDCALL;
  // Target 0 can be replaced but never unbound; the other slots accept null.
  if (renderTargetIndex == 0 && !surface) return D3DERR_INVALIDCALL;
  Rebind(state_.renderTargets[renderTargetIndex], surface);
  // Binding target 0 resets the viewport to the whole surface, even if the same surface was
  // already bound. A caller that wants a smaller viewport has to set it after this call.
  if (renderTargetIndex == 0)
    state_.viewport = D3DVIEWPORT9{0, 0, surface->Width(), surface->Height(), 0.0f, 1.0f};
  backend_->RenderTargetChanged(state_);
  return D3D_OK;
}

// An empty slot writes null and returns D3DERR_NOTFOUND. Otherwise the caller gets a reference of
// its own to release.
HRESULT Device::GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) {
  if (!renderTarget || renderTargetIndex >= kRenderTargetCount) return D3DERR_INVALIDCALL;
  *renderTarget = state_.renderTargets[renderTargetIndex];
  if (!*renderTarget) return D3DERR_NOTFOUND;
  (*renderTarget)->AddRef();
  return D3D_OK;
}

// Null is allowed and unbinds the depth surface. The viewport stays as it is, because only target
// 0 determines it.
HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* newZStencil) {
  Surface* surface = OwnSurface(newZStencil);
  if (newZStencil && (!surface || !(surface->Usage() & D3DUSAGE_DEPTHSTENCIL)))
    return D3DERR_INVALIDCALL;
  Rebind(state_.depthStencil, surface);
  backend_->RenderTargetChanged(state_);
  return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) {
  if (!zStencilSurface) return D3DERR_INVALIDCALL;
  *zStencilSurface = state_.depthStencil;
  if (!*zStencilSurface) return D3DERR_NOTFOUND;
  (*zStencilSurface)->AddRef();
  return D3D_OK;
}

// The scene flag changes even while the device is lost, so the caller's BeginScene and EndScene
// keep pairing up. Only the backend calls are skipped then.
HRESULT Device::BeginScene() {
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  if (lostState_ == LostState::Ok) backend_->BeginScene();
  return D3D_OK;
}

HRESULT Device::EndScene() {
  if (!inScene_) return D3DERR_INVALIDCALL;
  inScene_ = false;
  if (lostState_ == LostState::Ok) backend_->EndScene();
  return D3D_OK;
}

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD stencil) {
  // Rectangles are required only when `count` is above zero. Flags must contain at least one of
  // the three known bits and nothing else.
  if ((count > 0 && !rects) || flags == 0 ||
      (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)))
    return D3DERR_INVALIDCALL;
  // Clearing depth or stencil needs a bound depth surface, so a combined clear fails as a whole
  // instead of clearing just the colour.
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !state_.depthStencil)
    return D3DERR_INVALIDCALL;
  if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
  if (lostState_ != LostState::Ok) return D3D_OK;
  backend_->Clear(state_, count, rects, flags, color, z, stencil);
  return D3D_OK;
}

// Maps a transform number to its matrix for both SetTransform and GetTransform, for example
// D3DTS_TEXTURE3 to textureTransforms[3] and D3DTS_WORLD + 2 to world[2]. Numbers outside these
// ranges give null, which both callers turn into D3DERR_INVALIDCALL.
D3DMATRIX* Device::TransformSlot(D3DTRANSFORMSTATETYPE state) {
  if (state == D3DTS_VIEW) return &state_.view;
  if (state == D3DTS_PROJECTION) return &state_.projection;
  if (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7)
    return &state_.textureTransforms[state - D3DTS_TEXTURE0];
  if (state >= D3DTS_WORLD && state < D3DTS_WORLD + kWorldMatrixCount)
    return &state_.world[state - D3DTS_WORLD];
  return nullptr;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
  D3DMATRIX* slot = TransformSlot(state);
  if (!slot || !matrix) return D3DERR_INVALIDCALL;
  *slot = *matrix;
  return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
  D3DMATRIX* slot = TransformSlot(state);
  if (!slot || !matrix) return D3DERR_INVALIDCALL;
  *matrix = *slot;
  return D3D_OK;
}

// The viewport has to lie entirely inside render target 0, and its depth range inside 0 to 1; MinZ
// may equal MaxZ.
HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  if (!viewport || !state_.renderTargets[0]) return D3DERR_INVALIDCALL;
  const Surface& target = *state_.renderTargets[0];
  // The sums are formed in 64 bits, because 32 bits could wrap: X 0xFFFFFFF0 plus Width 0x20 would
  // become 0x10 and look as if it fitted.
  if (viewport->Width == 0 || viewport->Height == 0 ||
      static_cast<std::uint64_t>(viewport->X) + viewport->Width > target.Width() ||
      static_cast<std::uint64_t>(viewport->Y) + viewport->Height > target.Height() ||
      viewport->MinZ < 0.0f || viewport->MaxZ > 1.0f || viewport->MinZ > viewport->MaxZ)
    return D3DERR_INVALIDCALL;
  state_.viewport = *viewport;
  return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = state_.viewport;
  return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  state_.material = *material;
  return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
  if (!material) return D3DERR_INVALIDCALL;
  *material = state_.material;
  return D3D_OK;
}

// Finds a light slot, growing the list only when asked: index 5 on an empty list creates slots 0
// to 5. The index limit bounds how much memory one call can claim. Use the returned pointer before
// the next growing call, which may move the slots.
LightSlot* Device::LightAt(DWORD index, bool grow) {
  if (index >= kMaxLightIndex) return nullptr;
  if (index >= state_.lights.size()) {
    if (!grow) return nullptr;
    state_.lights.resize(index + 1);
  }
  return &state_.lights[index];
}

// Stores the light without touching its enabled flag; LightEnable switches it on or off
// separately.
HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
    return D3DERR_INVALIDCALL;
  LightSlot* slot = LightAt(index, true);
  if (!slot) return D3DERR_INVALIDCALL;
  slot->light = *light;
  return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
  LightSlot* slot = LightAt(index, false);
  if (!slot || !light) return D3DERR_INVALIDCALL;
  *light = slot->light;
  return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
  // Enabling a light that was never set gives it Direct3D's default light (white, pointing +z).
  const bool fresh = index >= state_.lights.size();
  // This call grows the list, so `fresh` has to be worked out before it. Afterwards the index
  // would always lie inside the list and the default light would never be filled in.
  LightSlot* slot = LightAt(index, true);
  if (!slot) return D3DERR_INVALIDCALL;
  if (fresh) {
    slot->light = D3DLIGHT9{};
    slot->light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
    slot->light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
  }
  slot->enabled = enable != FALSE;
  return D3D_OK;
}

// An index beyond the list is an error, not a disabled light, and asking does not create a slot.
HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
  LightSlot* slot = LightAt(index, false);
  if (!slot || !enable) return D3DERR_INVALIDCALL;
  *enable = slot->enabled ? TRUE : FALSE;
  return D3D_OK;
}

// Checks only that the number fits the array; the value is stored as given. Nothing is sent to the
// backend here: it sees the stored states when Clear or a draw passes it the whole state.
HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  state_.renderStates[state] = value;
  return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (state >= kRenderStateCount || !value) return D3DERR_INVALIDCALL;
  *value = state_.renderStates[state];
  return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (stage >= kSamplerCount) return D3DERR_INVALIDCALL;
  if (texture) {
    // A texture must belong to this device, because its core decides which backend it works with.
    // Null skips the test and unbinds the stage.
    ResourceObject* object = ResourceOf(texture);
    if (!object || &object->Core() != core_.get()) return D3DERR_INVALIDCALL;
  }
  RebindTexture(state_.textures[stage], texture);
  return D3D_OK;
}

// Unlike GetRenderTarget, an empty stage is a success that writes null.
HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
  if (stage >= kSamplerCount || !texture) return D3DERR_INVALIDCALL;
  *texture = state_.textures[stage];
  if (*texture) (*texture)->AddRef();
  return D3D_OK;
}

// Stage and type index the array directly, so both are range-checked; the value itself is stored
// unchecked.
HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (stage >= kStageCount || type >= kStageStateCount) return D3DERR_INVALIDCALL;
  state_.stageStates[stage][type] = value;
  return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (stage >= kStageCount || type >= kStageStateCount || !value) return D3DERR_INVALIDCALL;
  *value = state_.stageStates[stage][type];
  return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (sampler >= kSamplerCount || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  state_.samplerStates[sampler][type] = value;
  return D3D_OK;
}

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (sampler >= kSamplerCount || type >= kSamplerStateCount || !value) return D3DERR_INVALIDCALL;
  *value = state_.samplerStates[sampler][type];
  return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
  // A size of 0 marks a layout that D3DXGetFVFVertexSize does not support. Format 0 itself is
  // allowed and means that none is set.
  if (fvf != 0 && D3DXGetFVFVertexSize(fvf) == 0) return D3DERR_INVALIDCALL;
  state_.fvf = fvf;
  return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
  if (!fvf) return D3DERR_INVALIDCALL;
  *fvf = state_.fvf;
  return D3D_OK;
}

// Binds or, with a null buffer, unbinds a stream. The offset may equal the buffer's size, and the
// stride may be 0; the draw calls refuse both later, as no vertex can be read then.
HRESULT Device::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData,
                                UINT offsetInBytes, UINT stride) {
  if (streamNumber >= kStreamCount) return D3DERR_INVALIDCALL;
  auto* buffer = dynamic_cast<VertexBuffer*>(streamData);
  if (streamData && (!buffer || &buffer->Core() != core_.get())) return D3DERR_INVALIDCALL;
  if (buffer && offsetInBytes > buffer->Bytes().size()) return D3DERR_INVALIDCALL;
  StreamBinding& stream = state_.streams[streamNumber];
  Rebind(stream.buffer, buffer);
  // Unbinding also clears offset and stride, so GetStreamSource does not report values left from
  // an earlier buffer.
  stream.offset = buffer ? offsetInBytes : 0;
  stream.stride = buffer ? stride : 0;
  return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData,
                                UINT* offsetInBytes, UINT* stride) {
  if (streamNumber >= kStreamCount || !streamData || !offsetInBytes || !stride)
    return D3DERR_INVALIDCALL;
  const StreamBinding& stream = state_.streams[streamNumber];
  *streamData = stream.buffer;
  if (stream.buffer) stream.buffer->AddRef();
  *offsetInBytes = stream.offset;
  *stride = stream.stride;
  return D3D_OK;
}

// Only ownership is checked here. Whether the indices fit a draw depends on its range, so
// DrawIndexedPrimitive tests that.
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indexData) {
  auto* buffer = dynamic_cast<IndexBuffer*>(indexData);
  if (indexData && (!buffer || &buffer->Core() != core_.get())) return D3DERR_INVALIDCALL;
  Rebind(state_.indices, buffer);
  return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indexData) {
  if (!indexData) return D3DERR_INVALIDCALL;
  *indexData = state_.indices;
  if (*indexData) (*indexData)->AddRef();
  return D3D_OK;
}

// The checks common to all four draw calls, which run it first: a scene must be open, the
// primitive type must yield a vertex count, and the primitive count must lie between 1 and the
// device's limit.
HRESULT Device::CheckDrawable(D3DPRIMITIVETYPE type, UINT primitiveCount) const {
  if (!inScene_ || primitiveCount == 0 || VertexCountOf(type, primitiveCount) == 0)
    return D3DERR_INVALIDCALL;
  if (primitiveCount > caps_.MaxPrimitiveCount) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// The common end of every draw. Drawing on a device that is not ready succeeds without effect, so
// a caller can finish its frame and learn of the loss from Present. An injected failure takes
// precedence over that.
HRESULT Device::Submit(DrawCall& call) {
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::Draw);
  if (FAILED(injected)) return injected;
  if (lostState_ != LostState::Ok) return D3D_OK;
  call.sampledTarget = SampledTarget();
  return backend_->Draw(state_, call);
}

// Finds a resource that is bound as a target and would be sampled by the same draw, or null.
// Targets are compared by the texture that contains them, so rendering to one level while sampling
// another level of the same texture counts as a hit.
const ResourceObject* Device::SampledTarget() const {
  // Only a texture level can be both a target and sampled; most draws bind none as target.
  const ResourceObject* targets[kRenderTargetCount + 1];
  UINT count = 0;
  for (const Surface* target : state_.renderTargets)
    if (target && target->Container()) targets[count++] = target->Container();
  if (state_.depthStencil && state_.depthStencil->Container())
    targets[count++] = state_.depthStencil->Container();
  // Ends the common case, where no target belongs to a texture, before any texture is examined.
  if (count == 0) return nullptr;
  auto asTarget = [&](IDirect3DBaseTexture9* texture) -> const ResourceObject* {
    const ResourceObject* object = texture ? ResourceOf(texture) : nullptr;
    for (UINT i = 0; object && i < count; ++i)
      if (targets[i] == object) return object;
    return nullptr;
  };
  // A pass with a pixel program samples the textures it reads; otherwise the texture stages in
  // use do.
  if (const EffectPassBinding* binding = state_.effectPass; binding && binding->file) {
    const EffectFile& file = *binding->file;
    // The binding's technique and pass are checked against the file before they are used as
    // indices. A pass without a pixel program has a negative index and falls through to the
    // texture stages.
    if (binding->technique < file.techniques.size() &&
        binding->pass < file.techniques[binding->technique].passes.size() &&
        file.techniques[binding->technique].passes[binding->pass].pixelProgram >= 0) {
      // Tests every texture among the effect's parameter values. If none is a target the answer is
      // null, and the textures bound to the stages are not considered.
      for (const EffectParameterValue& value : binding->values)
        if (const ResourceObject* hit = asTarget(value.texture)) return hit;
      return nullptr;
    }
  }
  for (UINT stage = 0; stage < kStageCount; ++stage) {
    const DWORD op = state_.stageStates[stage][D3DTSS_COLOROP];
    // The first disabled stage ends the chain, so textures bound to later stages are not sampled
    // and must not count. An operation of 0 is treated the same way.
    if (op == D3DTOP_DISABLE || op == 0) break;
    if (const ResourceObject* hit = asTarget(state_.textures[stage])) return hit;
  }
  return nullptr;
}

// Draws from stream 0, which must have a buffer that is not locked and a non-zero stride. Two
// triangles of a list starting at vertex 6 use 6 vertices, so the buffer must hold at least 12
// after the stream's offset.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex,
                              UINT primitiveCount) {
  const HRESULT drawable = CheckDrawable(primitiveType, primitiveCount);
  if (FAILED(drawable)) return drawable;
  const StreamBinding& stream = state_.streams[0];
  if (!stream.buffer || stream.stride == 0 || stream.buffer->Locked()) return D3DERR_INVALIDCALL;
  if (!VerticesInside(stream.offset, startVertex, VertexCountOf(primitiveType, primitiveCount),
                      stream.stride, stream.buffer->Bytes().size()))
    return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = primitiveType;
  call.startVertex = startVertex;
  call.numVertices = VertexCountOf(primitiveType, primitiveCount);
  call.primitiveCount = primitiveCount;
  return Submit(call);
}

// Checks from the outside in: the scene and the counts, the bound buffers, the byte range of the
// indices, the declared vertex range, and finally the index values themselves.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                     UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                     UINT primitiveCount) {
  const HRESULT drawable = CheckDrawable(type, primitiveCount);
  if (FAILED(drawable)) return drawable;
  const StreamBinding& stream = state_.streams[0];
  IndexBuffer* indices = state_.indices;
  if (!stream.buffer || stream.stride == 0 || !indices || stream.buffer->Locked() ||
      indices->Locked())
    return D3DERR_INVALIDCALL;
  const UINT indexCount = VertexCountOf(type, primitiveCount);
  // Computed in 64 bits, so a start near the 32-bit limit cannot wrap to a small number. With
  // 16-bit indices, start 6 and two list triangles, the end is (6 + 6) * 2 = 24 bytes.
  const std::uint64_t indexEnd =
      (static_cast<std::uint64_t>(startIndex) + indexCount) * indices->IndexSize();
  if (indexEnd > indices->Bytes().size()) return D3DERR_INVALIDCALL;
  // Every vertex the draw may touch must lie inside the bound buffer, and every index inside the
  // range the caller declared.
  const std::int64_t firstVertex = static_cast<std::int64_t>(baseVertexIndex) + minVertexIndex;
  // The base vertex may be negative as long as the sum is not: base -10 with minimum index 10
  // starts at vertex 0. The sign must be tested before the cast, which would turn a negative start
  // into a huge one.
  if (firstVertex < 0 || numVertices == 0 ||
      !VerticesInside(stream.offset, static_cast<std::uint64_t>(firstVertex), numVertices,
                      stream.stride, stream.buffer->Bytes().size()))
    return D3DERR_INVALIDCALL;
  // Runs after the byte range test, which has established that all these indices lie inside the
  // buffer. The check uses the raw index values, before the base vertex is added.
  if (!indices->IndicesWithin(startIndex, indexCount, minVertexIndex, numVertices))
    return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = type;
  call.indexed = true;
  call.baseVertex = baseVertexIndex;
  call.minIndex = minVertexIndex;
  call.numVertices = numVertices;
  call.startIndex = startIndex;
  call.primitiveCount = primitiveCount;
  return Submit(call);
}

// Draws from the caller's memory. There is no size to check against, so the caller must supply
// stride times vertex count bytes. The draw call carries the pointer itself, not a copy.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                                const void* vertexStreamZeroData, UINT vertexStreamZeroStride) {
  const HRESULT drawable = CheckDrawable(primitiveType, primitiveCount);
  if (FAILED(drawable)) return drawable;
  if (!vertexStreamZeroData || vertexStreamZeroStride == 0) return D3DERR_INVALIDCALL;
  DrawCall call;
  call.type = primitiveType;
  call.userPointer = true;
  call.numVertices = VertexCountOf(primitiveType, primitiveCount);
  call.primitiveCount = primitiveCount;
  call.userVertices = vertexStreamZeroData;
  call.userStride = vertexStreamZeroStride;
  // The result is kept while stream 0 is unbound, which happens even if the draw failed. A call
  // refused by the checks above returns earlier and leaves the stream alone.
  const HRESULT result = Submit(call);
  // Direct3D unbinds stream 0 after a user-pointer draw.
  SetStreamSource(0, nullptr, 0, 0);
  return result;
}

// Takes both vertices and indices from the caller's memory. Since there is no index buffer object
// to ask, the indices are checked one by one here against the declared range.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex,
                                       UINT numVertices, UINT primitiveCount, const void* indexData,
                                       D3DFORMAT indexDataFormat, const void* vertexStreamZeroData,
                                       UINT vertexStreamZeroStride) {
  const HRESULT drawable = CheckDrawable(primitiveType, primitiveCount);
  if (FAILED(drawable)) return drawable;
  if (!indexData || !vertexStreamZeroData || vertexStreamZeroStride == 0 || numVertices == 0 ||
      (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
    return D3DERR_INVALIDCALL;
  const UINT indexCount = VertexCountOf(primitiveType, primitiveCount);
  for (UINT i = 0; i < indexCount; ++i) {
    std::uint32_t index = 0;
    if (indexDataFormat == D3DFMT_INDEX16) {
      // Copying the bytes avoids assuming that the caller's index data is aligned for its type.
      std::uint16_t small = 0;
      std::memcpy(&small, static_cast<const std::uint8_t*>(indexData) + i * 2, 2);
      index = small;
    } else {
      std::memcpy(&index, static_cast<const std::uint8_t*>(indexData) + i * 4, 4);
    }
    // The subtraction avoids forming minVertexIndex + numVertices, which could wrap. It is reached
    // only when the index is not below the minimum. Minimum 10 with 4 vertices accepts 10 to 13.
    if (index < minVertexIndex || index - minVertexIndex >= numVertices) return D3DERR_INVALIDCALL;
  }
  DrawCall call;
  call.type = primitiveType;
  call.indexed = true;
  call.userPointer = true;
  call.minIndex = minVertexIndex;
  call.numVertices = numVertices;
  call.primitiveCount = primitiveCount;
  call.userVertices = vertexStreamZeroData;
  call.userStride = vertexStreamZeroStride;
  call.userIndices = indexData;
  call.userIndexFormat = indexDataFormat;
  const HRESULT result = Submit(call);
  // Both stream 0 and the index buffer are unbound after the draw, so a caller mixing this with
  // buffer draws has to bind them again.
  SetStreamSource(0, nullptr, 0, 0);
  SetIndices(nullptr);
  return result;
}

// The binding is borrowed, not copied or counted. It must stay valid until another pass or null is
// set, because each draw reads it; Reset and Shutdown clear it.
void Device::SetEffectPass(const EffectPassBinding* binding) { state_.effectPass = binding; }

// Leaves the decision to the backend, and answers false once Shutdown has destroyed it.
bool Device::CanRunEffectPass(const EffectFile& file, UINT technique, UINT pass) {
  return backend_ ? backend_->CanRunEffectPass(file, technique, pass) : false;
}

void Device::SetMarker(const char* text) {
  if (backend_ && text) backend_->Marker(text);
}

// Swaps a bound object and its internal reference. The new object is counted before the old one is
// released, and the slot is updated in between, because that release may destroy the old object
// and the slot must not point at it then. References are kept on Owner(), not on the object
// passed.
template <class T>
void Device::Rebind(T*& slot, T* value) {
  if (slot == value) return;
  if (value) value->Owner()->AddInternal();
  T* old = slot;
  slot = value;
  if (old) old->Owner()->ReleaseInternal();
}

// The same exchange for textures, whose base interface offers no Owner() and so goes through
// ResourceOf. A non-null value must be one that ResourceOf recognises, which SetTexture checks
// beforehand.
void Device::RebindTexture(IDirect3DBaseTexture9*& slot, IDirect3DBaseTexture9* value) {
  if (slot == value) return;
  if (value) ResourceOf(value)->AddInternal();
  IDirect3DBaseTexture9* old = slot;
  slot = value;
  if (old) ResourceOf(old)->ReleaseInternal();
}

// ---------------------------------------------------------------------------------------------
HRESULT ValidatePresentParameters(const AdapterInfo& adapter, D3DPRESENT_PARAMETERS& params) {
  // Fills in defaults as it checks and may leave `params` partly changed when it fails, so
  // CreateDevice and Reset pass a copy. A back buffer count of 0 becomes 1, and more than 3 is
  // refused.
  if (params.BackBufferCount > 3) return D3DERR_INVALIDCALL;
  if (params.BackBufferCount == 0) params.BackBufferCount = 1;
  if (params.Windowed) {
    // A window may leave size and format open: zero sizes come from the adapter's defaults and an
    // unknown format from the display mode. Width and height are filled in independently.
    if (params.BackBufferWidth == 0) params.BackBufferWidth = adapter.defaultWidth;
    if (params.BackBufferHeight == 0) params.BackBufferHeight = adapter.defaultHeight;
    if (params.BackBufferFormat == D3DFMT_UNKNOWN)
      params.BackBufferFormat = adapter.displayMode.Format;
    if (std::find(adapter.windowedBackBufferFormats.begin(),
                  adapter.windowedBackBufferFormats.end(),
                  params.BackBufferFormat) == adapter.windowedBackBufferFormats.end())
      return D3DERR_INVALIDCALL;
  } else if (adapter.desktopFullScreen) {
    // Here full screen covers the desktop, so missing values come from the display mode and the
    // size need not match a listed mode. Only the back buffer format has to be on offer.
    if (params.BackBufferWidth == 0) params.BackBufferWidth = adapter.displayMode.Width;
    if (params.BackBufferHeight == 0) params.BackBufferHeight = adapter.displayMode.Height;
    if (params.BackBufferFormat == D3DFMT_UNKNOWN)
      params.BackBufferFormat = adapter.displayMode.Format;
    const bool formatOffered =
        std::any_of(adapter.fullScreenFormats.begin(), adapter.fullScreenFormats.end(),
                    [&](const auto& pair) { return pair.second == params.BackBufferFormat; });
    if (!formatOffered) return D3DERR_INVALIDCALL;
  } else {
    // An adapter that switches display modes gets no defaults: the format must be offered and
    // width and height must match one listed mode. The refresh rate is not compared.
    const bool formatOffered =
        std::any_of(adapter.fullScreenFormats.begin(), adapter.fullScreenFormats.end(),
                    [&](const auto& pair) { return pair.second == params.BackBufferFormat; });
    const bool sizeOffered =
        std::any_of(adapter.modes.begin(), adapter.modes.end(), [&](const D3DDISPLAYMODE& mode) {
          return mode.Width == params.BackBufferWidth && mode.Height == params.BackBufferHeight;
        });
    if (!formatOffered || !sizeOffered) return D3DERR_INVALIDCALL;
  }
  if (params.MultiSampleType != D3DMULTISAMPLE_NONE) {
    const auto offered =
        std::find_if(adapter.multiSample.begin(), adapter.multiSample.end(),
                     [&](const auto& pair) { return pair.first == params.MultiSampleType; });
    // The stored number counts quality levels, so valid qualities run from 0 to one below it: 4
    // levels accept 0 to 3. Multisampling also requires the discard swap effect.
    if (offered == adapter.multiSample.end() || params.MultiSampleQuality >= offered->second ||
        params.SwapEffect != D3DSWAPEFFECT_DISCARD)
      return D3DERR_INVALIDCALL;
  }
  if (params.EnableAutoDepthStencil && !IsDepthFormat(params.AutoDepthStencilFormat))
    return D3DERR_INVALIDCALL;
  // Comes last so that it tests the final size, including values filled in above.
  if (!SurfaceSizeFits(params.BackBufferWidth, params.BackBufferHeight)) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
namespace {

// Answers all queries from the factory's single AdapterInfo and creates the devices. It has one
// adapter, number 0, and one device type, HAL. Each device holds a reference to it, so it outlives
// the caller's own Release while a device exists.
class Direct3D final : public IDirect3D9 {
 public:
  explicit Direct3D(std::unique_ptr<BackendFactory> factory) : factory_(std::move(factory)) {}

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  UINT GetAdapterCount() override { return 1; }

  UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
    if (adapter != 0) return 0;
    return static_cast<UINT>(
        std::count_if(Adapter().modes.begin(), Adapter().modes.end(),
                      [&](const D3DDISPLAYMODE& m) { return m.Format == format; }));
  }

  // `mode` counts only the modes of the requested format, matching GetAdapterModeCount. If the
  // list holds formats A, B, A, then mode 1 of A is the third entry. An index past the last match
  // is refused.
  HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                           D3DDISPLAYMODE* displayMode) override {
    if (adapter != 0 || !displayMode) return D3DERR_INVALIDCALL;
    UINT seen = 0;
    for (const D3DDISPLAYMODE& m : Adapter().modes) {
      if (m.Format != format) continue;
      if (seen++ == mode) {
        *displayMode = m;
        return D3D_OK;
      }
    }
    return D3DERR_INVALIDCALL;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) override {
    if (adapter != 0 || !displayMode) return D3DERR_INVALIDCALL;
    *displayMode = Adapter().displayMode;
    return D3D_OK;
  }

  // In a window only the back buffer format matters. For full screen, display and back buffer
  // format must be offered as a pair.
  HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                          D3DFORMAT backBufferFormat, BOOL windowed) override {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (windowed) {
      const auto& formats = Adapter().windowedBackBufferFormats;
      return std::find(formats.begin(), formats.end(), backBufferFormat) != formats.end()
                 ? D3D_OK
                 : D3DERR_NOTAVAILABLE;
    }
    for (const auto& pair : Adapter().fullScreenFormats)
      if (pair.first == adapterFormat && pair.second == backBufferFormat) return D3D_OK;
    return D3DERR_NOTAVAILABLE;
  }

  // The display format and the resource type are ignored. Depth usage is decided by the format
  // alone and before anything else; a render target format must be renderable and also be among
  // the adapter's texture formats.
  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT, DWORD usage,
                            D3DRESOURCETYPE, D3DFORMAT checkFormat) override {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (usage & D3DUSAGE_DEPTHSTENCIL)
      return IsDepthFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    if ((usage & D3DUSAGE_RENDERTARGET) && !IsRenderTargetFormat(checkFormat))
      return D3DERR_NOTAVAILABLE;
    const auto& formats = Adapter().textureFormats;
    return std::find(formats.begin(), formats.end(), checkFormat) != formats.end()
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
  }

  // The level count is optional and is written on each of the three outcomes, with 0 when the type
  // is not offered. It is an exclusive upper bound for the quality, as ValidatePresentParameters
  // applies it.
  HRESULT CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT, BOOL,
                                     D3DMULTISAMPLE_TYPE multiSampleType,
                                     DWORD* qualityLevels) override {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    if (multiSampleType == D3DMULTISAMPLE_NONE) {
      if (qualityLevels) *qualityLevels = 1;
      return D3D_OK;
    }
    for (const auto& pair : Adapter().multiSample) {
      if (pair.first != multiSampleType) continue;
      if (qualityLevels) *qualityLevels = pair.second;
      return D3D_OK;
    }
    if (qualityLevels) *qualityLevels = 0;
    return D3DERR_NOTAVAILABLE;
  }

  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override {
    if (adapter != 0 || deviceType != D3DDEVTYPE_HAL || !caps) return D3DERR_INVALIDCALL;
    *caps = Adapter().caps;
    return D3D_OK;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD,
                       D3DPRESENT_PARAMETERS* presentationParameters,
                       IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || !presentationParameters) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL) return D3DERR_NOTAVAILABLE;
    const HRESULT injected = TakeInjectedFailure(GraphicsOp::CreateDevice);
    if (FAILED(injected)) return injected;
    // The caller's structure receives the filled-in values only if the device opens; a failed call
    // leaves it as it was.
    D3DPRESENT_PARAMETERS params = *presentationParameters;
    const HRESULT valid = ValidatePresentParameters(Adapter(), params);
    if (FAILED(valid)) return valid;
    // The device window takes precedence, and the focus window is used only when none was given.
    std::unique_ptr<RenderBackend> backend =
        factory_->CreateBackend(params.hDeviceWindow ? params.hDeviceWindow : focusWindow);
    if (!backend) return D3DERR_NOTAVAILABLE;
    auto* created = new Device(this, Adapter(), std::move(backend));
    const HRESULT opened = created->Open(params);
    if (FAILED(opened)) {
      // Drops the only reference, so the destructor shuts down the half-opened device and returns
      // its reference to this object. The backend's own error code is passed on.
      created->Release();
      return opened;
    }
    *presentationParameters = params;
    *device = created;
    return D3D_OK;
  }

 private:
  const AdapterInfo& Adapter() const { return factory_->Adapter(); }

  std::unique_ptr<BackendFactory> factory_;
  // Starts with the creator's reference, so CreateDirect3D hands the object out without a further
  // AddRef.
  ULONG refs_ = 1;
};

// A local static is constructed on first use, so a backend can register during static
// initialisation whatever order the source files are initialised in.
BackendFactoryMaker& RealBackendMaker() {
  static BackendFactoryMaker maker;
  return maker;
}

}  // namespace

// Keeps only the latest maker; registering again replaces the earlier one.
void RegisterRealBackend(BackendFactoryMaker maker) { RealBackendMaker() = std::move(maker); }

IDirect3D9* CreateDirect3D(std::unique_ptr<BackendFactory> factory) {
  return factory ? new Direct3D(std::move(factory)) : nullptr;
}

// Gives null for a null device or one of another implementation. The raw pointer does not keep the
// core alive; SharedCoreOf is for callers that may outlive the device.
DeviceCore* CoreOf(IDirect3DDevice9* device) {
  auto* own = dynamic_cast<Device*>(device);
  return own ? own->CorePtr().get() : nullptr;
}

std::shared_ptr<DeviceCore> SharedCoreOf(IDirect3DDevice9* device) {
  auto* own = dynamic_cast<Device*>(device);
  return own ? own->CorePtr() : nullptr;
}

}  // namespace platform::gfx

// Returns null for a different SDK version, for an injected failure, or when no backend has been
// registered. The headless setting is tested first, so it wins over a registered backend.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  using namespace platform::gfx;
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  if (FAILED(TakeInjectedFailure(GraphicsOp::CreateFactory))) return nullptr;
  if (platform::HeadlessBackend()) return CreateDirect3D(CreateHeadlessFactory());
  const BackendFactoryMaker& maker = RealBackendMaker();
  return maker ? CreateDirect3D(maker()) : nullptr;
}

// Adds up the bytes of one vertex: a transformed position, a diffuse colour and one texture
// coordinate set give 16 + 4 + 8 = 28. The result is 0 for an unsupported layout, which SetFVF
// uses as its test, and also for a format with no components.
UINT D3DXGetFVFVertexSize(DWORD fvf) {
  UINT size = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
      size = 12;
      break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW:
      size = 16;
      break;
    // A format without a position is accepted and contributes nothing, whereas position types with
    // blend weights reach the default case and make the whole layout unsupported.
    case 0:
      break;
    default:
      return 0;
  }
  if (fvf & D3DFVF_NORMAL) size += 12;
  if (fvf & D3DFVF_PSIZE) size += 4;
  if (fvf & D3DFVF_DIFFUSE) size += 4;
  if (fvf & D3DFVF_SPECULAR) size += 4;
  const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
  // The count field is four bits wide and could say up to 15, but Direct3D 9 allows eight
  // coordinate sets.
  if (texCount > 8) return 0;
  // Only the default two-component texture coordinates are supported.
  if (fvf & 0xFFFF0000u) return 0;
  // Each set is two floats, hence eight bytes.
  size += texCount * 8;
  return size;
}
