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
  sourceKey_.assign(vertex).append(1, '\0').append(pixel);
  auto found = linkedPrograms_.find(sourceKey_);
  if (found != linkedPrograms_.end()) return found->second.get();
  auto program = std::make_unique<Program>();
  auto compile = [&](GLenum type, const std::string& source) -> GLuint {
    const GLuint shader = gl_.CreateShader(type);
    const char* text = source.c_str();
    gl_.ShaderSource(shader, 1, &text, nullptr);
    gl_.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl_.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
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
  if (vs) gl_.DeleteShader(vs);
  if (ps) gl_.DeleteShader(ps);
  if (!program->id)
    platform::ReportPlatformFailure(
        kReportSource, __LINE__, "E_FAIL",
        "GLSL program not built, draws that need it are skipped: " + program->log);
  if (program->id) {
    auto at = [&](const char* name) { return gl_.GetUniformLocation(program->id, name); };
    Program& p = *program;
    p.screen = at("kv_Screen");
    p.alphaFunc = at("kv_AlphaFunc");
    p.alphaRef = at("kv_AlphaRef");
    p.worldView = at("kv_WorldView");
    p.projection = at("kv_Projection");
    p.normalMatrix = at("kv_NormalMatrix");
    p.viewport = at("kv_Viewport");
    p.depthRange = at("kv_DepthRange");
    p.fog = at("kv_Fog");
    p.texMatrix = at("kv_TexMatrix");
    p.materialDiffuse = at("kv_MaterialDiffuse");
    p.materialAmbient = at("kv_MaterialAmbient");
    p.materialSpecular = at("kv_MaterialSpecular");
    p.materialEmissive = at("kv_MaterialEmissive");
    p.materialPower = at("kv_MaterialPower");
    p.ambient = at("kv_Ambient");
    p.lightCount = at("kv_LightCount");
    p.lights = at("kv_Lights");
    p.textureFactor = at("kv_TextureFactor");
    p.stageConstant = at("kv_StageConstant");
    p.fogColor = at("kv_FogColor");
    p.specularAdd = at("kv_SpecularAdd");
    cache_.UseProgram(p.id);
    for (UINT i = 0; i < kFixedStages; ++i) {
      const GLint sampler = at(("kv_Sampler" + std::to_string(i)).c_str());
      if (sampler >= 0) gl_.Uniform1i(sampler, static_cast<GLint>(i));
    }
  }
  Program* raw = program.get();
  linkedPrograms_.emplace(sourceKey_, std::move(program));
  return raw;
}

FixedFunctionKey OpenGLBackend::FixedKey(const DeviceState& state,
                                         const VertexLayout& layout) const {
  const DWORD* rs = state.renderStates;
  FixedFunctionKey key;
  key.pretransformed = layout.pretransformed;
  key.hasNormal = layout.normal >= 0;
  key.texCoordCount = static_cast<std::uint8_t>(layout.texCoordCount);
  key.lighting = rs[D3DRS_LIGHTING] && !layout.pretransformed;
  key.specular = rs[D3DRS_SPECULARENABLE] != FALSE;
  key.localViewer = rs[D3DRS_LOCALVIEWER] != FALSE;
  key.normalizeNormals = rs[D3DRS_NORMALIZENORMALS] != FALSE;
  key.flatShading = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
  if (key.lighting) {
    // A colour the vertex lacks falls back to the material's.
    auto source = [&](DWORD setting) {
      if (!rs[D3DRS_COLORVERTEX]) return MaterialSource::Material;
      if (setting == D3DMCS_COLOR1 && layout.diffuse >= 0) return MaterialSource::Diffuse;
      if (setting == D3DMCS_COLOR2 && layout.specular >= 0) return MaterialSource::Specular;
      return MaterialSource::Material;
    };
    key.diffuseSource = source(rs[D3DRS_DIFFUSEMATERIALSOURCE]);
    key.ambientSource = source(rs[D3DRS_AMBIENTMATERIALSOURCE]);
    key.specularSource = source(rs[D3DRS_SPECULARMATERIALSOURCE]);
    key.emissiveSource = source(rs[D3DRS_EMISSIVEMATERIALSOURCE]);
  }
  for (UINT i = 0; i < kFixedStages; ++i) {
    const DWORD* ts = state.stageStates[i];
    if (ts[D3DTSS_COLOROP] == D3DTOP_DISABLE || ts[D3DTSS_COLOROP] == 0) break;
    FixedFunctionKey::Stage& stage = key.stages[i];
    stage.colorOp = static_cast<std::uint8_t>(ts[D3DTSS_COLOROP]);
    stage.colorArg0 = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG0] & 0x3F);
    stage.colorArg1 = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG1] & 0x3F);
    stage.colorArg2 = static_cast<std::uint8_t>(ts[D3DTSS_COLORARG2] & 0x3F);
    stage.alphaOp = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAOP]);
    stage.alphaArg0 = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG0] & 0x3F);
    stage.alphaArg1 = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG1] & 0x3F);
    stage.alphaArg2 = static_cast<std::uint8_t>(ts[D3DTSS_ALPHAARG2] & 0x3F);
    stage.texCoord = static_cast<std::uint8_t>((ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF) % kTexCoordSets);
    const TextureStore* store = state.textures[i] ? TextureStoreOf(state.textures[i]) : nullptr;
    stage.texture = !store              ? StageTexture::None
                    : store->faces == 6 ? StageTexture::Cube
                                        : StageTexture::Flat;
    const DWORD transform = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    stage.transformCount = static_cast<std::uint8_t>(std::min<DWORD>(transform & 0xFF, 4));
    stage.projected = (transform & D3DTTFF_PROJECTED) != 0;
    stage.resultTemp = ts[D3DTSS_RESULTARG] == D3DTA_TEMP;
    key.stageCount = static_cast<std::uint8_t>(i + 1);
  }
  return key;
}

Program* OpenGLBackend::FixedProgram(const DeviceState& state, const VertexLayout& layout) {
  const FixedFunctionKey key = FixedKey(state, layout);
  auto found = fixedPrograms_.find(key);
  if (found != fixedPrograms_.end()) return found->second;
  Program* linked = Link(FixedVertexSource(key), FixedPixelSource(key));
  fixedPrograms_.emplace(key, linked);
  return linked;
}

Program* OpenGLBackend::EffectProgram(const EffectFile& file, UINT technique, UINT pass,
                                      const FixedFunctionKey* fixed) {
  if (technique >= file.techniques.size() || pass >= file.techniques[technique].passes.size())
    return nullptr;
  const EffectPass& p = file.techniques[technique].passes[pass];
  const auto programs = static_cast<int>(file.programs.size());
  const bool vertex = p.vertexProgram >= 0 && p.vertexProgram < programs;
  const bool pixel = p.pixelProgram >= 0 && p.pixelProgram < programs;
  if (!vertex && !pixel) return nullptr;  // the fixed-function pipeline
  // Validation of a pass with one program links it with the default stages.
  FixedFunctionKey defaults;
  defaults.stageCount = 1;
  defaults.stages[0].colorOp = D3DTOP_MODULATE;
  defaults.stages[0].colorArg1 = D3DTA_TEXTURE;
  defaults.stages[0].alphaOp = D3DTOP_SELECTARG1;
  defaults.stages[0].alphaArg1 = D3DTA_TEXTURE;
  defaults.texCoordCount = 1;
  if (!fixed) fixed = &defaults;
  std::string vertexSource, pixelSource;
  if (vertex)
    vertexSource = EffectVertexSource(
        file, file.programs[static_cast<std::size_t>(p.vertexProgram)], pixel ? nullptr : fixed);
  else
    vertexSource = FixedVertexSource(*fixed);
  if (pixel)
    pixelSource = EffectPixelSource(file, file.programs[static_cast<std::size_t>(p.pixelProgram)],
                                    vertex ? nullptr : fixed);
  else
    pixelSource = FixedPixelSource(*fixed);
  Program* program = Link(vertexSource, pixelSource);
  if (program->id && !program->parametersResolved) {
    program->parameters.resize(file.parameters.size());
    for (std::size_t i = 0; i < file.parameters.size(); ++i)
      program->parameters[i] = gl_.GetUniformLocation(program->id, file.parameters[i].name.c_str());
    program->parametersResolved = true;
  }
  return program;
}

Program* OpenGLBackend::PassProgram(const EffectPassBinding& binding, const DeviceState& state,
                                    const VertexLayout& layout, bool& halfFixed) {
  halfFixed = false;
  const PassKey key{binding.effectSerial, binding.technique, binding.pass};
  auto found = passPrograms_.find(key);
  if (found != passPrograms_.end()) return found->second;
  const EffectFile& file = *binding.file;
  if (binding.technique < file.techniques.size() &&
      binding.pass < file.techniques[binding.technique].passes.size()) {
    const EffectPass& pass = file.techniques[binding.technique].passes[binding.pass];
    if ((pass.vertexProgram < 0) != (pass.pixelProgram < 0)) {
      // Half of it is the fixed-function pipeline, which depends on the states of the draw.
      halfFixed = true;
      const HalfPassKey halfKey{key, FixedKey(state, layout)};
      auto half = halfPassPrograms_.find(halfKey);
      if (half != halfPassPrograms_.end()) return half->second;
      Program* program = EffectProgram(file, binding.technique, binding.pass, &halfKey.fixed);
      halfPassPrograms_.emplace(halfKey, program);
      return program;
    }
  }
  Program* program = EffectProgram(file, binding.technique, binding.pass, nullptr);
  passPrograms_.emplace(key, program);
  return program;
}

bool OpenGLBackend::CanRunEffectPass(const EffectFile& file, UINT technique, UINT pass) {
  if (!MakeCurrent()) return false;
  const Program* program = EffectProgram(file, technique, pass, nullptr);
  return !program || program->id != 0;
}

void OpenGLBackend::SetCommonUniforms(const Program& program, const DeviceState& state) {
  const DWORD* rs = state.renderStates;
  const D3DVIEWPORT9& v = state.viewport;
  gl_.Uniform4f(program.screen, 1.0f / static_cast<float>(std::max<DWORD>(v.Width, 1)),
                1.0f / static_cast<float>(std::max<DWORD>(v.Height, 1)), clipControl_ ? 1.0f : 2.0f,
                clipControl_ ? 0.0f : -1.0f);
  gl_.Uniform1i(program.alphaFunc,
                rs[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC]) : 0);
  gl_.Uniform1f(program.alphaRef, static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
}

void OpenGLBackend::SetFixedUniforms(const Program& program, const DeviceState& state) {
  const DWORD* rs = state.renderStates;
  const D3DXMATRIX worldView = Multiply(state.world[0], state.view);
  gl_.UniformMatrix4fv(program.worldView, 1, GL_TRUE, &worldView.m[0][0]);
  gl_.UniformMatrix4fv(program.projection, 1, GL_TRUE, &state.projection.m[0][0]);
  if (program.normalMatrix >= 0) {
    float normal[9];
    NormalMatrix(worldView, normal);
    gl_.UniformMatrix3fv(program.normalMatrix, 1, GL_TRUE, normal);
  }
  const D3DVIEWPORT9& v = state.viewport;
  gl_.Uniform4f(program.viewport, static_cast<float>(v.X), static_cast<float>(v.Y),
                static_cast<float>(v.Width), static_cast<float>(v.Height));
  gl_.Uniform2f(program.depthRange, v.MinZ, v.MaxZ);
  DWORD fogMode = D3DFOG_NONE;
  if (rs[D3DRS_FOGENABLE])
    fogMode =
        rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
  gl_.Uniform4f(program.fog, static_cast<float>(fogMode), AsFloat(rs[D3DRS_FOGSTART]),
                AsFloat(rs[D3DRS_FOGEND]), AsFloat(rs[D3DRS_FOGDENSITY]));
  float color[4];
  ColorToFloats(rs[D3DRS_FOGCOLOR], color);
  gl_.Uniform4fv(program.fogColor, 1, color);
  ColorToFloats(rs[D3DRS_TEXTUREFACTOR], color);
  gl_.Uniform4fv(program.textureFactor, 1, color);
  if (program.stageConstant >= 0) {
    float constants[kFixedStages * 4];
    for (UINT i = 0; i < kFixedStages; ++i)
      ColorToFloats(state.stageStates[i][D3DTSS_CONSTANT], constants + i * 4);
    gl_.Uniform4fv(program.stageConstant, kFixedStages, constants);
  }
  gl_.Uniform1i(program.specularAdd, rs[D3DRS_SPECULARENABLE] ? 1 : 0);
  if (program.texMatrix >= 0)
    gl_.UniformMatrix4fv(program.texMatrix, kFixedStages, GL_TRUE,
                         &state.textureTransforms[0].m[0][0]);
  if (program.lights < 0 && program.materialDiffuse < 0) return;

  const D3DMATERIAL9& material = state.material;
  gl_.Uniform4fv(program.materialDiffuse, 1, &material.Diffuse.r);
  gl_.Uniform4fv(program.materialAmbient, 1, &material.Ambient.r);
  gl_.Uniform4fv(program.materialSpecular, 1, &material.Specular.r);
  gl_.Uniform4fv(program.materialEmissive, 1, &material.Emissive.r);
  gl_.Uniform1f(program.materialPower, material.Power);
  ColorToFloats(rs[D3DRS_AMBIENT], color);
  gl_.Uniform4fv(program.ambient, 1, color);
  // Lights go to the program in view space, the enabled ones in index order.
  const D3DMATRIX& view = state.view;
  GLint count = 0;
  for (const LightSlot& slot : state.lights) {
    if (!slot.enabled || count >= static_cast<GLint>(kMaxFixedLights)) continue;
    const D3DLIGHT9& light = slot.light;
    float* out = lightData_.data() + static_cast<std::size_t>(count) * kLightVectors * 4;
    const D3DVECTOR& p = light.Position;
    const D3DVECTOR& d = light.Direction;
    float direction[3];
    for (int c = 0; c < 3; ++c)
      direction[c] = d.x * view.m[0][c] + d.y * view.m[1][c] + d.z * view.m[2][c];
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                   direction[2] * direction[2]);
    const float scale = length > 0.0f ? -1.0f / length : 0.0f;
    const float cosInner = std::cos(light.Theta * 0.5f);
    const float cosOuter = std::cos(light.Phi * 0.5f);
    const float values[kLightVectors * 4] = {
        light.Diffuse.r,
        light.Diffuse.g,
        light.Diffuse.b,
        light.Diffuse.a,
        light.Specular.r,
        light.Specular.g,
        light.Specular.b,
        cosInner,
        light.Ambient.r,
        light.Ambient.g,
        light.Ambient.b,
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
  gl_.Uniform1i(program.lightCount, count);
  if (count > 0)
    gl_.Uniform4fv(program.lights, count * static_cast<GLint>(kLightVectors), lightData_.data());
}

void OpenGLBackend::SetEffectUniforms(const Program& program, const DeviceState& state,
                                      const EffectPassBinding& binding) {
  const EffectFile& file = *binding.file;
  const EffectPass& pass = file.techniques[binding.technique].passes[binding.pass];
  UINT spare = 0;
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
      for (const EffectStateAssignment& a : pass.states)
        if (a.kind == EffectStateKind::Texture &&
            a.parameter == static_cast<int>(value.parameter) && a.index < kSamplerCount)
          stage = static_cast<int>(a.index);
      if (stage >= 0) {
        const auto unit = static_cast<UINT>(stage);
        BindTexture(unit, state.textures[unit], state.samplerStates[unit], unit);
        gl_.Uniform1i(location, stage);
      } else if (spare < kSpareTextureUnits) {
        DWORD defaults[kSamplerStateCount];
        for (UINT i = 0; i < kSamplerStateCount; ++i) defaults[i] = DefaultSamplerState(0, i);
        const UINT unit = kSamplerCount + spare++;
        BindTexture(unit, value.texture, defaults, unit);
        gl_.Uniform1i(location, static_cast<GLint>(unit));
      }
      continue;
    }
    const auto count = static_cast<GLsizei>(decl.elements ? decl.elements : 1);
    const UINT size = decl.rows * decl.columns;
    if (decl.type == D3DXPT_FLOAT) {
      if (value.floats.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(count))
        continue;
      const float* data = value.floats.data();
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
      if (value.ints.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(count))
        continue;
      const GLint* data = value.ints.data();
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
