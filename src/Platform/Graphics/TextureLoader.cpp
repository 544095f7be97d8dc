// D3DX-shaped texture creation from file bytes.
#include "Platform/Graphics/D3DX9.h"
#include "Platform/Graphics/GraphicsBackend.h"
#include "Platform/Graphics/ImageCodec.h"
#include "Platform/Graphics/PixelFormat.h"

#include <algorithm>

namespace platform::gfx {

namespace {

// 300 becomes 512, 256 stays and 0 gives 1. The second condition stops at the top bit, where
// another shift would give 0 and loop forever.
UINT RoundUpPow2(UINT value) {
  UINT result = 1;
  while (result < value && result < 0x80000000u) result <<= 1;
  return result;
}

// Zero and D3DX_DEFAULT round the file's size up to a power of two, the other two markers take it
// as it is, and an explicit size is used unrounded. With a maximum of 2048, a 300-pixel file gives
// 512 or 300, and a request for 5000 gives 2048.
UINT TargetSize(UINT requested, UINT fromFile, UINT maximum) {
  UINT size = requested;
  if (requested == 0 || requested == D3DX_DEFAULT)
    size = RoundUpPow2(fromFile);
  else if (requested == D3DX_DEFAULT_NONPOW2 || requested == D3DX_FROM_FILE)
    size = fromFile;
  return std::max(1u, std::min(size, maximum));
}

std::vector<std::uint32_t> LevelArgb(const DecodedImage& image, UINT face, UINT level) {
  const UINT w = image.Width(level), h = image.Height(level);
  std::vector<std::uint32_t> argb(static_cast<std::size_t>(w) * h);
  // Image levels are ordered like the texture store, face by face: with 3 levels, face 1 level 2
  // is entry 5.
  DecodeToArgb(image.format, image.levels[face * image.levelCount + level].data(),
               RowPitch(image.format, w), w, h, argb.data());
  return argb;
}

// A key of 0 turns keying off. The comparison covers alpha too, so 0xFFFF00FF clears opaque
// magenta but leaves 0x80FF00FF alone. Matches become transparent black.
void ApplyColourKey(std::vector<std::uint32_t>& argb, D3DCOLOR key) {
  if (key == 0) return;
  for (std::uint32_t& c : argb)
    if (c == key) c = 0;
}

struct TexturePlan {
  UINT width, height, levels;
  D3DFORMAT format;
};

bool IsArgb32(D3DFORMAT format) {
  return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 || format == D3DFMT_A8B8G8R8 ||
         format == D3DFMT_X8B8G8R8;
}

bool IsOpaque32(D3DFORMAT format) { return format == D3DFMT_X8R8G8B8 || format == D3DFMT_X8B8G8R8; }

// BoxDownsample on the stored bytes of a 32-bit level, straight into the next level. Channels are
// averaged one by one, so the order of the four does not matter; a format without alpha stores
// 255 there, as encoding the average would.
void DownsampleLevel32(const Surface& above, Surface& level, bool opaque) {
  // Rows are addressed as width * 4 bytes without asking for the pitch, so this works for tightly
  // packed levels.
  const UINT width = above.Width(), height = above.Height();
  const UINT w = level.Width(), h = level.Height();
  const std::uint8_t* source = above.Bits().data();
  std::uint8_t* target = level.Bits().data();
  for (UINT y = 0; y < h; ++y) {
    // The clamp matters once a side is down to 1: for height 1 both rows are row 0, which is
    // averaged with itself. An odd size loses its last line; width 5 gives 2 pixels, from columns
    // 0 to 3.
    const std::uint8_t* row0 =
        source + static_cast<std::size_t>(std::min(2 * y, height - 1)) * width * 4;
    const std::uint8_t* row1 =
        source + static_cast<std::size_t>(std::min(2 * y + 1, height - 1)) * width * 4;
    std::uint8_t* out = target + static_cast<std::size_t>(y) * w * 4;
    for (UINT x = 0; x < w; ++x, out += 4) {
      const UINT sx0 = std::min(2 * x, width - 1) * 4, sx1 = std::min(2 * x + 1, width - 1) * 4;
      // Adding 2 rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45 / 4 gives 11 where plain
      // division would give 10.
      for (UINT k = 0; k < 4; ++k)
        out[k] = static_cast<std::uint8_t>(
            (row0[sx0 + k] + row0[sx1 + k] + row1[sx0 + k] + row1[sx1 + k] + 2u) / 4u);
      if (opaque) out[3] = 0xFF;
    }
  }
}

// Fills every level of one face of `store` from the decoded image; levels that the surfaces take
// as they are move out of the image.
bool FillFace(DecodedImage& image, UINT face, const TexturePlan& plan, const TextureStore& store,
              D3DCOLOR colourKey) {
  // File levels fit the surfaces just when the top size is unchanged. After a resize, level 0 is
  // resampled and the smaller ones are derived from it, even if the file has its own mips.
  const bool sameSize = plan.width == image.info.Width && plan.height == image.info.Height;
  std::vector<std::uint32_t> argb;
  // argb holds the previous level's pixels while argbWidth is nonzero; zero means they must be
  // read back from the surface above.
  UINT argbWidth = 0, argbHeight = 0;
  for (UINT level = 0; level < store.levels; ++level) {
    Surface* surface = store.At(face, level);
    if (!surface) return false;
    const UINT w = surface->Width(), h = surface->Height();
    const bool fromFile = sameSize && level < image.levelCount;
    // A colour key needs decoded pixels, so it rules out this shortcut.
    if (fromFile && colourKey == 0 &&
        (image.format == plan.format ||
         (image.format == D3DFMT_A8R8G8B8 && plan.format == D3DFMT_X8R8G8B8))) {
      ByteBlock& source = image.levels[face * image.levelCount + level];
      // Checked before the move, because the surface's pitch and locks rely on its buffer keeping
      // this size. The moved level is left empty in the image, and no later step reads it there.
      if (source.size() != surface->Bits().size()) return false;
      if (image.format != plan.format)
        for (std::size_t i = 3; i < source.size(); i += 4) source[i] = 0xFF;
      surface->Bits() = std::move(source);
      argb.clear();
      argbWidth = 0;
      continue;
    }
    // The level above was filled on the previous pass, key included, so its stored bytes can be
    // averaged without decoding.
    if (!fromFile && level > 0 && IsArgb32(plan.format)) {
      DownsampleLevel32(*store.At(face, level - 1), *surface, IsOpaque32(plan.format));
      argb.clear();
      argbWidth = 0;
      continue;
    }
    if (fromFile) {
      argb = LevelArgb(image, face, level);
      ApplyColourKey(argb, colourKey);
    } else if (level == 0) {
      // The key is applied after scaling, so it is compared with the resampled pixels.
      argb = ResampleArgb(LevelArgb(image, face, 0), image.info.Width, image.info.Height, w, h);
      ApplyColourKey(argb, colourKey);
    } else {
      if (argbWidth == 0) {
        // The level above came straight from the file: work from its pixels.
        const Surface* above = store.At(face, level - 1);
        argbWidth = above->Width();
        argbHeight = above->Height();
        argb.assign(static_cast<std::size_t>(argbWidth) * argbHeight, 0);
        DecodeToArgb(plan.format, above->Bits().data(), above->Pitch(), argbWidth, argbHeight,
                     argb.data());
      }
      // Averages the unencoded pixels when they are at hand, so compression loss does not build up
      // from level to level.
      argb = BoxDownsample(argb, argbWidth, argbHeight);
    }
    argbWidth = w;
    argbHeight = h;
    if (!EncodeFromArgb(plan.format, argb.data(), w, h, surface->Bits().data(), surface->Pitch()))
      return false;
  }
  return true;
}

// Turns the request and the file's properties into a final size, level count and format. A format
// accepted here can still be refused by the device's create call, whose error the callers pass on.
HRESULT Plan(IDirect3DDevice9* device, const DecodedImage& image, UINT width, UINT height,
             UINT mipLevels, D3DFORMAT format, TexturePlan& plan) {
  D3DCAPS9 caps;
  if (FAILED(device->GetDeviceCaps(&caps))) return D3DERR_INVALIDCALL;
  plan.width = TargetSize(width, image.info.Width, std::max<DWORD>(1, caps.MaxTextureWidth));
  plan.height = TargetSize(height, image.info.Height, std::max<DWORD>(1, caps.MaxTextureHeight));
  const UINT full = MipChainLength(plan.width, plan.height);
  // For 512x256 the full chain is 10 levels; a file with 4 gives 4 under D3DX_FROM_FILE, and a
  // request for 20 is cut to 10.
  if (mipLevels == 0 || mipLevels == D3DX_DEFAULT)
    plan.levels = full;
  else if (mipLevels == D3DX_FROM_FILE)
    plan.levels = std::min(image.levelCount, full);
  else
    plan.levels = std::min(mipLevels, full);
  plan.format = format;
  if (format == D3DFMT_UNKNOWN || format == D3DFMT_FROM_FILE) {
    plan.format = image.info.Format;
    // 24-bit and luminance images have no device format of their own here.
    if (plan.format == D3DFMT_R8G8B8 || plan.format == D3DFMT_L8) plan.format = D3DFMT_X8R8G8B8;
  }
  const FormatInfo info = DescribeFormat(plan.format);
  if (!info.known || info.depth) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// FillFace writes to the surfaces directly, without lock and unlock, so the backend has to be told
// here. The null surface reports the resource as a whole.
void Notify(ResourceObject& object) {
  if (object.Core().alive && object.Core().backend)
    object.Core().backend->ResourceUpdated(object, nullptr);
}

// Without a device the default limit holds; with one, its largest texture.
HRESULT Decode(IDirect3DDevice9* device, const void* data, UINT size, DecodedImage& image) {
  // Placed ahead of decoding so that a planned failure comes back whatever the bytes contain.
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::DecodeImage);
  if (FAILED(injected)) return injected;
  UINT maxWidth = kMaxImageSize, maxHeight = kMaxImageSize;
  D3DCAPS9 caps;
  // If the caps query fails, the default limits stay in force.
  if (device && SUCCEEDED(device->GetDeviceCaps(&caps))) {
    maxWidth = caps.MaxTextureWidth;
    maxHeight = caps.MaxTextureHeight;
  }
  return DecodeImageFile(data, size, image, maxWidth, maxHeight) ? D3D_OK : D3DXERR_INVALIDDATA;
}

}  // namespace

}  // namespace platform::gfx

using namespace platform::gfx;

// Decodes the whole image, not just its header, so success also means the pixels could be decoded.
// *info is written on success alone.
HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT dataSize, D3DXIMAGE_INFO* info) {
  if (!data || !info) return D3DERR_INVALIDCALL;
  DecodedImage image;
  const HRESULT decoded = Decode(nullptr, data, dataSize, image);
  if (FAILED(decoded)) return decoded;
  *info = image.info;
  return D3D_OK;
}

// The unnamed filter and palette arguments are ignored. On failure *texture is null and srcInfo is
// left untouched.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData,
                                            UINT srcDataSize, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD, DWORD, D3DCOLOR colorKey,
                                            D3DXIMAGE_INFO* srcInfo, PALETTEENTRY*,
                                            IDirect3DTexture9** texture) {
  if (!texture) return D3DERR_INVALIDCALL;
  *texture = nullptr;
  if (!device || !srcData || srcDataSize == 0) return D3DERR_INVALIDCALL;
  DecodedImage image;
  const HRESULT decoded = Decode(device, srcData, srcDataSize, image);
  if (FAILED(decoded)) return decoded;
  if (image.faces != 1) return D3DXERR_INVALIDDATA;
  TexturePlan plan{};
  const HRESULT planned = Plan(device, image, width, height, mipLevels, format, plan);
  if (FAILED(planned)) return planned;
  IDirect3DTexture9* created = nullptr;
  const HRESULT result = device->CreateTexture(plan.width, plan.height, plan.levels, usage,
                                               plan.format, pool, &created, nullptr);
  if (FAILED(result)) return result;
  // Filling needs the texture's own store. Writing there also works for default-pool textures,
  // whose surfaces refuse LockRect. If the device returned another class, the cast gives null and
  // the texture is released.
  auto* own = dynamic_cast<Texture*>(created);
  if (!own || !FillFace(image, 0, plan, own->Store(), colorKey)) {
    created->Release();
    return D3DERR_INVALIDCALL;
  }
  Notify(*own);
  // Describes the image in the file, not the size or format chosen for the texture.
  if (srcInfo) *srcInfo = image.info;
  *texture = created;
  return D3D_OK;
}

// Uses power-of-two sizes, a full mip chain, the file's format, the managed pool and no colour
// key.
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* srcData,
                                          UINT srcDataSize, IDirect3DTexture9** texture) {
  return D3DXCreateTextureFromFileInMemoryEx(
      device, srcData, srcDataSize, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN,
      D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
}

HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData,
                                                UINT srcDataSize, UINT size, UINT mipLevels,
                                                DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD,
                                                DWORD, D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                                PALETTEENTRY*,
                                                IDirect3DCubeTexture9** cubeTexture) {
  if (!cubeTexture) return D3DERR_INVALIDCALL;
  *cubeTexture = nullptr;
  if (!device || !srcData || srcDataSize == 0) return D3DERR_INVALIDCALL;
  DecodedImage image;
  const HRESULT decoded = Decode(device, srcData, srcDataSize, image);
  if (FAILED(decoded)) return decoded;
  if (image.faces != 6) return D3DXERR_INVALIDDATA;
  TexturePlan plan{};
  // The edge length is passed for both sides because cube faces are square; creation then uses
  // plan.width.
  const HRESULT planned = Plan(device, image, size, size, mipLevels, format, plan);
  if (FAILED(planned)) return planned;
  IDirect3DCubeTexture9* created = nullptr;
  const HRESULT result = device->CreateCubeTexture(plan.width, plan.levels, usage, plan.format,
                                                   pool, &created, nullptr);
  if (FAILED(result)) return result;
  auto* own = dynamic_cast<CubeTexture*>(created);
  bool filled = own != nullptr;
  // Stops at the first face that fails, and does not start at all when the cast gave null. A
  // partly filled cube is released below rather than returned.
  for (UINT face = 0; filled && face < 6; ++face)
    filled = FillFace(image, face, plan, own->Store(), colorKey);
  if (!filled) {
    created->Release();
    return D3DERR_INVALIDCALL;
  }
  Notify(*own);
  if (srcInfo) *srcInfo = image.info;
  *cubeTexture = created;
  return D3D_OK;
}
