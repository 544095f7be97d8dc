/*
 * Keeps a sky element's geometry on the CPU and in Direct3D buffers, and draws it with its own
 * texture and effects. SetGeometry stores and uploads; for a moving element, TransformWork first
 * derives the working copy from the source copy, then SetGeometry with keepWork uploads it and
 * Draw submits it. The uploaded counts link the two ends: Draw refuses to run unless the last
 * upload succeeded. The slots in use and the per-object caches each own a reference to their
 * resources.
 */
#include "DynamicSky/VertexObject.h"

#include "Core/Log.h"
#include "Files/FileReader.h"
#include "Platform/Graphics/DXErr.h"

#include <algorithm>
#include <cstring>

IDirect3DDevice9* VertexObject::Device = nullptr;

namespace {

constexpr const char* kErrorSource = "DynamicSky\\VertexObject";

void ReportDXError(int line, HRESULT hr) {
  CPLog::Instance().DXError(kErrorSource, line, DXGetErrorString(hr), DXGetErrorDescription(hr));
}

// Swaps `slot` to `resource` (which keeps its cache reference) and takes a reference of its own.
template <class Resource>
void Hold(Resource*& slot, Resource* resource) {
  // The new reference is taken before the old one goes, so a slot that already holds this resource
  // cannot drop its count to zero.
  if (resource) resource->AddRef();
  SafeRelease(slot);
  slot = resource;
}

}  // namespace

// The slots and the caches count separately, so a resource in use is released once for each.
VertexObject::~VertexObject() {
  SafeRelease(texture_);
  SafeRelease(effect_);
  SafeRelease(altEffect_);
  for (auto& entry : textureCache_) SafeRelease(entry.resource);
  for (auto& entry : effectCache_) SafeRelease(entry.resource);
  SafeRelease(indexBuffer_);
  SafeRelease(vertexBuffer_);
}

void VertexObject::OnLostDevice() {
  // Every cached effect, not only the two in use: any of them may be chosen again after a reset.
  for (auto& entry : effectCache_)
    if (entry.resource) entry.resource->OnLostDevice();
}

// Only effects need the two device calls: the textures and both buffers live in the managed pool,
// which Direct3D restores itself. Entries of failed loads hold null and are skipped.
void VertexObject::OnResetDevice() {
  for (auto& entry : effectCache_)
    if (entry.resource) entry.resource->OnResetDevice();
}

HRESULT VertexObject::SetGeometry(const std::vector<CPSkyVertex>& vertices,
                                  const std::vector<std::uint16_t>& indices, bool keepWork) {
  if (vertices.size() > kVertexCapacity || indices.size() > kIndexCapacity) {
    CPLog::Instance().Print(0, "%s: geometry of %zu vertices and %zu indices exceeds the buffers\n",
                            kErrorSource, vertices.size(), indices.size());
    return E_INVALIDARG;
  }
  // Buffers are made on the first call that finds a device, and one that could not be created is
  // tried again on the next call.
  if (Device && (!vertexBuffer_ || !indexBuffer_)) {
    if (!vertexBuffer_)
      Device->CreateVertexBuffer(kVertexBufferBytes, D3DUSAGE_WRITEONLY, kSkyVertexFvf,
                                 D3DPOOL_MANAGED, &vertexBuffer_, nullptr);
    if (!indexBuffer_)
      Device->CreateIndexBuffer(kIndexBufferBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16,
                                D3DPOOL_MANAGED, &indexBuffer_, nullptr);
  }
  // Self-assignment (the frame passes the object's own vectors) keeps the storage.
  if (&sourceVertices_ != &vertices) sourceVertices_ = vertices;
  if (!keepWork && &workVertices_ != &vertices) workVertices_ = vertices;
  if (&indices_ != &indices) indices_ = indices;

  // Cleared before the upload and set only after both copies succeed, so each early return below
  // leaves Draw with nothing to submit, though the CPU copies are already stored.
  uploadedVertices_ = 0;
  uploadedIndices_ = 0;
  if (!vertexBuffer_ || !indexBuffer_) return S_OK;
  // Only what the working copy holds is uploaded: a caller's shorter working copy must not be
  // read past its end.
  const UINT vertexCount =
      static_cast<UINT>(std::min(sourceVertices_.size(), workVertices_.size()));
  const UINT indexCount = static_cast<UINT>(indices_.size());
  void* data = nullptr;
  // An empty copy must skip the lock, because Direct3D 9 takes a size of 0 as the whole buffer.
  if (vertexCount > 0) {
    if (FAILED(vertexBuffer_->Lock(0, vertexCount * sizeof(CPSkyVertex), &data, 0)) || !data)
      return S_OK;
    std::memcpy(data, workVertices_.data(), vertexCount * sizeof(CPSkyVertex));
    vertexBuffer_->Unlock();
  }
  if (indexCount > 0) {
    // Reset so that the null check judges this lock and not the pointer left by the vertex lock.
    data = nullptr;
    if (FAILED(indexBuffer_->Lock(0, indexCount * sizeof(std::uint16_t), &data, 0)) || !data)
      return S_OK;
    std::memcpy(data, indices_.data(), indexCount * sizeof(std::uint16_t));
    indexBuffer_->Unlock();
  }
  uploadedVertices_ = vertexCount;
  uploadedIndices_ = indexCount;
  return S_OK;
}

void VertexObject::TransformWork(const D3DXMATRIX& matrix) {
  // Reading from the source copy keeps repeated transforms from adding up. Normals, colours and
  // texture coordinates of the working copy stay as they are.
  const std::size_t count = std::min(sourceVertices_.size(), workVertices_.size());
  for (std::size_t i = 0; i < count; ++i)
    D3DXVec3TransformCoord(&workVertices_[i].position, &sourceVertices_[i].position, &matrix);
}

HRESULT VertexObject::LoadTexture(std::string_view fileName) {
  SafeRelease(texture_);
  // Nothing is cached without a device, so the same name can still load later.
  if (!Device) return E_FAIL;
  for (const auto& entry : textureCache_)
    if (entry.name == fileName) {
      Hold(texture_, entry.resource);
      return entry.result;
    }
  // E_FAIL stands if the file cannot be read. Failures are cached too: asking for that name again
  // returns the same result without another read.
  Cached<IDirect3DTexture9> entry{std::string(fileName), nullptr, E_FAIL};
  CPFileReader reader(fileName);
  if (SUCCEEDED(reader.Load())) {
    entry.result = D3DXCreateTextureFromFileInMemoryEx(
        Device, reader.GetData(), reader.GetSize(), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, 0,
        nullptr, nullptr, &entry.resource);
    if (FAILED(entry.result)) {
      ReportDXError(__LINE__, entry.result);
      entry.resource = nullptr;
    }
  }
  // After a failed load this leaves the slot null, so the former texture is not drawn in its
  // place.
  Hold(texture_, entry.resource);
  textureCache_.push_back(std::move(entry));
  return textureCache_.back().result;
}

HRESULT VertexObject::LoadEffect(std::string_view fileName) {
  return LoadEffectInto(fileName, effect_);
}

HRESULT VertexObject::LoadAltEffect(std::string_view fileName) {
  return LoadEffectInto(fileName, altEffect_);
}

// Both effect slots share one cache, so the same name in both yields a single effect object, and a
// parameter set through one slot is seen through the other.
HRESULT VertexObject::LoadEffectInto(std::string_view fileName, ID3DXEffect*& slot) {
  SafeRelease(slot);
  if (!Device) return E_FAIL;
  for (const auto& entry : effectCache_)
    if (entry.name == fileName) {
      Hold(slot, entry.resource);
      return entry.result;
    }
  Cached<ID3DXEffect> entry{std::string(fileName), nullptr, E_FAIL};
  CPFileReader reader(fileName);
  if (SUCCEEDED(reader.Load())) {
    entry.result = D3DXCreateEffect(Device, reader.GetData(), reader.GetSize(), nullptr, nullptr, 0,
                                    nullptr, &entry.resource, nullptr);
    if (FAILED(entry.result)) {
      ReportDXError(__LINE__, entry.result);
      entry.resource = nullptr;
    } else {
      D3DXHANDLE technique = nullptr;
      entry.resource->FindNextValidTechnique(nullptr, &technique);
      entry.resource->SetTechnique(technique);
    }
  }
  Hold(slot, entry.resource);
  effectCache_.push_back(std::move(entry));
  return effectCache_.back().result;
}

HRESULT VertexObject::Draw() {
  if (!Device) return E_FAIL;
  // A missing alternative effect stops the draw, whereas a missing main effect lets DrawWith draw
  // under the device's current states.
  if (useAltEffect_ && !altEffect_) return E_FAIL;
  if (!vertexBuffer_ || !indexBuffer_ || uploadedVertices_ == 0 || uploadedIndices_ < 3)
    return E_FAIL;
  Device->SetFVF(kSkyVertexFvf);
  Device->SetIndices(indexBuffer_);
  Device->SetStreamSource(0, vertexBuffer_, 0, sizeof(CPSkyVertex));
  return DrawWith(useAltEffect_ ? altEffect_ : effect_);
}

HRESULT VertexObject::DrawWith(ID3DXEffect* chosen) {
  // Indices beyond the last full triangle are dropped: 7 give 2 triangles.
  const UINT primitives = uploadedIndices_ / 3;
  if (!chosen)
    return Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uploadedVertices_, 0, primitives);
  // Set before BeginPass, since a parameter changed inside a pass would need CommitChanges to take
  // effect.
  chosen->SetTexture("tex0", texture_);
  UINT passes = 0;
  // The last pass decides the result; an effect with no passes reports E_FAIL.
  HRESULT result = E_FAIL;
  if (FAILED(chosen->Begin(&passes, 0))) return E_FAIL;
  for (UINT pass = 0; pass < passes; ++pass) {
    chosen->BeginPass(pass);
    result =
        Device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uploadedVertices_, 0, primitives);
    chosen->EndPass();
  }
  chosen->End();
  return result;
}
