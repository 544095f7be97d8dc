/*
 * Folds a frame's draws and clears into a 64-bit signature, compares it with that of the last
 * presented frame, and queues the commands once such frames have settled. Clear and Draw sign
 * their input while comparable_ is set; when signing is refused, the frame stops being compared
 * and the queue is run. Calls that touch resources or targets run the queue before they reach
 * inner_. Present decides between dropping and running, and EndFrame sets up the next frame.
 * recording_ is set only while comparable_ is, and a frame can be compared without being queued.
 */
#include "Platform/Graphics/RepeatFrameFilter.h"

#include <cstring>

namespace platform::gfx {

RepeatFrameFilter::RepeatFrameFilter(std::unique_ptr<RenderBackend> inner)
    : inner_(std::move(inner)) {}

// The held references have to go while inner_ still exists: releasing one may destroy a resource,
// and ResourceDestroyed passes that on to inner_.
RepeatFrameFilter::~RepeatFrameFilter() { DropHeld(); }

// ---------------------------------------------------------------------------------------------
// The signature

void RepeatFrameFilter::Mix(std::uint64_t value) {
  // Each step starts from the previous result, so the order of the values counts as well as the
  // values. The multiplier is odd and the shift can be undone, so two signatures that differ stay
  // different when the same values follow.
  std::uint64_t h = (signature_ ^ value) * 0xff51afd7ed558ccdull;
  signature_ = h ^ (h >> 29);
}

void RepeatFrameFilter::MixBytes(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // The size goes in first, because the tail is padded with zeros: without it the bytes {1} and
  // {1, 0} would sign alike. A block of 20 bytes adds its size, two words and a 4-byte tail.
  Mix(size);
  std::size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    std::uint64_t word;
    // The copy allows data that is not aligned to 8 bytes, such as vertices in the middle of a
    // buffer.
    std::memcpy(&word, bytes + at, 8);
    Mix(word);
  }
  if (at == size) return;
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes + at, size - at);
  Mix(tail);
}

namespace {

// An empty slot still contributes a value, so the slots after it keep their place in the sequence.
std::uint64_t SerialOf(const ResourceObject* resource) { return resource ? resource->Serial() : 0; }

std::uint64_t SerialOf(IDirect3DBaseTexture9* texture) {
  return texture ? texture->GetSerial() : 0;
}

}  // namespace

// Only frames drawn to the back buffer alone can be compared. A clear passes drawing as false,
// since it does not test against the old depth.
bool RepeatFrameFilter::Sign(const DeviceState& state, bool drawing) {
  if (!backBuffer_ || state.renderTargets[0] != backBuffer_) return false;
  for (UINT i = 1; i < kRenderTargetCount; ++i)
    if (state.renderTargets[i]) return false;
  // What a depth or stencil test reads must have been cleared in this frame: the frame's own
  // commands then decide it.
  if (drawing && state.depthStencil && !depthCleared_ &&
      (state.renderStates[D3DRS_ZENABLE] != FALSE || state.renderStates[D3DRS_STENCILENABLE]))
    return false;
  // The state arrays are folded whole, including states the draw may not use. A needless
  // difference costs only a frame that is drawn although it could have been dropped.
  MixBytes(state.renderStates, sizeof state.renderStates);
  MixBytes(state.samplerStates, sizeof state.samplerStates);
  MixBytes(state.stageStates, sizeof state.stageStates);
  MixBytes(state.world, sizeof state.world);
  MixBytes(&state.view, sizeof state.view);
  MixBytes(&state.projection, sizeof state.projection);
  MixBytes(state.textureTransforms, sizeof state.textureTransforms);
  Mix(state.lights.size());
  for (const LightSlot& slot : state.lights) {
    MixBytes(&slot.light, sizeof slot.light);
    Mix(slot.enabled);
  }
  MixBytes(&state.material, sizeof state.material);
  for (IDirect3DBaseTexture9* texture : state.textures) Mix(SerialOf(texture));
  Mix(state.fvf);
  // Where in its buffers a draw's vertices and indices lie does not matter (a render block
  // writes them at another place each frame); the draw signs the bytes it reads.
  Mix(state.streams[0].stride);
  for (UINT i = 1; i < kStreamCount; ++i) {
    Mix(SerialOf(state.streams[i].buffer));
    Mix(state.streams[i].offset);
    Mix(state.streams[i].stride);
  }
  Mix(SerialOf(state.depthStencil));
  const D3DVIEWPORT9& v = state.viewport;
  Mix(v.X);
  Mix(v.Y);
  Mix(v.Width);
  Mix(v.Height);
  // The depth range goes in as bytes: Mix takes an integer and would turn both 0.25 and 0.75 into
  // 0.
  MixBytes(&v.MinZ, sizeof v.MinZ);
  MixBytes(&v.MaxZ, sizeof v.MaxZ);
  if (const EffectPassBinding* binding = state.effectPass) {
    Mix(binding->effectSerial);
    Mix(reinterpret_cast<std::uintptr_t>(binding->file));
    Mix(binding->technique);
    Mix(binding->pass);
    for (const EffectParameterValue& value : binding->values) {
      Mix(value.parameter);
      MixBytes(value.floats.data(), value.floats.size() * sizeof(float));
      MixBytes(value.ints.data(), value.ints.size() * sizeof(int));
      Mix(SerialOf(value.texture));
    }
  } else {
    Mix(0);
  }
  return true;
}

// Signs the state, the shape of the draw and then the vertices and indices themselves. False means
// the draw could not be compared, and Draw then gives up on the whole frame.
bool RepeatFrameFilter::SignDraw(const DeviceState& state, const DrawCall& draw) {
  if (!Sign(state, true)) return false;
  Mix(draw.type);
  Mix(draw.indexed);
  Mix(draw.userPointer);
  Mix(draw.numVertices);
  Mix(draw.primitiveCount);
  Mix(draw.userStride);
  // The bytes the draw reads: the device checked that they lie inside the buffers and that every
  // index lies inside the declared vertex range.
  const std::size_t indexCount = VertexCountOf(draw.type, draw.primitiveCount);
  std::size_t vertexBytes = 0, indexSize = 0;
  const void* vertices = nullptr;
  const void* indices = nullptr;
  if (draw.userPointer) {
    const std::size_t first = draw.indexed ? draw.minIndex : 0;
    // An indexed draw reads nothing below minIndex, so signing starts there; Draw copies the same
    // range.
    vertices = static_cast<const std::uint8_t*>(draw.userVertices) + first * draw.userStride;
    vertexBytes = static_cast<std::size_t>(draw.numVertices) * draw.userStride;
    if (draw.indexed) {
      if (!draw.userIndices) return false;
      indices = draw.userIndices;
      indexSize = draw.userIndexFormat == D3DFMT_INDEX32 ? 4 : 2;
    }
  } else {
    const StreamBinding& stream = state.streams[0];
    if (!stream.buffer) return false;
    // baseVertex can be negative, so the sum is made in 64 bits: -10 with minIndex 14 gives first
    // vertex 4.
    const std::size_t first =
        draw.indexed
            ? static_cast<std::size_t>(static_cast<std::int64_t>(draw.baseVertex) + draw.minIndex)
            : draw.startVertex;
    const std::size_t at = stream.offset + first * stream.stride;
    vertexBytes = static_cast<std::size_t>(draw.numVertices) * stream.stride;
    if (at + vertexBytes > stream.buffer->Bytes().size()) return false;
    vertices = stream.buffer->Bytes().data() + at;
    if (draw.indexed) {
      if (!state.indices) return false;
      indexSize = state.indices->IndexSize();
      if ((draw.startIndex + indexCount) * indexSize > state.indices->Bytes().size()) return false;
      indices = state.indices->Bytes().data() + draw.startIndex * indexSize;
    }
  }
  comparedBytes_ += vertexBytes + (indices ? indexCount * indexSize : 0);
  // The total runs over the whole frame and is checked before hashing, so the draw that passes 1
  // MiB is not hashed at all.
  if (comparedBytes_ > kMaxComparedBytes) return false;
  MixBytes(vertices, vertexBytes);
  // Indices count from the first vertex signed, wherever that lies in its buffer.
  if (indices) {
    const auto* bytes = static_cast<const std::uint8_t*>(indices);
    for (std::size_t k = 0; k < indexCount; ++k) {
      std::uint32_t index = 0;
      if (indexSize == 4) {
        std::memcpy(&index, bytes + k * 4, 4);
      } else {
        std::uint16_t narrow = 0;
        std::memcpy(&narrow, bytes + k * 2, 2);
        index = narrow;
      }
      // Indices 10, 11, 12 with minIndex 10 sign the same as 40, 41, 42 with minIndex 40: both
      // give 0, 1, 2. As the values are widened first, 16-bit and 32-bit indices sign alike too.
      Mix(index - draw.minIndex);
    }
  }
  return true;
}

// Ends comparison until EndFrame. The queue runs at once, so that the command that caused this
// follows the earlier ones; with recording_ cleared, the rest of the frame goes straight to
// inner_.
void RepeatFrameFilter::NotRepeatable() {
  comparable_ = false;
  if (recording_) RunHeld();
}

// ---------------------------------------------------------------------------------------------
// Held commands

RepeatFrameFilter::Command& RepeatFrameFilter::NextCommand() {
  // Slots are reused from frame to frame, which keeps the memory of their vectors. The returned
  // reference holds only until the next call, since growing commands_ can move its elements.
  if (commandCount_ == commands_.size()) commands_.emplace_back();
  Command& command = commands_[commandCount_++];
  command.held.clear();
  return command;
}

void RepeatFrameFilter::Hold(Command& command, ResourceObject* resource) {
  if (!resource) return;
  // The reference is taken on the owner, and the owner is what gets stored, so ReleaseHeld
  // releases the very object that was counted.
  resource = resource->Owner();
  resource->AddInternal();
  command.held.push_back(resource);
}

void RepeatFrameFilter::ReleaseHeld(Command& command) {
  // Releasing may destroy a resource, which tells this filter; nothing is held by then.
  std::vector<ResourceObject*> held;
  held.swap(command.held);
  for (ResourceObject* resource : held) resource->ReleaseInternal();
  held.clear();
  // The emptied vector is handed back so that the slot keeps its capacity.
  command.held.swap(held);
}

void RepeatFrameFilter::DropHeld() {
  const std::size_t count = commandCount_;
  // The count and recording_ are reset before anything is released. A release can come back
  // through ResourceDestroyed, which would otherwise find commandCount_ above 0 and run commands
  // whose references are already going.
  commandCount_ = 0;
  recording_ = false;
  for (std::size_t i = 0; i < count; ++i) ReleaseHeld(commands_[i]);
}

// Replays the queue in order and then drops it. comparable_ is left alone, so a frame flushed
// early by a buffer lock is still signed to its end and can count as a repeat; it is just drawn
// and presented.
void RepeatFrameFilter::RunHeld() {
  recording_ = false;
  for (std::size_t i = 0; i < commandCount_; ++i) {
    Command& command = commands_[i];
    if (!command.isDraw) {
      inner_->Clear(command.state, static_cast<DWORD>(command.rects.size()),
                    command.rects.empty() ? nullptr : command.rects.data(), command.flags,
                    command.color, command.z, command.stencil);
      continue;
    }
    // The pointer is set only now because commands_ may have moved its elements while it grew, and
    // the binding with them.
    command.state.effectPass = command.hasBinding ? &command.binding : nullptr;
    DrawCall draw = command.draw;
    if (draw.userPointer) {
      // The copies start at the first vertex the draw reads.
      const std::size_t first = draw.indexed ? draw.minIndex : 0;
      // The pointer is moved back by the part that was not copied, so the draw's own indices still
      // fit. With minIndex 5 and stride 20 it lies 100 bytes before the copy, and vertex 5 falls
      // on the first copied byte.
      draw.userVertices = command.userVertices.data() - first * draw.userStride;
      draw.userIndices = command.userIndices.empty() ? nullptr : command.userIndices.data();
    }
    inner_->Draw(command.state, draw);
  }
  DropHeld();
}

// ---------------------------------------------------------------------------------------------
// Commands

void RepeatFrameFilter::Clear(const DeviceState& state, DWORD count, const D3DRECT* rects,
                              DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
  if (comparable_) {
    if (!Sign(state, false)) {
      NotRepeatable();
    } else {
      // This constant sets a clear apart from a draw in the signature.
      Mix(0xC1EA7);
      Mix(count);
      if (count) MixBytes(rects, count * sizeof(D3DRECT));
      Mix(flags);
      Mix(color);
      MixBytes(&z, sizeof z);
      Mix(stencil);
      const D3DVIEWPORT9& v = state.viewport;
      // Only a clear without rectangles, over a viewport that covers the depth surface, leaves
      // nothing of the previous frame in it. D24S8 must have its stencil cleared by the same call
      // as well, or old stencil values would remain.
      const bool whole = count == 0 && state.depthStencil && v.X == 0 && v.Y == 0 &&
                         v.Width >= state.depthStencil->Width() &&
                         v.Height >= state.depthStencil->Height();
      if (whole && (flags & D3DCLEAR_ZBUFFER) &&
          (state.depthStencil->Format() != D3DFMT_D24S8 || (flags & D3DCLEAR_STENCIL)))
        depthCleared_ = true;
    }
  }
  if (!recording_) {
    inner_->Clear(state, count, rects, flags, color, z, stencil);
    return;
  }
  Command& command = NextCommand();
  command.isDraw = false;
  command.state = state;
  command.state.effectPass = nullptr;
  command.hasBinding = false;
  // Null rectangles give an empty list, which RunHeld turns back into a count of 0 and a null
  // pointer.
  command.rects.assign(rects, rects + (rects ? count : 0));
  command.flags = flags;
  command.color = color;
  command.z = z;
  command.stencil = stencil;
  Hold(command, state.renderTargets[0]);
  Hold(command, state.depthStencil);
}

HRESULT RepeatFrameFilter::Draw(const DeviceState& state, const DrawCall& draw) {
  ++draws_;
  // The count is tested first, so the 65th draw is not signed. If the frame is given up here,
  // NotRepeatable has already run the queue and this draw goes straight through below.
  if (comparable_ && (draws_ > kMaxHeldDraws || !SignDraw(state, draw))) NotRepeatable();
  if (!recording_) return inner_->Draw(state, draw);

  Command& command = NextCommand();
  command.isDraw = true;
  command.state = state;
  command.hasBinding = state.effectPass != nullptr;
  // The binding is copied, and the caller's pointer cleared, because the replay comes after this
  // call has returned. User vertices and indices are copied for the same reason.
  if (command.hasBinding) command.binding = *state.effectPass;
  command.state.effectPass = nullptr;
  command.draw = draw;
  command.userVertices.clear();
  command.userIndices.clear();
  if (draw.userPointer) {
    const std::size_t first = draw.indexed ? draw.minIndex : 0;
    const auto* vertices = static_cast<const std::uint8_t*>(draw.userVertices);
    command.userVertices.assign(
        vertices + first * draw.userStride,
        vertices + (first + draw.numVertices) * static_cast<std::size_t>(draw.userStride));
    if (draw.indexed && draw.userIndices) {
      const std::size_t size = VertexCountOf(draw.type, draw.primitiveCount) *
                               (draw.userIndexFormat == D3DFMT_INDEX32 ? 4 : 2);
      const auto* indices = static_cast<const std::uint8_t*>(draw.userIndices);
      command.userIndices.assign(indices, indices + size);
    }
  }
  for (Surface* target : state.renderTargets) Hold(command, target);
  Hold(command, state.depthStencil);
  for (IDirect3DBaseTexture9* texture : state.textures)
    if (texture) Hold(command, ResourceOf(texture));
  // Buffers are referenced, not copied. Their bytes are still the right ones at replay because
  // ResourceLocked and ResourceUpdated run the queue before passing a change on.
  for (const StreamBinding& stream : state.streams) Hold(command, stream.buffer);
  Hold(command, state.indices);
  if (command.hasBinding)
    for (const EffectParameterValue& value : command.binding.values)
      if (value.texture) Hold(command, ResourceOf(value.texture));
  // The caller gets D3D_OK before the backend has seen the draw; the result of the replay is not
  // passed on.
  return D3D_OK;
}

void RepeatFrameFilter::StretchRect(Surface& source, const RECT& sourceRect, Surface& dest,
                                    const RECT& destRect, D3DTEXTUREFILTERTYPE filter) {
  NotRepeatable();
  inner_->StretchRect(source, sourceRect, dest, destRect, filter);
}

void RepeatFrameFilter::RenderTargetChanged(const DeviceState& state) {
  // With nothing queued yet, recording simply goes on.
  if (commandCount_ > 0) RunHeld();
  inner_->RenderTargetChanged(state);
}

// ---------------------------------------------------------------------------------------------
// Resources: a write to a buffer is compared by the draws that read it; any other write makes the
// frame one that cannot be compared.

void RepeatFrameFilter::ResourceCreated(ResourceObject& resource) {
  if (commandCount_ > 0) RunHeld();
  inner_->ResourceCreated(resource);
}

void RepeatFrameFilter::ResourceDestroyed(ResourceObject& resource) {
  if (commandCount_ > 0) RunHeld();
  inner_->ResourceDestroyed(resource);
}

namespace {

bool IsBuffer(const ResourceObject& resource) {
  return resource.Type() == D3DRTYPE_VERTEXBUFFER || resource.Type() == D3DRTYPE_INDEXBUFFER;
}

}  // namespace

void RepeatFrameFilter::ResourceUpdated(ResourceObject& resource, Surface* surface) {
  if (!IsBuffer(resource)) NotRepeatable();
  if (commandCount_ > 0) RunHeld();
  inner_->ResourceUpdated(resource, surface);
}

void RepeatFrameFilter::ResourceLocked(ResourceObject& resource, Surface* surface, UINT offset,
                                       UINT size, DWORD flags) {
  // Queued draws must read a buffer as it was when they were issued, so they run before the lock
  // is passed on. A buffer leaves the frame comparable; a lock on any other resource ends that. If
  // NotRepeatable has run the queue already, the count is 0 and the next line does nothing.
  if (!IsBuffer(resource)) NotRepeatable();
  if (commandCount_ > 0) RunHeld();
  inner_->ResourceLocked(resource, surface, offset, size, flags);
}

// ---------------------------------------------------------------------------------------------
// Device life

HRESULT RepeatFrameFilter::Open(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer,
                                Surface* depth) {
  DropHeld();
  backBuffer_ = &backBuffer;
  holding_ = false;
  // With repeats_ at 0, Present does not trust a picture kept from before, and with
  // lastComparable_ false the first frame cannot count as a repeat.
  repeats_ = 0;
  lastComparable_ = false;
  return inner_->Open(params, backBuffer, depth);
}

HRESULT RepeatFrameFilter::Reset(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer,
                                 Surface* depth) {
  DropHeld();
  backBuffer_ = &backBuffer;
  holding_ = false;
  repeats_ = 0;
  lastComparable_ = false;
  // The frame under way began before the reset, so it is not compared either; EndFrame allows
  // comparison again.
  comparable_ = false;
  return inner_->Reset(params, backBuffer, depth);
}

void RepeatFrameFilter::Close() {
  DropHeld();
  backBuffer_ = nullptr;
  holding_ = false;
  repeats_ = 0;
  lastComparable_ = false;
  inner_->Close();
}

bool RepeatFrameFilter::ReadFrame(Surface& backBuffer, std::vector<std::uint32_t>& pixels) {
  // The caller wants this frame's picture, so the queued commands must have been drawn. That ends
  // recording until the next frame, and Present will then really present.
  if (recording_) RunHeld();
  return inner_->ReadFrame(backBuffer, pixels);
}

HRESULT RepeatFrameFilter::Present() {
  const bool repeat = comparable_ && lastComparable_ && signature_ == lastSignature_;
  // The counter moves only when the tests before it hold. It drops 29 repeats in a row; the 30th
  // makes it 30, so that frame is run and presented, and the count starts again.
  if (recording_ && repeat && holding_ && ++sinceRefresh_ < kRefreshEvery) {
    DropHeld();
    ++dropped_;
    const HRESULT result = inner_->PresentSame();
    EndFrame(false);
    return result;
  }
  if (recording_) RunHeld();
  if (repeat && !holding_ && backBuffer_) {
    // Two repeated frames that leave the same picture show that it is the frame's fixed point.
    if (inner_->ReadFrame(*backBuffer_, picture_)) {
      // For identical frames, the second is the first repeat and its picture is only stored. If
      // the third leaves the same pixels, holding_ is set, and the fourth is the first to be
      // queued. A failed ReadFrame changes nothing, so the next repeat tries again.
      if (repeats_ > 0 && picture_ == repeatPicture_) holding_ = true;
      picture_.swap(repeatPicture_);
      ++repeats_;
    }
  } else if (!repeat) {
    // One differing frame takes all of this back, and two matching pictures are needed again
    // before frames are held.
    holding_ = false;
    repeats_ = 0;
    repeatPicture_.clear();
  }
  if (holding_) sinceRefresh_ = 0;
  const HRESULT result = inner_->Present();
  EndFrame(true);
  return result;
}

void RepeatFrameFilter::EndFrame(bool presented) {
  // A dropped frame matched the stored signature and was comparable, so there is nothing to update
  // for it.
  if (presented) {
    lastSignature_ = signature_;
    lastComparable_ = comparable_;
  }
  lastDraws_ = draws_;
  signature_ = 0;
  depthCleared_ = false;
  draws_ = 0;
  comparedBytes_ = 0;
  // A frame after a large one is most likely large too (a race): it is neither signed nor held.
  comparable_ = lastDraws_ <= kMaxHeldDraws;
  recording_ = holding_ && comparable_;
}

}  // namespace platform::gfx
