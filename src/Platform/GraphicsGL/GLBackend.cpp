#include "Platform/GraphicsGL/GLBackend.h"

#include "Platform/Graphics/Device.h"
#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/Graphics/PixelFormat.h"
#include "Platform/GraphicsGL/GLFormats.h"
#include "Platform/GraphicsGL/GLFunctions.h"
#include "Platform/GraphicsGL/GLShaders.h"
#include "Platform/GraphicsGL/GLStateCache.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::gfx {

using namespace gl;

namespace {

constexpr GLenum kMaxAnisotropyParameter = 0x84FE;  // GL_TEXTURE_MAX_ANISOTROPY
constexpr GLenum kMaxAnisotropyLimit = 0x84FF;      // GL_MAX_TEXTURE_MAX_ANISOTROPY
constexpr GLenum kMirrorClampToEdge = 0x8743;       // GL_MIRROR_CLAMP_TO_EDGE (GL 4.4)
constexpr UINT kSpareTextureUnits = 8;  // for effect textures that no stage names

float AsFloat(DWORD bits) { return std::bit_cast<float>(bits); }

void ColorToFloats(D3DCOLOR color, float* out)
{
  out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(color & 0xFF) / 255.0f;
  out[3] = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
}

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

struct Attachment {
  GLuint texture = 0;
  GLuint renderbuffer = 0;
  GLenum textureTarget = GL_TEXTURE_2D;
  GLint level = 0;
  std::uint64_t serial = 0;
  bool valid = false;
};

GLenum PrimitiveMode(D3DPRIMITIVETYPE type)
{
  switch (type) {
  case D3DPT_POINTLIST: return GL_POINTS;
  case D3DPT_LINELIST: return GL_LINES;
  case D3DPT_LINESTRIP: return GL_LINE_STRIP;
  case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
  case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
  case D3DPT_TRIANGLELIST: break;
  }
  return GL_TRIANGLES;
}

GLenum CompareFunction(DWORD func)
{
  switch (func) {
  case D3DCMP_NEVER: return GL_NEVER;
  case D3DCMP_LESS: return GL_LESS;
  case D3DCMP_EQUAL: return GL_EQUAL;
  case D3DCMP_LESSEQUAL: return GL_LEQUAL;
  case D3DCMP_GREATER: return GL_GREATER;
  case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
  case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
  default: return GL_ALWAYS;
  }
}

GLenum BlendFactor(DWORD blend)
{
  switch (blend) {
  case D3DBLEND_ZERO: return GL_ZERO;
  case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
  case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
  case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
  case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
  case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
  case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
  case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
  case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
  case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
  case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
  case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
  default: return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op)
{
  switch (op) {
  case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
  case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
  case D3DBLENDOP_MIN: return GL_MIN;
  case D3DBLENDOP_MAX: return GL_MAX;
  default: return GL_FUNC_ADD;
  }
}

// Source and destination factors, with the two "both" modes that set both at once.
void BlendPair(DWORD source, DWORD dest, GLenum& glSource, GLenum& glDest)
{
  if (source == D3DBLEND_BOTHSRCALPHA) {
    glSource = GL_SRC_ALPHA;
    glDest = GL_ONE_MINUS_SRC_ALPHA;
  } else if (source == D3DBLEND_BOTHINVSRCALPHA) {
    glSource = GL_ONE_MINUS_SRC_ALPHA;
    glDest = GL_SRC_ALPHA;
  } else {
    glSource = BlendFactor(source);
    glDest = BlendFactor(dest);
  }
}

GLenum StencilOperation(DWORD op)
{
  switch (op) {
  case D3DSTENCILOP_ZERO: return GL_ZERO;
  case D3DSTENCILOP_REPLACE: return GL_REPLACE;
  case D3DSTENCILOP_INCRSAT: return GL_INCR;
  case D3DSTENCILOP_DECRSAT: return GL_DECR;
  case D3DSTENCILOP_INVERT: return GL_INVERT;
  case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
  case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
  default: return GL_KEEP;
  }
}

GLint AddressMode(DWORD address, bool mirrorClamp)
{
  switch (address) {
  case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
  case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
  case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
  case D3DTADDRESS_MIRRORONCE: return mirrorClamp ? static_cast<GLint>(kMirrorClampToEdge) : GL_MIRRORED_REPEAT;
  default: return GL_REPEAT;
  }
}

bool Linear(DWORD filter) { return filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC ||
                                   filter == D3DTEXF_PYRAMIDALQUAD || filter == D3DTEXF_GAUSSIANQUAD; }

GLint MinFilter(DWORD minFilter, DWORD mipFilter)
{
  const bool linear = Linear(minFilter);
  switch (mipFilter) {
  case D3DTEXF_NONE: return linear ? GL_LINEAR : GL_NEAREST;
  case D3DTEXF_POINT: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
  default: return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
}

D3DXMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
  D3DXMATRIX out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
  return out;
}

// Normals go through the inverse transpose of the upper 3x3 (the same as the 4x4 inverse's for
// affine matrices); a singular matrix keeps its own 3x3.
void NormalMatrix(const D3DMATRIX& worldView, float* out)
{
  const D3DXMATRIX source(worldView);
  D3DXMATRIX inverse;
  const bool invertible = D3DXMatrixInverse(&inverse, nullptr, &source) != nullptr;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = invertible ? inverse.m[c][r] : worldView.m[r][c];
}

struct VertexLayout {
  bool valid = false;
  bool pretransformed = false;
  GLint positionSize = 3;
  int normal = -1, diffuse = -1, specular = -1;
  int texCoords[kTexCoordSets] = {};
  UINT texCoordCount = 0;
  UINT size = 0;
};

VertexLayout LayoutOf(DWORD fvf)
{
  VertexLayout layout;
  if (fvf == 0 || D3DXGetFVFVertexSize(fvf) == 0) return layout;
  UINT offset = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
  case D3DFVF_XYZ: layout.positionSize = 3; offset = 12; break;
  case D3DFVF_XYZRHW: layout.positionSize = 4; layout.pretransformed = true; offset = 16; break;
  case D3DFVF_XYZW: layout.positionSize = 4; offset = 16; break;
  default: return layout;
  }
  if (fvf & D3DFVF_NORMAL) {
    layout.normal = static_cast<int>(offset);
    offset += 12;
  }
  if (fvf & D3DFVF_PSIZE) offset += 4;
  if (fvf & D3DFVF_DIFFUSE) {
    layout.diffuse = static_cast<int>(offset);
    offset += 4;
  }
  if (fvf & D3DFVF_SPECULAR) {
    layout.specular = static_cast<int>(offset);
    offset += 4;
  }
  layout.texCoordCount = std::min<UINT>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (UINT i = 0; i < layout.texCoordCount; ++i) {
    layout.texCoords[i] = static_cast<int>(offset);
    offset += 8;
  }
  layout.size = offset;
  layout.valid = true;
  return layout;
}

// ---------------------------------------------------------------------------------------------
struct Program {
  GLuint id = 0;
  std::string log;
  GLint screen = -1, alphaFunc = -1, alphaRef = -1;
  // Fixed function
  GLint worldView = -1, projection = -1, normalMatrix = -1, viewport = -1, depthRange = -1, fog = -1;
  GLint texMatrix = -1, materialDiffuse = -1, materialAmbient = -1, materialSpecular = -1, materialEmissive = -1;
  GLint materialPower = -1, ambient = -1, lightCount = -1, lights = -1, textureFactor = -1, stageConstant = -1;
  GLint fogColor = -1, specularAdd = -1;
  // Effects: by parameter index
  bool parametersResolved = false;
  std::vector<GLint> parameters;
};

struct PassKey {
  std::uint64_t effect = 0;
  UINT technique = 0;
  UINT pass = 0;
  bool operator==(const PassKey&) const = default;
};
struct PassKeyHash {
  std::size_t operator()(const PassKey& key) const
  {
    return std::hash<std::uint64_t>()(key.effect * 1000003u + key.technique * 7919u + key.pass);
  }
};

// ---------------------------------------------------------------------------------------------
class GLBackend final : public RenderBackend {
 public:
  GLBackend(SDL_Window* window, const GLBackendOptions& options) : window_(window), options_(options) {}
  ~GLBackend() override { Close(); }

  HRESULT Open(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer, Surface* depth) override;
  HRESULT Reset(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer, Surface* depth) override;
  void Close() override;

  void ResourceCreated(ResourceObject& resource) override;
  void ResourceDestroyed(ResourceObject& resource) override;
  void ResourceUpdated(ResourceObject& resource, Surface* surface) override;
  void ResourceLocked(ResourceObject& resource, Surface* surface, UINT offset, UINT size, DWORD flags) override;

  void Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
             DWORD stencil) override;
  HRESULT Draw(const DeviceState& state, const DrawCall& draw) override;
  void StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                   D3DTEXTUREFILTERTYPE filter) override;
  HRESULT Present() override;
  bool CanRunEffectPass(const EffectFile& file, UINT technique, UINT pass) override;

 private:
  bool MakeCurrent();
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
  bool BindTexture(UINT unit, IDirect3DBaseTexture9* texture, const DWORD* samplerStates, UINT samplerIndex);
  void ApplySampler(UINT unit, const DWORD* states);
  GLuint UploadBuffer(ResourceObject& resource, const std::vector<std::uint8_t>& bytes);

  void ApplyRasterStates(const DeviceState& state);
  void ApplyViewport(const DeviceState& state);
  void SetVertexInput(const VertexLayout& layout, GLuint buffer, std::size_t offset, UINT stride);
  Program* FixedProgram(const DeviceState& state, const VertexLayout& layout);
  Program* EffectProgram(const EffectFile& file, UINT technique, UINT pass);
  Program* PassProgram(const EffectPassBinding& binding);
  void Blit(const Attachment& source, const Attachment& dest, const RECT& from, const RECT& to, bool depth,
            bool stencil, GLenum filter);
  Attachment ResolveScratch(const Surface& like);
  Program* Link(const std::string& vertex, const std::string& pixel);
  void SetCommonUniforms(const Program& program, const DeviceState& state);
  void SetFixedUniforms(const Program& program, const DeviceState& state);
  void SetEffectUniforms(const Program& program, const DeviceState& state, const EffectPassBinding& binding);
  void DeleteGLObjects();

  SDL_Window* window_;
  GLBackendOptions options_;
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

  GLuint vertexArray_ = 0;
  GLuint streamVertices_ = 0;
  GLuint streamIndices_ = 0;
  GLuint drawFramebuffer_ = 0;
  GLuint readFramebuffer_ = 0;
  GLuint resolveFramebuffer_ = 0;  // draw side of blits
  GLuint resolveRenderbuffer_ = 0;
  UINT resolveWidth_ = 0, resolveHeight_ = 0;
  GLenum resolveFormat_ = 0;
  GLuint samplers_[kSamplerCount + kSpareTextureUnits] = {};
  std::array<std::array<DWORD, kSamplerStateCount>, kSamplerCount + kSpareTextureUnits> samplerStates_{};
  std::array<bool, kSamplerCount + kSpareTextureUnits> samplerKnown_{};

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
  Program missingHalf_;  // a pass with one program only: not supported, never linked

  std::vector<std::uint32_t> scratchPixels_;
  std::array<float, kMaxFixedLights * kLightVectors * 4> lightData_{};
};


// ---------------------------------------------------------------------------------------------
// Context and swap chain

bool GLBackend::MakeCurrent()
{
  if (!context_) return false;
  if (SDL_GL_GetCurrentContext() != context_ && SDL_GL_MakeCurrent(window_, context_) != 0) return false;
  return true;
}

HRESULT GLBackend::Open(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer, Surface* depth)
{
  if (!window_) return D3DERR_NOTAVAILABLE;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "OpenGL 3.3 core context: %s", SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  if (!MakeCurrent() || !gl_.Load()) {
    SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "OpenGL entry points missing");
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  SDL_GL_SetSwapInterval(0);
  cache_.Invalidate();
  open_ = true;

  clipControl_ = gl_.ClipControl != nullptr && !options_.ignoreClipControl;
  if (clipControl_) gl_.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  s3tc_ = !options_.decodeCompressedOnCpu && gl_.HasExtension("GL_EXT_texture_compression_s3tc");
  mirrorClamp_ = gl_.HasExtension("GL_ARB_texture_mirror_clamp_to_edge") ||
                 gl_.HasExtension("GL_EXT_texture_mirror_clamp");
  if (gl_.HasExtension("GL_EXT_texture_filter_anisotropic") || gl_.HasExtension("GL_ARB_texture_filter_anisotropic"))
    gl_.GetFloatv(kMaxAnisotropyLimit, &maxAnisotropy_);
  gl_.GetIntegerv(GL_MAX_SAMPLES, &maxSamples_);

  gl_.GenVertexArrays(1, &vertexArray_);
  gl_.BindVertexArray(vertexArray_);
  gl_.GenBuffers(1, &streamVertices_);
  gl_.GenBuffers(1, &streamIndices_);
  gl_.GenFramebuffers(1, &drawFramebuffer_);
  gl_.GenFramebuffers(1, &readFramebuffer_);
  gl_.GenFramebuffers(1, &resolveFramebuffer_);
  gl_.GenSamplers(static_cast<GLsizei>(std::size(samplers_)), samplers_);
  // Direct3D reads a missing diffuse colour as opaque white and a missing specular one as black.
  gl_.VertexAttrib4f(kAttribDiffuse, 1.0f, 1.0f, 1.0f, 1.0f);
  gl_.VertexAttrib4f(kAttribSpecular, 0.0f, 0.0f, 0.0f, 0.0f);
  gl_.VertexAttrib4f(kAttribNormal, 0.0f, 0.0f, 0.0f, 1.0f);
  // Positive area in window space, which is clockwise on the flipped screen, is the front.
  gl_.FrontFace(GL_CCW);
  gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  return Reset(params, backBuffer, depth);
}

HRESULT GLBackend::Reset(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer, Surface* depth)
{
  if (!MakeCurrent()) return D3DERR_DEVICELOST;
  params_ = params;
  backBuffer_ = &backBuffer;
  CreateSurfaceStorage(backBuffer);
  if (depth) CreateSurfaceStorage(*depth);
  colorAttached_ = Attachment{};
  depthAttached_ = Attachment{};
  vertexInput_ = VertexInputCache{};
  return gl_.GetError() == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK;
}

void GLBackend::DeleteGLObjects()
{
  for (auto& entry : linkedPrograms_)
    if (entry.second->id) gl_.DeleteProgram(entry.second->id);
  linkedPrograms_.clear();
  fixedPrograms_.clear();
  passPrograms_.clear();
  gl_.DeleteSamplers(static_cast<GLsizei>(std::size(samplers_)), samplers_);
  gl_.DeleteFramebuffers(1, &drawFramebuffer_);
  gl_.DeleteFramebuffers(1, &readFramebuffer_);
  gl_.DeleteFramebuffers(1, &resolveFramebuffer_);
  if (resolveRenderbuffer_) gl_.DeleteRenderbuffers(1, &resolveRenderbuffer_);
  gl_.DeleteBuffers(1, &streamVertices_);
  gl_.DeleteBuffers(1, &streamIndices_);
  gl_.DeleteVertexArrays(1, &vertexArray_);
}

void GLBackend::Close()
{
  if (!context_) return;
  // Resources that outlive the device keep stale names that nothing reads again.
  if (MakeCurrent() && open_) DeleteGLObjects();
  if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(context_);
  context_ = nullptr;
  open_ = false;
  backBuffer_ = nullptr;
}

GLsizei GLBackend::SamplesOf(const Surface& surface) const
{
  D3DSURFACE_DESC desc;
  const_cast<Surface&>(surface).GetDesc(&desc);
  GLsizei samples = 0;
  if (desc.MultiSampleType == D3DMULTISAMPLE_NONMASKABLE)
    samples = static_cast<GLsizei>(2 * (desc.MultiSampleQuality + 1));
  else if (desc.MultiSampleType >= D3DMULTISAMPLE_2_SAMPLES)
    samples = static_cast<GLsizei>(desc.MultiSampleType);
  return std::min<GLsizei>(samples, maxSamples_);
}

// Storage of a render target or depth surface that is not a texture level: a texture when it can
// be sampled from or written through a lock, a renderbuffer when multisampled or depth.
void GLBackend::CreateSurfaceStorage(Surface& surface)
{
  if (surface.Container() || surface.backendData) return;
  auto data = std::make_unique<GLSurface>();
  const GLsizei samples = SamplesOf(surface);
  const auto width = static_cast<GLsizei>(surface.Width());
  const auto height = static_cast<GLsizei>(surface.Height());
  const GLenum depthFormat = DepthFormatOf(surface.Format());
  if (depthFormat || samples > 1) {
    const GLenum internal = depthFormat ? depthFormat : TextureFormatOf(surface.Format()).internalFormat;
    gl_.GenRenderbuffers(1, &data->renderbuffer);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, data->renderbuffer);
    if (samples > 1)
      gl_.RenderbufferStorageMultisample(GL_RENDERBUFFER, samples, internal ? internal : GL_RGBA8, width, height);
    else
      gl_.RenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
  } else {
    TextureFormat format = TextureFormatOf(surface.Format());
    if (!format.supported || format.compressed) format = TextureFormatOf(D3DFMT_A8R8G8B8);
    gl_.GenTextures(1, &data->texture);
    cache_.BindForUpload(GL_TEXTURE_2D, data->texture);
    gl_.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format.internalFormat), width, height, 0, format.format,
                   format.type, nullptr);
    gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl_.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, format.swizzle);
  }
  surface.backendData = std::move(data);
}

Attachment GLBackend::AttachmentOf(Surface& surface)
{
  Attachment out;
  out.serial = surface.Serial();
  if (ResourceObject* container = surface.Container()) {
    auto* texture = dynamic_cast<GLTexture*>(container->backendData.get());
    if (!texture || !texture->name) return out;
    out.texture = texture->name;
    out.textureTarget =
        texture->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface.face : GL_TEXTURE_2D;
    out.level = static_cast<GLint>(surface.level);
    out.valid = true;
    return out;
  }
  CreateSurfaceStorage(surface);
  auto* data = dynamic_cast<GLSurface*>(surface.backendData.get());
  if (!data) return out;
  out.texture = data->texture;
  out.renderbuffer = data->renderbuffer;
  out.valid = true;
  return out;
}

void GLBackend::Attach(GLenum target, GLenum point, const Attachment& attachment)
{
  if (attachment.renderbuffer)
    gl_.FramebufferRenderbuffer(target, point, GL_RENDERBUFFER, attachment.renderbuffer);
  else if (attachment.texture)
    gl_.FramebufferTexture2D(target, point, attachment.textureTarget, attachment.texture, attachment.level);
  else
    gl_.FramebufferRenderbuffer(target, point, GL_RENDERBUFFER, 0);
}

bool GLBackend::BindDrawTargets(Surface* color, Surface* depth)
{
  cache_.BindDrawFramebuffer(drawFramebuffer_);
  const Attachment colorWanted = color ? AttachmentOf(*color) : Attachment{};
  const Attachment depthWanted = depth ? AttachmentOf(*depth) : Attachment{};
  bool changed = false;
  if (colorWanted.serial != colorAttached_.serial || colorWanted.texture != colorAttached_.texture ||
      colorWanted.renderbuffer != colorAttached_.renderbuffer) {
    Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, colorWanted);
    colorAttached_ = colorWanted;
    changed = true;
  }
  const GLenum point = depth && HasStencil(depth->Format()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  if (depthWanted.serial != depthAttached_.serial || depthWanted.renderbuffer != depthAttached_.renderbuffer ||
      point != depthAttachPoint_) {
    gl_.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    Attach(GL_DRAW_FRAMEBUFFER, point, depthWanted);
    depthAttached_ = depthWanted;
    depthAttachPoint_ = point;
    changed = true;
  }
  if (changed)
    framebufferComplete_ = gl_.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  return framebufferComplete_;
}

void GLBackend::BindRead(Surface& surface)
{
  cache_.BindReadFramebuffer(readFramebuffer_);
  const Attachment attachment = AttachmentOf(surface);
  const bool depth = IsDepthFormat(surface.Format());
  // Only one kind of image is read at a time; the other attachment points are emptied.
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  if (depth)
    Attach(GL_READ_FRAMEBUFFER, HasStencil(surface.Format()) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
           attachment);
  else
    Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, attachment);
  gl_.ReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
}

// A lock of a render target reads back what was drawn into the surface's CPU copy.
void GLBackend::ReadSurface(Surface& surface)
{
  const TextureFormat format = TextureFormatOf(surface.Format());
  if (!format.supported || format.compressed || IsDepthFormat(surface.Format()) || SamplesOf(surface) > 1) return;
  const UINT bytesPerPixel = DescribeFormat(surface.Format()).blockBytes;
  if (bytesPerPixel == 0 || surface.Bits().empty()) return;
  BindRead(surface);
  gl_.PixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(surface.Pitch() / bytesPerPixel));
  gl_.ReadPixels(0, 0, static_cast<GLsizei>(surface.Width()), static_cast<GLsizei>(surface.Height()), format.format,
                 format.type, surface.Bits().data());
  gl_.PixelStorei(GL_PACK_ROW_LENGTH, 0);
}

// Bytes written into a render target through a lock go back into its texture.
void GLBackend::WriteSurface(Surface& surface)
{
  auto* data = dynamic_cast<GLSurface*>(surface.backendData.get());
  const TextureFormat format = TextureFormatOf(surface.Format());
  if (!data || !data->texture || !format.supported || format.compressed) return;
  const UINT bytesPerPixel = DescribeFormat(surface.Format()).blockBytes;
  if (bytesPerPixel == 0) return;
  cache_.BindForUpload(GL_TEXTURE_2D, data->texture);
  gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(surface.Pitch() / bytesPerPixel));
  gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(surface.Width()),
                    static_cast<GLsizei>(surface.Height()), format.format, format.type, surface.Bits().data());
  gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// ---------------------------------------------------------------------------------------------
// Resources

void GLBackend::ResourceCreated(ResourceObject& resource)
{
  if (!MakeCurrent()) return;
  switch (resource.Type()) {
  case D3DRTYPE_TEXTURE:
    if (auto* texture = dynamic_cast<Texture*>(&resource)) CreateTextureStorage(resource, texture->Store());
    break;
  case D3DRTYPE_CUBETEXTURE:
    if (auto* cube = dynamic_cast<CubeTexture*>(&resource)) CreateTextureStorage(resource, cube->Store());
    break;
  case D3DRTYPE_VERTEXBUFFER:
  case D3DRTYPE_INDEXBUFFER: resource.backendData = std::make_unique<GLBuffer>(); break;
  case D3DRTYPE_SURFACE:
    if (auto* surface = dynamic_cast<Surface*>(&resource)) CreateSurfaceStorage(*surface);
    break;
  default: break;
  }
}

void GLBackend::ResourceDestroyed(ResourceObject& resource)
{
  if (!resource.backendData || !MakeCurrent()) return;
  if (auto* texture = dynamic_cast<GLTexture*>(resource.backendData.get())) {
    cache_.ForgetTexture(texture->name);
    gl_.DeleteTextures(1, &texture->name);
  } else if (auto* buffer = dynamic_cast<GLBuffer*>(resource.backendData.get())) {
    if (buffer->name) gl_.DeleteBuffers(1, &buffer->name);
    if (vertexInput_.buffer == buffer->name) vertexInput_ = VertexInputCache{};
  } else if (auto* surface = dynamic_cast<GLSurface*>(resource.backendData.get())) {
    if (surface->texture) {
      cache_.ForgetTexture(surface->texture);
      gl_.DeleteTextures(1, &surface->texture);
    }
    if (surface->renderbuffer) gl_.DeleteRenderbuffers(1, &surface->renderbuffer);
  }
  // Attachments name resources by serial; a deleted one is never matched again.
  if (colorAttached_.serial == resource.Serial()) colorAttached_ = Attachment{};
  if (depthAttached_.serial == resource.Serial()) depthAttached_ = Attachment{};
  resource.backendData.reset();
}

void GLBackend::ResourceLocked(ResourceObject& resource, Surface* surface, UINT offset, UINT size, DWORD flags)
{
  if (surface) {
    if ((surface->Usage() & D3DUSAGE_RENDERTARGET) && MakeCurrent()) ReadSurface(*surface);
    return;
  }
  auto* buffer = dynamic_cast<GLBuffer*>(resource.backendData.get());
  if (!buffer || (flags & D3DLOCK_READONLY)) return;
  if (flags & D3DLOCK_DISCARD) {
    buffer->wholeDirty = true;
    return;
  }
  if (buffer->dirtyBegin == buffer->dirtyEnd) {
    buffer->dirtyBegin = offset;
    buffer->dirtyEnd = offset + size;
  } else {
    buffer->dirtyBegin = std::min(buffer->dirtyBegin, offset);
    buffer->dirtyEnd = std::max(buffer->dirtyEnd, offset + size);
  }
}

void GLBackend::ResourceUpdated(ResourceObject& resource, Surface* surface)
{
  if (!surface) return;  // buffers keep the range their lock marked
  if (auto* texture = dynamic_cast<GLTexture*>(resource.backendData.get())) {
    const std::size_t levels = texture->dirty.size() / (texture->target == GL_TEXTURE_CUBE_MAP ? 6 : 1);
    const std::size_t index = static_cast<std::size_t>(surface->face) * levels + surface->level;
    if (texture->renderTarget) {
      // A render-target texture keeps what was drawn; written bytes go straight in.
      if (!MakeCurrent()) return;
      const GLenum target =
          texture->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + surface->face : GL_TEXTURE_2D;
      const UINT bytesPerPixel = DescribeFormat(surface->Format()).blockBytes;
      if (texture->format.compressed || bytesPerPixel == 0) return;
      cache_.BindForUpload(texture->target, texture->name);
      gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(surface->Pitch() / bytesPerPixel));
      gl_.TexSubImage2D(target, static_cast<GLint>(surface->level), 0, 0, static_cast<GLsizei>(surface->Width()),
                        static_cast<GLsizei>(surface->Height()), texture->format.format, texture->format.type,
                        surface->Bits().data());
      gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      return;
    }
    if (index < texture->dirty.size()) texture->dirty[index] = 1;
  } else if ((surface->Usage() & D3DUSAGE_RENDERTARGET) && MakeCurrent()) {
    WriteSurface(*surface);
  }
}

void GLBackend::CreateTextureStorage(ResourceObject& resource, const TextureStore& store)
{
  auto data = std::make_unique<GLTexture>();
  data->target = store.faces == 6 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  data->renderTarget = (resource.Usage() & D3DUSAGE_RENDERTARGET) != 0;
  data->format = TextureFormatOf(store.format);
  if (!data->format.supported) data->format = TextureFormatOf(D3DFMT_A8R8G8B8);
  if (data->format.compressed && (!s3tc_ || data->renderTarget)) {
    data->decodeOnCpu = true;
    data->format = TextureFormatOf(D3DFMT_A8R8G8B8);
  }
  data->dirty.assign(static_cast<std::size_t>(store.faces) * store.levels, data->renderTarget ? 0 : 1);
  gl_.GenTextures(1, &data->name);
  cache_.BindForUpload(data->target, data->name);
  gl_.TexParameteri(data->target, GL_TEXTURE_BASE_LEVEL, 0);
  gl_.TexParameteri(data->target, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(store.levels ? store.levels - 1 : 0));
  gl_.TexParameteriv(data->target, GL_TEXTURE_SWIZZLE_RGBA, data->format.swizzle);
  if (!data->format.compressed) {
    // Every level exists from the start, so that a render target or a partly written chain is complete.
    for (UINT face = 0; face < store.faces; ++face) {
      for (UINT level = 0; level < store.levels; ++level) {
        const Surface* surface = store.At(face, level);
        const GLenum target = data->target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
        gl_.TexImage2D(target, static_cast<GLint>(level), static_cast<GLint>(data->format.internalFormat),
                       static_cast<GLsizei>(surface->Width()), static_cast<GLsizei>(surface->Height()), 0,
                       data->format.format, data->format.type, nullptr);
      }
    }
  }
  resource.backendData = std::move(data);
}

void GLBackend::UploadDirtyLevels(GLTexture& data, const TextureStore& store)
{
  bool bound = false;
  for (UINT face = 0; face < store.faces; ++face) {
    for (UINT level = 0; level < store.levels; ++level) {
      std::uint8_t& dirty = data.dirty[static_cast<std::size_t>(face) * store.levels + level];
      if (!dirty) continue;
      dirty = 0;
      const Surface* surface = store.At(face, level);
      if (!surface || surface->Bits().empty()) continue;
      if (!bound) {
        cache_.BindForUpload(data.target, data.name);
        bound = true;
      }
      const GLenum target = data.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : GL_TEXTURE_2D;
      const auto width = static_cast<GLsizei>(surface->Width());
      const auto height = static_cast<GLsizei>(surface->Height());
      if (data.format.compressed) {
        gl_.CompressedTexImage2D(target, static_cast<GLint>(level), data.format.internalFormat, width, height, 0,
                                 static_cast<GLsizei>(surface->Bits().size()), surface->Bits().data());
      } else if (data.decodeOnCpu) {
        scratchPixels_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        if (!DecodeToArgb(surface->Format(), surface->Bits().data(), surface->Pitch(), surface->Width(),
                          surface->Height(), scratchPixels_.data()))
          continue;
        gl_.TexSubImage2D(target, static_cast<GLint>(level), 0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE,
                          scratchPixels_.data());
      } else {
        const UINT bytesPerPixel = DescribeFormat(surface->Format()).blockBytes;
        if (bytesPerPixel == 0) continue;
        gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(surface->Pitch() / bytesPerPixel));
        gl_.TexSubImage2D(target, static_cast<GLint>(level), 0, 0, width, height, data.format.format, data.format.type,
                          surface->Bits().data());
        gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
      }
    }
  }
}

GLTexture* GLBackend::TextureData(IDirect3DBaseTexture9* texture, const TextureStore*& store)
{
  store = texture ? TextureStoreOf(texture) : nullptr;
  ResourceObject* object = texture ? ResourceOf(texture) : nullptr;
  if (!store || !object) return nullptr;
  if (!object->backendData) CreateTextureStorage(*object, *store);
  return dynamic_cast<GLTexture*>(object->backendData.get());
}

void GLBackend::ApplySampler(UINT unit, const DWORD* states)
{
  auto& known = samplerStates_[unit];
  if (samplerKnown_[unit] && std::equal(known.begin(), known.end(), states)) return;
  samplerKnown_[unit] = true;
  std::copy(states, states + kSamplerStateCount, known.begin());
  const GLuint sampler = samplers_[unit];
  gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(states[D3DSAMP_ADDRESSU], mirrorClamp_));
  gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(states[D3DSAMP_ADDRESSV], mirrorClamp_));
  gl_.SamplerParameteri(sampler, GL_TEXTURE_WRAP_R, AddressMode(states[D3DSAMP_ADDRESSW], mirrorClamp_));
  float border[4];
  ColorToFloats(states[D3DSAMP_BORDERCOLOR], border);
  gl_.SamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
  gl_.SamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, Linear(states[D3DSAMP_MAGFILTER]) ? GL_LINEAR : GL_NEAREST);
  gl_.SamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, MinFilter(states[D3DSAMP_MINFILTER], states[D3DSAMP_MIPFILTER]));
  gl_.SamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, AsFloat(states[D3DSAMP_MIPMAPLODBIAS]));
  if (maxAnisotropy_ > 1.0f) {
    const bool anisotropic =
        states[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || states[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
    const float amount = anisotropic ? std::clamp(static_cast<float>(states[D3DSAMP_MAXANISOTROPY]), 1.0f, maxAnisotropy_)
                                     : 1.0f;
    gl_.SamplerParameterf(sampler, kMaxAnisotropyParameter, amount);
  }
}

bool GLBackend::BindTexture(UINT unit, IDirect3DBaseTexture9* texture, const DWORD* samplerStates, UINT samplerIndex)
{
  const TextureStore* store = nullptr;
  GLTexture* data = TextureData(texture, store);
  if (!data) {
    cache_.BindTexture(unit, GL_TEXTURE_2D, 0);
    return false;
  }
  if (!data->renderTarget) UploadDirtyLevels(*data, *store);
  // The texture's LOD and the sampler's most detailed level both start the chain further down.
  const DWORD skip = std::max<DWORD>(store->lod, samplerStates[D3DSAMP_MAXMIPLEVEL]);
  const GLint base = static_cast<GLint>(std::min<DWORD>(skip, store->levels ? store->levels - 1 : 0));
  if (base != data->baseLevel) {
    cache_.BindForUpload(data->target, data->name);
    gl_.TexParameteri(data->target, GL_TEXTURE_BASE_LEVEL, base);
    data->baseLevel = base;
  }
  cache_.BindTexture(unit, data->target, data->name);
  ApplySampler(samplerIndex, samplerStates);
  cache_.BindSampler(unit, samplers_[samplerIndex]);
  return true;
}

GLuint GLBackend::UploadBuffer(ResourceObject& resource, const std::vector<std::uint8_t>& bytes)
{
  if (!resource.backendData) resource.backendData = std::make_unique<GLBuffer>();
  auto* buffer = dynamic_cast<GLBuffer*>(resource.backendData.get());
  if (!buffer) return 0;
  if (!buffer->name) gl_.GenBuffers(1, &buffer->name);
  const GLenum usage = (resource.Usage() & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW;
  gl_.BindBuffer(GL_ARRAY_BUFFER, buffer->name);
  if (!buffer->allocated || buffer->wholeDirty) {
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), usage);
    buffer->allocated = true;
  } else if (buffer->dirtyEnd > buffer->dirtyBegin) {
    const UINT end = std::min<UINT>(buffer->dirtyEnd, static_cast<UINT>(bytes.size()));
    if (end > buffer->dirtyBegin)
      gl_.BufferSubData(GL_ARRAY_BUFFER, buffer->dirtyBegin, end - buffer->dirtyBegin, bytes.data() + buffer->dirtyBegin);
  }
  buffer->wholeDirty = false;
  buffer->dirtyBegin = buffer->dirtyEnd = 0;
  return buffer->name;
}

// ---------------------------------------------------------------------------------------------
// States

void GLBackend::ApplyRasterStates(const DeviceState& state)
{
  const DWORD* rs = state.renderStates;
  const bool hasDepth = state.depthStencil != nullptr;
  cache_.Set(GL_DEPTH_TEST, hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE);
  cache_.DepthFunc(CompareFunction(rs[D3DRS_ZFUNC]));
  cache_.DepthMask(rs[D3DRS_ZWRITEENABLE] != FALSE);

  switch (rs[D3DRS_CULLMODE]) {
  case D3DCULL_CW:
    cache_.Set(GL_CULL_FACE, true);
    cache_.CullFace(GL_FRONT);
    break;
  case D3DCULL_CCW:
    cache_.Set(GL_CULL_FACE, true);
    cache_.CullFace(GL_BACK);
    break;
  default: cache_.Set(GL_CULL_FACE, false); break;
  }
  cache_.PolygonMode(rs[D3DRS_FILLMODE] == D3DFILL_POINT       ? GL_POINT
                     : rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                                               : GL_FILL);

  cache_.Set(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != FALSE);
  if (rs[D3DRS_ALPHABLENDENABLE]) {
    GLenum source, dest, sourceAlpha, destAlpha;
    BlendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], source, dest);
    GLenum equation = BlendEquation(rs[D3DRS_BLENDOP]);
    GLenum alphaEquation = equation;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
      BlendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], sourceAlpha, destAlpha);
      alphaEquation = BlendEquation(rs[D3DRS_BLENDOPALPHA]);
    } else {
      sourceAlpha = source;
      destAlpha = dest;
    }
    cache_.BlendFunc(source, dest, sourceAlpha, destAlpha);
    cache_.BlendEquation(equation, alphaEquation);
    std::array<float, 4> factor;
    ColorToFloats(rs[D3DRS_BLENDFACTOR], factor.data());
    cache_.BlendColor(factor);
  }
  // A target without alpha keeps the 1 its clear wrote, as Direct3D reads such a target's alpha.
  const bool targetAlpha = state.renderTargets[0] && DescribeFormat(state.renderTargets[0]->Format()).hasAlpha;
  cache_.ColorMask(rs[D3DRS_COLORWRITEENABLE] & (targetAlpha ? 0xFu : 0x7u));

  const bool stencil = rs[D3DRS_STENCILENABLE] && state.depthStencil && HasStencil(state.depthStencil->Format());
  cache_.Set(GL_STENCIL_TEST, stencil);
  if (stencil) {
    const GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
    // Front faces are Direct3D's clockwise ones; two-sided mode gives the others their own test.
    const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != FALSE;
    cache_.StencilFunc(GL_FRONT, CompareFunction(rs[D3DRS_STENCILFUNC]), ref, mask);
    cache_.StencilOp(GL_FRONT, StencilOperation(rs[D3DRS_STENCILFAIL]), StencilOperation(rs[D3DRS_STENCILZFAIL]),
                     StencilOperation(rs[D3DRS_STENCILPASS]));
    const DWORD backFunc = twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC];
    cache_.StencilFunc(GL_BACK, CompareFunction(backFunc), ref, mask);
    cache_.StencilOp(GL_BACK, StencilOperation(twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
                     StencilOperation(twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
                     StencilOperation(twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
    cache_.StencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
  }

  const float slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  const float bias = AsFloat(rs[D3DRS_DEPTHBIAS]);
  const bool offset = slope != 0.0f || bias != 0.0f;
  cache_.Set(GL_POLYGON_OFFSET_FILL, offset);
  if (offset) {
    // Direct3D's bias is in depth units; OpenGL's in steps of the depth buffer.
    const bool sixteenBit = state.depthStencil && DepthFormatOf(state.depthStencil->Format()) == GL_DEPTH_COMPONENT16;
    cache_.PolygonOffset(slope, bias * (sixteenBit ? 65535.0f : 16777215.0f));
  }
  cache_.Set(GL_MULTISAMPLE, rs[D3DRS_MULTISAMPLEANTIALIAS] != FALSE);
  cache_.Set(GL_SCISSOR_TEST, false);
}

void GLBackend::ApplyViewport(const DeviceState& state)
{
  // Row 0 of every target is at the top, so the viewport needs no flip.
  const D3DVIEWPORT9& v = state.viewport;
  cache_.Viewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
                  static_cast<GLsizei>(v.Height));
  cache_.DepthRange(v.MinZ, v.MaxZ);
}

void GLBackend::SetVertexInput(const VertexLayout& layout, GLuint buffer, std::size_t offset, UINT stride)
{
  if (vertexInput_.buffer == buffer && vertexInput_.offset == offset && vertexInput_.stride == stride &&
      vertexInput_.signature == currentFvf_)
    return;
  vertexInput_ = VertexInputCache{buffer, offset, stride, currentFvf_};
  gl_.BindBuffer(GL_ARRAY_BUFFER, buffer);
  auto pointer = [&](GLuint location, int at, GLint size, GLenum type, GLboolean normalised) {
    if (at < 0) {
      gl_.DisableVertexAttribArray(location);
      return;
    }
    gl_.EnableVertexAttribArray(location);
    gl_.VertexAttribPointer(location, size, type, normalised, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(offset + static_cast<std::size_t>(at)));
  };
  pointer(kAttribPosition, 0, layout.positionSize, GL_FLOAT, GL_FALSE);
  pointer(kAttribNormal, layout.normal, 3, GL_FLOAT, GL_FALSE);
  // D3DCOLOR is B, G, R, A in memory.
  pointer(kAttribDiffuse, layout.diffuse, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
  pointer(kAttribSpecular, layout.specular, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE);
  for (UINT i = 0; i < kTexCoordSets; ++i)
    pointer(kAttribTexCoord0 + i, i < layout.texCoordCount ? layout.texCoords[i] : -1, 2, GL_FLOAT, GL_FALSE);
}

// ---------------------------------------------------------------------------------------------
// Programs

Program* GLBackend::Link(const std::string& vertex, const std::string& pixel)
{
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
      program->log += (type == GL_VERTEX_SHADER ? "vertex program: " : "pixel program: ") + std::string(log);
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
  if (!program->log.empty()) SDL_LogWarn(SDL_LOG_CATEGORY_RENDER, "GLSL: %s", program->log.c_str());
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

Program* GLBackend::FixedProgram(const DeviceState& state, const VertexLayout& layout)
{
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
    stage.texture = !store ? StageTexture::None : store->faces == 6 ? StageTexture::Cube : StageTexture::Flat;
    const DWORD transform = ts[D3DTSS_TEXTURETRANSFORMFLAGS];
    stage.transformCount = static_cast<std::uint8_t>(std::min<DWORD>(transform & 0xFF, 4));
    stage.projected = (transform & D3DTTFF_PROJECTED) != 0;
    stage.resultTemp = ts[D3DTSS_RESULTARG] == D3DTA_TEMP;
    key.stageCount = static_cast<std::uint8_t>(i + 1);
  }
  auto found = fixedPrograms_.find(key);
  if (found != fixedPrograms_.end()) return found->second;
  Program* linked = Link(FixedVertexSource(key), FixedPixelSource(key));
  fixedPrograms_.emplace(key, linked);
  return linked;
}

Program* GLBackend::EffectProgram(const EffectFile& file, UINT technique, UINT pass)
{
  if (technique >= file.techniques.size() || pass >= file.techniques[technique].passes.size()) return nullptr;
  const EffectPass& p = file.techniques[technique].passes[pass];
  if (p.vertexProgram < 0 && p.pixelProgram < 0) return nullptr;  // the fixed-function pipeline
  const auto programs = file.programs.size();
  if (p.vertexProgram < 0 || p.pixelProgram < 0 || static_cast<std::size_t>(p.vertexProgram) >= programs ||
      static_cast<std::size_t>(p.pixelProgram) >= programs)
    return &missingHalf_;
  Program* program = Link(EffectVertexSource(file, file.programs[static_cast<std::size_t>(p.vertexProgram)]),
                          EffectPixelSource(file, file.programs[static_cast<std::size_t>(p.pixelProgram)]));
  if (program->id && !program->parametersResolved) {
    program->parameters.resize(file.parameters.size());
    for (std::size_t i = 0; i < file.parameters.size(); ++i)
      program->parameters[i] = gl_.GetUniformLocation(program->id, file.parameters[i].name.c_str());
    program->parametersResolved = true;
  }
  return program;
}

Program* GLBackend::PassProgram(const EffectPassBinding& binding)
{
  const PassKey key{binding.effectSerial, binding.technique, binding.pass};
  auto found = passPrograms_.find(key);
  if (found != passPrograms_.end()) return found->second;
  Program* program = EffectProgram(*binding.file, binding.technique, binding.pass);
  passPrograms_.emplace(key, program);
  return program;
}

bool GLBackend::CanRunEffectPass(const EffectFile& file, UINT technique, UINT pass)
{
  if (!MakeCurrent()) return false;
  const Program* program = EffectProgram(file, technique, pass);
  return !program || program->id != 0;
}

void GLBackend::SetCommonUniforms(const Program& program, const DeviceState& state)
{
  const DWORD* rs = state.renderStates;
  const D3DVIEWPORT9& v = state.viewport;
  gl_.Uniform4f(program.screen, 1.0f / static_cast<float>(std::max<DWORD>(v.Width, 1)),
                1.0f / static_cast<float>(std::max<DWORD>(v.Height, 1)), clipControl_ ? 1.0f : 2.0f,
                clipControl_ ? 0.0f : -1.0f);
  gl_.Uniform1i(program.alphaFunc, rs[D3DRS_ALPHATESTENABLE] ? static_cast<GLint>(rs[D3DRS_ALPHAFUNC]) : 0);
  gl_.Uniform1f(program.alphaRef, static_cast<float>(rs[D3DRS_ALPHAREF] & 0xFF));
}

void GLBackend::SetFixedUniforms(const Program& program, const DeviceState& state)
{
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
  gl_.Uniform4f(program.viewport, static_cast<float>(v.X), static_cast<float>(v.Y), static_cast<float>(v.Width),
                static_cast<float>(v.Height));
  gl_.Uniform2f(program.depthRange, v.MinZ, v.MaxZ);
  DWORD fogMode = D3DFOG_NONE;
  if (rs[D3DRS_FOGENABLE]) fogMode = rs[D3DRS_FOGTABLEMODE] != D3DFOG_NONE ? rs[D3DRS_FOGTABLEMODE] : rs[D3DRS_FOGVERTEXMODE];
  gl_.Uniform4f(program.fog, static_cast<float>(fogMode), AsFloat(rs[D3DRS_FOGSTART]), AsFloat(rs[D3DRS_FOGEND]),
                AsFloat(rs[D3DRS_FOGDENSITY]));
  float color[4];
  ColorToFloats(rs[D3DRS_FOGCOLOR], color);
  gl_.Uniform4fv(program.fogColor, 1, color);
  ColorToFloats(rs[D3DRS_TEXTUREFACTOR], color);
  gl_.Uniform4fv(program.textureFactor, 1, color);
  if (program.stageConstant >= 0) {
    float constants[kFixedStages * 4];
    for (UINT i = 0; i < kFixedStages; ++i) ColorToFloats(state.stageStates[i][D3DTSS_CONSTANT], constants + i * 4);
    gl_.Uniform4fv(program.stageConstant, kFixedStages, constants);
  }
  gl_.Uniform1i(program.specularAdd, rs[D3DRS_SPECULARENABLE] ? 1 : 0);
  if (program.texMatrix >= 0) gl_.UniformMatrix4fv(program.texMatrix, kFixedStages, GL_TRUE, &state.textureTransforms[0].m[0][0]);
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
    for (int c = 0; c < 3; ++c) direction[c] = d.x * view.m[0][c] + d.y * view.m[1][c] + d.z * view.m[2][c];
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
    const float scale = length > 0.0f ? -1.0f / length : 0.0f;
    const float cosInner = std::cos(light.Theta * 0.5f);
    const float cosOuter = std::cos(light.Phi * 0.5f);
    const float values[kLightVectors * 4] = {
        light.Diffuse.r, light.Diffuse.g, light.Diffuse.b, light.Diffuse.a,
        light.Specular.r, light.Specular.g, light.Specular.b, cosInner,
        light.Ambient.r, light.Ambient.g, light.Ambient.b, cosOuter,
        p.x * view.m[0][0] + p.y * view.m[1][0] + p.z * view.m[2][0] + view.m[3][0],
        p.x * view.m[0][1] + p.y * view.m[1][1] + p.z * view.m[2][1] + view.m[3][1],
        p.x * view.m[0][2] + p.y * view.m[1][2] + p.z * view.m[2][2] + view.m[3][2],
        light.Range > 0.0f ? light.Range : 3.4e38f,
        direction[0] * scale, direction[1] * scale, direction[2] * scale, static_cast<float>(light.Type),
        light.Attenuation0, light.Attenuation1, light.Attenuation2, light.Falloff,
    };
    std::memcpy(out, values, sizeof values);
    ++count;
  }
  gl_.Uniform1i(program.lightCount, count);
  if (count > 0) gl_.Uniform4fv(program.lights, count * static_cast<GLint>(kLightVectors), lightData_.data());
}

void GLBackend::SetEffectUniforms(const Program& program, const DeviceState& state, const EffectPassBinding& binding)
{
  const EffectFile& file = *binding.file;
  const EffectPass& pass = file.techniques[binding.technique].passes[binding.pass];
  UINT spare = 0;
  for (const EffectParameterValue& value : binding.values) {
    if (value.parameter >= file.parameters.size() || value.parameter >= program.parameters.size()) continue;
    const GLint location = program.parameters[value.parameter];
    if (location < 0) continue;
    const EffectParameterDecl& decl = file.parameters[value.parameter];
    if (decl.IsTexture()) {
      // The stage the pass binds the texture to, with that stage's sampler states; else a spare unit.
      int stage = -1;
      for (const EffectStateAssignment& a : pass.states)
        if (a.kind == EffectStateKind::Texture && a.parameter == static_cast<int>(value.parameter) && a.index < kSamplerCount)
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
      if (value.floats.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(count)) continue;
      const float* data = value.floats.data();
      if (decl.rows > 1 && decl.columns > 1) {
        // Row-major values of an R x C matrix, transposed on upload into GLSL's matCxR.
        switch (decl.columns * 10 + decl.rows) {
        case 22: gl_.UniformMatrix2fv(location, count, GL_TRUE, data); break;
        case 33: gl_.UniformMatrix3fv(location, count, GL_TRUE, data); break;
        case 44: gl_.UniformMatrix4fv(location, count, GL_TRUE, data); break;
        case 23: gl_.UniformMatrix2x3fv(location, count, GL_TRUE, data); break;
        case 32: gl_.UniformMatrix3x2fv(location, count, GL_TRUE, data); break;
        case 24: gl_.UniformMatrix2x4fv(location, count, GL_TRUE, data); break;
        case 42: gl_.UniformMatrix4x2fv(location, count, GL_TRUE, data); break;
        case 34: gl_.UniformMatrix3x4fv(location, count, GL_TRUE, data); break;
        case 43: gl_.UniformMatrix4x3fv(location, count, GL_TRUE, data); break;
        default: break;
        }
        continue;
      }
      switch (size) {
      case 1: gl_.Uniform1fv(location, count, data); break;
      case 2: gl_.Uniform2fv(location, count, data); break;
      case 3: gl_.Uniform3fv(location, count, data); break;
      case 4: gl_.Uniform4fv(location, count, data); break;
      default: break;
      }
    } else {
      if (value.ints.size() < static_cast<std::size_t>(size) * static_cast<std::size_t>(count)) continue;
      const GLint* data = value.ints.data();
      switch (size) {
      case 1: gl_.Uniform1iv(location, count, data); break;
      case 2: gl_.Uniform2iv(location, count, data); break;
      case 3: gl_.Uniform3iv(location, count, data); break;
      case 4: gl_.Uniform4iv(location, count, data); break;
      default: break;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Commands

HRESULT GLBackend::Draw(const DeviceState& state, const DrawCall& draw)
{
  if (!MakeCurrent()) return D3D_OK;
  const VertexLayout layout = LayoutOf(state.fvf);
  if (!layout.valid) return D3D_OK;
  if (!BindDrawTargets(state.renderTargets[0], state.depthStencil)) return D3D_OK;
  ApplyViewport(state);
  ApplyRasterStates(state);

  const EffectPassBinding* binding = state.effectPass;
  Program* program = binding && binding->file ? PassProgram(*binding) : nullptr;
  const bool effectProgram = program != nullptr;
  if (!program) program = FixedProgram(state, layout);
  if (!program || !program->id) return D3D_OK;
  cache_.UseProgram(program->id);
  SetCommonUniforms(*program, state);
  if (effectProgram) {
    SetEffectUniforms(*program, state, *binding);
  } else {
    SetFixedUniforms(*program, state);
    for (UINT i = 0; i < kFixedStages; ++i)
      if (state.textures[i]) BindTexture(i, state.textures[i], state.samplerStates[i], i);
  }

  currentFvf_ = state.fvf;
  const GLenum mode = PrimitiveMode(draw.type);
  const auto count = static_cast<GLsizei>(VertexCountOf(draw.type, draw.primitiveCount));
  if (draw.userPointer) {
    const std::size_t vertices = draw.indexed ? static_cast<std::size_t>(draw.minIndex) + draw.numVertices : draw.numVertices;
    gl_.BindBuffer(GL_ARRAY_BUFFER, streamVertices_);
    gl_.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * draw.userStride), draw.userVertices,
                   GL_STREAM_DRAW);
    SetVertexInput(layout, streamVertices_, 0, draw.userStride);
    if (draw.indexed) {
      const bool wide = draw.userIndexFormat == D3DFMT_INDEX32;
      gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndices_);
      gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * (wide ? 4 : 2), draw.userIndices,
                     GL_STREAM_DRAW);
      gl_.DrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr, 0);
    } else {
      gl_.DrawArrays(mode, 0, count);
    }
    return D3D_OK;
  }
  const StreamBinding& stream = state.streams[0];
  if (!stream.buffer) return D3D_OK;
  const GLuint vertices = UploadBuffer(*stream.buffer, stream.buffer->Bytes());
  SetVertexInput(layout, vertices, stream.offset, stream.stride);
  if (draw.indexed) {
    if (!state.indices) return D3D_OK;
    const GLuint indices = UploadBuffer(*state.indices, state.indices->Bytes());
    const UINT indexSize = state.indices->IndexSize();
    gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    gl_.DrawElementsBaseVertex(mode, count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(static_cast<std::size_t>(draw.startIndex) * indexSize),
                               draw.baseVertex);
  } else {
    gl_.DrawArrays(mode, static_cast<GLint>(draw.startVertex), count);
  }
  return D3D_OK;
}

void GLBackend::Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                      float z, DWORD stencil)
{
  if (!MakeCurrent() || !BindDrawTargets(state.renderTargets[0], state.depthStencil)) return;
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float rgba[4];
    ColorToFloats(color, rgba);
    if (!state.renderTargets[0] || !DescribeFormat(state.renderTargets[0]->Format()).hasAlpha) rgba[3] = 1.0f;
    cache_.ColorMask(0xF);
    gl_.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_ZBUFFER) && state.depthStencil) {
    cache_.DepthMask(true);
    gl_.ClearDepth(z);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) && state.depthStencil && HasStencil(state.depthStencil->Format())) {
    cache_.StencilMask(0xFF);
    gl_.ClearStencil(static_cast<GLint>(stencil & 0xFF));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (!mask) return;
  // Direct3D clears the viewport, cut down to the rectangles when there are any.
  const D3DVIEWPORT9& v = state.viewport;
  const LONG left = static_cast<LONG>(v.X), top = static_cast<LONG>(v.Y);
  const LONG right = left + static_cast<LONG>(v.Width), bottom = top + static_cast<LONG>(v.Height);
  cache_.Set(GL_SCISSOR_TEST, true);
  auto clearArea = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    x1 = std::max(x1, left);
    y1 = std::max(y1, top);
    x2 = std::min(x2, right);
    y2 = std::min(y2, bottom);
    if (x2 <= x1 || y2 <= y1) return;
    cache_.Scissor(x1, y1, x2 - x1, y2 - y1);
    gl_.Clear(mask);
  };
  if (count == 0) clearArea(left, top, right, bottom);
  for (DWORD i = 0; i < count; ++i) clearArea(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  cache_.Set(GL_SCISSOR_TEST, false);
}

// A single-sampled image of the size and format of a multisampled one, to resolve it into.
Attachment GLBackend::ResolveScratch(const Surface& like)
{
  const UINT width = like.Width(), height = like.Height();
  GLenum format = TextureFormatOf(like.Format()).internalFormat;
  if (!format) format = GL_RGBA8;
  if (!resolveRenderbuffer_ || resolveWidth_ != width || resolveHeight_ != height || resolveFormat_ != format) {
    if (!resolveRenderbuffer_) gl_.GenRenderbuffers(1, &resolveRenderbuffer_);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, resolveRenderbuffer_);
    gl_.RenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    resolveWidth_ = width;
    resolveHeight_ = height;
    resolveFormat_ = format;
  }
  Attachment out;
  out.renderbuffer = resolveRenderbuffer_;
  out.valid = true;
  return out;
}

// Rectangles are in rows from the top on both sides, as every target is stored.
void GLBackend::Blit(const Attachment& source, const Attachment& dest, const RECT& from, const RECT& to, bool depth,
                     bool stencil, GLenum filter)
{
  const GLenum point = depth ? (stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT) : GL_COLOR_ATTACHMENT0;
  cache_.BindReadFramebuffer(readFramebuffer_);
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  Attach(GL_READ_FRAMEBUFFER, point, source);
  gl_.ReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
  cache_.BindDrawFramebuffer(resolveFramebuffer_);
  gl_.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  gl_.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  Attach(GL_DRAW_FRAMEBUFFER, point, dest);
  const GLbitfield mask = depth ? (GL_DEPTH_BUFFER_BIT | (stencil ? GL_STENCIL_BUFFER_BIT : 0)) : GL_COLOR_BUFFER_BIT;
  cache_.Set(GL_SCISSOR_TEST, false);
  gl_.BlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom, mask,
                      depth ? GL_NEAREST : filter);
}

void GLBackend::StretchRect(Surface& source, const RECT& sourceRect, Surface& dest, const RECT& destRect,
                            D3DTEXTUREFILTERTYPE filter)
{
  if (!MakeCurrent()) return;
  const Attachment from = AttachmentOf(source);
  const Attachment to = AttachmentOf(dest);
  if (!from.valid || !to.valid) return;
  const bool depth = IsDepthFormat(source.Format());
  const bool stencil = depth && HasStencil(source.Format()) && HasStencil(dest.Format());
  const GLenum glFilter = filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
  const bool sameSize = sourceRect.right - sourceRect.left == destRect.right - destRect.left &&
                        sourceRect.bottom - sourceRect.top == destRect.bottom - destRect.top;
  if (!depth && SamplesOf(source) > 1 && (!sameSize || SamplesOf(dest) > 1)) {
    // A multisampled image resolves at its own size first, then stretches.
    const Attachment scratch = ResolveScratch(source);
    Blit(from, scratch, sourceRect, sourceRect, false, false, GL_NEAREST);
    Blit(scratch, to, sourceRect, destRect, false, false, glFilter);
  } else {
    Blit(from, to, sourceRect, destRect, depth, stencil, glFilter);
  }
  colorAttached_ = Attachment{};  // the draw framebuffer binding moved
  depthAttached_ = Attachment{};
  cache_.BindDrawFramebuffer(drawFramebuffer_);
}

HRESULT GLBackend::Present()
{
  if (!MakeCurrent() || !backBuffer_) return D3DERR_DEVICELOST;
  Attachment image = AttachmentOf(*backBuffer_);
  const UINT width = backBuffer_->Width(), height = backBuffer_->Height();
  const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (SamplesOf(*backBuffer_) > 1) {
    const Attachment scratch = ResolveScratch(*backBuffer_);
    Blit(image, scratch, whole, whole, false, false, GL_NEAREST);
    image = scratch;
  }
  int windowWidth = 0, windowHeight = 0;
  SDL_GL_GetDrawableSize(window_, &windowWidth, &windowHeight);
  cache_.BindReadFramebuffer(readFramebuffer_);
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image);
  gl_.ReadBuffer(GL_COLOR_ATTACHMENT0);
  cache_.BindDrawFramebuffer(0);
  cache_.Set(GL_SCISSOR_TEST, false);
  // The one flip: row 0 of the back buffer goes to the top of the window.
  const bool stretched = static_cast<UINT>(windowWidth) != width || static_cast<UINT>(windowHeight) != height;
  gl_.BlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), 0, windowHeight, windowWidth, 0,
                      GL_COLOR_BUFFER_BIT, stretched ? GL_LINEAR : GL_NEAREST);
  SDL_GL_SwapWindow(window_);
  colorAttached_ = Attachment{};
  depthAttached_ = Attachment{};
  return D3D_OK;
}

// ---------------------------------------------------------------------------------------------
class GLFactory final : public BackendFactory {
 public:
  explicit GLFactory(const GLBackendOptions& options) : options_(options), adapter_(DefaultHeadlessAdapter())
  {
    adapter_.multiSample = {{D3DMULTISAMPLE_NONMASKABLE, 2}, {D3DMULTISAMPLE_2_SAMPLES, 1}, {D3DMULTISAMPLE_4_SAMPLES, 1}};
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
      adapter_.displayMode = D3DDISPLAYMODE{static_cast<UINT>(desktop.w), static_cast<UINT>(desktop.h),
                                            static_cast<UINT>(desktop.refresh_rate), D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;
    const int count = SDL_GetNumDisplayModes(0);
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
      for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
        const D3DDISPLAYMODE entry{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                                   static_cast<UINT>(mode.refresh_rate), format};
        const bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
          return m.Width == entry.Width && m.Height == entry.Height && m.RefreshRate == entry.RefreshRate &&
                 m.Format == entry.Format;
        });
        if (!seen) modes.push_back(entry);
      }
    }
    if (!modes.empty()) adapter_.modes = std::move(modes);
  }

  const AdapterInfo& Adapter() const override { return adapter_; }

  std::unique_ptr<RenderBackend> CreateBackend(HWND window) override
  {
    if (!window) return nullptr;
    return std::make_unique<GLBackend>(static_cast<SDL_Window*>(window), options_);
  }

 private:
  GLBackendOptions options_;
  AdapterInfo adapter_;
};

} // namespace

std::unique_ptr<BackendFactory> CreateGLFactory(const GLBackendOptions& options)
{
  return std::make_unique<GLFactory>(options);
}

void RegisterGLBackend()
{
  RegisterRealBackend([] { return CreateGLFactory(); });
}

} // namespace platform::gfx
