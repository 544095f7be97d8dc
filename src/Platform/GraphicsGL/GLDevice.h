// The OpenGL backend's device (internal to the backend): the context, the state cache, the
// resources' OpenGL objects and the programs.
#pragma once

#include "Platform/Graphics/Device.h"
#include "Platform/GraphicsGL/FramePacer.h"
#include "Platform/GraphicsGL/GLBackend.h"
#include "Platform/GraphicsGL/GLFormats.h"
#include "Platform/GraphicsGL/GLFunctions.h"
#include "Platform/GraphicsGL/GLShaders.h"
#include "Platform/GraphicsGL/GLStateCache.h"
#include "Platform/GraphicsGL/GLTranslate.h"

#include <SDL2/SDL.h>

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform::gfx::gl {

constexpr GLenum kMaxAnisotropyParameter = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY
constexpr GLenum kMaxAnisotropyLimit = 0x84FF;      // GL_MAX_TEXTURE_MAX_ANISOTROPY
constexpr UINT kSpareTextureUnits = 8;              // for effect textures that no stage names

// ---------------------------------------------------------------------------------------------
// Backend data of resources

struct GLTexture final : BackendResource {
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  bool renderTarget = false;
  bool decodeOnCpu = false;
  gl::TextureFormat format;
  std::vector<std::uint8_t> dirty;  // per face * levels + level
  GLint baseLevel = 0;
};

struct GLBuffer final : BackendResource {
  GLuint name = 0;
  bool allocated = false;
  bool wholeDirty = true;
  UINT dirtyBegin = 0;
  UINT dirtyEnd = 0;
};

// A render target or depth surface that is not a texture level.
struct GLSurface final : BackendResource {
  GLuint texture = 0;
  GLuint renderbuffer = 0;
};

// Where user-pointer draws stream their vertices or indices: each draw writes after the one before,
// and a full ring is orphaned and started again, so that no write waits for a draw in flight.
struct StreamRing {
  GLuint name = 0;
  GLenum target = GL_ARRAY_BUFFER;
  std::size_t capacity = 0;
  std::size_t head = 0;
};
constexpr std::size_t kStreamRingBytes = std::size_t{4} << 20;

// The name failures of this backend are reported under.
constexpr const char* kReportSource = "Platform\\GraphicsGL";

struct Attachment {
  GLuint texture = 0;
  GLuint renderbuffer = 0;
  GLenum textureTarget = GL_TEXTURE_2D;
  GLint level = 0;
  std::uint64_t serial = 0;
  bool valid = false;
};

// The uniforms the backend sets on the programs it generates, with the floats each holds.
enum FixedUniform : unsigned {
  kUniformScreen,
  kUniformAlphaRef,
  kUniformWorldView,
  kUniformProjection,
  kUniformNormalMatrix,
  kUniformViewport,
  kUniformDepthRange,
  kUniformFog,
  kUniformFogColor,
  kUniformTextureFactor,
  kUniformStageConstant,
  kUniformTexMatrix,
  kUniformMaterialDiffuse,
  kUniformMaterialAmbient,
  kUniformMaterialSpecular,
  kUniformMaterialEmissive,
  kUniformMaterialPower,
  kUniformAmbient,
  kUniformLights,
  kFixedUniformCount
};
struct FixedUniformInfo {
  const char* name;
  unsigned floats;
};
constexpr FixedUniformInfo kFixedUniforms[kFixedUniformCount] = {
    {"kv_Screen", 4},
    {"kv_AlphaRef", 1},
    {"kv_WorldView", 16},
    {"kv_Projection", 16},
    {"kv_NormalMatrix", 9},
    {"kv_Viewport", 4},
    {"kv_DepthRange", 2},
    {"kv_Fog", 4},
    {"kv_FogColor", 4},
    {"kv_TextureFactor", 4},
    {"kv_StageConstant", kFixedStages * 4},
    {"kv_TexMatrix", kFixedStages * 16},
    {"kv_MaterialDiffuse", 4},
    {"kv_MaterialAmbient", 4},
    {"kv_MaterialSpecular", 4},
    {"kv_MaterialEmissive", 4},
    {"kv_MaterialPower", 1},
    {"kv_Ambient", 4},
    {"kv_Lights", kMaxFixedLights* kLightVectors * 4},
};
constexpr std::size_t kFixedUniformFloats = [] {
  std::size_t total = 0;
  for (const FixedUniformInfo& info : kFixedUniforms) total += info.floats;
  return total;
}();

// A linked program (id 0 when it failed: `log` says why), where its uniforms are and the values it
// last received, so that a draw sends only what changed since the program's last draw.
struct Program {
  GLuint id = 0;
  std::string log;
  std::array<GLint, kFixedUniformCount> uniforms{};
  std::array<std::size_t, kFixedUniformCount> shadowAt{};
  std::array<bool, kFixedUniformCount> known{};
  std::vector<float> shadow;   // kFixedUniformFloats once linked
  bool foldsMaterial = false;  // FoldsMaterial() of its fixed-function vertex half
  // Effects: by parameter index, with the 4-byte words each last received.
  bool parametersResolved = false;
  std::vector<GLint> parameters;
  std::vector<std::size_t> parameterAt;
  std::vector<std::uint8_t> parameterKnown;
  std::vector<std::uint32_t> parameterShadow;
};

// An effect pass by the effect's serial, which is never reused, and the alpha test it ends with.
struct PassKey {
  std::uint64_t effect = 0;
  UINT technique = 0;
  UINT pass = 0;
  unsigned alphaFunc = 0;
  bool operator==(const PassKey&) const = default;
};
struct PassKeyHash {
  std::size_t operator()(const PassKey& key) const {
    return std::hash<std::uint64_t>()(key.effect * 1000003u + key.technique * 7919u +
                                      key.pass * 31u + key.alphaFunc);
  }
};

// A pass with one program, with the fixed-function half it was linked with.
struct HalfPassKey {
  PassKey pass;
  FixedFunctionKey fixed;
  bool operator==(const HalfPassKey& other) const {
    return pass == other.pass && fixed == other.fixed;
  }
};
struct HalfPassKeyHash {
  std::size_t operator()(const HalfPassKey& key) const {
    return PassKeyHash()(key.pass) * 31u + FixedFunctionKeyHash()(key.fixed);
  }
};

// ---------------------------------------------------------------------------------------------
class OpenGLBackend final : public RenderBackend {
 public:
  OpenGLBackend(SDL_Window* window, const GLBackendOptions& options)
      : window_(window), options_(options) {}
  ~OpenGLBackend() override { Close(); }

  HRESULT Open(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer, Surface* depth) override;
  HRESULT Reset(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer, Surface* depth) override;
  void Close() override;

  void ResourceCreated(ResourceObject& resource) override;
  void ResourceDestroyed(ResourceObject& resource) override;
  void ResourceUpdated(ResourceObject& resource, Surface* surface) override;
  void ResourceLocked(ResourceObject& resource, Surface* surface, UINT offset, UINT size,
                      DWORD flags) override;

  void Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags,
             D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT Draw(const DeviceState& state, const DrawCall& draw) override;
  void StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                   D3DTEXTUREFILTERTYPE filter) override;
  HRESULT Present() override;
  bool KeepsPresentedFrame() const override { return options_.skipRepeatedFrames; }
  HRESULT PresentSame() override;
  bool ReadFrame(Surface& backBuffer, std::vector<std::uint32_t>& pixels) override;
  bool CanRunEffectPass(const EffectFile& file, UINT technique, UINT pass) override;

 private:
  bool MakeCurrent();
  // Puts the window into desktop full screen or back into a window; the window keeps its mode
  // when SDL cannot switch it, and Present scales the back buffer into whatever it is.
  void ApplyWindowMode(bool fullScreen);
  void CreateSurfaceStorage(Surface& surface);
  GLsizei SamplesOf(const Surface& surface) const;
  Attachment AttachmentOf(Surface& surface);
  void Attach(GLenum target, GLenum point, const Attachment& attachment);
  bool BindDrawTargets(Surface* color, Surface* depth);
  void BindRead(Surface& surface);
  void ReadSurface(Surface& surface);
  void WriteSurface(Surface& surface);

  GLTexture* TextureData(IDirect3DBaseTexture9* texture, const TextureStore*& store);
  void CreateTextureStorage(ResourceObject& resource, const TextureStore& store);
  void UploadDirtyLevels(GLTexture& data, const TextureStore& store);
  bool BindTexture(UINT unit, IDirect3DBaseTexture9* texture, const DWORD* samplerStates,
                   UINT samplerIndex);
  void ApplySampler(UINT unit, const DWORD* states);
  GLuint UploadBuffer(ResourceObject& resource, const ByteBlock& bytes);
  // Copies `bytes` into the ring at a multiple of `alignment` and returns that offset.
  std::size_t Stream(StreamRing& ring, const void* data, std::size_t bytes, std::size_t alignment);
  HRESULT DrawUserPointer(const DrawCall& draw, const VertexLayout& layout, GLenum mode,
                          GLsizei count);
  // Reports a failure through the platform's report sink the first time `key` is seen, so that a
  // fault repeated every frame is one line.
  void ReportOnce(std::uint64_t key, int line, const char* name, const std::string& text);

  void ApplyRasterStates(const DeviceState& state);
  void ApplyViewport(const DeviceState& state);
  void SetVertexInput(const VertexLayout& layout, GLuint buffer, std::size_t offset, UINT stride);
  FixedFunctionKey FixedKey(const DeviceState& state, const VertexLayout& layout) const;
  Program* FixedProgram(const DeviceState& state, const VertexLayout& layout);
  // Null for a pass without programs; `fixed` completes a pass that has one program only.
  Program* EffectProgram(const EffectFile& file, UINT technique, UINT pass,
                         const FixedFunctionKey* fixed, unsigned alphaFunc);
  // `halfFixed` tells whether the program has a fixed-function half.
  Program* PassProgram(const EffectPassBinding& binding, const DeviceState& state,
                       const VertexLayout& layout, bool& halfFixed);
  void Blit(const Attachment& source, const Attachment& dest, const RECT& from, const RECT& to,
            bool depth, bool stencil, GLenum filter);
  Attachment ResolveScratch(const Surface& like);
  Program* Link(const std::string& vertex, const std::string& pixel);
  // Whether `values` differ from what `program` last received for `uniform` (recording them).
  static bool Changed(Program& program, FixedUniform uniform, const float* values);
  void SendVector(Program& program, FixedUniform uniform, const float* values, GLsizei count = 1);
  void SendMatrix(Program& program, FixedUniform uniform, const float* rowMajor, int size,
                  GLsizei count = 1);
  void SetCommonUniforms(Program& program, const DeviceState& state);
  void SetFixedUniforms(Program& program, const DeviceState& state);
  // The lights' part of the fixed-function uniforms, in view space, the enabled ones in index
  // order, their colours multiplied by the material's when `folded`; worked out again only when
  // the lights, the view or (folded) the material changed.
  GLint PackLights(const DeviceState& state, bool folded);
  void SetEffectUniforms(Program& program, const DeviceState& state,
                         const EffectPassBinding& binding);
  void DeleteGLObjects();

  // Where the options ask for it: a swap interval of 1 and the pacer's wait before each swap.
  void StartPacing();

  SDL_Window* window_;
  GLBackendOptions options_;
  FramePacer pacer_;
  SDL_GLContext context_ = nullptr;
  gl::Functions gl_;
  gl::StateCache cache_{gl_};
  bool open_ = false;
  bool clipControl_ = false;
  bool s3tc_ = false;
  bool mirrorClamp_ = false;
  float maxAnisotropy_ = 1.0f;
  GLint maxSamples_ = 0;
  D3DPRESENT_PARAMETERS params_;
  Surface* backBuffer_ = nullptr;
  // The window's mode before the device first switched it, which Close gives back.
  bool windowModeTaken_ = false;
  bool windowWasFullScreen_ = false;

  GLuint vertexArray_ = 0;
  StreamRing streamVertices_;
  StreamRing streamIndices_{0, GL_ELEMENT_ARRAY_BUFFER};
  std::unordered_set<std::uint64_t> reported_;
  GLuint drawFramebuffer_ = 0;
  GLuint readFramebuffer_ = 0;
  GLuint resolveFramebuffer_ = 0;  // draw side of blits
  GLuint resolveRenderbuffer_ = 0;
  UINT resolveWidth_ = 0, resolveHeight_ = 0;
  GLenum resolveFormat_ = 0;
  GLuint samplers_[kSamplerCount + kSpareTextureUnits] = {};
  std::array<std::array<DWORD, kSamplerStateCount>, kSamplerCount + kSpareTextureUnits>
      samplerStates_{};
  std::array<bool, kSamplerCount + kSpareTextureUnits> samplerKnown_{};

  // What drawFramebuffer_ holds. Forgetting marks it unknown rather than empty, so that the next
  // bind attaches (or detaches) both points whatever is wanted.
  void ForgetAttachments() { ForgetAttachment(colorAttached_), ForgetAttachment(depthAttached_); }
  static void ForgetAttachment(Attachment& attachment) {
    attachment = Attachment{};
    attachment.serial = kUnknownAttachment;
  }
  static constexpr std::uint64_t kUnknownAttachment = ~std::uint64_t{0};
  Attachment colorAttached_, depthAttached_;
  GLenum depthAttachPoint_ = 0;
  bool framebufferComplete_ = false;

  struct VertexInputCache {
    GLuint buffer = 0;
    std::size_t offset = 0;
    UINT stride = 0;
    DWORD signature = 0xFFFFFFFFu;
  } vertexInput_;
  DWORD currentFvf_ = 0;

  // Programs by source; the fixed-function and pass maps point into it.
  std::unordered_map<std::string, std::unique_ptr<Program>> linkedPrograms_;
  std::unordered_map<FixedFunctionKey, Program*, FixedFunctionKeyHash> fixedPrograms_;
  std::unordered_map<PassKey, Program*, PassKeyHash> passPrograms_;
  std::string sourceKey_;
  std::unordered_map<HalfPassKey, Program*, HalfPassKeyHash> halfPassPrograms_;

  // The last fixed-function draw's key and program: most draws repeat it.
  FixedFunctionKey lastFixedKey_;
  Program* lastFixedProgram_ = nullptr;

  std::vector<std::uint32_t> scratchPixels_;
  std::array<float, kMaxFixedLights * kLightVectors * 4> lightData_{};
  // What lightData_ was packed from: the enabled lights in index order, and the view.
  std::array<D3DLIGHT9, kMaxFixedLights> packedLights_{};
  D3DMATRIX packedView_{};
  D3DMATERIAL9 packedMaterial_;
  bool packedFolded_ = false;
  GLint packedCount_ = -1;
  // The directional lights' ambient times the material's, which a folded program takes in
  // kv_Ambient.
  float packedDirectionalAmbient_[3] = {};
};

}  // namespace platform::gfx::gl
