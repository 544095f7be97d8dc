/*
 * Turns a specification string into a Direct3D texture in the managed pool, and groups textures
 * into ordered sets that hold references on them. Loading splits the string, reads the file or its
 * variant, has D3DX decode it, then records the size and applies the detail setting. Both
 * destructors report to the texture manager so that it drops its entries for the dying object.
 */
#include "Render/Texture.h"

#include <algorithm>

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Platform/Graphics/DXErr.h"
#include "Render/TextureManager.h"

namespace {

constexpr const char* kTextureSourceName = "Render\\PTexture";
constexpr const char* kTextureFolder = "Data\\Textures\\";
constexpr DWORD kMipFilter = D3DX_FILTER_BOX | D3DX_FILTER_DITHER;

struct TextureSpecification {
  std::string file;
  bool noMip = false;
  bool cube = false;
};

// The first token is the file and the rest are options in any order; unknown ones are ignored.
// "sky.dds,cube,nomip" gives the file "sky.dds" with both flags set.
TextureSpecification SplitTextureSpecification(const std::string& specification) {
  TextureSpecification out;
  CPTokenizer tokens(specification, ",", true);
  std::string token;
  if (tokens.NextToken(token)) out.file = token;
  while (tokens.NextToken(token)) {
    if (token == "nomip") out.noMip = true;
    if (token == "cube") out.cube = true;
  }
  return out;
}

// The text is taken by value, so the caller's string keeps its case. The second argument must
// already be lower case.
bool EqualsIgnoringCase(std::string text, const char* lower) { return MakeLower(text) == lower; }

}  // namespace

CPTexture::~CPTexture() {
  // Ownership is decided by the name alone, so renaming a texture changes whether its device
  // objects are released here.
  if (!IsVideoTexture()) {
    SafeRelease(texture);
    SafeRelease(cubeTexture);
  }
  if (CPTextureManager* manager = CPTextureManager::Instance()) manager->Remove(this);
}

IDirect3DBaseTexture9* CPTexture::BaseTexture() const {
  if (isCube) return cubeTexture;
  return texture;
}

bool CPTexture::IsVideoTexture() const {
  return EqualsIgnoringCase(name, "video") || EqualsIgnoringCase(name, "video1");
}

bool CPTexture::Load(const std::string& specification) {
  // Set before anything can fail, because the destructor's video test reads the name even after a
  // failed load.
  name = specification;
  CPTextureManager* manager = CPTextureManager::Instance();
  if (!manager || !manager->Device()) return false;
  const TextureSpecification spec = SplitTextureSpecification(specification);

  // The exact name through the whole file layer (disk, then archives) before the variant.
  CPFileReader exact(kTextureFolder + spec.file);
  // The last three characters are taken as the extension, so "wall.tga" becomes "wall.jpg". The
  // length test keeps the subtraction from wrapping below zero.
  CPFileReader variant(spec.file.size() < 3
                           ? std::string()
                           : kTextureFolder + spec.file.substr(0, spec.file.size() - 3) + "jpg");
  // Both readers live until the end of the function, so the chosen data stays valid while D3DX
  // decodes it.
  const CPFileReader* read = &exact;
  if (exact.Load() != S_OK) {
    // A name shorter than three characters has no variant.
    if (spec.file.size() < 3 || variant.Load() != S_OK) return false;
    read = &variant;
  }
  const CPFileReader& file = *read;

  const UINT mipLevels = spec.noMip ? 1 : D3DX_DEFAULT;
  HRESULT hr;
  if (spec.cube) {
    isCube = true;
    hr = D3DXCreateCubeTextureFromFileInMemoryEx(manager->Device(), file.GetData(), file.GetSize(),
                                                 D3DX_DEFAULT, mipLevels, 0, D3DFMT_UNKNOWN,
                                                 D3DPOOL_MANAGED, D3DX_DEFAULT, kMipFilter, 0,
                                                 nullptr, nullptr, &cubeTexture);
  } else {
    hr = D3DXCreateTextureFromFileInMemoryEx(
        manager->Device(), file.GetData(), file.GetSize(), D3DX_DEFAULT, D3DX_DEFAULT, mipLevels, 0,
        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, kMipFilter, 0, nullptr, nullptr, &texture);
  }
  if (FAILED(hr)) {
    CPLog::Instance().DXError(kTextureSourceName, __LINE__, DXGetErrorString(hr),
                              DXGetErrorDescription(hr));
    texture = nullptr;
    cubeTexture = nullptr;
    return false;
  }

  D3DSURFACE_DESC level0;
  // If the description cannot be read, the size stays as it was and the load still succeeds.
  if (isCube ? SUCCEEDED(cubeTexture->GetLevelDesc(0, &level0))
             : SUCCEEDED(texture->GetLevelDesc(0, &level0))) {
    width = level0.Width;
    height = level0.Height;
  }

  // Skipping every level would leave the texture incomplete on GL: at most levels - 1.
  if (!isCube && SettingTexLod >= 0) {
    // With 4 levels, a setting of 9 is held to 3, the smallest level. The recorded width and
    // height remain those of level 0.
    const DWORD levels = texture->GetLevelCount();
    if (levels > 1) texture->SetLOD(std::min<DWORD>(static_cast<DWORD>(SettingTexLod), levels - 1));
  }
  return true;
}

// The count is read from the member, not from the moved argument; this relies on the vector being
// declared before the count.
CPTextureBlock::CPTextureBlock(std::vector<CPTexture*> blockTextures)
    : textures(std::move(blockTextures)), count(static_cast<std::int32_t>(textures.size())) {
  // Null entries are kept, so the positions of the other textures do not shift.
  for (CPTexture* texture : textures)
    if (texture) texture->AddRef();
}

CPTextureBlock::~CPTextureBlock() {
  for (CPTexture* texture : textures)
    if (texture) texture->Release();
  if (CPTextureManager* manager = CPTextureManager::Instance()) manager->RemoveBlock(this);
}
