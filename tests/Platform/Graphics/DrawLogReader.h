// Test helper: a headless device made in one line, and comfortable reading of its draw log.
//
//   HeadlessDevice gfx;                       // windowed 640x480 with a D16 depth buffer
//   ... drive the renderer with gfx.device ...
//   DrawLogReader log(gfx.device);
//   auto draws = log.Draws();                 // draw records of the kept frames, in order
//   EXPECT_EQ(RenderState(draws[0], D3DRS_ZENABLE), std::optional<DWORD>(FALSE));
//   EXPECT_EQ(Parameter(draws[0], "g_vColor")->floats[0], 1.0f);
#pragma once

#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/Platform.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace platform::gfx::testing {

// A headless factory and device; both released at the end of the scope. Resets the headless
// configuration and injected failures first, so tests start alike.
struct HeadlessDevice {
  explicit HeadlessDevice(UINT width = 640, UINT height = 480, bool keepHeadlessSettings = false) {
    platform::SetHeadlessBackend(true);
    if (!keepHeadlessSettings) ResetHeadlessGraphics();
    direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    params.Windowed = TRUE;
    params.BackBufferWidth = width;
    params.BackBufferHeight = height;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D16;
    params.SwapEffect = D3DSWAPEFFECT_DISCARD;
    if (direct3D) result = direct3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &params, &device);
  }
  ~HeadlessDevice() {
    SafeRelease(device);
    SafeRelease(direct3D);
    ResetHeadlessGraphics();
  }
  HeadlessDevice(const HeadlessDevice&) = delete;
  HeadlessDevice& operator=(const HeadlessDevice&) = delete;

  IDirect3D9* direct3D = nullptr;
  IDirect3DDevice9* device = nullptr;
  D3DPRESENT_PARAMETERS params;
  HRESULT result = E_FAIL;
};

class DrawLogReader {
 public:
  explicit DrawLogReader(IDirect3DDevice9* device) : log_(HeadlessLog(device)) {}

  bool Valid() const { return log_ != nullptr; }
  std::vector<LogEntry> Entries() const { return log_ ? log_->Entries() : std::vector<LogEntry>{}; }

  std::vector<LogEntry> Entries(LogKind kind) const {
    std::vector<LogEntry> out;
    for (LogEntry& entry : Entries())
      if (entry.kind == kind) out.push_back(std::move(entry));
    return out;
  }

  std::vector<DrawRecord> Draws() const {
    std::vector<DrawRecord> out;
    for (LogEntry& entry : Entries(LogKind::Draw)) out.push_back(std::move(entry.draw));
    return out;
  }

  // Kinds in order, for sequence checks ("clear, begin, draw, end, present").
  std::vector<LogKind> Kinds() const {
    std::vector<LogKind> out;
    for (const LogEntry& entry : Entries()) out.push_back(entry.kind);
    return out;
  }

  void Clear() const {
    if (log_) log_->Clear();
  }

 private:
  DrawLog* log_;
};

// A state at the draw: its value when it differs from Direct3D's default, else nothing.
inline std::optional<DWORD> LoggedValue(const DrawRecord& draw, StateKind kind, UINT index,
                                        DWORD state) {
  for (const LoggedState& s : draw.states)
    if (s.kind == kind && s.index == index && s.state == state) return s.value;
  return std::nullopt;
}
inline std::optional<DWORD> RenderState(const DrawRecord& draw, D3DRENDERSTATETYPE state) {
  return LoggedValue(draw, StateKind::Render, 0, state);
}
inline std::optional<DWORD> StageState(const DrawRecord& draw, UINT stage,
                                       D3DTEXTURESTAGESTATETYPE state) {
  return LoggedValue(draw, StateKind::Stage, stage, state);
}
inline std::optional<DWORD> SamplerState(const DrawRecord& draw, UINT sampler,
                                         D3DSAMPLERSTATETYPE state) {
  return LoggedValue(draw, StateKind::Sampler, sampler, state);
}

inline const LoggedParameter* Parameter(const DrawRecord& draw, const std::string& name) {
  for (const LoggedParameter& p : draw.parameters)
    if (p.name == name) return &p;
  return nullptr;
}

inline const LoggedTexture* TextureAt(const DrawRecord& draw, UINT stage) {
  for (const LoggedTexture& t : draw.textures)
    if (t.stage == stage) return &t;
  return nullptr;
}

// Vertex `i` of the draw's copied vertices, read as `Vertex` (a struct of the draw's layout);
// zero-filled past the end.
template <class Vertex>
Vertex VertexAt(const DrawRecord& draw, std::size_t i) {
  Vertex v{};
  const std::size_t stride = draw.stride ? draw.stride : sizeof(Vertex);
  if (i * stride + sizeof(Vertex) <= draw.vertices.size())
    std::memcpy(&v, draw.vertices.data() + i * stride, sizeof(Vertex));
  return v;
}

}  // namespace platform::gfx::testing
