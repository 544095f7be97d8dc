/*
 * Turns Direct3D 9 render state and effect passes into linked GLSL programs and feeds those
 * programs their uniforms. Device state and vertex layout are condensed into a key, the key picks
 * or generates shader sources, and Link compiles each pair of sources once. Several caches sit in
 * front of Link, keyed by fixed-function state, by effect pass, or by both for a pass with one
 * program of its own. The uniform setters keep a shadow copy of the last values inside each
 * program, so unchanged values cost a comparison instead of a GL call. Uniform calls act on the
 * program in use, so it must be made current before a setter runs.
 */
#include "Platform/GraphicsGL/GLDevice.h"

#include "Platform/Graphics/PixelFormat.h"
#include "Platform/PlatformLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::gfx::gl {

// ---------------------------------------------------------------------------------------------
// Programs

Program* OpenGLBackend::Link(const std::string& vertex, const std::string& pixel) {
  // The zero byte keeps the two sources apart in the key: without it "ab" + "c" and "a" + "bc"
  // would give the same entry. The key string is a member, so its storage is reused from one call
  // to the next.
  sourceKey_.assign(vertex).append(1, '\0').append(pixel);
  auto found = linkedPrograms_.find(sourceKey_);
  // A pair that failed to build is found here too, with id 0. It is therefore compiled and
  // reported once, and callers have to look at id rather than at the pointer.
  if (found != linkedPrograms_.end()) return found->second.get();
  auto program = std::make_unique<Program>();
  // Compiles one stage and returns 0 on failure, after adding the compiler's message to the
  // program's log. Both stages are compiled before either result is looked at, so one report can
  // hold the errors of both.
  auto compile = [&](GLenum type, const std::string& source) -> GLuint {
    const GLuint shader = gl_.CreateShader(type);
    const char* text = source.c_str();
    gl_.ShaderSource(shader, 1, &text, nullptr);
    gl_.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl_.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      // The buffer starts zeroed and GL is given one byte less than its size, so the text is
      // terminated even if GL writes nothing.
      char log[2048] = {};
      gl_.GetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
      program->log +=
          (type == GL_VERTEX_SHADER ? "vertex program: " : "pixel program: ") + std::string(log);
      gl_.DeleteShader(shader);
      return 0;
    }
    return shader;
  };
  const GLuint vs = compile(GL_VERTEX_SHADER, vertex);
  const GLuint ps = compile(GL_FRAGMENT_SHADER, pixel);
  if (vs && ps) {
    const GLuint id = gl_.CreateProgram();
    gl_.AttachShader(id, vs);
    gl_.AttachShader(id, ps);
    gl_.LinkProgram(id);
    GLint ok = GL_FALSE;
    gl_.GetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok) {
      program->id = id;
    } else {
      char log[2048] = {};
      gl_.GetProgramInfoLog(id, sizeof log - 1, nullptr, log);
      program->log += "link: " + std::string(log);
      gl_.DeleteProgram(id);
    }
  }
  // A shader attached to a program is only marked for deletion here and goes away with the
  // program. One whose partner failed to compile is attached to nothing and is freed at once.
  if (vs) gl_.DeleteShader(vs);
  if (ps) gl_.DeleteShader(ps);
  if (!program->id)
    platform::ReportPlatformFailure(
        kReportSource, __LINE__, "E_FAIL",
        "GLSL program not built, draws that need it are skipped: " + program->log);
  // Looks up the fixed uniforms once and lays their shadows end to end in one array. Uniforms of
  // 4, 1 and 16 floats, for example, would start at 0, 4 and 20. A uniform the program lacks gets
  // location -1 but still has its place in the shadow, so the offsets are the same for every
  // program.
  if (program->id) {
    Program& p = *program;
    std::size_t at = 0;
    for (unsigned u = 0; u < kFixedUniformCount; ++u) {
      p.uniforms[u] = gl_.GetUniformLocation(p.id, kFixedUniforms[u].name);
      p.shadowAt[u] = at;
      at += kFixedUniforms[u].floats;
    }
    p.shadow.assign(kFixedUniformFloats, 0.0f);
    // Uniform1i writes to the program in use, so this one is made current first. Sampler i reads
    // texture unit i from then on, and the assignment is not repeated per draw.
    cache_.UseProgram(p.id);
    for (UINT i = 0; i < kFixedStages; ++i) {
      const GLint sampler =
          gl_.GetUniformLocation(p.id, ("kv_Sampler" + std::to_string(i)).c_str());
      if (sampler >= 0) gl_.Uniform1i(sampler, static_cast<GLint>(i));
    }
  }
  // The raw pointer is taken before the move. The map owns the program through a unique_ptr, so
  // the address stays valid for the other caches even when the map rehashes.
  Program* raw = program.get();
  linkedPrograms_.emplace(sourceKey_, std::move(program));
  return raw;
}

namespace {

// The alpha test as FixedFunctionKey::alphaFunc: 0 when it passes everything.
unsigned AlphaFuncOf(const DWORD* rs) {
  // D3DCMP_NEVER to D3DCMP_GREATEREQUAL are 1 to 7. D3DCMP_ALWAYS is 8 and falls out of the range,
  // so it gives the same 0 as a disabled test and shares its program.
  const DWORD func = rs[D3DRS_ALPHAFUNC];
  return rs[D3DRS_ALPHATESTENABLE] && func >= D3DCMP_NEVER && func <= D3DCMP_GREATEREQUAL
             ? static_cast<unsigned>(func)
             : 0;
}

// Which of arguments 0, 1 and 2 (bits 0 to 2) a texture operation reads; the others stay out of
// the key, so that a leftover argument does not make a new program.
unsigned ArgumentsRead(DWORD op) {
  // The result is a bit mask: 2 stands for argument 1, 4 for argument 2, 6 for both and 7 for all
  // three. Operations not listed count as reading arguments 1 and 2.
  switch (op) {
    case D3DTOP_DISABLE:
      return 0;
    case D3DTOP_SELECTARG1:
      return 2;
    case D3DTOP_SELECTARG2:
      return 4;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP:
      return 7;
    default:
      return 6;
  }
}

// Table fog takes precedence over vertex fog when both are set. With fog disabled the answer is
// D3DFOG_NONE whatever the two modes hold.
DWORD FogModeOf(const DWORD* rs) {
  if (!rs[D3DRS_FOGENABLE]) return D3DFOG_NONE;
  return rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
}

}  // namespace

// Reduces the state to what changes the generated source. Settings that have no effect in the
// current combination are left at their defaults, since each difference in the key costs another
// lookup entry and possibly another compile. Values such as colours and matrices stay out and
// travel as uniforms.
FixedFunctionKey OpenGLBackend::FixedKey(const DeviceState& state,
                                         const VertexLayout& layout) const {
  const DWORD* rs = state.renderStates;
  FixedFunctionKey key;
  key.pretransformed = layout.pretransformed;
  // Pretransformed vertices are already in screen space and are not lit. The normal matters only
  // under lighting, so an unlit draw has the same key with or without one.
  key.lighting = rs[D3DRS_LIGHTING] && !layout.pretransformed;
  key.hasNormal = key.lighting && layout.normal >= 0;
  key.specular = rs[D3DRS_SPECULARENABLE] != FALSE;
  key.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  const DWORD fog = FogModeOf(rs);
  // D3DFOG_EXP to D3DFOG_LINEAR are 1 to 3; another value leaves the key's default. Pretransformed
  // vertices leave it at the default as well.
  if (!layout.pretransformed && fog >= D3DFOG_EXP && fog <= D3DFOG_LINEAR)
    key.fogMode = static_cast<std::uint8_t>(fog);
  key.alphaFunc = static_cast<std::uint8_t>(AlphaFuncOf(rs));
  if (key.lighting) {
    // The viewer's position only affects the specular highlight, so the setting is ignored while
    // specular is off.
    key.localViewer = key.specular && rs[D3DRS_LOCALVIEWER] != FALSE;
    key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != FALSE;
    // A colour the vertex lacks falls back to the material's.
    auto source = [&](DWORD setting) {
      if (!rs[D3DRS_COLORVERTEX]) return MaterialSource::Material;
      if (setting == D3DMCS_COLOR1 && layout.diffuse >= 0) return MaterialSource::Diffuse;
      if (setting == D3DMCS_COLOR2 && layout.specular >= 0) return MaterialSource::Specular;
      return MaterialSource::Material;
    };
    key.diffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
    key.ambientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
    if (key.specular) key.specularSource = source(rs[D3DRS_SPECULARMATERIALSOURCE]);
    key.emissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
    // Takes enabled lights in index order up to kMaxFixedLights. PackLights walks them by the same
    // rule, so entry n of lightTypes describes the nth light in the uniform array; the two loops
    // have to change together.
    for (const LightSlot& slot : state.lights) {
      if (!slot.enabled || key.lightCount >= kMaxFixedLights) continue;
      // Any type that is not a spot or directional light is lit as a point light.
      const D3DLIGHTTYPE type = slot.light.Type;
      key.lightTypes[key.lightCount++] = static_cast<std::uint8_t>(
          type == D3DLIGHT_DIRECTIONAL || type == D3DLIGHT_SPOT ? type : D3DLIGHT_POINT);
    }
  }
  // The first disabled stage ends the cascade, and an operation of 0 counts as disabled. Later
  // stages keep their default contents, so states left over in them do not split the key.
  for (UINT i = 0; i < kFixedStages; ++i) {
    const DWORD* ts = state.stageStates[i];
    if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] == 0) break;
    FixedFunctionKey::Stage& stage = key.stages[i];
    stage.colorOp = static_cast<std::uint8_t>(ts[D3DTSS_COLOROP]);
    stage.alphaOp = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAOP]);
    // Keeps an argument only if the operation reads it. D3DTOP_SELECTARG1 has the mask 2: for
    // index 1, (2 >> 1) & 1 is 1 and the argument stays, for index 2 the shift gives 0 and it is
    // stored as 0. The mask 0x3F holds the argument's source and its complement and
    // alpha-replicate flags.
    auto argument = [&](DWORD op, unsigned index, UINT state) {
      return static_cast<std::uint8_t>((ArgumentsRead(op) >> index) & 1 ? ts[state] & 0x3F : 0);
    };
    stage.colorArg0 = argument(stage.colorOp, 0, D3DTSS_COLORARG0);
    stage.colorArg1 = argument(stage.colorOp, 1, D3DTSS_COLORARG1);
    stage.colorArg2 = argument(stage.colorOp, 2, D3DTSS_COLORARG2);
    stage.alphaArg0 = argument(stage.alphaOp, 0, D3DTSS_ALPHAARG0);
    stage.alphaArg1 = argument(stage.alphaOp, 1, D3DTSS_ALPHAARG1);
    stage.alphaArg2 = argument(stage.alphaOp, 2, D3DTSS_ALPHAARG2);
    // The set number is in the low 16 bits. The remainder keeps the result below kTexCoordSets,
    // whatever the application stored.
    stage.texCoord = static_cast<std::uint8_t>((ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF) % kTexCoordSets);
    const TextureStore* store = state.textures[i] ? TextureStoreOf(state.textures[i]) : nullptr;
    stage.texture = !store              ? StageTexture::None
                    : store->faces == 6 ? StageTexture::Cube
                                        : StageTexture::Flat;
    // The low byte is the number of coordinates and the projection flag lies above it.
    // D3DTTFF_COUNT3 | D3DTTFF_PROJECTED is 3 + 256, which gives a count of 3 and projected set.
    const DWORD transform = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    stage.transformCount = static_cast<std::uint8_t>(std::min<DWORD>(transform & 0xFF, 4));
    stage.projected = (transform & D3DTTFF_PROJECTED) != 0;
    stage.resultTemp = ts[D3DTSS_RESULTARG] == D3DTA_TEMP;
    key.stageCount = static_cast<std::uint8_t>(i + 1);
  }
  return key;
}

// Looks first at the key of the previous call, then in the map, and only then generates sources.
// Runs of draws with the same state thus cost one key comparison. A program that failed to link is
// stored like any other, with id 0.
Program* OpenGLBackend::FixedProgram(const DeviceState& state, const VertexLayout& layout) {
  const FixedFunctionKey key = FixedKey(state, layout);
  if (lastFixedProgram_ && key == lastFixedKey_) return lastFixedProgram_;
  auto found = fixedPrograms_.find(key);
  Program* program = nullptr;
  if (found != fixedPrograms_.end()) {
    program = found->second;
  } else {
    program = Link(FixedVertexSource(key), FixedPixelSource(key));
    // Records whether the material's colours are multiplied into the lights on the CPU.
    // SetFixedUniforms reads this flag, and it has to agree with the source generated from the
    // same key.
    program->foldsMaterial = FoldsMaterial(key);
    fixedPrograms_.emplace(key, program);
  }
  lastFixedKey_ = key;
  lastFixedProgram_ = program;
  return program;
}

// A pixel program replaces the stages' operations, not the coordinates the vertex half hands on:
// as Direct3D 9 does, it gets every stage's set, by the stage's coordinate index (its own index
// without a device), whether or not the stage's colour operation is disabled.
static void PassEveryStageCoordinates(FixedFunctionKey& key, const DeviceState* state) {
  // Fills only the stages behind the last active one; the active ones keep what FixedKey found.
  // With 2 active stages, indices 2 and up are reset and given just their coordinate set.
  for (UINT i = key.stageCount; i < kFixedStages; ++i) {
    key.stages[i] = FixedFunctionKey::Stage{};
    key.stages[i].texCoord = static_cast<std::uint8_t>(
        state ? (state->stageStates[i][D3DTSS_TEXCOORDINDEX] & 0xFFFF) % kTexCoordSets : i);
  }
  key.stageCount = static_cast<std::uint8_t>(kFixedStages);
}

// Builds the program of one effect pass, with the fixed-function generator supplying the half the
// pass lacks. Returns null when the indices are out of range or the pass has no program at all; a
// failed build returns a program with id 0 instead. Without a key from the caller, the default
// stage below stands in.
Program* OpenGLBackend::EffectProgram(const EffectFile& file, UINT technique, UINT pass,
                                      const FixedFunctionKey* fixed, unsigned alphaFunc) {
  if (technique >= file.techniques.size() || pass >= file.techniques[technique].passes.size())
    return nullptr;
  const EffectPass& p = file.techniques[technique].passes[pass];
  const auto programs = static_cast<int>(file.programs.size());
  const bool vertex = p.vertexProgram >= 0 && p.vertexProgram < programs;
  const bool pixel = p.pixelProgram >= 0 && p.pixelProgram < programs;
  if (!vertex && !pixel) return nullptr;  // the fixed-function pipeline
  // Validation of a pass with one program links it with the default stages; under a pixel
  // program every stage's coordinates, each stage its own set.
  FixedFunctionKey defaults;
  defaults.stageCount = 1;
  defaults.stages[0].colorOp = D3DTOP_MODULATE;
  defaults.stages[0].colorArg1 = D3DTA_TEXTURE;
  defaults.stages[0].alphaOp = D3DTOP_SELECTARG1;
  defaults.stages[0].alphaArg1 = D3DTA_TEXTURE;
  defaults.completeVaryings = 1;
  // Applies only when the vertex half is generated. An effect's own vertex program decides itself
  // which coordinates it writes.
  if (pixel && !vertex) PassEveryStageCoordinates(defaults, nullptr);
  if (!fixed) fixed = &defaults;
  std::string vertexSource, pixelSource;
  if (vertex)
    vertexSource = EffectVertexSource(
        file, file.programs[static_cast<std::size_t>(p.vertexProgram)], pixel ? nullptr : fixed);
  else
    vertexSource = FixedVertexSource(*fixed);
  if (pixel)
    pixelSource = EffectPixelSource(file, file.programs[static_cast<std::size_t>(p.pixelProgram)],
                                    vertex ? nullptr : fixed, alphaFunc);
  else
    pixelSource = FixedPixelSource(*fixed);
  // Link returns a program even after a failure, so the pointer can be used without a check. Only
  // id tells whether it can draw.
  Program* program = Link(vertexSource, pixelSource);
  program->foldsMaterial = !vertex && FoldsMaterial(*fixed);
  // Link may hand back a program that an earlier call has set up, for instance for another pass
  // with equal sources. Resolving it again would clear the record of what it has received.
  if (program->id && !program->parametersResolved) {
    const std::size_t count = file.parameters.size();
    program->parameters.resize(count);
    program->parameterAt.resize(count);
    program->parameterKnown.assign(count, 0);
    std::size_t words = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const EffectParameterDecl& decl = file.parameters[i];
      program->parameters[i] = gl_.GetUniformLocation(program->id, decl.name.c_str());
      // Start of this parameter in the shadow, counted in 32-bit words. A texture takes one word
      // for its unit number; an array of three 4 x 4 matrices takes 4 * 4 * 3 = 48. An elements
      // value of 0 means a single value and counts as 1.
      program->parameterAt[i] = words;
      words += decl.IsTexture() ? 1
                                : std::size_t{decl.rows} * decl.columns *
                                      std::max<std::size_t>(decl.elements, 1);
    }
    program->parameterShadow.assign(words, 0);
    program->parametersResolved = true;
  }
  return program;
}

// Finds the program for a draw with an effect pass. A pass with both programs depends only on the
// pass and the alpha test, while one with a single program also depends on the device state and
// has its own map. halfFixed tells the caller which case applied. The result is null for a pass
// without programs.
Program* OpenGLBackend::PassProgram(const EffectPassBinding& binding, const DeviceState& state,
                                    const VertexLayout& layout, bool& halfFixed) {
  halfFixed = false;
  const PassKey key{binding.effectSerial, binding.technique, binding.pass,
                    AlphaFuncOf(state.renderStates)};
  // Half-fixed passes are not entered in this map. If they were, this early return would leave
  // halfFixed false and ignore later state changes.
  auto found = passPrograms_.find(key);
  if (found != passPrograms_.end()) return found->second;
  const EffectFile& file = *binding.file;
  if (binding.technique < file.techniques.size() &&
      binding.pass < file.techniques[binding.technique].passes.size()) {
    const EffectPass& pass = file.techniques[binding.technique].passes[binding.pass];
    if ((pass.vertexProgram < 0) != (pass.pixelProgram < 0)) {
      // Half of it is the fixed-function pipeline, which depends on the states of the draw.
      halfFixed = true;
      // completeVaryings and the two adjustments that follow are part of the key, so they have to
      // be made before the lookup. The same adjusted key is then given to the generator.
      HalfPassKey halfKey{key, FixedKey(state, layout)};
      halfKey.fixed.completeVaryings = 1;
      if (pass.pixelProgram >= 0) PassEveryStageCoordinates(halfKey.fixed, &state);
      // After an effect's vertex program, enabled fog takes the program's ff_Fog whatever the
      // vertex fog mode.
      if (pass.vertexProgram >= 0)
        halfKey.fixed.fogMode = state.renderStates[D3DRS_FOGENABLE] ? D3DFOG_LINEAR : D3DFOG_NONE;
      auto half = halfPassPrograms_.find(halfKey);
      if (half != halfPassPrograms_.end()) return half->second;
      Program* program =
          EffectProgram(file, binding.technique, binding.pass, &halfKey.fixed, key.alphaFunc);
      halfPassPrograms_.emplace(halfKey, program);
      return program;
    }
  }
  // A null result is stored as well, so a pass without programs is not examined again for the same
  // key.
  Program* program = EffectProgram(file, binding.technique, binding.pass, nullptr, key.alphaFunc);
  passPrograms_.emplace(key, program);
  return program;
}

// Links the pass with default stages and no alpha test to see whether it builds. Null counts as
// runnable, because a pass without programs uses the fixed-function pipeline. Without a current
// context the answer is false.
bool OpenGLBackend::CanRunEffectPass(const EffectFile& file, UINT technique, UINT pass) {
  if (!MakeCurrent()) return false;
  const Program* program = EffectProgram(file, technique, pass, nullptr, 0);
  return !program || program->id != 0;
}

// Compares bytes and records the new values when they differ. The known flag forces the first
// send, since the shadow starts as zeros that were not sent. values must hold as many floats as
// the uniform's table entry, and a caller that gets true has to upload them, as the shadow already
// counts them as sent.
bool OpenGLBackend::Changed(Program& program, FixedUniform uniform, const float* values) {
  float* shadow = program.shadow.data() + program.shadowAt[uniform];
  const std::size_t bytes = kFixedUniforms[uniform].floats * sizeof(float);
  if (program.known[uniform] && std::memcmp(shadow, values, bytes) == 0) return false;
  std::memcpy(shadow, values, bytes);
  program.known[uniform] = true;
  return true;
}

void OpenGLBackend::SendVector(Program& program, FixedUniform uniform, const float* values,
                               GLsizei count) {
  const GLint location = program.uniforms[uniform];
  if (location < 0 || !Changed(program, uniform, values)) return;
  // The table gives the floats of the whole array, so dividing by count gives the width of one
  // element: 32 floats with a count of 8 are four-float vectors. Widths other than 1 and 2 take
  // the four-float call, so a table entry has to be one of these three widths.
  switch (kFixedUniforms[uniform].floats / static_cast<unsigned>(count)) {
    case 1:
      gl_.Uniform1fv(location, count, values);
      break;
    case 2:
      gl_.Uniform2fv(location, count, values);
      break;
    default:
      gl_.Uniform4fv(location, count, values);
      break;
  }
}

// GL_TRUE tells GL that the values come row by row, so the GLSL matrix has the same rows and
// columns as the Direct3D one. A size other than 3 is sent as 4 x 4.
void OpenGLBackend::SendMatrix(Program& program, FixedUniform uniform, const float* rowMajor,
                               int size, GLsizei count) {
  const GLint location = program.uniforms[uniform];
  if (location < 0 || !Changed(program, uniform, rowMajor)) return;
  if (size == 3)
    gl_.UniformMatrix3fv(location, count, GL_TRUE, rowMajor);
  else
    gl_.UniformMatrix4fv(location, count, GL_TRUE, rowMajor);
}

void OpenGLBackend::SetCommonUniforms(Program& program, const DeviceState& state) {
  const DWORD* rs = state.renderStates;
  const D3DVIEWPORT9& v = state.viewport;
  // The lower bound of 1 avoids a division by zero for an empty viewport. The last two numbers are
  // a scale and an offset for depth: without clip control, 2 and -1 take Direct3D's 0 to 1 to GL's
  // -1 to 1, so that 0.5 becomes 0. With clip control the depth stays as it is.
  const float screen[4] = {1.0f / static_cast<float>(std::max<DWORD>(v.Width, 1)),
                           1.0f / static_cast<float>(std::max<DWORD>(v.Height, 1)),
                           clipControl_ ? 1.0f : 2.0f, clipControl_ ? 0.0f : -1.0f};
  SendVector(program, kUniformScreen, screen);
  const float alphaRef = static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF);
  SendVector(program, kUniformAlphaRef, &alphaRef);
}

void OpenGLBackend::SetFixedUniforms(Program& program, const DeviceState& state) {
  const DWORD* rs = state.renderStates;
  // Direct3D multiplies row vectors from the left, so world comes before view in the product. Only
  // the first world matrix is used.
  const D3DXMATRIX worldView = Multiply(state.world[0], state.view);
  SendMatrix(program, kUniformWorldView, &worldView.m[0][0], 4);
  SendMatrix(program, kUniformProjection, &state.projection.m[0][0], 4);
  // The normal matrix takes extra work to derive, so it is computed only for a program that reads
  // it.
  if (program.uniforms[kUniformNormalMatrix] >= 0) {
    float normal[9];
    NormalMatrix(worldView, normal);
    SendMatrix(program, kUniformNormalMatrix, normal, 3);
  }
  const D3DVIEWPORT9& v = state.viewport;
  const float viewport[4] = {static_cast<float>(v.X), static_cast<float>(v.Y),
                             static_cast<float>(v.Width), static_cast<float>(v.Height)};
  SendVector(program, kUniformViewport, viewport);
  const float depthRange[2] = {v.MinZ, v.MaxZ};
  SendVector(program, kUniformDepthRange, depthRange);
  // Start, end and density are floats whose bits are stored in DWORD states. They are
  // reinterpreted, not converted.
  const float fog[4] = {static_cast<float>(FogModeOf(rs)), AsFloat(rs[D3DRS_FOGSTART]),
                        AsFloat(rs[D3DRS_FOGEND]), AsFloat(rs[D3DRS_FOGDENSITY])};
  SendVector(program, kUniformFog, fog);
  float color[4];
  ColorToFloats(rs[D3DRS_FOGCOLOR], color);
  SendVector(program, kUniformFogColor, color);
  ColorToFloats(rs[D3DRS_TEXTUREFACTOR], color);
  SendVector(program, kUniformTextureFactor, color);
  if (program.uniforms[kUniformStageConstant] >= 0) {
    float constants[kFixedStages * 4];
    for (UINT i = 0; i < kFixedStages; ++i)
      ColorToFloats(state.stageStates[i][D3DTSS_CONSTANT], constants + i * 4);
    SendVector(program, kUniformStageConstant, constants, kFixedStages);
  }
  // Sends the matrices of all stages in one call, reading on from the first one. This needs them
  // to lie next to each other as 16 floats each, without gaps.
  SendMatrix(program, kUniformTexMatrix, &state.textureTransforms[0].m[0][0], 4, kFixedStages);
  // Any of these may be missing from a lit program too: the compiler drops what cannot reach the
  // picture.
  const D3DMATERIAL9& material = state.material;
  SendVector(program, kUniformMaterialDiffuse, &material.Diffuse.r);
  SendVector(program, kUniformMaterialAmbient, &material.Ambient.r);
  SendVector(program, kUniformMaterialSpecular, &material.Specular.r);
  SendVector(program, kUniformMaterialEmissive, &material.Emissive.r);
  SendVector(program, kUniformMaterialPower, &material.Power);
  // The material is sent before this test, as an unlit program may still read some of it. The
  // lights are packed only for programs that read the ambient or the light uniform.
  if (program.uniforms[kUniformAmbient] < 0 && program.uniforms[kUniformLights] < 0)
    return;  // unlit
  const bool folded = program.foldsMaterial;
  // PackLights has to run before the sum below, because it refreshes packedDirectionalAmbient_.
  const GLint count = PackLights(state, folded);
  ColorToFloats(rs[D3DRS_AMBIENT], color);
  if (folded) {
    const float* ambient = &material.Ambient.r;
    const float* emissive = &material.Emissive.r;
    // Adds up the light that is equal for all vertices. An emissive of 0.1, a scene ambient of 0.5
    // with a material ambient of 0.4, and 0.2 from directional lights give 0.1 + 0.2 + 0.2 = 0.5.
    // Alpha keeps the value of the ambient state.
    for (int c = 0; c < 3; ++c)
      color[c] = emissive[c] + color[c] * ambient[c] + packedDirectionalAmbient_[c];
  }
  SendVector(program, kUniformAmbient, color);
  const GLint location = program.uniforms[kUniformLights];
  if (location < 0) return;
  // Only the enabled lights' part of the shadow is compared and kept.
  const std::size_t floats = static_cast<std::size_t>(count) * kLightVectors * 4;
  float* shadow = program.shadow.data() + program.shadowAt[kUniformLights];
  // The packed data is shared by all programs while the shadow belongs to one. A program that was
  // not in use when the lights changed therefore still notices the difference here.
  if (count > 0 && (!program.known[kUniformLights] ||
                    std::memcmp(shadow, lightData_.data(), floats * sizeof(float)) != 0)) {
    std::memcpy(shadow, lightData_.data(), floats * sizeof(float));
    program.known[kUniformLights] = true;
    gl_.Uniform4fv(location, count * static_cast<GLint>(kLightVectors), lightData_.data());
  }
}

// Writes the enabled lights into lightData_ in view space and returns their number. The inputs of
// the last packing are kept, and if nothing relevant has changed the old data stands. With folded
// set, the material's colours are already multiplied in.
GLint OpenGLBackend::PackLights(const DeviceState& state, bool folded) {
  const D3DMATRIX& view = state.view;
  const D3DMATERIAL9& material = state.material;
  // The enabled lights, in index order, as they were when last packed?
  bool same = packedCount_ >= 0 && packedFolded_ == folded &&
              std::memcmp(&packedView_, &view, sizeof view) == 0 &&
              (!folded || std::memcmp(&packedMaterial_, &material, sizeof material) == 0);
  GLint enabled = 0;
  for (const LightSlot& slot : state.lights) {
    if (!same || enabled >= static_cast<GLint>(kMaxFixedLights)) break;
    if (!slot.enabled) continue;
    same = enabled < packedCount_ && std::memcmp(&packedLights_[static_cast<std::size_t>(enabled)],
                                                 &slot.light, sizeof slot.light) == 0;
    ++enabled;
  }
  // The count is needed besides the contents. If three lights were packed and the third is now
  // off, the first two still match, but 2 differs from 3 and the lights are packed again.
  if (same && enabled == packedCount_) return packedCount_;
  packedView_ = view;
  packedMaterial_ = material;
  packedFolded_ = folded;
  for (float& c : packedDirectionalAmbient_) c = 0.0f;
  // Folded, the material's colours multiply the light's here instead of for every vertex.
  const D3DCOLORVALUE white{1.0f, 1.0f, 1.0f, 1.0f};
  const D3DCOLORVALUE& diffuseColor = folded ? material.Diffuse : white;
  const D3DCOLORVALUE& specularColor = folded ? material.Specular : white;
  const D3DCOLORVALUE& ambientColor = folded ? material.Ambient : white;
  GLint count = 0;
  for (const LightSlot& slot : state.lights) {
    if (!slot.enabled || count >= static_cast<GLint>(kMaxFixedLights)) continue;
    packedLights_[static_cast<std::size_t>(count)] = slot.light;
    const D3DLIGHT9& light = slot.light;
    float* out = lightData_.data() + static_cast<std::size_t>(count) * kLightVectors * 4;
    const D3DVECTOR& p = light.Position;
    const D3DVECTOR& d = light.Direction;
    float direction[3];
    // A direction is rotated by the view matrix without its translation row, unlike the position
    // further down, which adds view.m[3].
    for (int c = 0; c < 3; ++c)
      direction[c] = d.x * view.m[0][c] + d.y * view.m[1][c] + d.z * view.m[2][c];
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                   direction[2] * direction[2]);
    // Normalises and reverses the direction, so that it points towards the light. (0, 0, 2) has
    // length 2 and scale -0.5, giving (0, 0, -1). A zero direction stays zero instead of dividing
    // by zero.
    const float scale = length > 0.0f ? -1.0f / length : 0.0f;
    // Theta and Phi are full cone angles, so half of each is measured from the axis. A Phi of 90
    // degrees gives cos 45, about 0.707.
    const float cosInner = std::cos(light.Theta * 0.5f);
    const float cosOuter = std::cos(light.Phi * 0.5f);
    // A directional light has no attenuation, so its ambient part is the same at every vertex and
    // can be added up once here.
    if (folded && light.Type == D3DLIGHT_DIRECTIONAL) {
      packedDirectionalAmbient_[0] += light.Ambient.r * ambientColor.r;
      packedDirectionalAmbient_[1] += light.Ambient.g * ambientColor.g;
      packedDirectionalAmbient_[2] += light.Ambient.b * ambientColor.b;
    }
    // Six vectors of four floats per light, with the fourth component of each used for a separate
    // scalar. A range of 0 or less becomes 3.4e38, close to the largest float, so it does not cut
    // the light off. The order is a contract with the generated shader code.
    const float values[kLightVectors * 4] = {
        light.Diffuse.r * diffuseColor.r,
        light.Diffuse.g * diffuseColor.g,
        light.Diffuse.b * diffuseColor.b,
        light.Diffuse.a,
        light.Specular.r * specularColor.r,
        light.Specular.g * specularColor.g,
        light.Specular.b * specularColor.b,
        cosInner,
        light.Ambient.r * ambientColor.r,
        light.Ambient.g * ambientColor.g,
        light.Ambient.b * ambientColor.b,
        cosOuter,
        p.x * view.m[0][0] + p.y * view.m[1][0] + p.z * view.m[2][0] + view.m[3][0],
        p.x * view.m[0][1] + p.y * view.m[1][1] + p.z * view.m[2][1] + view.m[3][1],
        p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2],
        light.Range > 0.0f ? light.Range : 3.4e38f,
        direction[0] * scale,
        direction[1] * scale,
        direction[2] * scale,
        static_cast<float>(light.Type),
        light.Attenuation0,
        light.Attenuation1,
        light.Attenuation2,
        light.Falloff,
    };
    std::memcpy(out, values, sizeof values);
    ++count;
  }
  packedCount_ = count;
  return count;
}

// Sends the values of an effect's parameters and binds its textures. The technique and pass
// indices are used unchecked, so the caller must have validated them. Values for parameters the
// program does not know or does not use are skipped.
void OpenGLBackend::SetEffectUniforms(Program& program, const DeviceState& state,
                                      const EffectPassBinding& binding) {
  const EffectFile& file = *binding.file;
  const EffectPass& pass = file.techniques[binding.technique].passes[binding.pass];
  UINT spare = 0;
  // Whether a parameter's words differ from what the program last received (recording them).
  auto changed = [&program](UINT parameter, const void* data, std::size_t words) {
    // Parameters are compared as raw 32-bit words, so floats, integers and texture unit numbers
    // share one shadow array.
    std::uint32_t* shadow = program.parameterShadow.data() + program.parameterAt[parameter];
    if (program.parameterKnown[parameter] && std::memcmp(shadow, data, words * 4) == 0)
      return false;
    std::memcpy(shadow, data, words * 4);
    program.parameterKnown[parameter] = 1;
    return true;
  };
  for (const EffectParameterValue& value : binding.values) {
    if (value.parameter >= file.parameters.size() || value.parameter >= program.parameters.size())
      continue;
    const GLint location = program.parameters[value.parameter];
    if (location < 0) continue;
    const EffectParameterDecl& decl = file.parameters[value.parameter];
    if (decl.IsTexture()) {
      // The stage the pass binds the texture to, with that stage's sampler states; else a spare
      // unit.
      int stage = -1;
      // The search goes on after a match, so if the pass assigns the texture to several stages the
      // last one counts.
      for (const EffectStateAssignment& a : pass.states)
        if (a.kind == EffectStateKind::Texture &&
            a.parameter == static_cast<int>(value.parameter) && a.index < kSamplerCount)
          stage = static_cast<int>(a.index);
      if (stage >= 0) {
        const auto unit = static_cast<UINT>(stage);
        // The binding is renewed on every call, because the texture in the stage can change while
        // the unit number stays the same. Only the sampler uniform is skipped when unchanged.
        BindTexture(unit, state.textures[unit], state.samplerStates[unit], unit);
        if (changed(value.parameter, &stage, 1)) gl_.Uniform1i(location, stage);
      } else if (spare < kSpareTextureUnits) {
        // Textures without a stage get units behind the regular samplers, counted anew for each
        // call: the first gets kSamplerCount, the next kSamplerCount + 1. They use the default
        // sampler states, as no stage supplies any.
        DWORD defaults[kSamplerStateCount];
        for (UINT i = 0; i < kSamplerStateCount; ++i) defaults[i] = DefaultSamplerState(0, i);
        const UINT unit = kSamplerCount + spare++;
        BindTexture(unit, value.texture, defaults, unit);
        const auto index = static_cast<GLint>(unit);
        if (changed(value.parameter, &index, 1)) gl_.Uniform1i(location, index);
      }
      continue;
    }
    const auto count = static_cast<GLsizei>(decl.elements ? decl.elements : 1);
    const UINT size = decl.rows * decl.columns;
    if (decl.type == D3DXPT_FLOAT) {
      // A value shorter than the declaration is skipped, since GL would read past its end. From a
      // longer one only the declared part is sent.
      if (value.floats.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(count))
        continue;
      const float* data = value.floats.data();
      if (!changed(value.parameter, data,
                   static_cast<std::size_t>(size) * static_cast<std::size_t>(count)))
        continue;
      // The selector is columns * 10 + rows, matching GLSL, which names columns first. Four rows
      // and three columns give 34 and the call for mat3x4. A matrix with a single row or column
      // goes to the vector calls below.
      if (decl.rows > 1 && decl.columns > 1) {
        // Row-major values of an R x C matrix, transposed on upload into GLSL's matCxR.
        switch (decl.columns * 10 + decl.rows) {
          case 22:
            gl_.UniformMatrix2fv(location, count, GL_TRUE, data);
            break;
          case 33:
            gl_.UniformMatrix3fv(location, count, GL_TRUE, data);
            break;
          case 44:
            gl_.UniformMatrix4fv(location, count, GL_TRUE, data);
            break;
          case 23:
            gl_.UniformMatrix2x3fv(location, count, GL_TRUE, data);
            break;
          case 32:
            gl_.UniformMatrix3x2fv(location, count, GL_TRUE, data);
            break;
          case 24:
            gl_.UniformMatrix2x4fv(location, count, GL_TRUE, data);
            break;
          case 42:
            gl_.UniformMatrix4x2fv(location, count, GL_TRUE, data);
            break;
          case 34:
            gl_.UniformMatrix3x4fv(location, count, GL_TRUE, data);
            break;
          case 43:
            gl_.UniformMatrix4x3fv(location, count, GL_TRUE, data);
            break;
          default:
            break;
        }
        continue;
      }
      switch (size) {
        case 1:
          gl_.Uniform1fv(location, count, data);
          break;
        case 2:
          gl_.Uniform2fv(location, count, data);
          break;
        case 3:
          gl_.Uniform3fv(location, count, data);
          break;
        case 4:
          gl_.Uniform4fv(location, count, data);
          break;
        default:
          break;
      }
    } else {
      // Types other than float are held as integers. GL accepts the integer calls for bool
      // uniforms too, so these need no separate path.
      if (value.ints.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(count))
        continue;
      const GLint* data = value.ints.data();
      if (!changed(value.parameter, data,
                   static_cast<std::size_t>(size) * static_cast<std::size_t>(count)))
        continue;
      switch (size) {
        case 1:
          gl_.Uniform1iv(location, count, data);
          break;
        case 2:
          gl_.Uniform2iv(location, count, data);
          break;
        case 3:
          gl_.Uniform3iv(location, count, data);
          break;
        case 4:
          gl_.Uniform4iv(location, count, data);
          break;
        default:
          break;
      }
    }
  }
}

}  // namespace platform::gfx::gl
