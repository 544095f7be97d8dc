/*
 * Generates GLSL 3.30 source text for Direct3D 9 style drawing: complete vertex and pixel programs
 * for the fixed-function pipeline, and wrappers around an effect's own GLSL programs. Everything
 * structural (light kinds, fog mode, texture stages, alpha comparison) is decided from the
 * FixedFunctionKey while the text is built, so equal keys give equal source and the remaining
 * values arrive as kv_ uniforms. Both halves of a program derive their ff_ varyings from the same
 * key rules, which is what makes the two interfaces line up. An effect program can be paired with
 * a fixed-function half by passing that half's key. Compiling, linking and setting uniforms are
 * left to the caller.
 */
#include "Platform/GraphicsGL/GLShaders.h"

#include <cstring>
#include <type_traits>

namespace platform::gfx::gl {

// Padding bytes would have indeterminate values, so two keys with equal fields could compare
// unequal and hash differently. A field added to the key has to leave it without padding, and a
// floating-point field would also trip this check.
static_assert(std::has_unique_object_representations_v<FixedFunctionKey>,
              "keys are compared as bytes");

// True when no lit colour comes from the vertices. The generated vertex program then applies no
// material colours except the diffuse alpha, so the values uploaded to kv_Ambient and kv_Lights
// must already be multiplied by the material. Whatever fills those uniforms has to make the same
// choice as this function.
bool FoldsMaterial(const FixedFunctionKey& key) {
  return key.lighting && key.diffuseSource == MaterialSource::Material &&
         key.ambientSource == MaterialSource::Material &&
         key.specularSource == MaterialSource::Material &&
         key.emissiveSource == MaterialSource::Material;
}

bool operator==(const FixedFunctionKey& a, const FixedFunctionKey& b) {
  return std::memcmp(&a, &b, sizeof(FixedFunctionKey)) == 0;
}

// Covers exactly the bytes operator== compares, so equal keys hash equally. Each byte is xored in
// before the multiplication, which makes its position count; the 64-bit result is cut down where
// size_t is narrower.
std::size_t FixedFunctionKeyHash::operator()(const FixedFunctionKey& key) const {
  std::uint64_t hash = 1469598103934665603ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&key);
  for (std::size_t i = 0; i < sizeof key; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
  return static_cast<std::size_t>(hash);
}

namespace {

// Shared by every program: Direct3D clip space into OpenGL's, with the flip that keeps row 0 of a
// render target at the top and Direct3D 9's pixel centres; alpha test after the pixel program.
constexpr const char* kVersion = "#version 330 core\n";

// kv_ToGL scales its offsets by p.w so that they survive the perspective divide as constants. On
// an 800-pixel-wide viewport 1/800 is half a pixel, since normalized coordinates span 2. With a z
// scale of 2 and offset of -1, Direct3D's depth range 0..w becomes -w..w. The attribute locations
// are fixed here, so vertex array setup must use the same numbers.
constexpr const char* kVertexPrelude = R"(
uniform vec4 kv_Screen;  // 1/width, 1/height of the viewport, z scale, z offset
vec4 kv_ToGL(vec4 p)
{
  return vec4(p.x + p.w * kv_Screen.x, -p.y + p.w * kv_Screen.y, p.z * kv_Screen.z + p.w * kv_Screen.w, p.w);
}
layout(location = 0) in vec4 in_Position;
layout(location = 1) in vec3 in_Normal;
layout(location = 2) in vec4 in_Color0;
layout(location = 3) in vec4 in_Color1;
layout(location = 4) in vec2 in_TexCoord0;
layout(location = 5) in vec2 in_TexCoord1;
layout(location = 6) in vec2 in_TexCoord2;
layout(location = 7) in vec2 in_TexCoord3;
layout(location = 8) in vec2 in_TexCoord4;
layout(location = 9) in vec2 in_TexCoord5;
layout(location = 10) in vec2 in_TexCoord6;
layout(location = 11) in vec2 in_TexCoord7;
)";

// Effect pixel programs have to write their colour to this same name, because the generated alpha
// test reads out_Color.a after they finish.
constexpr const char* kPixelPrelude = R"(
layout(location = 0) out vec4 out_Color;
)";

// The alpha test as Direct3D 9 makes it, on the alpha rounded to 8 bits, for `func` as
// FixedFunctionKey::alphaFunc; nothing when it cannot discard.
std::string AlphaTest(unsigned func, const char* alpha) {
  // Indexed by the D3DCMP value itself. The first two entries stay empty because 0 and
  // D3DCMP_NEVER return before the lookup.
  static constexpr const char* kComparisons[] = {"", "", "<", "==", "<=", ">", "!=", ">="};
  if (func == D3DCMP_NEVER) return "  discard;\n";
  // Catches D3DCMP_ALWAYS, above the range, and 0, below it. D3DCMP_NEVER is also below
  // D3DCMP_LESS, so its check must stay ahead of this one.
  if (func < D3DCMP_LESS || func > D3DCMP_GREATEREQUAL) return "";
  // An alpha of 0.5 becomes floor(127.5 + 0.5) = 128, so kv_AlphaRef has to be given on the 0..255
  // scale, not 0..1.
  return std::string("  if (!(floor(clamp(") + alpha + ", 0.0, 1.0) * 255.0 + 0.5) " +
         kComparisons[func] + " kv_AlphaRef)) discard;\n";
}

// Uses the same range as AlphaTest, so the uniform is declared exactly when the test reads it;
// D3DCMP_NEVER discards without a reference value.
std::string AlphaDeclaration(unsigned func) {
  return func >= D3DCMP_LESS && func <= D3DCMP_GREATEREQUAL ? "uniform float kv_AlphaRef;\n" : "";
}

// ---------------------------------------------------------------------------------------------
// Fixed function

const char* Varying(const FixedFunctionKey& key) { return key.flatShading ? "flat " : ""; }

// Looks at all six arguments of a stage, even those its operation ignores. That may keep a varying
// nobody reads, but it never leaves out one that Argument would name. The mask drops the
// complement and alpha-replicate modifiers before comparing.
bool ReadsArgument(const FixedFunctionKey& key, DWORD argument) {
  for (unsigned i = 0; i < key.stageCount; ++i) {
    const FixedFunctionKey::Stage& st = key.stages[i];
    for (std::uint8_t arg :
         {st.colorArg0, st.colorArg1, st.colorArg2, st.alphaArg0, st.alphaArg1, st.alphaArg2})
      if ((arg & D3DTA_SELECTMASK) == argument) return true;
  }
  return false;
}

// The values passed from the vertex to the pixel program: only those the draw uses.
struct Varyings {
  bool specular = false;
  bool fog = false;
  bool texCoord[kFixedStages] = {};
  // Components of each stage's coordinates: what its texture reads, all four for an effect's half.
  unsigned texCoordSize[kFixedStages] = {};
};

// The one place that decides the interface between the halves. Both programs must be generated
// from keys that give the same answer here, or the declared varyings will not match.
Varyings VaryingsOf(const FixedFunctionKey& key) {
  Varyings v;
  // With completeVaryings set, the interface no longer depends on what the fixed half reads, only
  // on stageCount and flatShading. That lets it meet an effect program, which writes whole vec4
  // coordinates.
  const bool all = key.completeVaryings != 0;
  v.specular = all || key.specular || ReadsArgument(key, D3DTA_SPECULAR);
  v.fog = all || key.fogMode != 0;
  for (unsigned i = 0; i < key.stageCount; ++i) {
    v.texCoord[i] = all || key.stages[i].texture != StageTexture::None;
    v.texCoordSize[i] = all ? 4 : key.stages[i].texture == StageTexture::Cube ? 3 : 2;
  }
  return v;
}

// Called with "out" for the vertex side and "in" for the pixel side. Only the two colours take the
// flat qualifier; fog and texture coordinates are interpolated even under flat shading.
std::string Declarations(const FixedFunctionKey& key, const char* direction) {
  const Varyings v = VaryingsOf(key);
  std::string out;
  out += std::string(Varying(key)) + direction + " vec4 ff_Diffuse;\n";
  if (v.specular) out += std::string(Varying(key)) + direction + " vec4 ff_Specular;\n";
  if (v.fog) out += std::string(direction) + " float ff_Fog;\n";
  for (unsigned i = 0; i < key.stageCount; ++i)
    if (v.texCoord[i])
      out += std::string(direction) + " vec" + std::to_string(v.texCoordSize[i]) + " ff_TexCoord" +
             std::to_string(i) + ";\n";
  return out;
}

// Returns the vertex attribute for a source taken from the vertex, or the given uniform name when
// the material supplies the colour.
const char* SourceExpression(MaterialSource source, const char* material) {
  switch (source) {
    case MaterialSource::Diffuse:
      return "in_Color0";
    case MaterialSource::Specular:
      return "in_Color1";
    case MaterialSource::Material:
      break;
  }
  return material;
}

// One enabled light, unrolled: its kind decides the code, its values stay uniforms.
std::string LightCode(const FixedFunctionKey& key, unsigned index) {
  const std::string at = "kv_Lights[";
  // Each light owns kLightVectors consecutive vectors, and the index is worked out now, so the
  // shader sees only constants. With six vectors per light, the position of light 1 (vector 3) is
  // kv_Lights[9].
  auto slot = [&](unsigned vector) {
    return at + std::to_string(index * kLightVectors + vector) + "]";
  };
  const std::string diffuse = slot(0), specular = slot(1), ambient = slot(2), position = slot(3),
                    direction = slot(4), attenuation = slot(5);
  // The braces give each light its own scope, so the next one can declare toLight and lambert
  // again. The ambient, diffuse and specular sums it adds to are declared by FixedVertexSource
  // before the first light.
  std::string s = "  {\n";
  // A directional light has no position, so range, attenuation and cone do not apply, and its
  // ambient part is the same for every vertex. That constancy is what allows the ambient to be
  // folded.
  if (key.lightTypes[index] == D3DLIGHT_DIRECTIONAL) {
    s += "    vec3 toLight = " + direction + ".xyz;\n";
    // Folded into kv_Ambient with the material.
    if (!FoldsMaterial(key)) s += "    ambient += " + ambient + ".rgb;\n";
    s += "    float lambert = max(dot(normal, toLight), 0.0);\n";
    s += "    diffuse += " + diffuse + ".rgb * lambert;\n";
    // Specular is added only on the side facing the light. The power check avoids pow(0, 0), which
    // GLSL leaves undefined, and means a power of 0 gives no highlight.
    if (key.specular)
      s += "    if (lambert > 0.0 && kv_MaterialPower > 0.0)\n      specular += " + specular +
           ".rgb * pow(max(dot(normal, normalize(toEye + toLight)), 0.0), kv_MaterialPower);\n";
    return s + "  }\n";
  }
  s += "    vec3 offset = " + position + ".xyz - viewPosition.xyz;\n";
  s += "    float distance = length(offset);\n";
  // A vertex exactly at the range is still lit; beyond it the light adds nothing, ambient
  // included.
  s += "    if (!(distance > " + position + ".w)) {\n";
  // A vertex at the light's own position has no direction to it, so a fixed one replaces the
  // division by zero.
  s += "      vec3 toLight = distance > 0.0 ? offset / distance : vec3(0.0, 0.0, -1.0);\n";
  s += "      vec4 attenuation = " + attenuation + ";\n";
  s +=
      "      float divisor = attenuation.x + attenuation.y * distance + attenuation.z * distance * "
      "distance;\n";
  // Attenuation (1, 0.5, 0) at distance 2 gives a divisor of 2 and a factor of 0.5. If all three
  // terms are zero, the light stays at full strength instead of dividing by zero.
  s += "      float factor = divisor > 0.0 ? 1.0 / divisor : 1.0;\n";
  if (key.lightTypes[index] == D3DLIGHT_SPOT) {
    // The stored direction points towards the light, so both vectors are negated to run from the
    // light outwards. rho is a cosine: 1 on the axis, smaller further out.
    s += "      float rho = dot(-toLight, -" + direction + ".xyz);\n";
    s += "      float cosInner = " + specular + ".w;\n";
    s += "      float cosOuter = " + ambient + ".w;\n";
    // On or outside the outer cone the light is dark; inside the inner cone the factor is
    // untouched. Between them, with cosInner 0.9, cosOuter 0.7, rho 0.8 and falloff 1, the factor
    // is halved. The 1e-6 floor keeps nearly equal cones from dividing by almost nothing.
    s += "      if (rho <= cosOuter) factor = 0.0;\n";
    s += "      else if (rho < cosInner)\n        factor *= pow(clamp((rho - cosOuter) / "
         "max(cosInner - cosOuter, 1e-6), 0.0, 1.0), attenuation.w);\n";
  }
  // Added even when the material is folded: it depends on the distance, so it cannot be part of
  // the constant kv_Ambient.
  s += "      ambient += " + ambient + ".rgb * factor;\n";
  s += "      float lambert = max(dot(normal, toLight), 0.0);\n";
  s += "      diffuse += " + diffuse + ".rgb * lambert * factor;\n";
  if (key.specular)
    s += "      if (lambert > 0.0 && kv_MaterialPower > 0.0)\n        specular += " + specular +
         ".rgb * pow(max(dot(normal, normalize(toEye + toLight)), 0.0), kv_MaterialPower) * "
         "factor;\n";
  return s + "    }\n  }\n";
}

}  // namespace

// Emits the position first, then fog, colours and texture coordinates. Every varying that
// Declarations announces must be written on each path below, since an unwritten output reaches the
// pixel program undefined.
std::string FixedVertexSource(const FixedFunctionKey& key) {
  const Varyings varyings = VaryingsOf(key);
  std::string s = kVersion;
  s += kVertexPrelude;
  s += Declarations(key, "out");
  s += R"(
uniform mat4 kv_WorldView;
uniform mat4 kv_Projection;
uniform mat3 kv_NormalMatrix;
uniform vec4 kv_Viewport;    // x, y, width, height
uniform vec2 kv_DepthRange;  // MinZ, MaxZ
uniform vec4 kv_Fog;         // mode, start, end, density
uniform mat4 kv_TexMatrix[3];
uniform vec4 kv_MaterialDiffuse;
uniform vec4 kv_MaterialAmbient;
uniform vec4 kv_MaterialSpecular;
uniform vec4 kv_MaterialEmissive;
uniform float kv_MaterialPower;
uniform vec4 kv_Ambient;
)";
  // Left out entirely with no lights, because GLSL does not allow an array of size zero.
  if (key.lighting && key.lightCount > 0) {
    // Per light: diffuse, specular (w: cos of half the inner cone), ambient (w: cos of half the
    // outer cone), position in view space (w: range), direction towards the light, attenuation
    // (w: falloff).
    s += "uniform vec4 kv_Lights[" + std::to_string(key.lightCount * kLightVectors) + "];\n";
  }
  s += "\nvoid main()\n{\n";
  // Screen-space vertices bypass matrices, lighting and fog. With a viewport at 0 and 800 wide, x
  // = -0.5 maps to -1 and x = 799.5 to 1. Screen y already grows downwards, so it needs no flip to
  // agree with kv_ToGL. in_Position.w holds the reciprocal of w; multiplying the whole position by
  // w keeps interpolation perspective-correct. An empty depth range puts z at 0.
  if (key.pretransformed) {
    s += R"(
  float w = in_Position.w != 0.0 ? 1.0 / in_Position.w : 1.0;
  vec2 ndc = (in_Position.xy + 0.5 - kv_Viewport.xy) / kv_Viewport.zw * 2.0 - 1.0;
  float depthSpan = kv_DepthRange.y - kv_DepthRange.x;
  float z = depthSpan > 0.0 ? (in_Position.z - kv_DepthRange.x) / depthSpan : 0.0;
  gl_Position = vec4(ndc, z * kv_Screen.z + kv_Screen.w, 1.0) * w;
  ff_Diffuse = in_Color0;
)";
    if (varyings.specular) s += "  ff_Specular = in_Color1;\n";
    if (varyings.fog) s += "  ff_Fog = 1.0;\n";
  } else {
    // Vectors stand to the left of the matrices, as Direct3D's row vectors do; swapping the
    // operands would transpose every transform. The incoming w is ignored and taken as 1.
    s += R"(
  vec4 viewPosition = vec4(in_Position.xyz, 1.0) * kv_WorldView;
  gl_Position = kv_ToGL(viewPosition * kv_Projection);
)";
    // The factor is 1 for no fog and 0 for full fog, measured along view-space z rather than true
    // distance. Linear fog from 10 to 50 gives (50 - 20) / 40 = 0.75 at depth 20. The 1e-6 floor
    // covers an end that is not beyond the start.
    switch (key.fogMode) {
      case D3DFOG_LINEAR:
        s += "  ff_Fog = clamp((kv_Fog.z - abs(viewPosition.z)) / max(kv_Fog.z - kv_Fog.y, 1e-6), "
             "0.0, 1.0);\n";
        break;
      case D3DFOG_EXP:
        s += "  ff_Fog = clamp(exp(-kv_Fog.w * abs(viewPosition.z)), 0.0, 1.0);\n";
        break;
      case D3DFOG_EXP2:
        s += "  ff_Fog = clamp(exp(-(kv_Fog.w * abs(viewPosition.z)) * (kv_Fog.w * "
             "abs(viewPosition.z))), 0.0, 1.0);\n";
        break;
      default:
        if (varyings.fog) s += "  ff_Fog = 1.0;\n";
        break;
    }
    if (key.lighting) {
      const bool folded = FoldsMaterial(key);
      // A zero normal makes every lambert term 0, so geometry without normals keeps only its
      // ambient and emissive light.
      s += key.hasNormal ? "  vec3 normal = in_Normal * kv_NormalMatrix;\n"
                         : "  vec3 normal = vec3(0.0);\n";
      // The length check leaves a zero normal alone, as normalizing it would be undefined.
      if (key.normalizeNormals)
        s += "  if (dot(normal, normal) > 0.0) normal = normalize(normal);\n";
      s += "  vec3 ambient = kv_Ambient.rgb;\n  vec3 diffuse = vec3(0.0);\n";
      if (key.specular) {
        // The eye is the origin of view space. Without a local viewer one constant direction
        // serves every vertex.
        s += key.localViewer ? "  vec3 toEye = -normalize(viewPosition.xyz);\n"
                             : "  vec3 toEye = vec3(0.0, 0.0, -1.0);\n";
        s += "  vec3 specular = vec3(0.0);\n";
      }
      for (unsigned i = 0; i < key.lightCount; ++i) s += LightCode(key, i);
      // No emissive term appears in this branch, so kv_Ambient has to contain it already, along
      // with the directional lights' ambient. Alpha comes straight from the material's diffuse,
      // untouched by lighting.
      if (folded) {
        s += "  ff_Diffuse = vec4(clamp(ambient + diffuse, 0.0, 1.0), clamp(kv_MaterialDiffuse.a, "
             "0.0, 1.0));\n";
        if (key.specular) s += "  ff_Specular = vec4(clamp(specular, 0.0, 1.0), 0.0);\n";
      } else {
        s += "  vec4 diffuseColor = " +
             std::string(SourceExpression(key.diffuseSource, "kv_MaterialDiffuse")) + ";\n";
        s += "  vec4 ambientColor = " +
             std::string(SourceExpression(key.ambientSource, "kv_MaterialAmbient")) + ";\n";
        s += "  vec4 emissiveColor = " +
             std::string(SourceExpression(key.emissiveSource, "kv_MaterialEmissive")) + ";\n";
        s += "  ff_Diffuse = vec4(clamp(emissiveColor.rgb + ambient * ambientColor.rgb + diffuse * "
             "diffuseColor.rgb, 0.0, 1.0), clamp(diffuseColor.a, 0.0, 1.0));\n";
        if (key.specular)
          s += "  ff_Specular = vec4(clamp(specular * " +
               std::string(SourceExpression(key.specularSource, "kv_MaterialSpecular")) +
               ".rgb, 0.0, 1.0), 0.0);\n";
      }
      // The pixel stages may read specular, or the full interface may demand it, while specular
      // lighting is off; black is written so the varying is defined.
      if (!key.specular && varyings.specular) s += "  ff_Specular = vec4(0.0);\n";
    } else {
      s += "  ff_Diffuse = in_Color0;\n";
      if (varyings.specular) s += "  ff_Specular = in_Color1;\n";
    }
  }
  for (unsigned i = 0; i < key.stageCount; ++i) {
    if (!varyings.texCoord[i]) continue;
    const FixedFunctionKey::Stage& stage = key.stages[i];
    const std::string out = "ff_TexCoord" + std::to_string(i);
    // The modulo keeps the set number within the declared in_TexCoord attributes, whatever the
    // stage asks for.
    const std::string input = "in_TexCoord" + std::to_string(stage.texCoord % kTexCoordSets);
    // Indexed by component count, to cut a vec4 down to the size of the varying; a size of 4 needs
    // no swizzle.
    static constexpr const char* kParts[] = {"", "", ".xy", ".xyz", ""};
    const char* part = kParts[varyings.texCoordSize[i]];
    if (stage.transformCount == 0 || key.pretransformed) {
      s += "  " + out + " = vec4(" + input + ", 0.0, 1.0)" + part + ";\n";
      continue;
    }
    // Two-component coordinates meet the matrix as (u, v, 1, 0): its third row translates.
    const std::string t = "texCoord" + std::to_string(i);
    // kv_TexMatrix and the pixel side's kv_StageConstant both have three elements, so a stage
    // using either must have an index below 3.
    s += "  vec4 " + t + " = vec4(" + input + ", 1.0, 0.0) * kv_TexMatrix[" + std::to_string(i) +
         "];\n";
    if (stage.projected) {
      // The last transformed component is the divisor: a count of 3 divides x and y by z, a count
      // of 4 by w. A zero divisor is replaced by 1.
      const std::string last = t + "." + "xyzw"[(stage.transformCount - 1) & 3];
      s += "  " + t + ".xy /= (" + last + " != 0.0 ? " + last + " : 1.0);\n";
    }
    s += "  " + out + " = " + t + part + ";\n";
  }
  s += "}\n";
  return s;
}

namespace {

// Turns one argument into a GLSL vec4 expression. Alpha replication is applied before the
// complement, so both together give one minus the alpha in all channels. The parentheses let
// Operation paste the result next to any operator. An unknown selector reads as white.
std::string Argument(DWORD arg, unsigned stage) {
  std::string value;
  switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE:
      value = "ff_Diffuse";
      break;
    case D3DTA_CURRENT:
      value = "current";
      break;
    case D3DTA_TEXTURE:
      value = "texel" + std::to_string(stage);
      break;
    case D3DTA_TFACTOR:
      value = "kv_TextureFactor";
      break;
    case D3DTA_SPECULAR:
      value = "ff_Specular";
      break;
    case D3DTA_TEMP:
      value = "temp";
      break;
    case D3DTA_CONSTANT:
      value = "kv_StageConstant[" + std::to_string(stage) + "]";
      break;
    default:
      value = "vec4(1.0)";
      break;
  }
  if (arg & D3DTA_ALPHAREPLICATE) value = "vec4((" + value + ").a)";
  if (arg & D3DTA_COMPLEMENT) value = "(vec4(1.0) - " + value + ")";
  return value;
}

// One texture operation on vec4 arguments; the caller keeps .rgb or .a.
std::string Operation(DWORD op, const std::string& a0, const std::string& a1, const std::string& a2,
                      unsigned stage) {
  const std::string texel = "texel" + std::to_string(stage);
  // Results carry no outer parentheses and are not clamped, so they suit only a complete
  // initializer, as in FixedPixelSource, which clamps afterwards. Only MULTIPLYADD and LERP use
  // a0.
  switch (op) {
    case D3DTOP_SELECTARG2:
      return a2;
    case D3DTOP_MODULATE:
      return a1 + " * " + a2;
    case D3DTOP_MODULATE2X:
      return "(" + a1 + " * " + a2 + ") * 2.0";
    case D3DTOP_MODULATE4X:
      return "(" + a1 + " * " + a2 + ") * 4.0";
    case D3DTOP_ADD:
      return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED:
      return a1 + " + " + a2 + " - vec4(0.5)";
    case D3DTOP_ADDSIGNED2X:
      return "(" + a1 + " + " + a2 + " - vec4(0.5)) * 2.0";
    case D3DTOP_SUBTRACT:
      return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH:
      return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    case D3DTOP_BLENDDIFFUSEALPHA:
      // mix takes its second operand at weight 1, so an alpha of 1 selects a1 and 0 selects a2.
      // The other blends and LERP rely on the same order.
      return "mix(" + a2 + ", " + a1 + ", ff_Diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA:
      return "mix(" + a2 + ", " + a1 + ", " + texel + ".a)";
    case D3DTOP_BLENDFACTORALPHA:
      return "mix(" + a2 + ", " + a1 + ", kv_TextureFactor.a)";
    case D3DTOP_BLENDCURRENTALPHA:
      return "mix(" + a2 + ", " + a1 + ", current.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM:
      return a1 + " + " + a2 + " * (1.0 - " + texel + ".a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
      return a1 + " + " + a2 + " * (" + a1 + ").a";
    case D3DTOP_MODULATECOLOR_ADDALPHA:
      return a1 + " * " + a2 + " + vec4((" + a1 + ").a)";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
      return a1 + " + " + a2 + " * (1.0 - (" + a1 + ").a)";
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA:
      return "(vec4(1.0) - " + a1 + ") * " + a2 + " + vec4((" + a1 + ").a)";
    case D3DTOP_DOTPRODUCT3:
      // Arguments are unpacked from 0..1 to signed values around 0.5; the factor 4 makes up for
      // the two halves. Two blue channels of 1.0, with red and green at 0.5, give 0.5 * 0.5 * 4 =
      // 1.
      return "vec4(dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5) * 4.0)";
    case D3DTOP_MULTIPLYADD:
      return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP:
      return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    case D3DTOP_PREMODULATE:
      return a1 + " * " + a2;
    default:
      return a1;  // SELECTARG1, and the bump-mapping operations, which have no emulation
  }
}

}  // namespace

// Runs the stages in order, then specular, then fog, then the alpha test. Specular and fog change
// only rgb, so the test sees the alpha the stages produced.
std::string FixedPixelSource(const FixedFunctionKey& key) {
  std::string s = kVersion;
  s += kPixelPrelude;
  s += Declarations(key, "in");
  s += AlphaDeclaration(key.alphaFunc);
  s += R"(
uniform vec4 kv_TextureFactor;
uniform vec4 kv_StageConstant[3];
uniform vec4 kv_FogColor;
)";
  for (unsigned i = 0; i < key.stageCount; ++i) {
    if (key.stages[i].texture == StageTexture::None) continue;
    s += std::string("uniform ") +
         (key.stages[i].texture == StageTexture::Cube ? "samplerCube" : "sampler2D") +
         " kv_Sampler" + std::to_string(i) + ";\n";
  }
  // current starts as the diffuse colour, so a first stage that reads D3DTA_CURRENT gets diffuse,
  // and with no stages the diffuse colour passes through.
  s += "\nvoid main()\n{\n  vec4 current = ff_Diffuse;\n  vec4 temp = vec4(0.0);\n";
  for (unsigned i = 0; i < key.stageCount; ++i) {
    const FixedFunctionKey::Stage& stage = key.stages[i];
    const std::string n = std::to_string(i);
    // A stage without a texture reads it as opaque white.
    switch (stage.texture) {
      case StageTexture::None:
        s += "  vec4 texel" + n + " = vec4(1.0);\n";
        break;
      // Complete varyings are vec4, more than the sampler takes, so they need a swizzle here;
      // otherwise the varying already has the right size.
      case StageTexture::Flat:
        s += "  vec4 texel" + n + " = texture(kv_Sampler" + n + ", ff_TexCoord" + n +
             (key.completeVaryings ? ".xy" : "") + ");\n";
        break;
      case StageTexture::Cube:
        s += "  vec4 texel" + n + " = texture(kv_Sampler" + n + ", ff_TexCoord" + n +
             (key.completeVaryings ? ".xyz" : "") + ");\n";
        break;
    }
    const std::string color =
        Operation(stage.colorOp, Argument(stage.colorArg0, i), Argument(stage.colorArg1, i),
                  Argument(stage.colorArg2, i), i);
    // A disabled alpha operation carries the current alpha through. Colour has no such case: a
    // colorOp of D3DTOP_DISABLE would select argument 1, so stageCount has to end before the first
    // disabled stage.
    const std::string alpha =
        stage.alphaOp == D3DTOP_DISABLE
            ? std::string("current")
            : Operation(stage.alphaOp, Argument(stage.alphaArg0, i), Argument(stage.alphaArg1, i),
                        Argument(stage.alphaArg2, i), i);
    // Both results are computed before either is stored, so the alpha operation still sees the
    // previous current and temp. The block lets each stage reuse the two names.
    s += "  {\n    vec4 colorResult = " + color + ";\n    vec4 alphaResult = " + alpha + ";\n";
    s += std::string("    ") + (stage.resultTemp ? "temp" : "current") +
         " = clamp(vec4(colorResult.rgb, alphaResult.a), 0.0, 1.0);\n  }\n";
  }
  if (key.specular) s += "  current.rgb = clamp(current.rgb + ff_Specular.rgb, 0.0, 1.0);\n";
  // A vertex program may hand on a factor outside 0..1 (its interpolation is linear in depth).
  if (key.fogMode)
    s += "  current.rgb = mix(kv_FogColor.rgb, current.rgb, clamp(ff_Fog, 0.0, 1.0));\n";
  s += AlphaTest(key.alphaFunc, "current.a");
  s += "  out_Color = current;\n}\n";
  return s;
}

// ---------------------------------------------------------------------------------------------
// Effect programs

namespace {

// Maps an effect parameter to its GLSL type, ignoring array length, which ParameterDeclarations
// adds. Textures other than cubes become sampler2D.
std::string GlslType(const EffectParameterDecl& p) {
  if (p.IsTexture()) return p.type == D3DXPT_TEXTURECUBE ? "samplerCube" : "sampler2D";
  const char* scalar = p.type == D3DXPT_INT ? "int" : p.type == D3DXPT_BOOL ? "bool" : "float";
  const char* prefix = p.type == D3DXPT_INT ? "ivec" : p.type == D3DXPT_BOOL ? "bvec" : "vec";
  if (p.cls == D3DXPC_MATRIX_ROWS || p.cls == D3DXPC_MATRIX_COLUMNS) {
    if (p.rows == 1 && p.columns == 1) return scalar;
    // GLSL has no matrices with a single row or column, so these become vectors: 1 x 4 floats give
    // vec4.
    if (p.rows == 1 || p.columns == 1) return prefix + std::to_string(p.rows * p.columns);
    // A Direct3D R x C matrix is GLSL's matCxR (C columns of R rows).
    if (p.rows == p.columns) return "mat" + std::to_string(p.rows);
    // GLSL names columns first, so 4 rows by 3 columns becomes mat3x4.
    return "mat" + std::to_string(p.columns) + "x" + std::to_string(p.rows);
  }
  const UINT count = p.rows * p.columns;
  return count <= 1 ? std::string(scalar) : prefix + std::to_string(count);
}

// Both halves of an effect declare the full parameter list through this function, so a uniform
// they share has the same type in each, as linking requires. An element count of 0 means the
// parameter is not an array.
std::string ParameterDeclarations(const EffectFile& file) {
  std::string s;
  for (const EffectParameterDecl& p : file.parameters) {
    s.append("uniform ").append(GlslType(p)).append(" ").append(p.name);
    if (p.elements) s.append("[").append(std::to_string(p.elements)).append("]");
    s.append(";\n");
  }
  return s;
}

// Makes compiler messages count lines from the start of the effect's own text instead of the
// generated source. The directive must begin a line, so the text before it has to end with a
// newline.
std::string LineReset() { return "#line 1\n"; }

}  // namespace

// Pass fixed when the pixel half is fixed-function, null when the effect supplies both. That key
// needs completeVaryings if it has textured stages, since the coordinates below are assigned as
// vec4.
std::string EffectVertexSource(const EffectFile& file, const EffectProgram& program,
                               const FixedFunctionKey* fixed) {
  std::string s = kVersion;
  s += kVertexPrelude;
  if (fixed) s += Declarations(*fixed, "out");
  s += ParameterDeclarations(file);
  s += LineReset() + file.commonCode + "\n";
  // Renames the program's main so that the generated one can call it and still run code
  // afterwards, even if the program returns early. The common code comes before the define and is
  // not renamed. The newline ahead of #undef covers source that does not end with one.
  s += "#define main kv_ProgramMain\n" + LineReset() + program.source + "\n#undef main\n";
  s += "void main()\n{\n";
  // Defaults for the fixed pixel half go in before the program runs, so it can overwrite any of
  // them and those it ignores are still defined.
  if (fixed) {
    const Varyings varyings = VaryingsOf(*fixed);
    s += "  ff_Diffuse = in_Color0;\n";
    if (varyings.specular) s += "  ff_Specular = in_Color1;\n";
    if (varyings.fog) s += "  ff_Fog = 1.0;\n";
    for (unsigned i = 0; i < fixed->stageCount; ++i)
      if (varyings.texCoord[i])
        s += "  ff_TexCoord" + std::to_string(i) + " = vec4(in_TexCoord" +
             std::to_string(fixed->stages[i].texCoord % kTexCoordSets) + ", 0.0, 1.0);\n";
  }
  // The program leaves a Direct3D clip-space position in gl_Position, so the conversion has to
  // come after the call, and exactly once.
  s += "  kv_ProgramMain();\n  gl_Position = kv_ToGL(gl_Position);\n}\n";
  return s;
}

// alphaFunc is a separate parameter because fixed may be null. The test follows the program's
// return and reads back what it wrote to out_Color; no fog or specular is added here, so the
// program must apply its own.
std::string EffectPixelSource(const EffectFile& file, const EffectProgram& program,
                              const FixedFunctionKey* fixed, unsigned alphaFunc) {
  std::string s = kVersion;
  s += kPixelPrelude;
  if (fixed) s += Declarations(*fixed, "in");
  s += AlphaDeclaration(alphaFunc);
  s += ParameterDeclarations(file);
  s += LineReset() + file.commonCode + "\n";
  s += "#define main kv_ProgramMain\n" + LineReset() + program.source + "\n#undef main\n";
  s += "void main()\n{\n  kv_ProgramMain();\n" + AlphaTest(alphaFunc, "out_Color.a") + "}\n";
  return s;
}

}  // namespace platform::gfx::gl
