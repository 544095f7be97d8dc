// Our effect-file format, parsed once for every backend.
//
//   // comments: // and /* */
//   shared float4x4 g_mViewProjection;        parameters: [shared] type name [N] [: semantic] [=
//   value]; float4 g_vTint = {1, 1, 1, 0.5};           types: bool int float floatN floatRxC matrix
//   vector texture tex0;                                     texture texture2D textureCUBE glsl {
//   ...code shared by every program... } vertexshader MainVS { ...GLSL... } pixelshader MainPS {
//   ...GLSL... } technique Main requires ps_2_0, textures 2 {   requirements: vs_M_N ps_M_N,
//   textures N,
//     pass P0 {                                                   anisotropy, cubemaps
//       ZWriteEnable = false;                    Direct3D state names, with or without their
//       SrcBlend = SrcAlpha;                     prefix (D3DRS_SRCBLEND = D3DBLEND_SRCALPHA);
//       ColorArg1[0] = Texture | AlphaReplicate; stage and sampler states take an index;
//       Texture[0] = <tex0>;                     <name> reads a parameter when the pass begins
//       VertexShader = MainVS;                   or commits; null means no program
//       PixelShader = MainPS;
//     }
//   }
//
// Programs see the parameters as uniforms of the same names; a pass "reads" a parameter that its
// programs, the shared code or its state assignments name.
#pragma once

#include "Platform/Graphics/D3DX9.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform::gfx {

struct EffectParameterDecl {
  std::string name;
  std::string semantic;
  D3DXPARAMETER_CLASS cls = D3DXPC_SCALAR;
  D3DXPARAMETER_TYPE type = D3DXPT_FLOAT;
  UINT rows = 1;
  UINT columns = 1;
  UINT elements = 0;  // 0 for a parameter that is not an array
  bool shared = false;
  std::vector<float> defaultFloats;  // float parameters
  std::vector<int> defaultInts;      // int and bool parameters

  bool IsTexture() const { return cls == D3DXPC_OBJECT; }
  // Number of scalar values (0 for a texture).
  UINT ValueCount() const { return IsTexture() ? 0 : rows * columns * (elements ? elements : 1); }
};

enum class EffectStateKind : std::uint8_t {
  Render,
  Stage,
  Sampler,
  Texture,
  VertexProgram,
  PixelProgram
};
// How a state's value is written and how a parameter converts to it.
enum class EffectValueType : std::uint8_t { Dword, Bool, Float, Colour, Enum, Texture, Program };

struct EffectStateAssignment {
  EffectStateKind kind = EffectStateKind::Render;
  EffectValueType valueType = EffectValueType::Dword;
  UINT index = 0;      // stage or sampler
  DWORD state = 0;     // D3DRS_*, D3DTSS_* or D3DSAMP_*
  DWORD value = 0;     // constant value
  int parameter = -1;  // a parameter read in place of `value`
  int program = -1;    // programs: index into EffectFile::programs, -1 for none
};

struct EffectProgram {
  std::string name;
  bool vertex = true;
  std::string source;
};

struct EffectPass {
  std::string name;
  std::vector<EffectStateAssignment> states;
  int vertexProgram = -1;
  int pixelProgram = -1;
  std::vector<UINT> readParameters;  // ascending parameter indices
};

enum class EffectRequirementKind : std::uint8_t {
  VertexShader,
  PixelShader,
  Textures,
  Anisotropy,
  CubeMaps
};

struct EffectRequirement {
  EffectRequirementKind kind;
  DWORD value = 0;  // shader version as D3DVS_VERSION/D3DPS_VERSION encode it, or a texture count
};

struct EffectTechnique {
  std::string name;
  std::vector<EffectRequirement> requirements;
  std::vector<EffectPass> passes;
};

struct EffectFile {
  std::vector<EffectParameterDecl> parameters;
  std::string commonCode;
  std::vector<EffectProgram> programs;
  std::vector<EffectTechnique> techniques;

  // By name; a view, so that looking up a literal does not allocate.
  int FindParameter(std::string_view name) const;
};

// False with "line N: message" in `error` for text that is not a valid effect file.
bool ParseEffectFile(const char* text, std::size_t length, EffectFile& out, std::string& error);

// Whether the device's capabilities meet a technique's requirements.
bool MeetsRequirements(const EffectTechnique& technique, const D3DCAPS9& caps);

// A parameter value as a pass reads it, taken when the pass began or changes were committed.
struct EffectParameterValue {
  UINT parameter = 0;  // index into EffectFile::parameters
  std::vector<float> floats;
  std::vector<int> ints;
  IDirect3DBaseTexture9* texture = nullptr;  // held by the effect while bound
};

// What an effect hands the device for the pass in progress.
struct EffectPassBinding {
  const void* effect = nullptr;  // the ID3DXEffect
  std::uint64_t effectSerial = 0;
  const EffectFile* file = nullptr;
  UINT technique = 0;
  UINT pass = 0;
  std::vector<EffectParameterValue> values;  // the parameters the pass reads, shared ones resolved
};

}  // namespace platform::gfx
