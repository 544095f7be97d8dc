/*
 * Turns a specification into a compiled D3DX effect that is ready to draw with. Load splits the
 * text, compiles the file, picks a technique and collects the texture handles that SetTextures
 * later fills. The effect manager supplies the device and the pool, and is told before an effect
 * it may be using for the shared values is released. Loss and reset of the device go straight on
 * to the D3DX effect.
 */
#include "Render/Effect.h"

#include <algorithm>
#include <cstdio>

#include "Core/Log.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Platform/Graphics/DXErr.h"
#include "Render/EffectManager.h"
#include "Render/Texture.h"

namespace {

constexpr const char* kSourceName = "Render\\PEffect";
constexpr const char* kFolder = "Data\\Effects\\";
constexpr const char* kMissingFileSubstitute = "simple.fx";

struct EffectSpecification {
  std::string file;
  bool shared = false;
};

// "water.fx,shared" gives the file "water.fx" and shared true; options other than "shared" are
// skipped.
EffectSpecification Split(const std::string& specification) {
  EffectSpecification out;
  CPTokenizer tokens(specification, ",", true);
  std::string token;
  if (tokens.NextToken(token)) out.file = token;
  while (tokens.NextToken(token))
    if (token == "shared") out.shared = true;
  return out;
}

// Null when the bytes do not compile; the failure goes to the log.
ID3DXEffect* Create(IDirect3DDevice9* device, const CPFileReader& file, ID3DXEffectPool* pool,
                    int line) {
  ID3DXEffect* created = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXCreateEffect(device, file.GetData(), file.GetSize(), nullptr, nullptr, 0,
                                      pool, &created, &errors);
  if (FAILED(hr)) {
    CPLog::Instance().DXError(kSourceName, line, DXGetErrorString(hr), DXGetErrorDescription(hr));
    if (errors && errors->GetBufferPointer())
      CPLog::Instance().Print(0, "%s\n", static_cast<const char*>(errors->GetBufferPointer()));
    created = nullptr;
  }
  SafeRelease(errors);
  return created;
}

}  // namespace

CPEffect::~CPEffect() {
  if (CPEffectManager* manager = CPEffectManager::Instance()) {
    // The manager lets go before the release below, so neither its map nor its shared handles
    // outlive the effect.
    manager->Remove(this);
    manager->ForgetSharedEffect(effect);
  }
  SafeRelease(effect);
}

bool CPEffect::Load(const std::string& specification) {
  name = specification;
  CPEffectManager* manager = CPEffectManager::Instance();
  if (manager) manager->ForgetSharedEffect(effect);
  SafeRelease(effect);
  // These handles belong to the effect just released and mean nothing to the next one.
  textureHandles.clear();
  if (!manager || !manager->Device()) return false;
  const EffectSpecification spec = Split(specification);

  bool inPool = false;
  CPFileReader file(kFolder + spec.file);
  if (file.Load() == S_OK) {
    inPool = spec.shared && manager->pool;
    effect = Create(manager->Device(), file, inPool ? manager->pool : nullptr, __LINE__);
    // A file that exists but does not compile fails here without trying the substitute; GetEffect
    // then falls back to "error.fx".
    if (!effect) return false;
  } else {
    CPLog::Instance().Print(0, "effect file %s%s is missing, %s stands in", kFolder,
                            spec.file.c_str(), kMissingFileSubstitute);
    CPFileReader substitute(std::string(kFolder) + kMissingFileSubstitute);
    if (substitute.Load() != S_OK) return false;
    effect = Create(manager->Device(), substitute, nullptr, __LINE__);
    if (!effect) return false;
  }

  // Only an effect living in the pool can carry the shared values to the others.
  if (inPool) manager->AdoptSharedEffect(effect);

  // No valid technique leaves none set, so that Begin fails where the effect is used.
  D3DXHANDLE technique = nullptr;
  if (SUCCEEDED(effect->FindNextValidTechnique(nullptr, &technique)) && technique)
    effect->SetTechnique(technique);

  // The numbering must have no gap: with tex0, tex1 and tex3 the loop stops at tex2 and keeps two
  // handles.
  for (int i = 0;; ++i) {
    char parameter[16];
    std::snprintf(parameter, sizeof parameter, "tex%d", i);
    D3DXHANDLE handle = effect->GetParameterByName(nullptr, parameter);
    if (!handle) break;
    textureHandles.push_back(handle);
  }
  return true;
}

void CPEffect::SetTextures(const CPTextureBlock& block) {
  if (!effect) return;
  const std::size_t count = std::min(textureHandles.size(), block.textures.size());
  for (std::size_t i = 0; i < count; ++i) {
    const CPTexture* texture = block.textures[i];
    // A null entry clears its parameter, while parameters past the shorter list keep what they
    // had: three handles and two textures leave tex2 as it was.
    effect->SetTexture(textureHandles[i], texture ? texture->BaseTexture() : nullptr);
  }
}

void CPEffect::OnLostDevice() {
  if (effect) effect->OnLostDevice();
}

void CPEffect::OnResetDevice() {
  if (effect) effect->OnResetDevice();
}
