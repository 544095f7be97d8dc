// The recording backend.
#include "Platform/Graphics/Device.h"
#include "Platform/Graphics/HeadlessGraphics.h"

#include <algorithm>
#include <cstring>

namespace platform::gfx {

namespace {

// Implements a render backend that draws nothing and turns device calls into log entries. The
// device calls the backend's methods; they fill a LogEntry and pass it through
// HeadlessBackend::Add, which drops it when logging is off and otherwise stamps the frame number
// and moves it into the DrawLog. Present closes a frame, and the log then trims old ones.
// Configuration lives in one program-wide object that is copied into a factory and from there into
// its backends, so settings must be changed before the factory is created. The functions at the
// end let tests reach the log, buffers and loss simulation behind the plain Direct3D interfaces.
UINT SurfaceSerialSize(const Surface* s, bool width) {
  return s ? (width ? s->Width() : s->Height()) : 0;
}

// The texture must not be null; RecordEffect and Draw test for that themselves. Size comes from
// the surface at (0, 0), so without a store, or without that surface, width and height stay 0.
LoggedTexture DescribeTexture(UINT stage, IDirect3DBaseTexture9* texture) {
  LoggedTexture logged;
  logged.stage = stage;
  logged.object = texture;
  logged.serial = texture->GetSerial();
  logged.cube = texture->GetType() == D3DRTYPE_CUBETEXTURE;
  if (const TextureStore* store = TextureStoreOf(texture)) {
    logged.levels = store->levels;
    logged.format = store->format;
    if (const Surface* top = store->At(0, 0)) {
      logged.width = top->Width();
      logged.height = top->Height();
    }
  }
  return logged;
}

class HeadlessBackend final : public RenderBackend {
 public:
  // The log starts with its own default number of frames, so the configured number has to be
  // handed over here.
  explicit HeadlessBackend(const HeadlessConfig& config) : config_(config) {
    log_.SetFramesKept(config.framesKept);
  }

  DrawLog& Log() { return log_; }

  // Logs nothing. The depth setting is remembered because the default of a render state depends on
  // it, and RecordStates compares against those defaults.
  HRESULT Open(const D3DPRESENT_PARAMETERS& params, Surface&, Surface*) override {
    autoDepth_ = params.EnableAutoDepthStencil != FALSE;
    return D3D_OK;
  }

  // The new parameters may change the automatic depth buffer, so the flag is refreshed before
  // later draws are compared with the defaults. The log and its frame number carry on across a
  // reset.
  HRESULT Reset(const D3DPRESENT_PARAMETERS& params, Surface&, Surface*) override {
    autoDepth_ = params.EnableAutoDepthStencil != FALSE;
    LogEntry entry;
    entry.kind = LogKind::Reset;
    Add(std::move(entry));
    return D3D_OK;
  }

  void Close() override {}

  bool FillsDiscardedBuffers() const override { return config_.fillDiscarded; }

  // A null surface is accepted and logged as level 0, so level 0 alone does not tell a surface
  // lock from another kind of lock.
  void ResourceLocked(ResourceObject& object, Surface* surface, UINT offset, UINT size,
                      DWORD flags) override {
    LogEntry entry;
    entry.kind = LogKind::Lock;
    entry.resource = object.Serial();
    entry.lockOffset = offset;
    entry.lockSize = size;
    entry.lockLevel = surface ? surface->level : 0;
    entry.lockFlags = flags;
    Add(std::move(entry));
  }

  void BeginScene() override { AddSimple(LogKind::BeginScene); }
  void EndScene() override { AddSimple(LogKind::EndScene); }

  // Only the number of rectangles is logged, not their coordinates. The target is serial 0 when no
  // render target is bound.
  void Clear(const DeviceState& state, DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR color,
             float z, DWORD stencil) override {
    LogEntry entry;
    entry.kind = LogKind::Clear;
    entry.clearFlags = flags;
    entry.clearColour = color;
    entry.clearZ = z;
    entry.clearStencil = stencil;
    entry.clearRects = count;
    entry.target = state.renderTargets[0] ? state.renderTargets[0]->Serial() : 0;
    Add(std::move(entry));
  }

  // Logs up to two faults and then the draw itself, in that order, so a reader finds a fault just
  // ahead of its draw. Faults do not change the result: the draw is still recorded and D3D_OK
  // returned. The logging test comes first to spare the cost of copying state and geometry.
  HRESULT Draw(const DeviceState& state, const DrawCall& call) override {
    if (!config_.logging) return D3D_OK;
    if (call.sampledTarget) {
      LogEntry fault;
      fault.kind = LogKind::Fault;
      fault.resource = call.sampledTarget->Serial();
      fault.text = call.sampledTarget->Describe() + " is sampled while it is the render target";
      Add(std::move(fault));
    }
    // Direct3D draws with a depth surface only when it has the target's multisampling and covers
    // the whole target.
    const Surface* target = state.renderTargets[0];
    const Surface* depth = state.depthStencil;
    // Width and height are tested separately: a 2048x600 depth surface does not fit a 1024x768
    // target, because 600 is less than 768. A larger surface with equal multisampling passes. With
    // either surface missing there is nothing to compare.
    if (target && depth &&
        (depth->MultiSample() != target->MultiSample() ||
         depth->MultiSampleQuality() != target->MultiSampleQuality() ||
         depth->Width() < target->Width() || depth->Height() < target->Height())) {
      LogEntry fault;
      fault.kind = LogKind::Fault;
      fault.resource = depth->Serial();
      fault.text = depth->Describe() + " does not fit the render target " + target->Describe();
      Add(std::move(fault));
    }
    LogEntry entry;
    entry.kind = LogKind::Draw;
    // A reference into the entry, so it must not be used after the entry is moved into the log at
    // the end.
    DrawRecord& d = entry.draw;
    d.type = call.type;
    d.indexed = call.indexed;
    d.userPointer = call.userPointer;
    d.baseVertex = call.baseVertex;
    d.minIndex = call.minIndex;
    d.numVertices = call.numVertices;
    d.startIndex = call.startIndex;
    d.startVertex = call.startVertex;
    d.primitiveCount = call.primitiveCount;
    d.fvf = state.fvf;
    RecordGeometry(state, call, d);
    RecordStates(state, d);
    // Only the first world matrix is kept.
    d.world = state.world[0];
    d.view = state.view;
    d.projection = state.projection;
    // The light's own index is stored with it because the list has no gaps: with lights 0 and 3
    // enabled it has two elements, with indices 0 and 3.
    for (UINT i = 0; i < state.lights.size(); ++i)
      if (state.lights[i].enabled) d.lights.push_back({i, state.lights[i].light});
    d.material = state.material;
    for (UINT stage = 0; stage < kSamplerCount; ++stage)
      if (state.textures[stage])
        d.textures.push_back(DescribeTexture(stage, state.textures[stage]));
    d.renderTarget = state.renderTargets[0] ? state.renderTargets[0]->Serial() : 0;
    d.depthStencil = state.depthStencil ? state.depthStencil->Serial() : 0;
    d.targetWidth = SurfaceSerialSize(state.renderTargets[0], true);
    d.targetHeight = SurfaceSerialSize(state.renderTargets[0], false);
    d.viewport = state.viewport;
    RecordEffect(state, d);
    entry.target = d.renderTarget;
    Add(std::move(entry));
    return D3D_OK;
  }

  void StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                   D3DTEXTUREFILTERTYPE filter) override {
    LogEntry entry;
    entry.kind = LogKind::StretchRect;
    entry.source = source.Serial();
    entry.target = dest.Serial();
    entry.sourceRect = sourceRect;
    entry.destRect = destRect;
    entry.filter = filter;
    Add(std::move(entry));
  }

  // The Present entry is added before the frame advances, so it is the last entry of the frame it
  // ends. With logging off the frame number stands still as well.
  HRESULT Present() override {
    if (!config_.logging) return D3D_OK;
    AddSimple(LogKind::Present);
    log_.NextFrame();
    return D3D_OK;
  }

  // The pass number is ignored: a technique listed in failingTechniques has every pass refused.
  // The match is on the exact name, and a technique index past the end is refused too.
  bool CanRunEffectPass(const EffectFile& file, UINT technique, UINT) override {
    if (technique >= file.techniques.size()) return false;
    const std::string& name = file.techniques[technique].name;
    return std::find(config_.failingTechniques.begin(), config_.failingTechniques.end(), name) ==
           config_.failingTechniques.end();
  }

  // The text is copied into a std::string, so it must not be null while logging is on. The early
  // return avoids that copy when nothing would be kept.
  void Marker(const char* text) override {
    if (!config_.logging) return;
    LogEntry entry;
    entry.kind = LogKind::Marker;
    entry.text = text;
    Add(std::move(entry));
  }

  void ResetRefused(HRESULT result, const std::string& reason) override {
    LogEntry entry;
    entry.kind = LogKind::ResetRefused;
    entry.result = result;
    entry.text = reason;
    Add(std::move(entry));
  }

 private:
  void AddSimple(LogKind kind) {
    LogEntry entry;
    entry.kind = kind;
    Add(std::move(entry));
  }

  // The one place where entries get their frame number, so callers leave that field alone. Entries
  // go in by value and are moved on, which keeps large draw records from being copied.
  void Add(LogEntry entry) {
    if (!config_.logging) return;
    entry.frame = log_.Frame();
    log_.Add(std::move(entry));
  }

  // Fills in stride, buffer serials and index format first, so these are logged even when
  // captureGeometry is off. Draws from buffers need a buffer bound to stream 0, the only stream
  // recorded, and indexed ones need an index buffer.
  void RecordGeometry(const DeviceState& state, const DrawCall& call, DrawRecord& d) {
    const std::uint8_t* vertexBase = nullptr;
    std::size_t vertexBytes = 0;
    if (call.userPointer) {
      d.stride = call.userStride;
      vertexBase = static_cast<const std::uint8_t*>(call.userVertices);
      vertexBytes = (static_cast<std::size_t>(call.minIndex) + call.numVertices) * call.userStride;
    } else {
      const StreamBinding& stream = state.streams[0];
      d.stride = stream.stride;
      d.vertexBuffer = stream.buffer->Serial();
      d.streamOffset = stream.offset;
      // The base already includes the stream offset, so the byte count covers only what follows it
      // and the positions below are relative to the offset.
      vertexBase = stream.buffer->Bytes().data() + stream.offset;
      vertexBytes = stream.buffer->Bytes().size() - stream.offset;
      if (call.indexed) {
        d.indexBuffer = state.indices->Serial();
        d.indexFormat = state.indices->Format();
      }
    }
    if (call.userPointer && call.indexed) d.indexFormat = call.userIndexFormat;
    if (!config_.captureGeometry) return;
    // With baseVertex 100, minIndex 4 and a stride of 32, the first vertex is 104 and the copy
    // begins at byte 3328. The sum is signed and 64 bits wide because baseVertex may be negative:
    // -4 with minIndex 10 gives vertex 6.
    const std::size_t first =
        call.indexed
            ? static_cast<std::size_t>(static_cast<std::int64_t>(call.baseVertex) + call.minIndex)
            : call.startVertex;
    const std::size_t begin = first * d.stride;
    const std::size_t length = static_cast<std::size_t>(call.numVertices) * d.stride;
    // A range running past the end of a vertex buffer leaves the vertices empty, while the indices
    // are still copied. User memory has no known size, so the caller's counts are taken as they
    // are.
    if (begin + length <= vertexBytes || call.userPointer)
      d.vertices.assign(vertexBase + begin, vertexBase + begin + length);
    if (!call.indexed) return;
    const UINT count = VertexCountOf(call.type, call.primitiveCount);
    const std::uint8_t* indexBase = call.userPointer
                                        ? static_cast<const std::uint8_t*>(call.userIndices)
                                        : state.indices->Bytes().data();
    const UINT indexSize = d.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    d.indices.resize(count);
    for (UINT i = 0; i < count; ++i) {
      // Starts at zero because a 16-bit index fills only two of the four bytes. Copying with
      // memcpy puts no alignment demand on the caller's index pointer. With startIndex 6, the
      // third 16-bit index is read from byte 16.
      std::uint32_t index = 0;
      std::memcpy(&index, indexBase + static_cast<std::size_t>(call.startIndex + i) * indexSize,
                  indexSize);
      d.indices[i] = index;
    }
  }

  // Compares every render, stage and sampler state with its default and logs the differences, so a
  // state absent from the list had its default value at the draw.
  void RecordStates(const DeviceState& state, DrawRecord& d) {
    for (UINT i = 0; i < kRenderStateCount; ++i)
      if (state.renderStates[i] != DefaultRenderState(i, autoDepth_))
        d.states.push_back({StateKind::Render, 0, i, state.renderStates[i]});
    for (UINT s = 0; s < kStageCount; ++s)
      for (UINT i = 0; i < kStageStateCount; ++i)
        if (state.stageStates[s][i] != DefaultStageState(s, i))
          d.states.push_back({StateKind::Stage, s, i, state.stageStates[s][i]});
    for (UINT s = 0; s < kSamplerCount; ++s)
      for (UINT i = 0; i < kSamplerStateCount; ++i)
        if (state.samplerStates[s][i] != DefaultSamplerState(s, i))
          d.states.push_back({StateKind::Sampler, s, i, state.samplerStates[s][i]});
  }

  // Outside an effect pass the record keeps its defaults. The binding holds indices into the
  // effect file: names and types come from the file's declarations, values from the binding. The
  // indices are used unchecked and must match that file.
  void RecordEffect(const DeviceState& state, DrawRecord& d) {
    const EffectPassBinding* binding = state.effectPass;
    if (!binding || !binding->file) return;
    d.inEffectPass = true;
    d.effect = binding->effectSerial;
    d.effectObject = binding->effect;
    const EffectTechnique& technique = binding->file->techniques[binding->technique];
    d.technique = technique.name;
    d.pass = technique.passes[binding->pass].name;
    d.passIndex = binding->pass;
    for (const EffectParameterValue& value : binding->values) {
      const EffectParameterDecl& decl = binding->file->parameters[value.parameter];
      LoggedParameter p;
      p.name = decl.name;
      p.cls = decl.cls;
      p.type = decl.type;
      p.shared = decl.shared;
      p.floats = value.floats;
      p.ints = value.ints;
      // Stored as a bare address with no reference taken, so the log may outlive the texture. Use
      // it for comparison only; the serial is read now, while the texture is at hand.
      p.texture = value.texture;
      p.textureSerial = value.texture ? value.texture->GetSerial() : 0;
      d.parameters.push_back(std::move(p));
    }
  }

  // A copy, so later changes to the program-wide settings do not reach a backend that already
  // exists.
  HeadlessConfig config_;
  DrawLog log_;
  bool autoDepth_ = false;
};

// Keeps its own copy of the configuration and gives each backend a further one. The adapter is
// returned by reference and is valid only as long as the factory.
class HeadlessFactory final : public BackendFactory {
 public:
  explicit HeadlessFactory(const HeadlessConfig& config) : config_(config) {}
  const AdapterInfo& Adapter() const override { return config_.adapter; }
  std::unique_ptr<RenderBackend> CreateBackend(HWND) override {
    return std::make_unique<HeadlessBackend>(config_);
  }

 private:
  HeadlessConfig config_;
};

HeadlessConfig DefaultConfig() {
  HeadlessConfig config;
  config.adapter = DefaultHeadlessAdapter();
  return config;
}

// Built on first use and handed out by reference, so edits last until ResetHeadlessGraphics
// assigns the defaults again.
HeadlessConfig& Settings() {
  static HeadlessConfig config = DefaultConfig();
  return config;
}

}  // namespace

// Relies on there being a current frame at all times: the deque starts with one, and NextFrame and
// Clear each append a new one.
void DrawLog::Add(LogEntry entry) { frames_.back().push_back(std::move(entry)); }

// The limit counts the new, still empty frame: with 2 kept, starting frame 5 leaves frames 4 and
// 5, and with 1 kept nothing remains just after a Present. A limit of 0 turns trimming off.
void DrawLog::NextFrame() {
  ++frame_;
  frames_.emplace_back();
  while (framesKept_ > 0 && frames_.size() > framesKept_) frames_.pop_front();
}

// The frame number is not reset, so entries added afterwards continue the old count.
void DrawLog::Clear() {
  frames_.clear();
  frames_.emplace_back();
}

// Returns a copy, oldest frame first, which later draws do not alter.
std::vector<LogEntry> DrawLog::Entries() const {
  std::vector<LogEntry> all;
  for (const auto& frame : frames_) all.insert(all.end(), frame.begin(), frame.end());
  return all;
}

AdapterInfo DefaultHeadlessAdapter() {
  AdapterInfo adapter;
  D3DCAPS9& caps = adapter.caps;
  caps.DeviceType = D3DDEVTYPE_HAL;
  caps.TextureCaps = D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP;
  caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR |
                           D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC |
                           D3DPTFILTERCAPS_MAGFANISOTROPIC;
  caps.CubeTextureFilterCaps = caps.TextureFilterCaps;
  caps.MaxTextureWidth = 8192;
  caps.MaxTextureHeight = 8192;
  caps.MaxAnisotropy = 16;
  caps.MaxTextureBlendStages = 8;
  caps.MaxSimultaneousTextures = 8;
  caps.MaxActiveLights = 30;
  caps.MaxPrimitiveCount = 0xFFFFF;
  caps.MaxVertexIndex = 0xFFFFFF;
  caps.MaxStreams = kStreamCount;
  caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  caps.NumSimultaneousRTs = 1;
  adapter.displayMode = D3DDISPLAYMODE{1024, 768, 60, D3DFMT_X8R8G8B8};
  // Five sizes in two formats give ten modes, with all the 32-bit ones first.
  const UINT sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1920, 1080}};
  for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
    for (const auto& size : sizes)
      adapter.modes.push_back(D3DDISPLAYMODE{size[0], size[1], 60, format});
  adapter.fullScreenFormats = {{D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8},
                               {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8},
                               {D3DFMT_R5G6B5, D3DFMT_R5G6B5},
                               {D3DFMT_X1R5G5B5, D3DFMT_X1R5G5B5},
                               {D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5}};
  adapter.windowedBackBufferFormats = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
  // As the OpenGL backend the headless device stands in for.
  adapter.desktopFullScreen = true;
  adapter.textureFormats = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_A1R5G5B5,
                            D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8,     D3DFMT_L8,
                            D3DFMT_A8L8,     D3DFMT_DXT1,     D3DFMT_DXT3,   D3DFMT_DXT5};
  adapter.multiSample = {{D3DMULTISAMPLE_NONMASKABLE, 4},
                         {D3DMULTISAMPLE_2_SAMPLES, 1},
                         {D3DMULTISAMPLE_4_SAMPLES, 1}};
  return adapter;
}

HeadlessConfig& HeadlessSettings() { return Settings(); }

// Assigns to the existing object, so references from HeadlessSettings stay valid and see the
// defaults. Factories and backends already created keep their copies.
void ResetHeadlessGraphics() {
  Settings() = DefaultConfig();
  ClearInjectedFailures();
}

std::unique_ptr<BackendFactory> CreateHeadlessFactory() {
  return std::make_unique<HeadlessFactory>(Settings());
}

// A null device yields null, as dynamic_cast passes null through. The log is a member of the
// backend, so the pointer must not be used once the backend is gone.
DrawLog* HeadlessLog(IDirect3DDevice9* device) {
  auto* own = dynamic_cast<Device*>(device);
  if (!own) return nullptr;
  auto* backend = dynamic_cast<HeadlessBackend*>(own->Backend());
  return backend ? &backend->Log() : nullptr;
}

bool SimulateDeviceLoss(IDirect3DDevice9* device, unsigned lostPolls) {
  auto* own = dynamic_cast<Device*>(device);
  if (!own) return false;
  own->SimulateLoss(lostPolls);
  return true;
}

// Takes a snapshot; later writes to the buffer do not show in it.
std::vector<std::uint8_t> BufferContents(IDirect3DResource9* buffer) {
  if (auto* vertices = dynamic_cast<VertexBuffer*>(buffer))
    return {vertices->Bytes().begin(), vertices->Bytes().end()};
  if (auto* indices = dynamic_cast<IndexBuffer*>(buffer))
    return {indices->Bytes().begin(), indices->Bytes().end()};
  return {};
}

// Returns 0 for a foreign object, which looks the same as a lock made without flags.
DWORD LastLockFlags(IDirect3DResource9* buffer) {
  if (auto* vertices = dynamic_cast<VertexBuffer*>(buffer)) return vertices->LastLockFlags();
  if (auto* indices = dynamic_cast<IndexBuffer*>(buffer)) return indices->LastLockFlags();
  return 0;
}

}  // namespace platform::gfx
