// What a backend of the graphics layer sees. One device implementation keeps Direct3D 9's rules
// (reference counts, pools, the reset rule, lost devices, locks, state defaults) and CPU copies of
// every resource; a backend only turns the resulting state and draws into something: the headless
// backend records them (HeadlessGraphics.h), the OpenGL backend draws them.
#pragma once

#include "Platform/Graphics/ByteBlock.h"
#include "Platform/Graphics/D3D9.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace platform::gfx {

class RenderBackend;
class ResourceObject;

// Backend-owned data attached to a resource (GL names, for instance).
class BackendResource {
 public:
  virtual ~BackendResource() = default;
};

// Anything that keeps Reset from succeeding while it holds device state.
class ResetBlocker {
 public:
  virtual ~ResetBlocker() = default;
  virtual bool BlocksReset() const = 0;
  virtual std::string Describe() const = 0;
};

// State shared by a device and everything it made. Outlives the device while resources do, so that
// releasing a resource after the device is harmless.
struct DeviceCore {
  bool alive = true;
  RenderBackend* backend = nullptr;    // null once the device is gone
  IDirect3DDevice9* device = nullptr;  // null once the device is gone
  std::unordered_set<ResetBlocker*> blockers;
};

std::uint64_t NextSerial();

// Common part of every resource object: identity, pool, usage and the two reference counts.
// `externalRefs` are the application's; `internalRefs` are the device's bindings, which keep the
// object alive but do not block Reset.
class ResourceObject : public ResetBlocker {
 public:
  ResourceObject(std::shared_ptr<DeviceCore> core, D3DRESOURCETYPE type, D3DPOOL pool, DWORD usage);
  ~ResourceObject() override;
  ResourceObject(const ResourceObject&) = delete;
  ResourceObject& operator=(const ResourceObject&) = delete;

  D3DRESOURCETYPE Type() const { return type_; }
  D3DPOOL Pool() const { return pool_; }
  DWORD Usage() const { return usage_; }
  std::uint64_t Serial() const { return serial_; }
  DeviceCore& Core() const { return *core_; }

  ULONG AddExternal();
  ULONG ReleaseExternal();
  void AddInternal() { ++internalRefs_; }
  void ReleaseInternal();
  ULONG ExternalRefs() const { return externalRefs_; }
  // The object whose references count for this one (a texture for its level surfaces).
  ResourceObject* Owner() { return container_ ? container_ : this; }
  // The device's own objects (back buffer, automatic depth surface) start with no application
  // reference.
  void MakeImplicit() {
    externalRefs_ = 0;
    internalRefs_ = 1;
  }

  bool BlocksReset() const override;
  std::string Describe() const override;

  std::unique_ptr<BackendResource> backendData;

 protected:
  // Forwards the references of a sub-object (a texture's surface) to its container.
  ResourceObject* container_ = nullptr;

 private:
  void DestroyIfUnused();

  std::shared_ptr<DeviceCore> core_;
  D3DRESOURCETYPE type_;
  D3DPOOL pool_;
  DWORD usage_;
  std::uint64_t serial_;
  ULONG externalRefs_ = 1;
  ULONG internalRefs_ = 0;
};

// Adds the IUnknown and IDirect3DResource9 parts on top of an interface.
template <class Interface>
class Resource : public Interface, public ResourceObject {
 public:
  using ResourceObject::ResourceObject;
  ULONG AddRef() override { return container_ ? container_->AddExternal() : AddExternal(); }
  ULONG Release() override {
    return container_ ? container_->ReleaseExternal() : ReleaseExternal();
  }
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  D3DRESOURCETYPE GetType() override { return Type(); }
  void PreLoad() override {}
  std::uint64_t GetSerial() override { return Serial(); }
};

class Buffer {
 public:
  ByteBlock bytes;
  UINT lockCount = 0;
  DWORD lastLockFlags = 0;
  // Bytes the locks since the buffer was last unlocked may have written.
  std::size_t writtenBegin = 0;
  std::size_t writtenEnd = 0;
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

  DWORD Fvf() const { return fvf_; }
  const ByteBlock& Bytes() const { return buffer_.bytes; }
  bool Locked() const { return buffer_.lockCount > 0; }
  DWORD LastLockFlags() const { return buffer_.lastLockFlags; }
  // Unlocks whatever is locked (a lost device).
  void ForceUnlock() { buffer_.lockCount = 0; }

 private:
  Buffer buffer_;
  DWORD fvf_;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer9> {
 public:
  IndexBuffer(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, D3DFORMAT format,
              D3DPOOL pool);
  HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;

  D3DFORMAT Format() const { return format_; }
  UINT IndexSize() const { return format_ == D3DFMT_INDEX32 ? 4 : 2; }
  UINT IndexCount() const { return static_cast<UINT>(buffer_.bytes.size() / IndexSize()); }
  const ByteBlock& Bytes() const { return buffer_.bytes; }
  bool Locked() const { return buffer_.lockCount > 0; }
  DWORD LastLockFlags() const { return buffer_.lastLockFlags; }
  void ForceUnlock();
  // Whether indices [first, first + count), which must lie inside the buffer, all lie in
  // [low, low + span). Reads per-block ranges, each worked out by the first draw that reads the
  // block after an unlock wrote it, so a draw costs a block per kIndexBlock indices instead of an
  // index each, and a whole-buffer lock costs only what is drawn.
  bool IndicesWithin(UINT first, UINT count, UINT low, UINT span) const;

  static constexpr UINT kIndexBlock = 64;

 private:
  std::uint32_t IndexAt(std::size_t i) const;
  // Marks the blocks that the written bytes touch for a new range.
  void RefreshRanges();

  Buffer buffer_;
  D3DFORMAT format_;
  mutable std::vector<std::uint32_t> blockLow_, blockHigh_;
  mutable std::vector<std::uint8_t> blockStale_;
};

// A 2D image: a texture level, a cube face level, a render target, a depth surface or the back
// buffer.
class Surface final : public Resource<IDirect3DSurface9> {
 public:
  Surface(std::shared_ptr<DeviceCore> core, ResourceObject* container, UINT width, UINT height,
          D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
          D3DMULTISAMPLE_TYPE multiSample = D3DMULTISAMPLE_NONE, DWORD multiSampleQuality = 0);
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  UINT Width() const { return width_; }
  UINT Height() const { return height_; }
  D3DFORMAT Format() const { return format_; }
  D3DMULTISAMPLE_TYPE MultiSample() const { return multiSample_; }
  DWORD MultiSampleQuality() const { return multiSampleQuality_; }
  UINT Pitch() const { return pitch_; }
  ByteBlock& Bits() { return bits_; }
  const ByteBlock& Bits() const { return bits_; }
  ResourceObject* Container() const { return container_; }
  bool Locked() const { return locked_; }
  void ForceUnlock() { locked_ = false; }
  // A texture level of a cube: which face and level (level only for plain textures).
  UINT face = 0;
  UINT level = 0;

 private:
  UINT width_, height_;
  D3DFORMAT format_;
  UINT pitch_;
  bool lockable_;
  bool locked_ = false;
  D3DMULTISAMPLE_TYPE multiSample_;
  DWORD multiSampleQuality_;
  ByteBlock bits_;
};

// Shared part of plain and cube textures: levels of surfaces per face.
class TextureStore {
 public:
  UINT levels = 0;
  UINT faces = 1;
  DWORD lod = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
  std::vector<std::unique_ptr<Surface>> surfaces;  // face-major: face * levels + level

  Surface* At(UINT face, UINT level) const {
    return face < faces && level < levels ? surfaces[face * levels + level].get() : nullptr;
  }
};

class Texture final : public Resource<IDirect3DTexture9> {
 public:
  Texture(std::shared_ptr<DeviceCore> core, UINT width, UINT height, UINT levels, DWORD usage,
          D3DFORMAT format, D3DPOOL pool);
  DWORD SetLOD(DWORD lodNew) override;
  DWORD GetLOD() override { return store_.lod; }
  DWORD GetLevelCount() override { return store_.levels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  const TextureStore& Store() const { return store_; }
  Surface* Level(UINT level) const { return store_.At(0, level); }
  void ForceUnlock();

 private:
  TextureStore store_;
};

class CubeTexture final : public Resource<IDirect3DCubeTexture9> {
 public:
  CubeTexture(std::shared_ptr<DeviceCore> core, UINT edge, UINT levels, DWORD usage,
              D3DFORMAT format, D3DPOOL pool);
  DWORD SetLOD(DWORD lodNew) override;
  DWORD GetLOD() override { return store_.lod; }
  DWORD GetLevelCount() override { return store_.levels; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                            IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                   DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

  const TextureStore& Store() const { return store_; }
  Surface* FaceLevel(UINT face, UINT level) const { return store_.At(face, level); }
  void ForceUnlock();

 private:
  TextureStore store_;
};

// The implementation object behind any texture interface pointer; null for foreign objects.
const TextureStore* TextureStoreOf(IDirect3DBaseTexture9* texture);
ResourceObject* ResourceOf(IDirect3DResource9* resource);

// ---------------------------------------------------------------------------------------------
// Device state as a backend reads it at a draw.
constexpr UINT kRenderStateCount = 256;
constexpr UINT kSamplerCount = 16;
constexpr UINT kSamplerStateCount = 14;
constexpr UINT kStageCount = 8;
constexpr UINT kStageStateCount = 33;
constexpr UINT kStreamCount = 4;
constexpr UINT kWorldMatrixCount = 4;
constexpr UINT kRenderTargetCount = 4;
constexpr UINT kMaxLightIndex = 1024;

struct StreamBinding {
  VertexBuffer* buffer = nullptr;
  UINT offset = 0;
  UINT stride = 0;
};

struct LightSlot {
  D3DLIGHT9 light;
  bool enabled = false;
};

struct DeviceState {
  DWORD renderStates[kRenderStateCount] = {};
  DWORD samplerStates[kSamplerCount][kSamplerStateCount] = {};
  DWORD stageStates[kStageCount][kStageStateCount] = {};
  D3DMATRIX world[kWorldMatrixCount] = {};
  D3DMATRIX view = {};
  D3DMATRIX projection = {};
  D3DMATRIX textureTransforms[kStageCount] = {};
  std::vector<LightSlot> lights;  // grows to the highest index set
  D3DMATERIAL9 material;
  IDirect3DBaseTexture9* textures[kSamplerCount] = {};
  DWORD fvf = 0;
  StreamBinding streams[kStreamCount];
  IndexBuffer* indices = nullptr;
  Surface* renderTargets[kRenderTargetCount] = {};
  Surface* depthStencil = nullptr;
  D3DVIEWPORT9 viewport;
  const EffectPassBinding* effectPass = nullptr;
};

// The state a device starts with and returns to after Reset.
void SetDefaultState(DeviceState& state, bool hasAutoDepthStencil);
// The Direct3D default of one state (for "differs from the default" reports).
DWORD DefaultRenderState(UINT state, bool hasAutoDepthStencil);
DWORD DefaultSamplerState(UINT sampler, UINT state);
DWORD DefaultStageState(UINT stage, UINT state);

struct DrawCall {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  bool indexed = false;
  bool userPointer = false;
  INT baseVertex = 0;
  UINT minIndex = 0;
  UINT numVertices = 0;
  UINT startIndex = 0;
  UINT startVertex = 0;
  UINT primitiveCount = 0;
  // User-pointer draws only.
  const void* userVertices = nullptr;
  UINT userStride = 0;
  const void* userIndices = nullptr;
  D3DFORMAT userIndexFormat = D3DFMT_INDEX16;
  // A texture the draw samples while it is also one of the draw's targets: the results are
  // undefined on every backend, so each reports it.
  const ResourceObject* sampledTarget = nullptr;
};

// Vertices read by a draw of `primitiveCount` primitives of `type`.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount);

struct AdapterInfo {
  D3DCAPS9 caps;
  D3DDISPLAYMODE displayMode;
  std::vector<D3DDISPLAYMODE> modes;
  // Pairs accepted by CheckDeviceType in full screen: display format, back-buffer format.
  std::vector<std::pair<D3DFORMAT, D3DFORMAT>> fullScreenFormats;
  std::vector<D3DFORMAT> windowedBackBufferFormats;
  std::vector<D3DFORMAT> textureFormats;
  // Multisample types offered, with their quality levels.
  std::vector<std::pair<D3DMULTISAMPLE_TYPE, DWORD>> multiSample;
  UINT defaultWidth = 640;
  UINT defaultHeight = 480;
  // Full screen shows the back buffer scaled over the desktop, as a window system without display
  // modes does: any size is taken and an unknown back-buffer format is the display's. Off, full
  // screen needs an offered mode and format, as Direct3D 9 does.
  bool desktopFullScreen = false;
};

// The part that differs between the headless and the OpenGL device.
class RenderBackend {
 public:
  virtual ~RenderBackend() = default;
  // After CreateDevice's checks: the back buffer (and automatic depth surface) exist. A failure
  // fails the creation.
  virtual HRESULT Open(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer,
                       Surface* depth) = 0;
  // After Reset's checks, with the new back buffer. A failure leaves the device lost.
  virtual HRESULT Reset(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer,
                        Surface* depth) = 0;
  virtual void Close() = 0;

  virtual void ResourceCreated(ResourceObject&) {}
  virtual void ResourceDestroyed(ResourceObject&) {}
  // Data was written through a lock and unlocked (`surface` is null for buffers).
  virtual void ResourceUpdated(ResourceObject&, Surface*) {}
  // A lock: byte range of a buffer, or the locked level surface (offset 0, size of the level).
  virtual void ResourceLocked(ResourceObject&, Surface*, UINT offset, UINT size, DWORD flags) {}
  // Whether a discarding lock fills the whole buffer with a marker byte before handing it out.
  virtual bool FillsDiscardedBuffers() const { return false; }

  virtual void BeginScene() {}
  virtual void EndScene() {}
  virtual void Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags,
                     D3DCOLOR color, float z, DWORD stencil) = 0;
  virtual HRESULT Draw(const DeviceState& state, const DrawCall& draw) = 0;
  virtual void StretchRect(Surface& source, const RECT& sourceRect, Surface& dest,
                           const RECT& destRect, D3DTEXTUREFILTERTYPE filter) = 0;
  virtual void RenderTargetChanged(const DeviceState&) {}
  virtual HRESULT Present() = 0;
  // Whether the window keeps showing the last presented picture until the next Present. The
  // device then sends such a backend no frame that would only draw that picture again, and calls
  // PresentSame in place of its Present.
  virtual bool KeepsPresentedFrame() const { return false; }
  // The frame is the picture on screen: keep the pace of presentation without drawing it.
  virtual HRESULT PresentSame() { return Present(); }
  // The back buffer as it would be shown: opaque 0xFFRRGGBB words, rows from the top, its full
  // size. False for a backend that keeps no pixels.
  virtual bool ReadFrame(Surface& backBuffer, std::vector<std::uint32_t>& pixels) { return false; }
  virtual bool CanRunEffectPass(const EffectFile&, UINT technique, UINT pass) { return true; }
  virtual void Marker(const char*) {}
  // Reports a Reset the device refused or that failed, with what kept it from succeeding.
  virtual void ResetRefused(HRESULT result, const std::string& reason) {}
};

// Makes the adapter description and the backend of devices; one per IDirect3D9.
class BackendFactory {
 public:
  virtual ~BackendFactory() = default;
  virtual const AdapterInfo& Adapter() const = 0;
  virtual std::unique_ptr<RenderBackend> CreateBackend(HWND window) = 0;
};

// The real backend registers its factory maker at start (the OpenGL library does).
using BackendFactoryMaker = std::function<std::unique_ptr<BackendFactory>()>;
void RegisterRealBackend(BackendFactoryMaker maker);

// IDirect3D9 over a backend factory (Direct3DCreate9 uses it; a backend's tests may too).
IDirect3D9* CreateDirect3D(std::unique_ptr<BackendFactory> factory);

// ---------------------------------------------------------------------------------------------
// Failure injection for tests, shared by every backend. Each operation fails the next `count`
// times after `skip` successful ones, with `result`.
enum class GraphicsOp {
  CreateFactory,
  CreateDevice,
  Reset,
  Present,
  CreateVertexBuffer,
  CreateIndexBuffer,
  CreateTexture,
  CreateCubeTexture,
  CreateRenderTarget,
  CreateDepthStencil,
  Lock,
  Draw,
  CreateEffect,
  DecodeImage,
  Count,
};

void FailNext(GraphicsOp op, unsigned count = 1, HRESULT result = E_FAIL, unsigned skip = 0);
// S_OK, or the injected failure (consumed).
HRESULT TakeInjectedFailure(GraphicsOp op);
void ClearInjectedFailures();

}  // namespace platform::gfx
