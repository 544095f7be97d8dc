/*
 * Collects the geometry of a frame by material and copies it into Direct3D 9 buffers. Objects come
 * in through AddObjectTree or AddObject, are reduced to a renderable and filed by AddRenderable in
 * the chunk that ChunkOf finds for the material; Upload then locks a buffer pair, lets FillChunk
 * write the chunks and unlocks it. Submit hands the same chunks to their materials, and EndFrame
 * empties them and sets the dirty flag that allows the next Upload. Baked geometry goes through
 * AddStaticTree instead and needs the pair locked beforehand. The write cursors and written counts
 * in CPIVertexBuffer are shared by these fill paths and start over at each Lock.
 */
#include "Render/RenderBlock.h"

#include <algorithm>

#include "Core/FrameValues.h"
#include "Core/Log.h"
#include "Platform/Graphics/DXErr.h"
#include "Render/GameObject.h"
#include "Render/Material.h"
#include "Render/Render.h"

namespace {

constexpr const char* kBufferSource = "Render\\PIVertexBuffer";

void Report(int line, HRESULT hr) {
  CPLog::Instance().DXError(kBufferSource, line, DXGetErrorString(hr), DXGetErrorDescription(hr));
}

// The kinds are tried in the listed order and the first visual found decides, even when the
// renderable it returns is null.
CPRenderable* RenderableOf(CPGameObject& object) {
  for (CPVisualKind kind : {VISUAL_RENDER_OBJECT, VISUAL_ANIMATED_OBJECT, VISUAL_SPRITE})
    if (CPGameObjectVisual* visual = object.VisualOfKind(kind)) return visual->VisualRenderable();
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
namespace {

// The blocks that exist, so that a renderable deleted in mid-frame can leave them.
std::vector<CPRenderBlock*>& LiveBlocks() {
  // Being local to the function, the list is built on first use, so a block constructed during
  // static initialisation can already register.
  static std::vector<CPRenderBlock*> blocks;
  return blocks;
}

}  // namespace

// The flag spares renderables that are not filed a walk over the blocks. The derived parts are
// already destroyed here, so the blocks look for it by address alone.
CPRenderable::~CPRenderable() {
  if (!inFrameChunk_) return;
  for (CPRenderBlock* block : LiveBlocks()) block->ForgetRenderable(this);
}

void CPIVBlock::AddRenderable(CPRenderable* renderable) {
  if (!renderable) return;
  renderable->inFrameChunk_ = true;
  renderables.emplace_back(renderable);
  // Instanced geometry lives in its shared mesh and takes no room in the ring, so it must not
  // count towards whether the chunk fits.
  if (renderable->IsInstanced()) return;
  indexCount += renderable->GetIndexCount();
  vertexCount += renderable->GetVertexCount();
}

// ---------------------------------------------------------------------------------------------
CPIVertexBuffer::CPIVertexBuffer(IDirect3DDevice9* device, std::int32_t pairs)
    : vertexBuffers(static_cast<std::size_t>(std::max(pairs, 1)), nullptr),
      indexBuffers(static_cast<std::size_t>(std::max(pairs, 1)), nullptr),
      ringSize(std::max(pairs, 1)),
      device_(device) {}

CPIVertexBuffer::~CPIVertexBuffer() {
  if (locked) Unlock(verticesLocked_);
  ReleaseRing();
}

void CPIVertexBuffer::ReleaseRing() {
  for (auto*& vb : vertexBuffers) SafeRelease(vb);
  for (auto*& ib : indexBuffers) SafeRelease(ib);
}

// An occupied first slot means the ring exists, and nothing is changed. The capacities are stored
// before the device is used, so that OnResetDevice can ask for the same sizes again. With the
// defaults a pair takes 65536 * 48 = 3145728 bytes of vertices and 262144 * 2 = 524288 bytes of
// indices. A failed buffer does not stop the loop; those that were made stay in their slots until
// ReleaseRing.
bool CPIVertexBuffer::Create(bool staticBuffers, std::int32_t vertexCapacity,
                             std::int32_t indexCapacity) {
  if (vertexBuffers[0]) return false;
  maxIndices = indexCapacity > 0 ? indexCapacity : kDefaultMaxIndices;
  maxVertices = vertexCapacity > 0 ? vertexCapacity : kDefaultMaxVertices;
  isStatic = staticBuffers;
  current = 0;
  indicesWritten = verticesWritten = 0;
  if (!device_) return false;
  // Lock discards the old contents of non-static buffers, which Direct3D allows only on buffers
  // created as dynamic, so both places must follow isStatic.
  const DWORD dynamic = isStatic ? 0 : D3DUSAGE_DYNAMIC;
  bool ok = true;
  for (std::int32_t i = 0; i < ringSize; ++i) {
    HRESULT hr = device_->CreateVertexBuffer(static_cast<UINT>(maxVertices) * sizeof(CPVertex),
                                             D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP | dynamic,
                                             kVertexFvf, D3DPOOL_DEFAULT,
                                             &vertexBuffers[static_cast<std::size_t>(i)], nullptr);
    if (FAILED(hr)) {
      Report(__LINE__, hr);
      ok = false;
    }
    hr = device_->CreateIndexBuffer(static_cast<UINT>(maxIndices) * sizeof(std::uint16_t),
                                    D3DUSAGE_WRITEONLY | dynamic, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                    &indexBuffers[static_cast<std::size_t>(i)], nullptr);
    if (FAILED(hr)) {
      Report(__LINE__, hr);
      ok = false;
    }
  }
  return ok;
}

bool CPIVertexBuffer::Lock(std::int32_t vertexCount, std::int32_t indexCount, bool lockVertices,
                           std::int32_t ringPosition) {
  if (locked) return false;
  if (ringPosition >= 0 && ringPosition < ringSize) current = ringPosition;
  indicesWritten = verticesWritten = 0;
  vertexCursor = vertexBase = nullptr;
  indexCursor = indexBase = nullptr;
  const DWORD flags = D3DLOCK_NOSYSLOCK | (isStatic ? 0 : D3DLOCK_DISCARD);
  IDirect3DVertexBuffer9* vb = vertexBuffers[static_cast<std::size_t>(current)];
  IDirect3DIndexBuffer9* ib = indexBuffers[static_cast<std::size_t>(current)];
  // Without lockVertices the vertex cursor stays null, and FillChunk and AddStatic then refuse to
  // write.
  if (!ib || (lockVertices && !vb)) return false;
  if (lockVertices) {
    void* data = nullptr;
    const HRESULT hr = vb->Lock(0, static_cast<UINT>(vertexCount) * sizeof(CPVertex), &data, flags);
    if (FAILED(hr)) {
      Report(__LINE__, hr);
      return false;
    }
    vertexCursor = static_cast<CPVertex*>(data);
  }
  void* data = nullptr;
  const HRESULT hr =
      ib->Lock(0, static_cast<UINT>(indexCount) * sizeof(std::uint16_t), &data, flags);
  if (FAILED(hr)) {
    Report(__LINE__, hr);
    // The vertex lock is undone so that a false locked flag means neither buffer is held;
    // otherwise nothing would release it later.
    if (lockVertices) vb->Unlock();
    vertexCursor = nullptr;
    return false;
  }
  indexCursor = static_cast<std::uint16_t*>(data);
  vertexBase = vertexCursor;
  indexBase = indexCursor;
  verticesLocked_ = lockVertices;
  locked = true;
  return true;
}

bool CPIVertexBuffer::Unlock(bool unlockVertices) {
  if (!locked) return false;
  if (unlockVertices && verticesLocked_) vertexBuffers[static_cast<std::size_t>(current)]->Unlock();
  indexBuffers[static_cast<std::size_t>(current)]->Unlock();
  // Moving on here is what makes a later Lock with position -1 take a fresh pair: in a ring of 3,
  // pair 2 is followed by pair 0.
  current = (current + 1) % ringSize;
  locked = false;
  verticesLocked_ = false;
  vertexCursor = vertexBase = nullptr;
  indexCursor = indexBase = nullptr;
  return true;
}

bool CPIVertexBuffer::FillRenderable(CPRenderable& renderable, std::int32_t& vertices,
                                     std::int32_t& indices) {
  // Counts are read again now: a renderable may have grown since it was added.
  const std::int32_t v = std::max(renderable.GetVertexCount(), 0);
  const std::int32_t i = std::max(renderable.GetIndexCount(), 0);
  // The comparison is strict, so a pair is never filled to the last element. With 65536 vertices
  // of room and 65530 written, 5 more fit and 6 do not; the highest index is then 65534, which a
  // 16-bit index can hold.
  if (verticesWritten + v >= maxVertices || indicesWritten + i >= maxIndices) {
    CPLog::Instance().Print(0,
                            "render block: a renderable of %d vertices and %d indices "
                            "does not fit its buffer and is not drawn",
                            v, i);
    return false;
  }
  // The cursors advance by the counts read above, so FillVertices has to write just that many
  // elements or the next renderable's data will not line up.
  renderable.FillVertices(vertexCursor, indexCursor, static_cast<std::uint16_t>(verticesWritten),
                          0);
  vertexCursor += v;
  indexCursor += i;
  verticesWritten += v;
  indicesWritten += i;
  vertices += v;
  indices += i;
  return true;
}

// Places a chunk in the current pair, or in the next one when the current pair already holds
// something and the chunk's counts do not fit. A chunk too big even for an empty pair is still
// tried, and FillRenderable drops just the renderables that do not fit. On false the chunk stays
// unfilled.
bool CPIVertexBuffer::FillChunk(CPIVBlock& chunk) {
  if (chunk.IsEmpty()) return false;
  // Nothing is written without a locked pair to write into.
  if (!locked || !vertexCursor || !indexCursor) return false;
  const bool fits = indicesWritten + chunk.indexCount < maxIndices &&
                    verticesWritten + chunk.vertexCount < maxVertices;
  if (!fits && (verticesWritten > 0 || indicesWritten > 0)) {
    // The pairs this frame already wrote are still to be drawn: never wrap onto them.
    if (pairsThisUpload_ >= ringSize) return false;
    Unlock(true);
    if (!Lock(0, 0, true, -1)) return false;
    ++pairsThisUpload_;
  }
  // Recorded only after a possible move to the next pair, so that buffers and offsets describe the
  // place the data is really written to.
  chunk.vertexBuffer = vertexBuffers[static_cast<std::size_t>(current)];
  chunk.indexBuffer = indexBuffers[static_cast<std::size_t>(current)];
  chunk.firstIndex = indicesWritten;
  chunk.firstVertex = verticesWritten;

  std::int32_t vertices = 0;
  std::int32_t indices = 0;
  instanced_.clear();
  meshOrder_.clear();
  for (const CPRefPtr<CPRenderable>& renderable : chunk.renderables) {
    if (renderable->IsInstanced()) {
      instanced_.push_back(renderable.Get());
      CPSharedMesh* mesh = renderable->InstanceMesh();
      // Meshes keep the order in which they first appear, and the loops below gather the instances
      // by it: renderables using meshes A, B, A end up as A, A, B.
      if (std::find(meshOrder_.begin(), meshOrder_.end(), mesh) == meshOrder_.end())
        meshOrder_.push_back(mesh);
      continue;
    }
    FillRenderable(*renderable, vertices, indices);
  }
  // The counts taken at filing are replaced by what was written. A dropped renderable writes
  // nothing, so the chunk's range stays contiguous.
  chunk.indexCount = indices;
  chunk.vertexCount = vertices;
  chunk.instances.clear();
  for (CPSharedMesh* mesh : meshOrder_)
    for (CPRenderable* renderable : instanced_)
      if (renderable->InstanceMesh() == mesh) chunk.instances.emplace_back(renderable);
  chunk.filled = true;
  return true;
}

bool CPIVertexBuffer::AddStatic(CPRenderable* renderable) {
  if (!renderable || !locked || !vertexCursor || !indexCursor) return false;
  const std::int32_t v = renderable->GetVertexCount();
  const std::int32_t i = std::max(renderable->GetIndexCount(), 0);
  // A renderable is baked once per static fill; a second request would only duplicate its
  // vertices.
  if (v <= 0 || staticObjects.count(renderable)) return false;
  if (staticVertexCount + v >= maxVertices || verticesWritten + v >= maxVertices ||
      indicesWritten + i >= maxIndices)
    return false;
  // The map keeps the first vertex of each renderable. Baking 100 and then 50 vertices files them
  // at 0 and 100 and leaves the count at 150.
  staticObjects.emplace(renderable, staticVertexCount);
  renderable->FillVertices(vertexCursor, indexCursor, static_cast<std::uint16_t>(staticVertexCount),
                           1);
  vertexCursor += v;
  indexCursor += i;
  verticesWritten += v;
  indicesWritten += i;
  staticVertexCount += v;
  return true;
}

// Buffers in the default pool must be released before the device can be reset, and a lock still
// held is ended first.
void CPIVertexBuffer::OnLostDevice() {
  if (locked) Unlock(verticesLocked_);
  ReleaseRing();
}

// Create does nothing while the first slot is occupied, so OnLostDevice has to have emptied the
// ring before.
void CPIVertexBuffer::OnResetDevice() { Create(isStatic, maxVertices, maxIndices); }

// ---------------------------------------------------------------------------------------------
CPRenderBlock::CPRenderBlock() { LiveBlocks().push_back(this); }

CPRenderBlock::~CPRenderBlock() {
  // Leaving the list comes first: a renderable destroyed while the chunks are cleared walks the
  // live blocks and must not reach this one, whose frameChunks would point at deleted chunks.
  std::erase(LiveBlocks(), this);
  // Chunks may still sit in material queues; those are emptied at each frame's end.
  chunks.clear();
  buffer.reset();
}

bool CPRenderBlock::Init(IDirect3DDevice9* device, bool staticBuffers, std::int32_t pairs,
                         std::int32_t maxVertices, std::int32_t maxIndices) {
  ringSize = pairs;
  buffer = std::make_unique<CPIVertexBuffer>(device, pairs);
  if (!buffer->Create(staticBuffers, maxVertices, maxIndices)) {
    buffer.reset();
    return false;
  }
  isStatic = staticBuffers;
  // Chunks hold a plain pointer to the buffer, so those made before this call have to be pointed
  // at the new one.
  for (auto& chunk : chunks) chunk->buffer = buffer.get();
  return true;
}

// Chunks are kept from frame to frame until the block is destroyed. They are allocated singly, so
// the pointers in the map and in frameChunks survive growth of the vector, and chunkMaterials_
// holds a reference to each material whose address serves as a key.
CPIVBlock* CPRenderBlock::ChunkOf(CPMaterial* material) {
  if (!material) return nullptr;
  auto found = chunkByMaterial_.find(material);
  if (found != chunkByMaterial_.end()) return found->second;
  chunks.push_back(std::make_unique<CPIVBlock>(buffer.get()));
  CPIVBlock* chunk = chunks.back().get();
  chunk->material = material;
  chunkByMaterial_.emplace(material, chunk);
  chunkMaterials_.emplace_back(material);
  return chunk;
}

void CPRenderBlock::AddRenderable(const CPRefPtr<CPRenderable>& renderable) {
  if (!renderable) return;
  CPRefPtr<CPMaterial> material = renderable->GetMaterial();
  CPIVBlock* chunk = ChunkOf(material.Get());
  if (!chunk) return;
  // The flag keeps a chunk from being listed twice, which would queue it twice in Submit.
  if (!chunk->inFrame) {
    chunk->inFrame = true;
    frameChunks.push_back(chunk);
  }
  chunk->AddRenderable(renderable.Get());
}

void CPRenderBlock::AddObject(const CPRefPtr<CPGameObject>& object) {
  if (!object || !object->isVisible) return;
  if (CPRenderable* renderable = RenderableOf(*object)) {
    AddRenderable(renderable);
    return;
  }
  // Reached only when the object gave no renderable, so an object with both contributes its
  // geometry and not its light.
  if (CPGameObjectVisual* visual = object->VisualOfKind(VISUAL_LIGHT)) {
    CPLightVisual* light = visual->VisualLight();
    if (light && CPRender::Instance) CPRender::Instance->AddLight(light->GetLight());
  }
}

void CPRenderBlock::AddObjectTree(const CPRefPtr<CPGameObject>& object) {
  // In a static block a non-static object cuts off its whole subtree, unlike in AddStaticTree,
  // which skips the object but still visits its children.
  if (!object || (isStatic && !object->isStatic)) return;
  AddObject(object);
  if (!object->isVisible) return;
  for (std::size_t i = 0; i < object->children.size(); ++i) AddObjectTree(object->children[i]);
}

void CPRenderBlock::AddStaticObject(const CPRefPtr<CPGameObject>& object) {
  if (!object || !object->isVisible || !object->isStatic || !buffer) return;
  CPGameObjectVisual* visual = object->VisualOfKind(VISUAL_RENDER_OBJECT);
  if (CPRenderable* renderable = visual ? visual->VisualRenderable() : nullptr)
    buffer->AddStatic(renderable);
}

void CPRenderBlock::AddStaticTree(const CPRefPtr<CPGameObject>& object) {
  if (!object) return;
  AddStaticObject(object);
  if (!object->isVisible) return;
  for (std::size_t i = 0; i < object->children.size(); ++i) AddStaticTree(object->children[i]);
  // Entry 0 is not visited. The check against the object itself prevents endless recursion when
  // the list names its own owner.
  for (std::size_t i = 1; i < object->lodList.size(); ++i) {
    const CPRefPtr<CPGameObject>& version = object->lodList[i].object;
    if (version && version.Get() != object.Get()) AddStaticTree(version);
  }
}

// Has to run before EndFrame, which clears frameChunks. The material is never null here, because
// ChunkOf makes no chunk without one.
void CPRenderBlock::Submit() {
  frameNumber = FrameNumber;
  if (CPRender::Instance) CPRender::Instance->RegisterBlock(this);
  for (CPIVBlock* chunk : frameChunks) chunk->material->Queue(chunk);
}

// Works once per frame: the flag cleared here is set again by EndFrame or by a lost device, and a
// second call before that returns false.
bool CPRenderBlock::Upload() {
  if (!dirty || !buffer) return false;
  buffer->BeginUpload();
  // A failed lock needs no check here: FillChunk refuses to write without one, and the final
  // Unlock then returns false.
  buffer->Lock(0, 0, !isStatic, -1);
  for (CPIVBlock* chunk : frameChunks)
    if (!chunk->filled) buffer->FillChunk(*chunk);
  dirty = false;
  return buffer->Unlock(!isStatic);
}

// The chunk's counts are left alone. Before Upload, FillChunk works them out anew from what
// remains; afterwards they still describe the data already in the buffers.
void CPRenderBlock::ForgetRenderable(const CPRenderable* renderable) {
  auto same = [renderable](const CPRefPtr<CPRenderable>& filed) {
    return filed.Get() == renderable;
  };
  for (CPIVBlock* chunk : frameChunks)
    for (auto* list : {&chunk->renderables, &chunk->instances}) std::erase_if(*list, same);
}

void CPRenderBlock::EndFrame() {
  for (CPIVBlock* chunk : frameChunks) {
    // The flags are lowered before the lists are cleared, so a renderable whose last reference
    // goes with the list does not call back into ForgetRenderable while that list is being
    // emptied.
    for (const CPRefPtr<CPRenderable>& renderable : chunk->renderables)
      renderable->inFrameChunk_ = false;
    chunk->renderables.clear();
    chunk->instances.clear();
    chunk->vertexCount = 0;
    chunk->indexCount = 0;
    chunk->filled = false;
    chunk->inFrame = false;
  }
  frameChunks.clear();
  dirty = true;
  if (buffer) {
    buffer->indicesWritten = 0;
    buffer->verticesWritten = 0;
  }
}
