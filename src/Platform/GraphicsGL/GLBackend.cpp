/*
 * Carries Direct3D 9 device calls out on an OpenGL 3.3 core context in an SDL window. Open creates
 * the context, reads the driver's abilities, makes the shared objects and ends in Reset, which
 * gives the back buffer and depth surface their storage. Each Draw then turns the device state it
 * is handed into OpenGL state, a program, uniforms and vertex input, while user-pointer data
 * travels through two streaming buffers. Render targets are kept with row 0 at the top, so the
 * picture is flipped once, when Present copies it to the window. Blit and ResolveScratch serve the
 * copies in between, and pacer_ times the swaps. A factory at the end describes the display and
 * creates the backend for a window.
 */
#include "Platform/GraphicsGL/GLDevice.h"

#include "Platform/Graphics/HeadlessGraphics.h"
#include "Platform/Graphics/PixelFormat.h"
#include "Platform/PlatformLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace platform::gfx::gl {

namespace {

// Kinds of ReportOnce keys, in the top byte.
enum ReportKind : std::uint64_t {
  kReportSampledTarget = 1,
  kReportIncompleteTarget,
  kReportVertexFormat,
  kReportGLError,
};

// Kind 3 with detail 0x142 gives 0x0300000000000142. The mask drops the detail's top byte so that
// it cannot spill into the kind; two details that differ only there share a key.
std::uint64_t ReportKey(ReportKind kind, std::uint64_t detail) {
  return (static_cast<std::uint64_t>(kind) << 56) | (detail & 0x00FFFFFFFFFFFFFFull);
}

}  // namespace

// The insert into reported_ succeeds for a new key only, so a fault repeated on each draw is
// logged a single time. Open empties the set, and a reopened backend reports afresh.
void OpenGLBackend::ReportOnce(std::uint64_t key, int line, const char* name,
                               const std::string& text) {
  if (!reported_.insert(key).second) return;
  platform::ReportPlatformFailure(kReportSource, line, name, text);
}

// ---------------------------------------------------------------------------------------------
// Context and swap chain

bool OpenGLBackend::MakeCurrent() {
  // The methods that touch OpenGL start here, because its calls act on whichever context is
  // current on the thread. Without a context, or when SDL refuses the switch, callers give up or
  // report a lost device.
  if (!context_) return false;
  if (SDL_GL_GetCurrentContext() != context_ && SDL_GL_MakeCurrent(window_, context_) != 0)
    return false;
  return true;
}

// The order matters: entry points can be loaded only with a context current, and the objects need
// the entry points. Failures before open_ is set leave no context behind. A failure of the closing
// Reset leaves context and objects in place, and Close then has to release them.
HRESULT OpenGLBackend::Open(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer,
                            Surface* depth) {
  if (!window_) return D3DERR_NOTAVAILABLE;
  // SDL reads these attributes while it creates the context; set afterwards they would not affect
  // it.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    platform::ReportPlatformFailure(kReportSource, __LINE__, "D3DERR_NOTAVAILABLE",
                                    std::string("no OpenGL 3.3 core context: ") + SDL_GetError());
    return D3DERR_NOTAVAILABLE;
  }
  // With the context deleted and the pointer null, a later Close returns at once and does not call
  // entry points that were never loaded.
  if (!MakeCurrent() || !gl_.Load()) {
    platform::ReportPlatformFailure(kReportSource, __LINE__, "D3DERR_NOTAVAILABLE",
                                    "the OpenGL context lacks entry points of OpenGL 3.3");
    SDL_GL_DeleteContext(context_);
    context_ = nullptr;
    return D3DERR_NOTAVAILABLE;
  }
  StartPacing();
  // A new context starts from OpenGL's defaults, so whatever was remembered of an earlier one no
  // longer holds.
  cache_.Invalidate();
  // From here on the entry points are known to work; Close deletes OpenGL objects only when this
  // is set.
  open_ = true;

  // Direct3D's clip-space z runs from 0 to 1, OpenGL's from -1 to 1 unless clip control changes
  // it. clipControl_ records which range is in force.
  clipControl_ = gl_.ClipControl != nullptr && !options_.ignoreClipControl;
  if (clipControl_) gl_.ClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
  s3tc_ = !options_.decodeCompressedOnCpu && gl_.HasExtension("GL_EXT_texture_compression_s3tc");
  mirrorClamp_ = gl_.HasExtension("GL_ARB_texture_mirror_clamp_to_edge") ||
                 gl_.HasExtension("GL_EXT_texture_mirror_clamp");
  // The limit may be asked only where the extension exists; elsewhere the query is an OpenGL error
  // and maxAnisotropy_ keeps the value it had.
  if (gl_.HasExtension("GL_EXT_texture_filter_anisotropic") ||
      gl_.HasExtension("GL_ARB_texture_filter_anisotropic"))
    gl_.GetFloatv(kMaxAnisotropyLimit, &maxAnisotropy_);
  gl_.GetIntegerv(GL_MAX_SAMPLES, &maxSamples_);

  // A core profile draws nothing without a vertex array object. This one stays bound, and it also
  // holds the element buffer binding that indexed draws read.
  gl_.GenVertexArrays(1, &vertexArray_);
  gl_.BindVertexArray(vertexArray_);
  // Only the buffer names are made here; Stream gives the rings their storage.
  streamVertices_ = StreamRing{};
  streamIndices_ = StreamRing{0, GL_ELEMENT_ARRAY_BUFFER};
  gl_.GenBuffers(1, &streamVertices_.name);
  gl_.GenBuffers(1, &streamIndices_.name);
  reported_.clear();
  gl_.GenFramebuffers(1, &drawFramebuffer_);
  gl_.GenFramebuffers(1, &readFramebuffer_);
  gl_.GenFramebuffers(1, &resolveFramebuffer_);
  gl_.GenSamplers(static_cast<GLsizei>(std::size(samplers_)), samplers_);
  // Direct3D reads a missing diffuse colour as opaque white and a missing specular one as black.
  gl_.VertexAttrib4f(kAttribDiffuse, 1.0f, 1.0f, 1.0f, 1.0f);
  gl_.VertexAttrib4f(kAttribSpecular, 0.0f, 0.0f, 0.0f, 0.0f);
  // These three are current attribute values, read wherever the vertex input leaves that
  // attribute's array disabled. A missing normal has zero length.
  gl_.VertexAttrib4f(kAttribNormal, 0.0f, 0.0f, 0.0f, 1.0f);
  // Positive area in window space, which is clockwise on the flipped screen, is the front.
  gl_.FrontFace(GL_CCW);
  // Rows are packed without padding. At OpenGL's default alignment of 4, a row of three 16-bit
  // texels (6 bytes) would be taken as 8 and the following rows would shift.
  gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  return Reset(params, backBuffer, depth);
}

// Interval 1 is asked for only when pacing is on. If it is refused, interval 0 leaves the waiting
// to pacer_. An accepted interval is no proof that swaps wait, so the pacer still times the first
// 60 of them. A refresh of 0 makes it assume 60 Hz, a period of 16667 microseconds.
void OpenGLBackend::StartPacing() {
  const bool swapWaits = options_.paced && SDL_GL_SetSwapInterval(1) == 0;
  if (!swapWaits) SDL_GL_SetSwapInterval(0);
  SDL_DisplayMode mode;
  int refresh = 0;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0) refresh = mode.refresh_rate;
  pacer_.Begin(refresh, swapWaits, !options_.paced);
}

namespace {

// The steady clock never runs backwards, so a change of the system time cannot turn into a long
// sleep. The pacer compares these values with each other, so its methods must all be given this
// clock.
std::int64_t MonotonicMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Full screen covers the desktop at the desktop's own mode rather than switching the display to the
// back buffer's size: any size then works, and the back buffer, whose size every subsystem reads
// from the settings, stays as asked while Present scales it.
void OpenGLBackend::ApplyWindowMode(bool fullScreen) {
  const Uint32 flags = SDL_GetWindowFlags(window_);
  // The window's mode before the first change is noted once, for Close to restore; later resets
  // must not overwrite it.
  if (!windowModeTaken_) {
    windowWasFullScreen_ = (flags & SDL_WINDOW_FULLSCREEN) != 0;
    windowModeTaken_ = true;
  }
  // SDL's desktop flag includes the plain full-screen bit, so the whole mask is compared. A window
  // that has switched the display's mode is then neither onDesktop nor windowed, and is changed
  // whichever mode is asked for.
  const bool onDesktop = (flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  const bool windowed = (flags & SDL_WINDOW_FULLSCREEN) == 0;
  if (fullScreen ? onDesktop : windowed) return;
  // A refusal is only reported. The device works on in the window as it is, since Present fits the
  // picture to the size it finds.
  if (SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0)
    platform::ReportPlatformFailure(
        kReportSource, __LINE__, "S_FALSE",
        std::string(fullScreen ? "the window cannot go full screen: "
                               : "the window cannot leave full screen: ") +
            SDL_GetError());
}

// Runs at the end of Open and for each later reset. The backend keeps a pointer to backBuffer for
// Present, so the surface has to live until the next Reset or Close.
HRESULT OpenGLBackend::Reset(const D3DPRESENT_PARAMETERS& params, Surface& backBuffer,
                             Surface* depth) {
  if (!MakeCurrent()) return D3DERR_DEVICELOST;
  ApplyWindowMode(!params.Windowed);
  params_ = params;
  backBuffer_ = &backBuffer;
  CreateSurfaceStorage(backBuffer);
  if (depth) CreateSurfaceStorage(*depth);
  // What was recorded about attachments and vertex input belongs to the time before the new
  // storage, so the next draw starts without it.
  ForgetAttachments();
  vertexInput_ = VertexInputCache{};
  // The storage calls return no result; running out of memory shows only in the error flag.
  return gl_.GetError() == GL_OUT_OF_MEMORY ? D3DERR_OUTOFVIDEOMEMORY : D3D_OK;
}

// Needs the context current and its entry points loaded, which Close checks. Programs are deleted
// through linkedPrograms_ alone and the other tables are just emptied, so no id is deleted twice
// and none is found after a reopen. An id of 0 marks a program that failed to build.
void OpenGLBackend::DeleteGLObjects() {
  for (auto& entry : linkedPrograms_)
    if (entry.second->id) gl_.DeleteProgram(entry.second->id);
  linkedPrograms_.clear();
  lastFixedProgram_ = nullptr;
  fixedPrograms_.clear();
  passPrograms_.clear();
  halfPassPrograms_.clear();
  gl_.DeleteSamplers(static_cast<GLsizei>(std::size(samplers_)), samplers_);
  gl_.DeleteFramebuffers(1, &drawFramebuffer_);
  gl_.DeleteFramebuffers(1, &readFramebuffer_);
  gl_.DeleteFramebuffers(1, &resolveFramebuffer_);
  if (resolveRenderbuffer_) gl_.DeleteRenderbuffers(1, &resolveRenderbuffer_);
  // The names leave the cache before they are deleted, because OpenGL may give the same name to a
  // later buffer that is not bound yet.
  cache_.ForgetBuffer(streamVertices_.name);
  cache_.ForgetBuffer(streamIndices_.name);
  gl_.DeleteBuffers(1, &streamVertices_.name);
  gl_.DeleteBuffers(1, &streamIndices_.name);
  gl_.DeleteVertexArrays(1, &vertexArray_);
}

// A second call finds no context and returns. When the context cannot be made current the objects
// are not deleted one by one, and only the context itself is released.
void OpenGLBackend::Close() {
  if (!context_) return;
  // Resources that outlive the device keep stale names that nothing reads again.
  if (MakeCurrent() && open_) DeleteGLObjects();
  if (SDL_GL_GetCurrentContext() == context_) SDL_GL_MakeCurrent(window_, nullptr);
  SDL_GL_DeleteContext(context_);
  context_ = nullptr;
  open_ = false;
  backBuffer_ = nullptr;
  // The flag is cleared after the call. Cleared before it, ApplyWindowMode would record the
  // present mode as the original one and set the flag again.
  if (windowModeTaken_) ApplyWindowMode(windowWasFullScreen_);
  windowModeTaken_ = false;
}

// ---------------------------------------------------------------------------------------------
// States

void OpenGLBackend::ApplyRasterStates(const DeviceState& state) {
  // Translates the render states for one draw. Settings of a disabled feature, such as the blend
  // factors or the stencil functions, are left as they were, because OpenGL ignores them until the
  // feature is on again.
  const DWORD* rs = state.renderStates;
  const bool hasDepth = state.depthStencil != nullptr;
  // Without a depth surface the test is off. OpenGL then writes no depth either, whatever the
  // depth mask says.
  cache_.Set(GL_DEPTH_TEST, hasDepth && rs[D3DRS_ZENABLE] != D3DZB_FALSE);
  cache_.DepthFunc(CompareFunction(rs[D3DRS_ZFUNC]));
  cache_.DepthMask(rs[D3DRS_ZWRITEENABLE] != FALSE);

  // Clockwise triangles count as OpenGL's front faces here, as Open set up, so D3DCULL_CW removes
  // the front and D3DCULL_CCW the back.
  switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_CW:
      cache_.Set(GL_CULL_FACE, true);
      cache_.CullFace(GL_FRONT);
      break;
    case D3DCULL_CCW:
      cache_.Set(GL_CULL_FACE, true);
      cache_.CullFace(GL_BACK);
      break;
    default:
      cache_.Set(GL_CULL_FACE, false);
      break;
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
      // Without separate alpha blending, alpha uses the colour factors and equation; OpenGL takes
      // both sets in any case.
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
  const bool targetAlpha =
      state.renderTargets[0] && DescribeFormat(state.renderTargets[0]->Format()).hasAlpha;
  // The mask bits are red 1, green 2, blue 4 and alpha 8, so a write mask of 0xF becomes 0x7 on a
  // target without alpha.
  cache_.ColorMask(rs[D3DRS_COLORWRITEENABLE] & (targetAlpha ? 0xFu : 0x7u));

  // A depth surface without stencil bits switches the test off even when the state asks for it.
  const bool stencil =
      rs[D3DRS_STENCILENABLE] && state.depthStencil && HasStencil(state.depthStencil->Format());
  cache_.Set(GL_STENCIL_TEST, stencil);
  if (stencil) {
    // The reference value and mask are cut to the 8 bits of a stencil buffer, and both faces share
    // them.
    const GLint ref = static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF);
    const GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
    // Front faces are Direct3D's clockwise ones; two-sided mode gives the others their own test.
    const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != FALSE;
    cache_.StencilFunc(GL_FRONT, CompareFunction(rs[D3DRS_STENCILFUNC]), ref, mask);
    cache_.StencilOp(GL_FRONT, StencilOperation(rs[D3DRS_STENCILFAIL]),
                     StencilOperation(rs[D3DRS_STENCILZFAIL]),
                     StencilOperation(rs[D3DRS_STENCILPASS]));
    // OpenGL keeps separate stencil state for each face, so one-sided mode has to copy the front's
    // settings to the back; otherwise the back would keep those of an earlier two-sided draw.
    const DWORD backFunc = twoSided ? rs[D3DRS_CCW_STENCILFUNC] : rs[D3DRS_STENCILFUNC];
    cache_.StencilFunc(GL_BACK, CompareFunction(backFunc), ref, mask);
    cache_.StencilOp(
        GL_BACK, StencilOperation(twoSided ? rs[D3DRS_CCW_STENCILFAIL] : rs[D3DRS_STENCILFAIL]),
        StencilOperation(twoSided ? rs[D3DRS_CCW_STENCILZFAIL] : rs[D3DRS_STENCILZFAIL]),
        StencilOperation(twoSided ? rs[D3DRS_CCW_STENCILPASS] : rs[D3DRS_STENCILPASS]));
    cache_.StencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
  }

  // These two render states carry the bits of a float in a DWORD, so they are reinterpreted and
  // not converted.
  const float slope = AsFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
  const float bias = AsFloat(rs[D3DRS_DEPTHBIAS]);
  const bool offset = slope != 0.0f || bias != 0.0f;
  cache_.Set(GL_POLYGON_OFFSET_FILL, offset);
  if (offset) {
    // Direct3D's bias is in depth units; OpenGL's in steps of the depth buffer.
    const bool sixteenBit =
        state.depthStencil && DepthFormatOf(state.depthStencil->Format()) == GL_DEPTH_COMPONENT16;
    // A bias of 0.0001 becomes about 6.6 steps of a 16-bit buffer, or about 1678 of a 24-bit one.
    // Depth formats other than 16-bit are all scaled as 24-bit.
    cache_.PolygonOffset(slope, bias * (sixteenBit ? 65535.0f : 16777215.0f));
  }
  cache_.Set(GL_MULTISAMPLE, rs[D3DRS_MULTISAMPLEANTIALIAS] != FALSE);
  cache_.Set(GL_SCISSOR_TEST, false);
}

void OpenGLBackend::ApplyViewport(const DeviceState& state) {
  // Row 0 of every target is at the top, so the viewport needs no flip.
  const D3DVIEWPORT9& v = state.viewport;
  cache_.Viewport(static_cast<GLint>(v.X), static_cast<GLint>(v.Y), static_cast<GLsizei>(v.Width),
                  static_cast<GLsizei>(v.Height));
  cache_.DepthRange(v.MinZ, v.MaxZ);
}

// ---------------------------------------------------------------------------------------------
// Commands

HRESULT OpenGLBackend::Draw(const DeviceState& state, const DrawCall& draw) {
  // A draw that cannot be carried out is skipped and still returns D3D_OK, so the caller goes on
  // with the frame. Layout and targets are checked before any state is set.
  if (!MakeCurrent()) return D3D_OK;
  const VertexLayout layout = LayoutOf(state.fvf);
  if (!layout.valid) {
    char text[96];
    std::snprintf(text, sizeof text, "draw skipped: vertex format 0x%lX cannot be read",
                  static_cast<unsigned long>(state.fvf));
    // The format is the key's detail, so each unreadable format is reported once, not each draw
    // that uses it.
    ReportOnce(ReportKey(kReportVertexFormat, state.fvf), __LINE__, "D3DERR_INVALIDCALL", text);
    return D3D_OK;
  }
  if (!BindDrawTargets(state.renderTargets[0], state.depthStencil)) {
    // The serial number tells targets apart in the key; 0 stands for no target at all.
    const std::uint64_t target = state.renderTargets[0] ? state.renderTargets[0]->Serial() : 0;
    ReportOnce(ReportKey(kReportIncompleteTarget, target), __LINE__, "D3DERR_INVALIDCALL",
               "draws skipped: render target #" + std::to_string(target) +
                   " with its depth surface is not a complete framebuffer");
    return D3D_OK;
  }
  if (draw.sampledTarget)
    ReportOnce(ReportKey(kReportSampledTarget, draw.sampledTarget->Serial()), __LINE__,
               "D3DERR_INVALIDCALL",
               draw.sampledTarget->Describe() +
                   " is sampled while it is the render target: the picture is undefined");
  ApplyViewport(state);
  ApplyRasterStates(state);

  const EffectPassBinding* binding = state.effectPass;
  bool halfFixed = false;
  // A null result sends the draw through the fixed-function path. halfFixed asks for the
  // fixed-function uniforms and textures in addition to the effect's own.
  Program* program =
      binding && binding->file ? PassProgram(*binding, state, layout, halfFixed) : nullptr;
  const bool effectProgram = program != nullptr;
  if (!program) program = FixedProgram(state, layout);
  // A program that failed to build was reported when it was linked.
  if (!program || !program->id) return D3D_OK;
  cache_.UseProgram(program->id);
  SetCommonUniforms(*program, state);
  if (effectProgram) SetEffectUniforms(*program, state, *binding);
  if (!effectProgram || halfFixed) {
    SetFixedUniforms(*program, state);
    for (UINT i = 0; i < kFixedStages; ++i)
      if (state.textures[i]) BindTexture(i, state.textures[i], state.samplerStates[i], i);
  }

  currentFvf_ = state.fvf;
  const GLenum mode = PrimitiveMode(draw.type);
  const auto count = static_cast<GLsizei>(VertexCountOf(draw.type, draw.primitiveCount));
  // User-pointer draws leave before the stream check, because they bring their vertices with them
  // and need no buffer set.
  if (draw.userPointer) return DrawUserPointer(draw, layout, mode, count);
  const StreamBinding& stream = state.streams[0];
  if (!stream.buffer) return D3D_OK;
  const GLuint vertices = UploadBuffer(*stream.buffer, stream.buffer->Bytes());
  SetVertexInput(layout, vertices, stream.offset, stream.stride);
  if (draw.indexed) {
    if (!state.indices) return D3D_OK;
    const GLuint indices = UploadBuffer(*state.indices, state.indices->Bytes());
    const UINT indexSize = state.indices->IndexSize();
    cache_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    // With a buffer bound, the pointer argument is a byte offset into it: start index 300 with
    // 16-bit indices gives 600. OpenGL adds baseVertex to each index itself, so the attribute
    // pointers need not move.
    gl_.DrawElementsBaseVertex(
        mode, count, indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
        reinterpret_cast<const void*>(static_cast<std::size_t>(draw.startIndex) * indexSize),
        draw.baseVertex);
  } else {
    gl_.DrawArrays(mode, static_cast<GLint>(draw.startVertex), count);
  }
  return D3D_OK;
}

// The vertices go into the ring at a multiple of their stride, so that the vertex input stays
// at offset 0 and the draw starts at a vertex number instead of a new attribute pointer.
HRESULT OpenGLBackend::DrawUserPointer(const DrawCall& draw, const VertexLayout& layout,
                                       GLenum mode, GLsizei count) {
  // An indexed draw reads vertices from minIndex on, so only numVertices of them are copied,
  // starting there. The stride must not be 0: it serves as the alignment in Stream and as the
  // divisor for startVertex.
  const std::size_t stride = draw.userStride;
  const std::size_t first = draw.indexed ? draw.minIndex : 0;
  const auto* vertexBytes = static_cast<const std::uint8_t*>(draw.userVertices) + first * stride;
  const std::size_t at = Stream(streamVertices_, vertexBytes,
                                static_cast<std::size_t>(draw.numVertices) * stride, stride);
  SetVertexInput(layout, streamVertices_.name, 0, draw.userStride);
  const auto startVertex = static_cast<GLint>(at / stride);
  if (!draw.indexed) {
    gl_.DrawArrays(mode, startVertex, count);
    return D3D_OK;
  }
  const bool wide = draw.userIndexFormat == D3DFMT_INDEX32;
  const std::size_t indexSize = wide ? 4 : 2;
  const std::size_t indexAt = Stream(streamIndices_, draw.userIndices,
                                     static_cast<std::size_t>(count) * indexSize, indexSize);
  // Index minIndex has to reach the first vertex copied. With minIndex 10 and the copy at byte 480
  // of 24-byte vertices, startVertex is 20 and the base 10, so index 10 reads vertex 20. The base
  // may be negative.
  gl_.DrawElementsBaseVertex(mode, count, wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(indexAt),
                             startVertex - static_cast<GLint>(draw.minIndex));
  return D3D_OK;
}

// Copies the data behind what the ring already holds and returns its byte offset. head moves
// forward until the storage is replaced, so a range handed to a draw is not written again. The
// ring's buffer is left bound to its target.
std::size_t OpenGLBackend::Stream(StreamRing& ring, const void* data, std::size_t bytes,
                                  std::size_t alignment) {
  cache_.BindBuffer(ring.target, ring.name);
  // Rounds up by division because a vertex stride need not be a power of two: head 100 with
  // alignment 24 gives 120.
  std::size_t at = (ring.head + alignment - 1) / alignment * alignment;
  // Data larger than the ring gets new storage, doubled until it fits, and starts at its
  // beginning.
  if (bytes > ring.capacity) {
    std::size_t capacity = std::max(ring.capacity, kStreamRingBytes);
    while (capacity < bytes) capacity *= 2;
    ring.capacity = capacity;
    gl_.BufferData(ring.target, static_cast<GLsizeiptr>(capacity), nullptr, GL_STREAM_DRAW);
    at = 0;
  } else if (at + bytes > ring.capacity) {
    // Orphaned: draws in flight keep the old storage.
    gl_.BufferData(ring.target, static_cast<GLsizeiptr>(ring.capacity), nullptr, GL_STREAM_DRAW);
    at = 0;
  }
  // Unsynchronized mapping does not wait for the graphics processor. That is correct only because
  // no draw has read this range since the storage was last replaced.
  void* target = gl_.MapBufferRange(
      ring.target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes),
      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
  if (target) {
    std::memcpy(target, data, bytes);
    gl_.UnmapBuffer(ring.target);
  } else {
    // When the driver refuses the mapping, the same bytes go in through an ordinary copy.
    gl_.BufferSubData(ring.target, static_cast<GLintptr>(at), static_cast<GLsizeiptr>(bytes), data);
  }
  ring.head = at + bytes;
  return at;
}

void OpenGLBackend::Clear(const DeviceState& state, DWORD count, const D3DRECT* rects, DWORD flags,
                          D3DCOLOR color, float z, DWORD stencil) {
  // Nothing is cleared when the target and depth surface do not form a complete framebuffer.
  if (!MakeCurrent() || !BindDrawTargets(state.renderTargets[0], state.depthStencil)) return;
  GLbitfield mask = 0;
  if (flags & D3DCLEAR_TARGET) {
    float rgba[4];
    ColorToFloats(color, rgba);
    // A target without alpha is given alpha 1, and the colour mask in ApplyRasterStates keeps
    // later draws from changing it.
    if (!state.renderTargets[0] || !DescribeFormat(state.renderTargets[0]->Format()).hasAlpha)
      rgba[3] = 1.0f;
    // OpenGL clears obey the write masks while Direct3D's ignore them, so the colour, depth and
    // stencil masks are each opened before their part is cleared. The next draw sets the masks it
    // needs.
    cache_.ColorMask(0xF);
    gl_.ClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_ZBUFFER) && state.depthStencil) {
    cache_.DepthMask(true);
    gl_.ClearDepth(z);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if ((flags & D3DCLEAR_STENCIL) && state.depthStencil &&
      HasStencil(state.depthStencil->Format())) {
    cache_.StencilMask(0xFF);
    gl_.ClearStencil(static_cast<GLint>(stencil & 0xFF));
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  if (!mask) return;
  // Direct3D clears the viewport, cut down to the rectangles when there are any.
  const D3DVIEWPORT9& v = state.viewport;
  const LONG left = static_cast<LONG>(v.X), top = static_cast<LONG>(v.Y);
  const LONG right = left + static_cast<LONG>(v.Width), bottom = top + static_cast<LONG>(v.Height);
  // Cuts a rectangle down to the viewport and drops it if nothing is left. With a 640x480 viewport
  // at the origin, the rectangle (600, 400)-(700, 500) becomes a 40x80 scissor at (600, 400).
  auto clearArea = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
    x1 = std::max(x1, left);
    y1 = std::max(y1, top);
    x2 = std::min(x2, right);
    y2 = std::min(y2, bottom);
    if (x2 <= x1 || y2 <= y1) return;
    cache_.Scissor(x1, y1, x2 - x1, y2 - y1);
    gl_.Clear(mask);
  };
  // A clear of the whole framebuffer (the part every attachment covers) needs no scissor, and the
  // driver clears fastest without one.
  LONG width = 0, height = 0;
  for (const Surface* surface : {state.renderTargets[0], state.depthStencil}) {
    // A target of 1024x768 with a depth surface of 800x600 counts as 800x600, the smaller size in
    // each direction.
    if (!surface) continue;
    const auto w = static_cast<LONG>(surface->Width()), h = static_cast<LONG>(surface->Height());
    width = width ? std::min(width, w) : w;
    height = height ? std::min(height, h) : h;
  }
  if (count == 0 && left <= 0 && top <= 0 && right >= width && bottom >= height) {
    cache_.Set(GL_SCISSOR_TEST, false);
    gl_.Clear(mask);
    return;
  }
  // OpenGL confines a clear by the scissor, not by the viewport. It is switched off again below so
  // that it does not cut later drawing.
  cache_.Set(GL_SCISSOR_TEST, true);
  if (count == 0) clearArea(left, top, right, bottom);
  for (DWORD i = 0; i < count; ++i) clearArea(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
  cache_.Set(GL_SCISSOR_TEST, false);
}

// A single-sampled image of the size and format of a multisampled one, to resolve it into.
Attachment OpenGLBackend::ResolveScratch(const Surface& like) {
  // One renderbuffer is kept and reused while size and format stay the same. The image returned
  // therefore lasts only until the next call, which may overwrite or replace it.
  const UINT width = like.Width(), height = like.Height();
  GLenum format = TextureFormatOf(like.Format()).internalFormat;
  // The scratch takes the source's own format because OpenGL resolves only between identical
  // formats. Formats without an OpenGL counterpart fall back to GL_RGBA8.
  if (!format) format = GL_RGBA8;
  if (!resolveRenderbuffer_ || resolveWidth_ != width || resolveHeight_ != height ||
      resolveFormat_ != format) {
    if (!resolveRenderbuffer_) gl_.GenRenderbuffers(1, &resolveRenderbuffer_);
    gl_.BindRenderbuffer(GL_RENDERBUFFER, resolveRenderbuffer_);
    gl_.RenderbufferStorage(GL_RENDERBUFFER, format, static_cast<GLsizei>(width),
                            static_cast<GLsizei>(height));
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
void OpenGLBackend::Blit(const Attachment& source, const Attachment& dest, const RECT& from,
                         const RECT& to, bool depth, bool stencil, GLenum filter) {
  const GLenum point =
      depth ? (stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT) : GL_COLOR_ATTACHMENT0;
  cache_.BindReadFramebuffer(readFramebuffer_);
  // Both attachment points are emptied first: an image left from an earlier blit, with another
  // sample count for example, could make the framebuffer incomplete.
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  Attach(GL_READ_FRAMEBUFFER, point, source);
  // A depth copy has no colour image, and a read buffer that names an empty attachment makes the
  // framebuffer incomplete in OpenGL 3.3.
  gl_.ReadBuffer(depth ? GL_NONE : GL_COLOR_ATTACHMENT0);
  // Copies write through a framebuffer of their own, so the attachments of drawFramebuffer_ stay
  // as the draws left them.
  cache_.BindDrawFramebuffer(resolveFramebuffer_);
  gl_.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  gl_.FramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
  Attach(GL_DRAW_FRAMEBUFFER, point, dest);
  const GLbitfield mask =
      depth ? (GL_DEPTH_BUFFER_BIT | (stencil ? GL_STENCIL_BUFFER_BIT : 0)) : GL_COLOR_BUFFER_BIT;
  // The scissor would cut the copy as it cuts a draw. Depth and stencil are copied with GL_NEAREST
  // because OpenGL rejects other filters for them.
  cache_.Set(GL_SCISSOR_TEST, false);
  gl_.BlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right,
                      to.bottom, mask, depth ? GL_NEAREST : filter);
}

void OpenGLBackend::StretchRect(Surface& source, const RECT& sourceRect, Surface& dest,
                                const RECT& destRect, D3DTEXTUREFILTERTYPE filter) {
  if (!MakeCurrent()) return;
  const Attachment from = AttachmentOf(source);
  const Attachment to = AttachmentOf(dest);
  if (!from.valid || !to.valid) return;
  const bool depth = IsDepthFormat(source.Format());
  // Stencil is copied along only if both surfaces have it; otherwise depth goes alone.
  const bool stencil = depth && HasStencil(source.Format()) && HasStencil(dest.Format());
  const bool sameSize = sourceRect.right - sourceRect.left == destRect.right - destRect.left &&
                        sourceRect.bottom - sourceRect.top == destRect.bottom - destRect.top;
  // A copy at the same size samples every texel at its centre, where linear filtering reads the
  // texel alone; asked as nearest, a driver may copy the memory instead of drawing.
  const GLenum glFilter = filter == D3DTEXF_LINEAR && !sameSize ? GL_LINEAR : GL_NEAREST;
  // OpenGL cannot scale while resolving, nor copy between multisampled images of different sample
  // counts, so these cases take two steps.
  if (!depth && SamplesOf(source) > 1 && (!sameSize || SamplesOf(dest) > 1)) {
    // A multisampled image resolves at its own size first, then stretches.
    const Attachment scratch = ResolveScratch(source);
    // The rectangle keeps its place in the scratch image, which is why that image has the full
    // size of the source.
    Blit(from, scratch, sourceRect, sourceRect, false, false, GL_NEAREST);
    Blit(scratch, to, sourceRect, destRect, false, false, glFilter);
  } else {
    Blit(from, to, sourceRect, destRect, depth, stencil, glFilter);
  }
  // Blit leaves its own framebuffer bound for drawing, so the one for draws is put back.
  cache_.BindDrawFramebuffer(drawFramebuffer_);
}

// Fills pixels with width times height words, top row first. A multisampled back buffer is
// resolved first, since glReadPixels cannot read one.
bool OpenGLBackend::ReadFrame(Surface& backBuffer, std::vector<std::uint32_t>& pixels) {
  if (!MakeCurrent()) return false;
  Attachment image = AttachmentOf(backBuffer);
  const UINT width = backBuffer.Width(), height = backBuffer.Height();
  const RECT whole{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  if (SamplesOf(backBuffer) > 1) {
    const Attachment scratch = ResolveScratch(backBuffer);
    Blit(image, scratch, whole, whole, false, false, GL_NEAREST);
    image = scratch;
  }
  cache_.BindReadFramebuffer(readFramebuffer_);
  // The read framebuffer is shared with Blit and may still hold a depth image from the last copy.
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image);
  gl_.ReadBuffer(GL_COLOR_ATTACHMENT0);
  pixels.assign(static_cast<std::size_t>(width) * height, 0);
  // Row 0 of every render target is its top row; BGRA bytes are 0xAARRGGBB words here.
  gl_.ReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_BGRA,
                 GL_UNSIGNED_BYTE, pixels.data());
  // The result is opaque whatever alpha the target held: 0x00112233 becomes 0xFF112233.
  for (std::uint32_t& pixel : pixels) pixel |= 0xFF000000u;
  return true;
}

// Resolves the back buffer if it is multisampled, scales it into the window, waits for its slot
// and swaps. The back buffer itself is only read, so its contents remain after the call.
HRESULT OpenGLBackend::Present() {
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
  // The drawable size is in pixels, which on high-density displays differs from the window size in
  // screen units.
  SDL_GL_GetDrawableSize(window_, &windowWidth, &windowHeight);
  const WindowArea area =
      PresentArea(width, height, windowWidth, windowHeight, params_.Windowed == FALSE);
  cache_.BindReadFramebuffer(readFramebuffer_);
  gl_.FramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, image);
  gl_.ReadBuffer(GL_COLOR_ATTACHMENT0);
  cache_.BindDrawFramebuffer(0);
  cache_.Set(GL_SCISSOR_TEST, false);
  if (area.width != windowWidth || area.height != windowHeight) {
    // The bars around a picture of another shape are black, whatever the last frame left there.
    cache_.ColorMask(0xF);
    gl_.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    gl_.Clear(GL_COLOR_BUFFER_BIT);
  }
  // The one flip: row 0 of the back buffer goes to the top of the area.
  const bool stretched =
      static_cast<UINT>(area.width) != width || static_cast<UINT>(area.height) != height;
  // OpenGL counts window rows from the bottom, so the destination runs from high to low. In a
  // window 1200 high, an area at y 60 with height 1080 goes from 1140 down to 60. An empty area is
  // skipped, but the swap still takes place.
  if (area.width > 0 && area.height > 0)
    gl_.BlitFramebuffer(0, 0, static_cast<GLint>(width), static_cast<GLint>(height), area.x,
                        windowHeight - area.y, area.x + area.width,
                        windowHeight - area.y - area.height, GL_COLOR_BUFFER_BIT,
                        stretched ? GL_LINEAR : GL_NEAREST);
  // The sleep comes after the picture has been issued, so time spent drawing counts towards the
  // period and is not added to it.
  if (const std::int64_t wait = pacer_.WaitBeforeSwap(MonotonicMicroseconds()); wait > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
  SDL_GL_SwapWindow(window_);
  // The time is taken after the swap returns, because the pacer judges from it whether the swap
  // itself waited for the display.
  pacer_.Swapped(MonotonicMicroseconds());
  // Errors are collected once a frame: asking after every call would stall the pipeline.
  for (GLenum error = gl_.GetError(); error != GL_NO_ERROR; error = gl_.GetError()) {
    char text[64];
    std::snprintf(text, sizeof text, "OpenGL error 0x%04X in a frame", error);
    ReportOnce(ReportKey(kReportGLError, error), __LINE__, "E_FAIL", text);
  }
  return D3D_OK;
}

// The window still shows this frame: only the pace is kept, as if it had been swapped.
HRESULT OpenGLBackend::PresentSame() {
  if (!MakeCurrent() || !backBuffer_) return D3DERR_DEVICELOST;
  // This wait applies even when swaps keep the pace by themselves, since nothing is swapped here.
  // With the last frame at 100000 microseconds and a period of 16667, a call at 105000 sleeps
  // 11667.
  if (const std::int64_t wait = pacer_.WaitBeforeRepeat(MonotonicMicroseconds()); wait > 0)
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
  pacer_.Repeated(MonotonicMicroseconds());
  return D3D_OK;
}

}  // namespace platform::gfx::gl

namespace platform::gfx {

namespace {

using gl::OpenGLBackend;

// ---------------------------------------------------------------------------------------------
class GLFactory final : public BackendFactory {
 public:
  // Starts from the headless adapter's description and replaces what SDL can tell about display 0.
  // If SDL's video part is not running, or a query fails, the defaults stay.
  explicit GLFactory(const GLBackendOptions& options)
      : options_(options), adapter_(DefaultHeadlessAdapter()) {
    // These levels are fixed before any context exists, so they do not come from the driver; Open
    // asks for its sample limit later.
    adapter_.multiSample = {{D3DMULTISAMPLE_NONMASKABLE, 2},
                            {D3DMULTISAMPLE_2_SAMPLES, 1},
                            {D3DMULTISAMPLE_4_SAMPLES, 1}};
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0)
      adapter_.displayMode =
          D3DDISPLAYMODE{static_cast<UINT>(desktop.w), static_cast<UINT>(desktop.h),
                         static_cast<UINT>(desktop.refresh_rate), D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;
    const int count = SDL_GetNumDisplayModes(0);
    // Each mode is offered in both formats whatever pixel format SDL gives for it. SDL may list
    // one size and rate in several pixel formats, and the seen test reduces those to one entry per
    // format here. A failed count is negative, and the loop does not run.
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
      for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
        const D3DDISPLAYMODE entry{static_cast<UINT>(mode.w), static_cast<UINT>(mode.h),
                                   static_cast<UINT>(mode.refresh_rate), format};
        const bool seen = std::any_of(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
          return m.Width == entry.Width && m.Height == entry.Height &&
                 m.RefreshRate == entry.RefreshRate && m.Format == entry.Format;
        });
        if (!seen) modes.push_back(entry);
      }
    }
    // An empty list does not replace the defaults, so callers still find modes to choose from.
    if (!modes.empty()) adapter_.modes = std::move(modes);
  }

  const AdapterInfo& Adapter() const override { return adapter_; }

  // The handle must be an SDL_Window; the cast cannot check it. The OpenGL context is made later,
  // in Open.
  std::unique_ptr<RenderBackend> CreateBackend(HWND window) override {
    if (!window) return nullptr;
    return std::make_unique<OpenGLBackend>(static_cast<SDL_Window*>(window), options_);
  }

 private:
  GLBackendOptions options_;
  AdapterInfo adapter_;
};

}  // namespace

std::unique_ptr<BackendFactory> CreateGLFactory(const GLBackendOptions& options) {
  return std::make_unique<GLFactory>(options);
}

// Registers a function, not a finished factory: the display modes are read when it is called, so
// SDL's video part has to be running by then for the real ones to appear.
void RegisterGLBackend() {
  RegisterRealBackend([] { return CreateGLFactory(); });
}

}  // namespace platform::gfx
