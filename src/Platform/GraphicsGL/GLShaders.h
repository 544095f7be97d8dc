// GLSL programs of the OpenGL backend: the fixed-function pipeline, generated for each combination
// of vertex format and states that changes the code, and the programs of effect files, wrapped so
// that they keep Direct3D's clip space and pixel centres.
//
// What an effect's GLSL sees (every program, after "#version 330 core"):
//   vertex inputs   in_Position (vec4), in_Normal (vec3), in_Color0 / in_Color1 (vec4, the
//                   D3DCOLOR diffuse and specular as 0..1 RGBA), in_TexCoord0 .. in_TexCoord7
//                   (vec2)
//   pixel output    out_Color (vec4)
//   parameters      one uniform per effect parameter, declared by the backend with the
//                   parameter's name: float/int/bool scalars, vecN, matCxR for floatRxC (products
//                   keep D3DX order: position * g_mWorldViewProjection), samplers for textures
//                   (samplerCube for textureCUBE)
//   gl_Position     written in Direct3D's clip space (y up, z from 0 to w); the backend converts
//   it.
#pragma once

#include "Platform/Graphics/EffectFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::gfx::gl {

constexpr unsigned kFixedStages = 3;
constexpr unsigned kMaxFixedLights = 30;
constexpr unsigned kTexCoordSets = 8;
// vec4 slots per light in the fixed-function program's light array.
constexpr unsigned kLightVectors = 6;

enum AttributeLocation : unsigned {
  kAttribPosition = 0,
  kAttribNormal = 1,
  kAttribDiffuse = 2,
  kAttribSpecular = 3,
  kAttribTexCoord0 = 4,
};

enum class MaterialSource : std::uint8_t { Material, Diffuse, Specular };
enum class StageTexture : std::uint8_t { None, Flat, Cube };

// Everything that changes the generated fixed-function code, and nothing else: a program computes
// only what the draw uses. Compared and hashed as bytes.
struct FixedFunctionKey {
  std::uint8_t pretransformed = 0;
  std::uint8_t hasNormal = 0;  // lit only
  std::uint8_t lighting = 0;
  std::uint8_t specular = 0;
  std::uint8_t localViewer = 0;       // lit with specular only
  std::uint8_t normalizeNormals = 0;  // lit only
  std::uint8_t flatShading = 0;
  // D3DFOGMODE of vertex or table fog, none when fog is off or the vertices are pre-transformed.
  std::uint8_t fogMode = 0;
  // D3DCMPFUNC of the alpha test when it can discard (NEVER .. GREATEREQUAL), else 0.
  std::uint8_t alphaFunc = 0;
  // Half of an effect pass: every ff_ value is passed on, whatever the stages read.
  std::uint8_t completeVaryings = 0;
  MaterialSource diffuseSource = MaterialSource::Material;
  MaterialSource ambientSource = MaterialSource::Material;
  MaterialSource specularSource = MaterialSource::Material;
  MaterialSource emissiveSource = MaterialSource::Material;
  std::uint8_t stageCount = 0;
  struct Stage {
    std::uint8_t colorOp = 0, colorArg0 = 0, colorArg1 = 0, colorArg2 = 0;
    std::uint8_t alphaOp = 0, alphaArg0 = 0, alphaArg1 = 0, alphaArg2 = 0;
    std::uint8_t texCoord = 0;
    StageTexture texture = StageTexture::None;
    std::uint8_t transformCount = 0;  // 0: no texture transform
    std::uint8_t projected = 0;
    std::uint8_t resultTemp = 0;
  } stages[kFixedStages];
  // The enabled lights in index order, by D3DLIGHTTYPE (lit draws only).
  std::uint8_t lightCount = 0;
  std::uint8_t lightTypes[kMaxFixedLights] = {};
};

// Whether a lit program takes every colour from the material, which the backend then folds into
// the uniforms: kv_Ambient holds emissive + ambient * material ambient (with the directional
// lights' ambient), and each light's colours come multiplied by the material's.
bool FoldsMaterial(const FixedFunctionKey& key);

bool operator==(const FixedFunctionKey& a, const FixedFunctionKey& b);
struct FixedFunctionKeyHash {
  std::size_t operator()(const FixedFunctionKey& key) const;
};

std::string FixedVertexSource(const FixedFunctionKey& key);
std::string FixedPixelSource(const FixedFunctionKey& key);

// A pass with one program takes the other half from the fixed-function pipeline of `fixed`: a
// vertex program then may also write ff_Diffuse, ff_Specular, ff_TexCoord0.. (vec4) and ff_Fog,
// which start from the vertex's own values; a pixel program reads them.
std::string EffectVertexSource(const EffectFile& file, const EffectProgram& program,
                               const FixedFunctionKey* fixed = nullptr);
// `alphaFunc` as FixedFunctionKey::alphaFunc.
std::string EffectPixelSource(const EffectFile& file, const EffectProgram& program,
                              const FixedFunctionKey* fixed = nullptr, unsigned alphaFunc = 0);

}  // namespace platform::gfx::gl
