// Buffers, textures and surfaces: CPU copies with Direct3D 9's lock rules.
#include "Platform/Graphics/GraphicsBackend.h"
#include "Platform/Graphics/PixelFormat.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::gfx {

namespace {

// Fresh contents after a discard are undefined; a fixed pattern makes reliance on them visible.
constexpr std::uint8_t kDiscardedByte = 0xCD;

const char* TypeName(D3DRESOURCETYPE type) {
  switch (type) {
    case D3DRTYPE_SURFACE:
      return "surface";
    case D3DRTYPE_TEXTURE:
      return "texture";
    case D3DRTYPE_CUBETEXTURE:
      return "cube texture";
    case D3DRTYPE_VERTEXBUFFER:
      return "vertex buffer";
    case D3DRTYPE_INDEXBUFFER:
      return "index buffer";
    default:
      return "resource";
  }
}

// Shared by vertex and index buffers. Locks nest: lockCount counts them, and the written range
// grows to cover them until the count is back at zero. Refusals come before the buffer is touched,
// so a failed lock leaves contents, count and range as they were, with *data null.
HRESULT LockBuffer(ResourceObject& owner, Buffer& buffer, UINT offset, UINT size, void** data,
                   DWORD flags) {
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  // Taken ahead of the checks below, so a call that would be refused for its range or flags still
  // uses up a planned skip or failure.
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::Lock);
  if (FAILED(injected)) return injected;
  if (!owner.Core().alive) return D3DERR_INVALIDCALL;
  const std::size_t length = buffer.bytes.size();
  // An offset equal to the length passes when size is 0 and gives an empty lock at the end. In a
  // 100-byte buffer, offset 80 with size 20 is accepted and size 21 is refused.
  if (offset > length || (size != 0 && static_cast<std::size_t>(offset) + size > length))
    return D3DERR_INVALIDCALL;
  const bool dynamic = (owner.Usage() & D3DUSAGE_DYNAMIC) != 0;
  if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !dynamic) return D3DERR_INVALIDCALL;
  if ((flags & D3DLOCK_READONLY) && (flags & D3DLOCK_DISCARD)) return D3DERR_INVALIDCALL;
  // Discarded contents are undefined; only a device asked to show that pays for the fill.
  const bool fill = (flags & D3DLOCK_DISCARD) && owner.Core().backend &&
                    owner.Core().backend->FillsDiscardedBuffers();
  if (fill) std::fill(buffer.bytes.begin(), buffer.bytes.end(), kDiscardedByte);
  const UINT lockedSize = size == 0 ? static_cast<UINT>(length - offset) : size;
  std::size_t begin = offset, end = static_cast<std::size_t>(offset) + lockedSize;
  // The fill wrote to the whole buffer, not just the locked part, so index ranges cached for the
  // rest go out of date too. Locking 10 bytes at offset 20 of 100 records 20 to 30, or 0 to 100
  // after a fill.
  if (fill) begin = 0, end = length;
  // The first lock starts a new range; a nested one widens it. Ranges 0 to 10 and 40 to 50 merge
  // into 0 to 50, which may take in bytes nobody locked but misses none that were handed out.
  if (buffer.lockCount == 0) {
    buffer.writtenBegin = begin;
    buffer.writtenEnd = end;
  } else {
    buffer.writtenBegin = std::min(buffer.writtenBegin, begin);
    buffer.writtenEnd = std::max(buffer.writtenEnd, end);
  }
  ++buffer.lockCount;
  buffer.lastLockFlags = flags;
  if (owner.Core().backend)
    owner.Core().backend->ResourceLocked(owner, nullptr, offset, lockedSize, flags);
  *data = buffer.bytes.data() + offset;
  return D3D_OK;
}

// The count drops and the call succeeds even when the device core is no longer alive, so callers
// can still finish an unlock they owe; just the notice to the backend is left out. Nested locks
// produce at most one notice, at the last unlock.
HRESULT UnlockBuffer(ResourceObject& owner, Buffer& buffer) {
  if (buffer.lockCount == 0) return D3DERR_INVALIDCALL;
  --buffer.lockCount;
  if (buffer.lockCount == 0 && !(buffer.lastLockFlags & D3DLOCK_READONLY) && owner.Core().alive &&
      owner.Core().backend)
    owner.Core().backend->ResourceUpdated(owner, nullptr);
  return D3D_OK;
}

void BuildStore(TextureStore& store, const std::shared_ptr<DeviceCore>& core, ResourceObject* owner,
                UINT width, UINT height, UINT faces, UINT levels, DWORD usage, D3DFORMAT format,
                D3DPOOL pool) {
  store.faces = faces;
  // Zero asks for the full chain and a longer request is cut to it: 8x2 has four levels (8x2, 4x1,
  // 2x1, 1x1), so 0 and 10 both give 4.
  store.levels =
      levels == 0 ? MipChainLength(width, height) : std::min(levels, MipChainLength(width, height));
  store.format = format;
  // Direct3D 9 refuses locks on default-pool textures that are not dynamic; Surface::LockRect
  // enforces that through this flag.
  const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
  // Surfaces are stored face by face, a face's levels together, so the index is face * levels +
  // level: with 3 levels, face 2 level 1 is entry 7. The max keeps the short side at 1 once the
  // shift has taken it to 0.
  for (UINT face = 0; face < faces; ++face) {
    for (UINT level = 0; level < store.levels; ++level) {
      auto surface =
          std::make_unique<Surface>(core, owner, std::max(1u, width >> level),
                                    std::max(1u, height >> level), format, usage, pool, lockable);
      surface->face = face;
      surface->level = level;
      store.surfaces.push_back(std::move(surface));
    }
  }
}

// Level of detail applies to managed textures; other pools ignore the call and report 0. The value
// is clamped to the smallest level, so asking for 9 of 4 levels stores 3. The subtraction is
// unsigned and relies on the store having at least one level.
DWORD SetStoreLod(TextureStore& store, D3DPOOL pool, DWORD lod) {
  if (pool != D3DPOOL_MANAGED) return 0;
  const DWORD old = store.lod;
  store.lod = std::min<DWORD>(lod, store.levels - 1);
  return old;
}

// Reports no multisampling, which suits texture levels; Surface::GetDesc overwrites those two
// fields afterwards, so its call has to come first.
void LevelDesc(const Surface& surface, D3DSURFACE_DESC* desc, D3DRESOURCETYPE type, DWORD usage,
               D3DPOOL pool) {
  desc->Format = surface.Format();
  desc->Type = type;
  desc->Usage = usage;
  desc->Pool = pool;
  desc->MultiSampleType = D3DMULTISAMPLE_NONE;
  desc->MultiSampleQuality = 0;
  desc->Width = surface.Width();
  desc->Height = surface.Height();
}

}  // namespace

std::uint64_t NextSerial() {
  // The atomic increment gives resources created on different threads different numbers, starting
  // at 1.
  static std::atomic<std::uint64_t> next{1};
  return next++;
}

// ---------------------------------------------------------------------------------------------
ResourceObject::ResourceObject(std::shared_ptr<DeviceCore> core, D3DRESOURCETYPE type, D3DPOOL pool,
                               DWORD usage)
    : core_(std::move(core)), type_(type), pool_(pool), usage_(usage), serial_(NextSerial()) {
  // Goes through core_, since the parameter was moved from. Resources of all pools register here;
  // BlocksReset decides which of them count. The destructor must undo this, or the core would keep
  // a dangling pointer.
  core_->blockers.insert(this);
}

ResourceObject::~ResourceObject() {
  // The derived part is already destroyed here, so the backend gets an object with nothing but its
  // ResourceObject state left and must not cast it to a buffer or texture. The shared core_ stays
  // valid even if the device went first.
  if (core_->alive && core_->backend) core_->backend->ResourceDestroyed(*this);
  core_->blockers.erase(this);
}

ULONG ResourceObject::AddExternal() { return ++externalRefs_; }

// The result is copied before DestroyIfUnused, which may delete this object; no member may be
// touched after that call. Releasing at zero returns 0 instead of wrapping the unsigned count.
ULONG ResourceObject::ReleaseExternal() {
  if (externalRefs_ == 0) return 0;
  const ULONG left = --externalRefs_;
  DestroyIfUnused();
  return left;
}

// Internal references are counted apart from the caller's, so a resource outlives its last
// external release until the internal ones are gone too.
void ResourceObject::ReleaseInternal() {
  if (internalRefs_ > 0) --internalRefs_;
  DestroyIfUnused();
}

void ResourceObject::DestroyIfUnused() {
  // Level surfaces belong to their texture and die with it.
  if (externalRefs_ == 0 && internalRefs_ == 0 && !container_) delete this;
}

// Internal references do not count, because the caller cannot release those. Level surfaces are
// left out here.
bool ResourceObject::BlocksReset() const {
  return !container_ && pool_ == D3DPOOL_DEFAULT && externalRefs_ > 0;
}

std::string ResourceObject::Describe() const {
  return std::string("default-pool ") + TypeName(type_) + " #" + std::to_string(serial_);
}

// The caller receives a new reference and has to release it. Once the core is no longer alive, the
// out pointer is set to null and the call fails.
template <class Interface>
HRESULT Resource<Interface>::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  *device = Core().alive ? Core().device : nullptr;
  if (!*device) return D3DERR_INVALIDCALL;
  (*device)->AddRef();
  return D3D_OK;
}

// GetDevice is defined in a source file, so its code must be instantiated here for each interface;
// a new resource interface needs its own line or fails to link.
template class Resource<IDirect3DVertexBuffer9>;
template class Resource<IDirect3DIndexBuffer9>;
template class Resource<IDirect3DSurface9>;
template class Resource<IDirect3DTexture9>;
template class Resource<IDirect3DCubeTexture9>;

// ---------------------------------------------------------------------------------------------
VertexBuffer::VertexBuffer(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, DWORD fvf,
                           D3DPOOL pool)
    : Resource(std::move(core), D3DRTYPE_VERTEXBUFFER, pool, usage), fvf_(fvf) {
  buffer_.bytes = ByteBlock(length);
}

HRESULT VertexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
  return LockBuffer(*this, buffer_, offsetToLock, sizeToLock, data, flags);
}

HRESULT VertexBuffer::Unlock() { return UnlockBuffer(*this, buffer_); }

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = D3DFMT_UNKNOWN;
  desc->Type = D3DRTYPE_VERTEXBUFFER;
  desc->Usage = Usage();
  desc->Pool = Pool();
  desc->Size = static_cast<UINT>(buffer_.bytes.size());
  desc->FVF = fvf_;
  return D3D_OK;
}

IndexBuffer::IndexBuffer(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool)
    : Resource(std::move(core), D3DRTYPE_INDEXBUFFER, pool, usage), format_(format) {
  buffer_.bytes = ByteBlock(length);
  // Rounds up, so a partial block at the end gets an entry too. The entries start stale because
  // nothing has been scanned yet; the zero bounds mean nothing until IndicesWithin computes them.
  const std::size_t blocks = (IndexCount() + kIndexBlock - 1) / kIndexBlock;
  blockLow_.assign(blocks, 0);
  blockHigh_.assign(blocks, 0);
  blockStale_.assign(blocks, 1);
}

HRESULT IndexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
  return LockBuffer(*this, buffer_, offsetToLock, sizeToLock, data, flags);
}

// Ranges follow every unlock, a read-only one too: bytes written through it must not slip past
// the draw checks.
HRESULT IndexBuffer::Unlock() {
  const HRESULT result = UnlockBuffer(*this, buffer_);
  // While an outer lock is still open the recorded range is left to grow; it is consumed once, at
  // the last unlock.
  if (SUCCEEDED(result) && buffer_.lockCount == 0) RefreshRanges();
  return result;
}

// Drops all nested locks at once and does not notify the backend. The ranges still need
// refreshing, because the holder may have written through the pointer.
void IndexBuffer::ForceUnlock() {
  if (buffer_.lockCount == 0) return;
  buffer_.lockCount = 0;
  RefreshRanges();
}

std::uint32_t IndexBuffer::IndexAt(std::size_t i) const {
  const std::uint8_t* at = buffer_.bytes.data() + i * IndexSize();
  // Two-byte indices are assembled low byte first: 0x34, 0x12 gives 0x1234. Neither branch needs
  // the address to be aligned.
  if (IndexSize() == 2) return static_cast<std::uint32_t>(at[0] | (at[1] << 8));
  std::uint32_t index = 0;
  std::memcpy(&index, at, 4);
  return index;
}

namespace {

// The lowest and highest of `count` indices of type Index from `bytes`. A whole-block count is a
// constant the compiler can unroll and vectorise.
template <typename Index, std::size_t kCount>
void IndexRange(const std::uint8_t* bytes, std::uint32_t& low, std::uint32_t& high) {
  // Starts inverted, with the largest value as lowest and 0 as highest, so the first index
  // replaces both. For 16 bits the cast cuts the promoted complement back to 65535.
  Index lowest = static_cast<Index>(~Index{0}), highest = 0;
  for (std::size_t i = 0; i < kCount; ++i) {
    Index index;
    std::memcpy(&index, bytes + i * sizeof(Index), sizeof(Index));
    lowest = std::min(lowest, index);
    highest = std::max(highest, index);
  }
  low = lowest;
  high = highest;
}

}  // namespace

// Marks the blocks touched by the recorded writes and leaves the scan to IndicesWithin, so
// repeated locks without a check in between cost no scan.
void IndexBuffer::RefreshRanges() {
  const std::size_t count = IndexCount();
  // The start rounds down and the end rounds up, so a half-written index counts. With 2-byte
  // indices, bytes 3 to 5 give first index 1 and end index 3, covering indices 1 and 2. The min
  // drops trailing bytes too few to form an index.
  const std::size_t firstBlock = buffer_.writtenBegin / IndexSize() / kIndexBlock;
  const std::size_t endIndex =
      std::min(count, (buffer_.writtenEnd + IndexSize() - 1) / IndexSize());
  const std::size_t endBlock = (endIndex + kIndexBlock - 1) / kIndexBlock;
  if (firstBlock < endBlock)
    std::fill(blockStale_.begin() + static_cast<std::ptrdiff_t>(firstBlock),
              blockStale_.begin() + static_cast<std::ptrdiff_t>(endBlock), std::uint8_t{1});
  buffer_.writtenBegin = buffer_.writtenEnd = 0;
}

// Tells whether the indices from first to first + count lie in low to low + span - 1; low 10 and
// span 5 allow 10 to 14. An empty span fails even for a count of 0. The range must lie inside the
// buffer, since bytes are read here with no check against IndexCount. Though const, the method
// updates the cached block bounds.
bool IndexBuffer::IndicesWithin(UINT first, UINT count, UINT low, UINT span) const {
  if (span == 0) return false;
  // Computed in 64 bits so that a large low plus span cannot wrap to a small limit.
  const std::uint64_t high = static_cast<std::uint64_t>(low) + span - 1;
  std::size_t i = first;
  const std::size_t end = static_cast<std::size_t>(first) + count;
  while (i < end) {
    // Cached bounds are usable just for blocks wholly inside the range; in a partial block the
    // extreme could belong to an index outside it. If B is the block size, starting at B - 1 with
    // count B + 2 reads one index, uses one cached block, then reads one more.
    if (i % kIndexBlock == 0 && i + kIndexBlock <= end) {
      const std::size_t block = i / kIndexBlock;
      if (blockStale_[block]) {
        const std::uint8_t* at = buffer_.bytes.data() + i * IndexSize();
        if (IndexSize() == 4)
          IndexRange<std::uint32_t, kIndexBlock>(at, blockLow_[block], blockHigh_[block]);
        else
          IndexRange<std::uint16_t, kIndexBlock>(at, blockLow_[block], blockHigh_[block]);
        blockStale_[block] = 0;
      }
      if (blockLow_[block] < low || blockHigh_[block] > high) return false;
      i += kIndexBlock;
      continue;
    }
    const std::uint32_t index = IndexAt(i);
    if (index < low || index > high) return false;
    ++i;
  }
  return true;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  desc->Format = format_;
  desc->Type = D3DRTYPE_INDEXBUFFER;
  desc->Usage = Usage();
  desc->Pool = Pool();
  desc->Size = static_cast<UINT>(buffer_.bytes.size());
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
Surface::Surface(std::shared_ptr<DeviceCore> core, ResourceObject* container, UINT width,
                 UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool, bool lockable,
                 D3DMULTISAMPLE_TYPE multiSample, DWORD multiSampleQuality)
    : Resource(std::move(core), D3DRTYPE_SURFACE, pool, usage),
      width_(width),
      height_(height),
      format_(format),
      pitch_(RowPitch(format, width)),
      lockable_(lockable),
      multiSample_(multiSample),
      multiSampleQuality_(multiSampleQuality) {
  // container_ belongs to the base class, so it cannot go in the initialiser list. For a
  // standalone surface it is null, which lets the reference counts delete it.
  container_ = container;
  bits_ = ByteBlock(LevelBytes(format, width, height));
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  LevelDesc(*this, desc, D3DRTYPE_SURFACE, Usage(), Pool());
  desc->MultiSampleType = multiSample_;
  desc->MultiSampleQuality = multiSampleQuality_;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
  if (!lockedRect) return D3DERR_INVALIDCALL;
  lockedRect->pBits = nullptr;
  lockedRect->Pitch = 0;
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::Lock);
  if (FAILED(injected)) return injected;
  // Unlike buffers, surfaces take one lock at a time: a second LockRect fails until UnlockRect.
  if (!Core().alive || !lockable_ || locked_ || multiSample_ != D3DMULTISAMPLE_NONE)
    return D3DERR_INVALIDCALL;
  if ((flags & D3DLOCK_DISCARD) && !(Usage() & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  const FormatInfo info = DescribeFormat(format_);
  RECT area{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
  if (rect) {
    // An empty or inverted rectangle is refused, as is one reaching outside the surface; touching
    // the right or bottom edge is allowed.
    if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
        rect->right > static_cast<LONG>(width_) || rect->bottom > static_cast<LONG>(height_))
      return D3DERR_INVALIDCALL;
    // Compressed data is stored in 4x4 blocks, so a pointer can address no finer position than a
    // block corner.
    if (info.compressed && ((rect->left % 4) != 0 || (rect->top % 4) != 0))
      return D3DERR_INVALIDCALL;
    area = *rect;
  }
  // For compressed formats rows and columns count blocks, not pixels. With 8-byte blocks and a
  // pitch of 128, left 8 and top 4 give row 1 and column 16, so pBits is 144 bytes in.
  const std::size_t row =
      info.compressed ? static_cast<std::size_t>(area.top / 4) : static_cast<std::size_t>(area.top);
  const std::size_t column = info.compressed
                                 ? static_cast<std::size_t>(area.left / 4) * info.blockBytes
                                 : static_cast<std::size_t>(area.left) * info.blockBytes;
  // Set after the last check, so a refused lock leaves nothing to unlock.
  locked_ = true;
  ResourceObject& owner = *Owner();
  if (Core().backend)
    Core().backend->ResourceLocked(owner, this, 0, static_cast<UINT>(bits_.size()), flags);
  lockedRect->Pitch = static_cast<INT>(pitch_);
  lockedRect->pBits = bits_.data() + row * pitch_ + column;
  return D3D_OK;
}

// The backend gets the owner together with this surface, which tells it which level of a texture
// changed.
HRESULT Surface::UnlockRect() {
  if (!locked_) return D3DERR_INVALIDCALL;
  locked_ = false;
  if (Core().alive && Core().backend) Core().backend->ResourceUpdated(*Owner(), this);
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
Texture::Texture(std::shared_ptr<DeviceCore> core, UINT width, UINT height, UINT levels,
                 DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Resource(core, D3DRTYPE_TEXTURE, pool, usage) {
  // Still needs core, which is why the base was given a copy rather than a moved pointer.
  BuildStore(store_, core, this, width, height, 1, levels, usage, format, pool);
}

DWORD Texture::SetLOD(DWORD lodNew) { return SetStoreLod(store_, Pool(), lodNew); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  Surface* surface = store_.At(0, level);
  if (!surface || !desc) return D3DERR_INVALIDCALL;
  LevelDesc(*surface, desc, D3DRTYPE_SURFACE, Usage(), Pool());
  return D3D_OK;
}

// The surface is returned with an added reference the caller must release; the texture keeps
// owning it. A level the store lacks leaves *surface null.
HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = store_.At(0, level);
  if (!*surface) return D3DERR_INVALIDCALL;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
  Surface* surface = store_.At(0, level);
  if (!surface) return D3DERR_INVALIDCALL;
  return surface->LockRect(lockedRect, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
  Surface* surface = store_.At(0, level);
  return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

void Texture::ForceUnlock() {
  for (auto& surface : store_.surfaces) surface->ForceUnlock();
}

CubeTexture::CubeTexture(std::shared_ptr<DeviceCore> core, UINT edge, UINT levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool)
    : Resource(core, D3DRTYPE_CUBETEXTURE, pool, usage) {
  BuildStore(store_, core, this, edge, edge, 6, levels, usage, format, pool);
}

DWORD CubeTexture::SetLOD(DWORD lodNew) { return SetStoreLod(store_, Pool(), lodNew); }

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  // Face 0 stands for the other five, since BuildStore gives the same level the same size on each
  // face.
  Surface* surface = store_.At(0, level);
  if (!surface || !desc) return D3DERR_INVALIDCALL;
  LevelDesc(*surface, desc, D3DRTYPE_SURFACE, Usage(), Pool());
  return D3D_OK;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                       IDirect3DSurface9** surface) {
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = store_.At(face, level);
  if (!*surface) return D3DERR_INVALIDCALL;
  (*surface)->AddRef();
  return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect,
                              const RECT* rect, DWORD flags) {
  Surface* surface = store_.At(face, level);
  if (!surface) return D3DERR_INVALIDCALL;
  return surface->LockRect(lockedRect, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
  Surface* surface = store_.At(face, level);
  return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
}

void CubeTexture::ForceUnlock() {
  for (auto& surface : store_.surfaces) surface->ForceUnlock();
}

// ---------------------------------------------------------------------------------------------
const TextureStore* TextureStoreOf(IDirect3DBaseTexture9* texture) {
  // A null pointer or a texture of another class passes through both casts as null and returns
  // null. The store belongs to the texture, so the result must not outlive it.
  if (auto* plain = dynamic_cast<Texture*>(texture)) return &plain->Store();
  if (auto* cube = dynamic_cast<CubeTexture*>(texture)) return &cube->Store();
  return nullptr;
}

ResourceObject* ResourceOf(IDirect3DResource9* resource) {
  return dynamic_cast<ResourceObject*>(resource);
}

// Two triangles need 6 vertices as a list and 4 as a strip. The arithmetic is 32-bit and wraps for
// huge counts, so callers must bound primitiveCount first. Unknown types give 0.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount) {
  switch (type) {
    case D3DPT_POINTLIST:
      return primitiveCount;
    case D3DPT_LINELIST:
      return primitiveCount * 2;
    case D3DPT_LINESTRIP:
      return primitiveCount + 1;
    case D3DPT_TRIANGLELIST:
      return primitiveCount * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN:
      return primitiveCount + 2;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------------------------
namespace {

// A plan of failures for one operation: let skip calls through, then fail count calls with result.
struct InjectedFailure {
  unsigned skip = 0;
  unsigned count = 0;
  HRESULT result = E_FAIL;
};

InjectedFailure& Slot(GraphicsOp op) {
  // One slot per operation for the whole process. Count sizes the array, so it must stay greater
  // than the other enum values. Access is not synchronised.
  static InjectedFailure slots[static_cast<int>(GraphicsOp::Count)];
  return slots[static_cast<int>(op)];
}

}  // namespace

void FailNext(GraphicsOp op, unsigned count, HRESULT result, unsigned skip) {
  Slot(op) = {skip, count, result};
}

HRESULT TakeInjectedFailure(GraphicsOp op) {
  InjectedFailure& slot = Slot(op);
  // Tested before skip, so a plan without failures is inert. With skip 2 and count 1, the first
  // two calls succeed, the third fails and the fourth succeeds again.
  if (slot.count == 0) return S_OK;
  if (slot.skip > 0) {
    --slot.skip;
    return S_OK;
  }
  --slot.count;
  return slot.result;
}

void ClearInjectedFailures() {
  for (int i = 0; i < static_cast<int>(GraphicsOp::Count); ++i)
    Slot(static_cast<GraphicsOp>(i)) = {};
}

}  // namespace platform::gfx
