// The device implementation shared by every backend (internal to the graphics layer).
#pragma once

#include "Platform/Graphics/GraphicsBackend.h"

namespace platform::gfx {

// Checks present parameters against the adapter and fills the values Direct3D derives (a zero
// windowed size, an unknown windowed format, a zero back-buffer count).
HRESULT ValidatePresentParameters(const AdapterInfo& adapter, D3DPRESENT_PARAMETERS& params);

// The core of a device made by this layer; null for any other object.
DeviceCore* CoreOf(IDirect3DDevice9* device);
// The returned pointer shares ownership, so the core stays alive for as long as the caller keeps
// it, even past the device. CoreOf gives a raw pointer with no such hold.
std::shared_ptr<DeviceCore> SharedCoreOf(IDirect3DDevice9* device);

std::unique_ptr<BackendFactory> CreateHeadlessFactory();

// A reference-counted device that keeps the current state in state_ and owns the backend. The
// unique_ptr member makes it non-copyable, so it is always passed by pointer or reference.
class Device final : public IDirect3DDevice9 {
 public:
  // Takes over ownership of the backend. A constructor cannot return an HRESULT, so start-up that
  // can fail belongs in Open.
  Device(IDirect3D9* direct3D, const AdapterInfo& adapter, std::unique_ptr<RenderBackend> backend);
  ~Device() override;

  // The parameters are const here, while ValidatePresentParameters writes through its reference.
  // Derived values therefore have to go into a copy, and the caller's struct keeps its zeros.
  HRESULT Open(const D3DPRESENT_PARAMETERS& params);
  // Returns a reference to the member, not a new owner. Copy the shared_ptr to keep the core
  // beyond the device's lifetime.
  const std::shared_ptr<DeviceCore>& CorePtr() const { return core_; }
  // Borrowed pointer: the device keeps ownership, so callers must not delete it or hold it after
  // the device is gone.
  RenderBackend* Backend() const { return backend_.get(); }
  // A live view rather than a snapshot: later Set calls show through the same reference.
  const DeviceState& State() const { return state_; }
  // The next `lostPolls` TestCooperativeLevel calls report D3DERR_DEVICELOST, the following ones
  // D3DERR_DEVICENOTRESET until a Reset succeeds.
  void SimulateLoss(unsigned lostPolls);

  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT TestCooperativeLevel() override;
  HRESULT GetDirect3D(IDirect3D9** direct3D) override;
  HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
  // Direct3D 9 expects the application to release its D3DPOOL_DEFAULT resources and back-buffer
  // references before this call. Unlike in Open, the parameters are writable, so derived sizes and
  // formats can reach the caller.
  HRESULT Reset(D3DPRESENT_PARAMETERS* presentationParameters) override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const void* dirtyRegion) override;
  HRESULT GetBackBuffer(UINT swapChain, UINT backBuffer, D3DBACKBUFFER_TYPE type,
                        IDirect3DSurface9** surface) override;

  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                        D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) override;
  HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                            D3DPOOL pool, IDirect3DCubeTexture9** cubeTexture,
                            HANDLE* sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             IDirect3DVertexBuffer9** vertexBuffer, HANDLE* sharedHandle) override;
  HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IDirect3DIndexBuffer9** indexBuffer, HANDLE* sharedHandle) override;
  HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                             D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                             BOOL lockable, IDirect3DSurface9** surface,
                             HANDLE* sharedHandle) override;
  HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                    D3DMULTISAMPLE_TYPE multiSample, DWORD multisampleQuality,
                                    BOOL discard, IDirect3DSurface9** surface,
                                    HANDLE* sharedHandle) override;
  HRESULT StretchRect(IDirect3DSurface9* sourceSurface, const RECT* sourceRect,
                      IDirect3DSurface9* destSurface, const RECT* destRect,
                      D3DTEXTUREFILTERTYPE filter) override;

  // In Direct3D 9, setting target 0 resets the viewport to the whole new target, so callers set a
  // custom viewport after the target, not before.
  HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* renderTarget) override;
  HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** renderTarget) override;
  HRESULT SetDepthStencilSurface(IDirect3DSurface9* newZStencil) override;
  HRESULT GetDepthStencilSurface(IDirect3DSurface9** zStencilSurface) override;

  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  // By the Direct3D 9 contract, a zero count with null rects clears the whole viewport, not
  // necessarily the whole target.
  HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                DWORD stencil) override;

  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetMaterial(const D3DMATERIAL9* material) override;
  HRESULT GetMaterial(D3DMATERIAL9* material) override;
  HRESULT SetLight(DWORD index, const D3DLIGHT9* light) override;
  HRESULT GetLight(DWORD index, D3DLIGHT9* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT GetLightEnable(DWORD index, BOOL* enable) override;

  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
  HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;

  HRESULT SetFVF(DWORD fvf) override;
  HRESULT GetFVF(DWORD* fvf) override;
  HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* streamData, UINT offsetInBytes,
                          UINT stride) override;
  HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** streamData,
                          UINT* offsetInBytes, UINT* stride) override;
  HRESULT SetIndices(IDirect3DIndexBuffer9* indexData) override;
  HRESULT GetIndices(IDirect3DIndexBuffer9** indexData) override;

  // The count is in primitives, not vertices: two triangles read 6 vertices as a list but 4 as a
  // strip.
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex,
                        UINT primitiveCount) override;
  // baseVertexIndex is added to each index before the vertex is fetched: with a base of 100, index
  // 5 reads vertex 105. It is signed because a negative base is legal, and minVertexIndex is
  // relative to it.
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                               UINT numVertices, UINT startIndex, UINT primitiveCount) override;
  // Direct3D 9 leaves stream 0 unbound after a draw from user memory, so callers must set their
  // vertex buffer again before the next buffered draw.
  HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                          const void* vertexStreamZeroData, UINT vertexStreamZeroStride) override;
  // As with DrawPrimitiveUP, stream 0 is unbound afterwards under Direct3D 9 rules, and so is the
  // index buffer.
  HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex,
                                 UINT numVertices, UINT primitiveCount, const void* indexData,
                                 D3DFORMAT indexDataFormat, const void* vertexStreamZeroData,
                                 UINT vertexStreamZeroStride) override;

  // This method and the next two are not in the stock Direct3D 9 interface. They compile with
  // override only because the IDirect3DDevice9 seen here declares them, so signatures must change
  // in both places.
  void SetEffectPass(const EffectPassBinding* binding) override;
  bool CanRunEffectPass(const EffectFile& file, UINT technique, UINT pass) override;
  void SetMarker(const char* text) override;

 private:
  // A simulated loss moves from Lost to NotReset as polls are used up, and a successful Reset
  // leads back to Ok.
  enum class LostState { Ok, Lost, NotReset };

  void CreateSwapChainSurfaces();
  void ReleaseSwapChainSurfaces();
  void BindDefaultTargets();
  void UnbindAll();
  void Shutdown();
  Surface* OwnSurface(IDirect3DSurface9* surface) const;
  // D3DTRANSFORMSTATETYPE values are sparse (view is 2, projection 3, texture 0 is 16, world 256),
  // so a state cannot serve directly as an index into a compact array.
  D3DMATRIX* TransformSlot(D3DTRANSFORMSTATETYPE state);
  // Light indices are chosen freely by the application, so the slot asked for may not exist yet;
  // `grow` tells whether it may be added.
  LightSlot* LightAt(DWORD index, bool grow);
  // The level count is not among the arguments, so callers have to check it separately.
  HRESULT CheckTextureArguments(UINT width, UINT height, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool) const;
  // Sees just the primitive type and count; index ranges and user-memory pointers are outside its
  // reach.
  HRESULT CheckDrawable(D3DPRIMITIVETYPE type, UINT primitiveCount) const;
  HRESULT Submit(DrawCall& call);
  const ResourceObject* SampledTarget() const;
  // Takes the slot by reference so that the binding itself is replaced. When old and new are the
  // same object, the new reference must be added before the old one is released, or the count
  // could reach zero in between.
  template <class T>
  void Rebind(T*& slot, T* value);
  void RebindTexture(IDirect3DBaseTexture9*& slot, IDirect3DBaseTexture9* value);

  // Shared because SharedCoreOf hands out further owners. Declared before backend_, so during
  // member destruction the backend goes first and this reference to the core is dropped after it.
  std::shared_ptr<DeviceCore> core_;
  std::unique_ptr<RenderBackend> backend_;
  // A raw pointer releases nothing by itself, so any reference taken on it must be balanced by
  // hand.
  IDirect3D9* direct3D_;
  AdapterInfo adapter_;
  D3DCAPS9 caps_;
  // Starts at one: the creator already holds a reference and must not add another for itself.
  ULONG refs_ = 1;
  D3DPRESENT_PARAMETERS params_;
  DeviceState state_;
  Surface* backBuffer_ = nullptr;
  Surface* autoDepth_ = nullptr;
  LostState lostState_ = LostState::Ok;
  // After SimulateLoss(2), two polls report D3DERR_DEVICELOST and the third reports
  // D3DERR_DEVICENOTRESET.
  unsigned lostPollsLeft_ = 0;
  // Direct3D 9 scenes do not nest: a second BeginScene without an EndScene is an invalid call, as
  // is an EndScene with no open scene.
  bool inScene_ = false;
};

}  // namespace platform::gfx
