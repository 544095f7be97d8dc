// Effect files through the parser that both graphics backends use, then into an effect on a
// headless device (parameter values, state assignments, techniques).
#include "FuzzTarget.h"
#include "Platform/Graphics/DrawLogReader.h"
#include "Platform/Graphics/EffectFile.h"

#include <string>

using namespace platform::gfx;

// Each input goes through the parser alone first; only text it accepts is built into an effect,
// whose first valid technique is then run pass by pass.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static testing::HeadlessDevice gfx;
  const char* text = reinterpret_cast<const char*>(data);
  EffectFile file;
  std::string error;
  const bool parsed = ParseEffectFile(text, size, file, error);
  // A refused file must come with an error text.
  FUZZ_CHECK(parsed || !error.empty());
  if (!parsed || !gfx.device) return 0;
  ID3DXEffect* effect = nullptr;
  ID3DXBuffer* errors = nullptr;
  if (SUCCEEDED(D3DXCreateEffect(gfx.device, text, static_cast<UINT>(size), nullptr, nullptr, 0,
                                 nullptr, &effect, &errors))) {
    D3DXHANDLE technique = nullptr;
    if (SUCCEEDED(effect->FindNextValidTechnique(nullptr, &technique)) && technique) {
      effect->SetTechnique(technique);
      UINT passes = 0;
      if (SUCCEEDED(effect->Begin(&passes, 0))) {
        // The cap of 8 bounds the work when an input declares a great many passes.
        for (UINT pass = 0; pass < passes && pass < 8; ++pass)
          if (SUCCEEDED(effect->BeginPass(pass))) effect->EndPass();
        effect->End();
      }
    }
    effect->Release();
  }
  // Released outside the success branch, because a failed creation can hand back an error buffer
  // too.
  if (errors) errors->Release();
  return 0;
}
