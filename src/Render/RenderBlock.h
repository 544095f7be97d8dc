#pragma once
// How geometry reaches the device. Every frame the program hands the renderer's block game objects
// and renderables; the block sorts them into one chunk per material, writes the chunks into a ring
// of shared dynamic vertex and index buffer pairs, and the frame draws each chunk with one indexed
// draw per pass. Renderables drawn from a shared mesh are listed, never copied.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Core/RefObject.h"
#include "Platform/Graphics/D3D9.h"
#include "Platform/Math/D3DMath.h"
#include "Render/DeviceResource.h"

class CPGameObject;
class CPMaterial;
struct CPSharedMesh;

// The vertex of all 3D geometry.
struct CPVertex {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  D3DCOLOR diffuse = 0;
  D3DCOLOR specular = 0;
  float u = 0, v = 0;
  float u2 = 0, v2 = 0;
};
static_assert(sizeof(CPVertex) == 48);
constexpr DWORD kVertexFvf =
    D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;
static_assert(kVertexFvf == 0x2D2);

// A pre-transformed vertex of screen quads (pixels; quads offset their corners by -0.5).
struct CPScreenVertex {
  float x = 0, y = 0, z = 0, rhw = 0;
  D3DCOLOR diffuse = 0;
  float u = 0, v = 0;
};
static_assert(sizeof(CPScreenVertex) == 28);
constexpr DWORD kScreenVertexFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
static_assert(kScreenVertexFvf == 0x144);

// Self-filling geometry: says how much it needs now, writes it where the renderer asks, and names
// its material. Everything the renderer draws from the CPU side implements it.
class CPRenderable : public CPRefObject {
 public:
  // One deleted while a block holds it for the frame (its level or its script's object went in
  // the same pass) is taken out of that block first.
  ~CPRenderable() override;

  virtual bool IsInstanced() const = 0;
  // Objects that cannot be instanced ignore it.
  virtual void SetInstanced(bool instanced) = 0;
  virtual std::int32_t GetVertexCount() = 0;
  virtual std::int32_t GetIndexCount() = 0;
  // Writes GetVertexCount vertices and GetIndexCount indices, each index its own plus baseVertex.
  virtual void FillVertices(CPVertex* vertices, std::uint16_t* indices, std::uint16_t baseVertex,
                            std::int32_t unused) = 0;
  // Copies the own indices unchanged and reports the first and last; most renderables do nothing.
  virtual void FillIndices(std::uint16_t* indices, std::int32_t unused, std::int32_t* first,
                           std::int32_t* last) = 0;
  // Counted; empty for none.
  virtual CPRefPtr<CPMaterial> GetMaterial() = 0;

  // An instanced renderable is drawn from this shared mesh placed by this world matrix.
  virtual CPSharedMesh* InstanceMesh() const { return nullptr; }
  virtual const D3DXMATRIX* InstanceWorld() const { return nullptr; }

 private:
  friend class CPIVBlock;
  friend class CPRenderBlock;
  // Filed in a block's chunk for the frame being built.
  bool inFrameChunk_ = false;
};

// What the block needs of a light visual (kind 2).
class CPLightVisual {
 public:
  virtual const D3DLIGHT9& GetLight() const = 0;

 protected:
  ~CPLightVisual() = default;
};

class CPIVertexBuffer;

// One material's geometry for the frame.
class CPIVBlock : public CPRefObject, public CPDeviceResource {
 public:
  explicit CPIVBlock(CPIVertexBuffer* owningBuffer) : buffer(owningBuffer) {}
  CP_OBJECT_SIZE(CPIVBlock)
  std::string TypeName() const override { return "CPIVBlock"; }

  // Counts its vertices and indices unless it is instanced.
  void AddRenderable(CPRenderable* renderable);
  bool IsEmpty() const { return vertexCount == 0 && renderables.empty(); }

  void OnLostDevice() override { filled = false; }

  std::int32_t firstVertex = 0;
  std::int32_t firstIndex = 0;
  std::int32_t indexCount = 0;
  std::int32_t vertexCount = 0;
  bool filled = false;
  std::vector<CPRefPtr<CPRenderable>> instances;  // grouped by mesh
  CPIVertexBuffer* buffer = nullptr;
  std::vector<CPRefPtr<CPRenderable>> renderables;
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  // Received something in this frame (it is in the block's frame list).
  bool inFrame = false;
  CPMaterial* material = nullptr;
};

// A ring of vertex and index buffer pairs in the default pool.
class CPIVertexBuffer : public CPRefObject, public CPDeviceResource {
 public:
  static constexpr std::int32_t kDefaultMaxVertices = 0x10000;
  static constexpr std::int32_t kDefaultMaxIndices = 0x40000;

  CPIVertexBuffer(IDirect3DDevice9* device, std::int32_t ringSize);
  ~CPIVertexBuffer() override;
  CP_OBJECT_SIZE(CPIVertexBuffer)
  std::string TypeName() const override { return "CPIVertexBuffer"; }

  // False when the ring exists already; any failed buffer is reported and makes it false.
  bool Create(bool isStatic, std::int32_t maxVertices, std::int32_t maxIndices);
  // Counts 0 lock whole buffers; ringPosition -1 keeps the current pair.
  bool Lock(std::int32_t vertexCount, std::int32_t indexCount, bool lockVertices,
            std::int32_t ringPosition);
  bool Unlock(bool unlockVertices = true);
  // Writes the chunk into the locked pair, moving to the next pair when it does not fit.
  bool FillChunk(CPIVBlock& chunk);
  // Bakes a renderable once into the locked pair; false when it has no vertices, is known, or
  // does not fit.
  bool AddStatic(CPRenderable* renderable);
  // Forgets what was baked: the renderables it was filed by may be gone (a level deleted), and a
  // new one at a freed address must not be taken as baked already.
  void ClearStatic() {
    staticObjects.clear();
    staticVertexCount = 0;
  }
  // Counts the pairs this upload has used, so a frame never wraps onto its own pairs.
  void BeginUpload() { pairsThisUpload_ = 1; }

  void OnLostDevice() override;
  void OnResetDevice() override;

  std::unordered_map<CPRenderable*, std::int32_t> staticObjects;
  std::int32_t staticVertexCount = 0;
  std::vector<IDirect3DVertexBuffer9*> vertexBuffers;
  std::vector<IDirect3DIndexBuffer9*> indexBuffers;
  std::int32_t current = 0;
  std::int32_t ringSize = 0;
  bool isStatic = false;
  bool locked = false;
  std::int32_t maxIndices = 0;
  std::int32_t maxVertices = 0;
  CPVertex* vertexCursor = nullptr;
  std::uint16_t* indexCursor = nullptr;
  CPVertex* vertexBase = nullptr;
  std::uint16_t* indexBase = nullptr;
  std::int32_t indicesWritten = 0;
  std::int32_t verticesWritten = 0;

 private:
  void ReleaseRing();
  // Fills the renderable's share when it fits the rest of the pair; false when dropped.
  bool FillRenderable(CPRenderable& renderable, std::int32_t& vertices, std::int32_t& indices);

  IDirect3DDevice9* device_;
  bool verticesLocked_ = false;
  std::int32_t pairsThisUpload_ = 1;
  // Scratch of FillChunk's instance grouping, reused every frame.
  std::vector<CPSharedMesh*> meshOrder_;
  std::vector<CPRenderable*> instanced_;
};

class CPRenderBlock : public CPRefObject, public CPDeviceResource {
 public:
  CPRenderBlock();
  ~CPRenderBlock() override;
  CP_OBJECT_SIZE(CPRenderBlock)
  std::string TypeName() const override { return "CPRenderBlock"; }

  // Counts 0 take the default capacities.
  bool Init(IDirect3DDevice9* device, bool isStatic, std::int32_t ringSize,
            std::int32_t maxVertices = 0, std::int32_t maxIndices = 0);

  // A visible object's visual: renderables filed, a light copied to the renderer's light list.
  void AddObject(const CPRefPtr<CPGameObject>& object);
  void AddRenderable(const CPRefPtr<CPRenderable>& renderable);
  void AddObjectTree(const CPRefPtr<CPGameObject>& object);
  void AddStaticObject(const CPRefPtr<CPGameObject>& object);
  void AddStaticTree(const CPRefPtr<CPGameObject>& object);
  // Lock and unlock the buffer around the level's static fill (whole pair, vertices too). Each
  // fill writes the pair from its start, so it starts over what an earlier level baked.
  bool BeginStatic() {
    if (!buffer) return false;
    buffer->ClearStatic();
    return buffer->Lock(0, 0, true, -1);
  }
  void ClearStatic() {
    if (buffer) buffer->ClearStatic();
  }
  bool EndStatic() { return buffer && buffer->Unlock(true); }

  // Queues this frame's chunks on their materials.
  void Submit();
  // Writes this frame's chunks into the ring; the result of the unlock, false when not dirty.
  bool Upload();
  // Empties every chunk for the next frame.
  void EndFrame();
  // Takes every filing of the renderable out of this frame's chunks.
  void ForgetRenderable(const CPRenderable* renderable);

  void OnLostDevice() override { dirty = true; }

  // The chunk of a material, made on first use (null material: none).
  CPIVBlock* ChunkOf(CPMaterial* material);

  std::unique_ptr<CPIVertexBuffer> buffer;
  std::vector<CPIVBlock*> frameChunks;  // in the order they first received something
  std::vector<std::unique_ptr<CPIVBlock>> chunks;
  bool dirty = true;
  std::int32_t ringSize = 0;
  std::int32_t frameNumber = 0;
  bool isStatic = false;

 private:
  std::unordered_map<CPMaterial*, CPIVBlock*> chunkByMaterial_;
  std::vector<CPRefPtr<CPMaterial>> chunkMaterials_;
};

// The renderer's light list takes at most this many lights per frame.
constexpr std::int32_t kMaxFrameLights = 30;
