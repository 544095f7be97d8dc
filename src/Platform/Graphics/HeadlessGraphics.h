// The headless graphics backend: no display, deterministic, and a log of everything it was asked to
// do, which renderer tests read as their oracle (tests/Platform/Graphics/DrawLogReader.h makes it
// comfortable). Configuration and failure injection are program-wide; ResetHeadlessGraphics puts
// them back for the next test.
#pragma once

#include "Platform/Graphics/GraphicsBackend.h"
#include "Platform/Graphics/EffectFile.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace platform::gfx {

enum class LogKind : std::uint8_t {
  Draw,
  Clear,
  BeginScene,
  EndScene,
  Present,
  StretchRect,
  Lock,
  Marker,
  ResetRefused,
  Reset,
  // Something a real device would draw wrongly or refuse; logged before the draw it concerns.
  Fault,
};

enum class StateKind : std::uint8_t { Render, Stage, Sampler };

struct LoggedState {
  StateKind kind = StateKind::Render;
  UINT index = 0;  // stage or sampler
  DWORD state = 0;
  DWORD value = 0;
};

struct LoggedTexture {
  UINT stage = 0;
  std::uint64_t serial = 0;
  const void* object = nullptr;  // the IDirect3DBaseTexture9
  bool cube = false;
  UINT width = 0;
  UINT height = 0;
  UINT levels = 0;
  D3DFORMAT format = D3DFMT_UNKNOWN;
};

struct LoggedLight {
  UINT index = 0;
  D3DLIGHT9 light;
};

struct LoggedParameter {
  std::string name;
  D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
  D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
  bool shared = false;
  std::vector<float> floats;
  std::vector<int> ints;
  std::uint64_t textureSerial = 0;  // 0 for none
  const void* texture = nullptr;
};

struct DrawRecord {
  D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
  bool indexed = false;
  bool userPointer = false;
  INT baseVertex = 0;
  UINT minIndex = 0;
  UINT numVertices = 0;
  UINT startIndex = 0;
  UINT startVertex = 0;
  UINT primitiveCount = 0;
  DWORD fvf = 0;
  UINT stride = 0;
  std::uint64_t vertexBuffer = 0;  // 0 for user-pointer draws
  UINT streamOffset = 0;
  std::uint64_t indexBuffer = 0;
  D3DFORMAT indexFormat = D3DFMT_INDEX16;
  // Copied at the draw: the vertices it reads, from its first one (startVertex, or baseVertex +
  // minIndex for indexed draws), and its indices as stored (not rebased).
  std::vector<std::uint8_t> vertices;
  std::vector<std::uint32_t> indices;
  std::vector<LoggedState> states;  // those that differ from Direct3D's defaults
  D3DMATRIX world{}, view{}, projection{};
  std::vector<LoggedLight> lights;  // enabled ones
  D3DMATERIAL9 material;
  std::vector<LoggedTexture> textures;  // bound stages only
  std::uint64_t renderTarget = 0;
  std::uint64_t depthStencil = 0;
  UINT targetWidth = 0;
  UINT targetHeight = 0;
  D3DVIEWPORT9 viewport;
  // Inside an effect pass.
  bool inEffectPass = false;
  std::uint64_t effect = 0;
  const void* effectObject = nullptr;
  std::string technique;
  std::string pass;
  UINT passIndex = 0;
  std::vector<LoggedParameter> parameters;  // those the pass reads, as committed
};

struct LogEntry {
  LogKind kind = LogKind::Draw;
  std::uint64_t frame = 0;  // number of Presents before this entry
  DrawRecord draw;          // Draw
  // Clear
  DWORD clearFlags = 0;
  D3DCOLOR clearColour = 0;
  float clearZ = 0.0f;
  DWORD clearStencil = 0;
  UINT clearRects = 0;
  // Clear, StretchRect (destination), Draw: the render target.
  std::uint64_t target = 0;
  // StretchRect
  std::uint64_t source = 0;
  RECT sourceRect;
  RECT destRect;
  D3DTEXTUREFILTERTYPE filter = D3DTEXF_NONE;
  // Lock; Fault: the resource at fault
  std::uint64_t resource = 0;
  UINT lockOffset = 0;
  UINT lockSize = 0;
  UINT lockLevel = 0;
  DWORD lockFlags = 0;
  // Marker, ResetRefused (the reason), Fault (what is wrong)
  std::string text;
  HRESULT result = S_OK;
};

// Entries of the most recent frames; older frames are dropped as new ones begin.
class DrawLog {
 public:
  void Add(LogEntry entry);
  void NextFrame();
  void Clear();
  std::vector<LogEntry> Entries() const;
  std::uint64_t Frame() const { return frame_; }
  void SetFramesKept(std::size_t frames) { framesKept_ = frames; }

 private:
  std::deque<std::vector<LogEntry>> frames_{1};
  std::uint64_t frame_ = 0;
  std::size_t framesKept_ = 2;
};

struct HeadlessConfig {
  AdapterInfo adapter;
  // Frames of the log kept per device (0 keeps every frame).
  std::size_t framesKept = 2;
  // Copy the vertices and indices of each draw into the log.
  bool captureGeometry = true;
  // Fill a buffer locked with D3DLOCK_DISCARD with 0xCD, so a test sees a caller that reads or
  // draws what it did not write; off, the old bytes stay (the fill costs a frame its buffers).
  bool fillDiscarded = false;
  // Keep the log at all; off, the device records nothing (benchmarks measure the caller alone).
  bool logging = true;
  // Passes the headless device refuses to run, by technique name (as a failing program would).
  std::vector<std::string> failingTechniques;
};

// The configuration new headless devices and factories use.
HeadlessConfig& HeadlessSettings();
// Back to the defaults, with no injected failures.
void ResetHeadlessGraphics();
AdapterInfo DefaultHeadlessAdapter();

// The log of a headless device; null for any other device.
DrawLog* HeadlessLog(IDirect3DDevice9* device);
// Starts a lost-device sequence: `lostPolls` TestCooperativeLevel calls report D3DERR_DEVICELOST,
// then D3DERR_DEVICENOTRESET until Reset succeeds. False for a device not made by this layer.
bool SimulateDeviceLoss(IDirect3DDevice9* device, unsigned lostPolls);
// The bytes of a buffer as tests see them; empty for a foreign object.
std::vector<std::uint8_t> BufferContents(IDirect3DResource9* buffer);
// The last lock flags of a buffer.
DWORD LastLockFlags(IDirect3DResource9* buffer);

}  // namespace platform::gfx
