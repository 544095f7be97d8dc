// Sits in front of a backend whose window keeps the picture it was last given, and spares it the
// frames that would draw that picture again: an idle menu then costs the engine's own pass and no
// drawing. A frame is held back (its draws and clears recorded, not run) while the frames before
// it repeated; at Present it is dropped when its commands match the last presented frame's, else
// run then. The picture a frame leaves depends on what the back buffer held before it, so frames
// are held back only once two repeated frames were seen to leave the same picture (a fixed point
// of the frame). Anything else the backend is asked to do runs the held frame first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Graphics/EffectFile.h"
#include "Platform/Graphics/GraphicsBackend.h"

namespace platform::gfx {

class RepeatFrameFilter final : public RenderBackend {
 public:
  // Frames with more draws than this are never held back (a race frame is not idle).
  static constexpr std::size_t kMaxHeldDraws = 64;
  // Bytes of buffers and user data a frame may compare before it counts as not repeatable.
  static constexpr std::size_t kMaxComparedBytes = 1 << 20;
  // A held frame is still run and presented this often, so that a window uncovered meanwhile
  // gets its picture back.
  static constexpr int kRefreshEvery = 30;

  explicit RepeatFrameFilter(std::unique_ptr<RenderBackend> inner);
  ~RepeatFrameFilter() override;

  RenderBackend& Inner() { return *inner_; }
  // Frames dropped as repeats since the filter was made (tests and benchmarks read it).
  std::uint64_t DroppedFrames() const { return dropped_; }
  bool Holding() const { return holding_; }

  HRESULT Open(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer, Surface* depth) override;
  HRESULT Reset(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer, Surface* depth) override;
  void Close() override;
  void ResourceCreated(ResourceObject& resource) override;
  void ResourceDestroyed(ResourceObject& resource) override;
  void ResourceUpdated(ResourceObject& resource, Surface* surface) override;
  void ResourceLocked(ResourceObject& resource, Surface* surface, UINT offset, UINT size,
                      DWORD flags) override;
  bool FillsDiscardedBuffers() const override { return inner_->FillsDiscardedBuffers(); }
  void BeginScene() override { inner_->BeginScene(); }
  void EndScene() override { inner_->EndScene(); }
  void Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags,
             D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT Draw(const DeviceState& state, const DrawCall& draw) override;
  void StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                   D3DTEXTUREFILTERTYPE filter) override;
  void RenderTargetChanged(const DeviceState& state) override;
  HRESULT Present() override;
  bool ReadFrame(Surface& backBuffer, std::vector<std::uint32_t>& pixels) override;
  bool CanRunEffectPass(const EffectFile& file, UINT technique, UINT pass) override {
    return inner_->CanRunEffectPass(file, technique, pass);
  }
  void Marker(const char* text) override { inner_->Marker(text); }
  void ResetRefused(HRESULT result, const std::string& reason) override {
    inner_->ResetRefused(result, reason);
  }

 private:
  struct Command {
    bool isDraw = false;
    DeviceState state;
    EffectPassBinding binding;
    bool hasBinding = false;
    DrawCall draw;
    std::vector<std::uint8_t> userVertices;
    std::vector<std::uint8_t> userIndices;
    std::vector<D3DRECT> rects;
    DWORD flags = 0;
    D3DCOLOR color = 0;
    float z = 0;
    DWORD stencil = 0;
    std::vector<ResourceObject*> held;  // internal references kept until the command is gone
  };

  // Runs the held commands and draws straight through for the rest of the frame.
  void RunHeld();
  void DropHeld();
  void ReleaseHeld(Command& command);
  Command& NextCommand();
  void Hold(Command& command, ResourceObject* resource);
  // Folds what a draw or clear depends on into the frame's signature; false when the frame
  // cannot be compared (another target than the back buffer, an uncleared depth surface, too
  // many bytes).
  bool Sign(const DeviceState& state, bool drawing);
  bool SignDraw(const DeviceState& state, const DrawCall& draw);
  void Mix(std::uint64_t value);
  void MixBytes(const void* data, std::size_t size);
  void NotRepeatable();
  void EndFrame(bool presented);

  std::unique_ptr<RenderBackend> inner_;
  Surface* backBuffer_ = nullptr;
  std::vector<Command> commands_;
  std::size_t commandCount_ = 0;
  bool recording_ = false;  // this frame's commands are held
  bool holding_ = false;    // frames are held back: the last ones repeated to a fixed point

  // This frame.
  std::uint64_t signature_ = 0;
  bool comparable_ = true;
  bool depthCleared_ = false;
  std::size_t draws_ = 0;
  std::size_t comparedBytes_ = 0;

  // The frames before it.
  std::uint64_t lastSignature_ = 0;
  bool lastComparable_ = false;
  std::size_t lastDraws_ = 0;
  int repeats_ = 0;  // consecutive presented frames with the same signature
  std::vector<std::uint32_t> repeatPicture_;
  std::vector<std::uint32_t> picture_;
  int sinceRefresh_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace platform::gfx
