// The OpenGL 3.3 core entry points the backend calls, loaded through SDL for the current context.
#pragma once

#include <GL/glcorearb.h>

namespace platform::gfx::gl {

// name, prototype type
#define KELVANE_GL_FUNCTIONS(X)                                  \
  X(GetError, PFNGLGETERRORPROC)                                 \
  X(GetIntegerv, PFNGLGETINTEGERVPROC)                           \
  X(GetFloatv, PFNGLGETFLOATVPROC)                               \
  X(GetString, PFNGLGETSTRINGPROC)                               \
  X(GetStringi, PFNGLGETSTRINGIPROC)                             \
  X(Enable, PFNGLENABLEPROC)                                     \
  X(Disable, PFNGLDISABLEPROC)                                   \
  X(Viewport, PFNGLVIEWPORTPROC)                                 \
  X(DepthRange, PFNGLDEPTHRANGEPROC)                             \
  X(Scissor, PFNGLSCISSORPROC)                                   \
  X(ClearColor, PFNGLCLEARCOLORPROC)                             \
  X(ClearDepth, PFNGLCLEARDEPTHPROC)                             \
  X(ClearStencil, PFNGLCLEARSTENCILPROC)                         \
  X(Clear, PFNGLCLEARPROC)                                       \
  X(ColorMask, PFNGLCOLORMASKPROC)                               \
  X(DepthMask, PFNGLDEPTHMASKPROC)                               \
  X(DepthFunc, PFNGLDEPTHFUNCPROC)                               \
  X(StencilMask, PFNGLSTENCILMASKPROC)                           \
  X(StencilFuncSeparate, PFNGLSTENCILFUNCSEPARATEPROC)           \
  X(StencilOpSeparate, PFNGLSTENCILOPSEPARATEPROC)               \
  X(BlendFuncSeparate, PFNGLBLENDFUNCSEPARATEPROC)               \
  X(BlendEquationSeparate, PFNGLBLENDEQUATIONSEPARATEPROC)       \
  X(BlendColor, PFNGLBLENDCOLORPROC)                             \
  X(CullFace, PFNGLCULLFACEPROC)                                 \
  X(FrontFace, PFNGLFRONTFACEPROC)                               \
  X(PolygonMode, PFNGLPOLYGONMODEPROC)                           \
  X(PolygonOffset, PFNGLPOLYGONOFFSETPROC)                       \
  X(PointSize, PFNGLPOINTSIZEPROC)                               \
  X(PixelStorei, PFNGLPIXELSTOREIPROC)                           \
  X(ReadPixels, PFNGLREADPIXELSPROC)                             \
  X(ReadBuffer, PFNGLREADBUFFERPROC)                             \
  X(DrawBuffer, PFNGLDRAWBUFFERPROC)                             \
  X(Finish, PFNGLFINISHPROC)                                     \
  X(GenTextures, PFNGLGENTEXTURESPROC)                           \
  X(DeleteTextures, PFNGLDELETETEXTURESPROC)                     \
  X(BindTexture, PFNGLBINDTEXTUREPROC)                           \
  X(ActiveTexture, PFNGLACTIVETEXTUREPROC)                       \
  X(TexImage2D, PFNGLTEXIMAGE2DPROC)                             \
  X(TexSubImage2D, PFNGLTEXSUBIMAGE2DPROC)                       \
  X(CompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC)         \
  X(TexParameteri, PFNGLTEXPARAMETERIPROC)                       \
  X(TexParameteriv, PFNGLTEXPARAMETERIVPROC)                     \
  X(GenSamplers, PFNGLGENSAMPLERSPROC)                           \
  X(DeleteSamplers, PFNGLDELETESAMPLERSPROC)                     \
  X(BindSampler, PFNGLBINDSAMPLERPROC)                           \
  X(SamplerParameteri, PFNGLSAMPLERPARAMETERIPROC)               \
  X(SamplerParameterf, PFNGLSAMPLERPARAMETERFPROC)               \
  X(SamplerParameterfv, PFNGLSAMPLERPARAMETERFVPROC)             \
  X(GenBuffers, PFNGLGENBUFFERSPROC)                             \
  X(DeleteBuffers, PFNGLDELETEBUFFERSPROC)                       \
  X(BindBuffer, PFNGLBINDBUFFERPROC)                             \
  X(BufferData, PFNGLBUFFERDATAPROC)                             \
  X(BufferSubData, PFNGLBUFFERSUBDATAPROC)                       \
  X(MapBufferRange, PFNGLMAPBUFFERRANGEPROC)                     \
  X(UnmapBuffer, PFNGLUNMAPBUFFERPROC)                           \
  X(GenVertexArrays, PFNGLGENVERTEXARRAYSPROC)                   \
  X(DeleteVertexArrays, PFNGLDELETEVERTEXARRAYSPROC)             \
  X(BindVertexArray, PFNGLBINDVERTEXARRAYPROC)                   \
  X(EnableVertexAttribArray, PFNGLENABLEVERTEXATTRIBARRAYPROC)   \
  X(DisableVertexAttribArray, PFNGLDISABLEVERTEXATTRIBARRAYPROC) \
  X(VertexAttribPointer, PFNGLVERTEXATTRIBPOINTERPROC)           \
  X(VertexAttrib4f, PFNGLVERTEXATTRIB4FPROC)                     \
  X(DrawArrays, PFNGLDRAWARRAYSPROC)                             \
  X(DrawElements, PFNGLDRAWELEMENTSPROC)                         \
  X(DrawElementsBaseVertex, PFNGLDRAWELEMENTSBASEVERTEXPROC)     \
  X(CreateShader, PFNGLCREATESHADERPROC)                         \
  X(DeleteShader, PFNGLDELETESHADERPROC)                         \
  X(ShaderSource, PFNGLSHADERSOURCEPROC)                         \
  X(CompileShader, PFNGLCOMPILESHADERPROC)                       \
  X(GetShaderiv, PFNGLGETSHADERIVPROC)                           \
  X(GetShaderInfoLog, PFNGLGETSHADERINFOLOGPROC)                 \
  X(CreateProgram, PFNGLCREATEPROGRAMPROC)                       \
  X(DeleteProgram, PFNGLDELETEPROGRAMPROC)                       \
  X(AttachShader, PFNGLATTACHSHADERPROC)                         \
  X(BindAttribLocation, PFNGLBINDATTRIBLOCATIONPROC)             \
  X(BindFragDataLocation, PFNGLBINDFRAGDATALOCATIONPROC)         \
  X(LinkProgram, PFNGLLINKPROGRAMPROC)                           \
  X(GetProgramiv, PFNGLGETPROGRAMIVPROC)                         \
  X(GetProgramInfoLog, PFNGLGETPROGRAMINFOLOGPROC)               \
  X(UseProgram, PFNGLUSEPROGRAMPROC)                             \
  X(GetUniformLocation, PFNGLGETUNIFORMLOCATIONPROC)             \
  X(Uniform1i, PFNGLUNIFORM1IPROC)                               \
  X(Uniform1iv, PFNGLUNIFORM1IVPROC)                             \
  X(Uniform2iv, PFNGLUNIFORM2IVPROC)                             \
  X(Uniform3iv, PFNGLUNIFORM3IVPROC)                             \
  X(Uniform4iv, PFNGLUNIFORM4IVPROC)                             \
  X(Uniform1f, PFNGLUNIFORM1FPROC)                               \
  X(Uniform2f, PFNGLUNIFORM2FPROC)                               \
  X(Uniform4f, PFNGLUNIFORM4FPROC)                               \
  X(Uniform1fv, PFNGLUNIFORM1FVPROC)                             \
  X(Uniform2fv, PFNGLUNIFORM2FVPROC)                             \
  X(Uniform3fv, PFNGLUNIFORM3FVPROC)                             \
  X(Uniform4fv, PFNGLUNIFORM4FVPROC)                             \
  X(UniformMatrix2fv, PFNGLUNIFORMMATRIX2FVPROC)                 \
  X(UniformMatrix3fv, PFNGLUNIFORMMATRIX3FVPROC)                 \
  X(UniformMatrix4fv, PFNGLUNIFORMMATRIX4FVPROC)                 \
  X(UniformMatrix2x3fv, PFNGLUNIFORMMATRIX2X3FVPROC)             \
  X(UniformMatrix3x2fv, PFNGLUNIFORMMATRIX3X2FVPROC)             \
  X(UniformMatrix2x4fv, PFNGLUNIFORMMATRIX2X4FVPROC)             \
  X(UniformMatrix4x2fv, PFNGLUNIFORMMATRIX4X2FVPROC)             \
  X(UniformMatrix3x4fv, PFNGLUNIFORMMATRIX3X4FVPROC)             \
  X(UniformMatrix4x3fv, PFNGLUNIFORMMATRIX4X3FVPROC)             \
  X(GenFramebuffers, PFNGLGENFRAMEBUFFERSPROC)                   \
  X(DeleteFramebuffers, PFNGLDELETEFRAMEBUFFERSPROC)             \
  X(BindFramebuffer, PFNGLBINDFRAMEBUFFERPROC)                   \
  X(FramebufferTexture2D, PFNGLFRAMEBUFFERTEXTURE2DPROC)         \
  X(FramebufferRenderbuffer, PFNGLFRAMEBUFFERRENDERBUFFERPROC)   \
  X(CheckFramebufferStatus, PFNGLCHECKFRAMEBUFFERSTATUSPROC)     \
  X(BlitFramebuffer, PFNGLBLITFRAMEBUFFERPROC)                   \
  X(GenRenderbuffers, PFNGLGENRENDERBUFFERSPROC)                 \
  X(DeleteRenderbuffers, PFNGLDELETERENDERBUFFERSPROC)           \
  X(BindRenderbuffer, PFNGLBINDRENDERBUFFERPROC)                 \
  X(RenderbufferStorage, PFNGLRENDERBUFFERSTORAGEPROC)           \
  X(RenderbufferStorageMultisample, PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC)

// A table of OpenGL entry points, named without their gl prefix, so that a backend holding one as
// gl_ writes gl_.Clear(...) for glClear. Every pointer is null until Load runs, and Load needs the
// context to be current, because SDL looks functions up for that context and on some platforms the
// addresses belong to it. When Load returns false the table may be partly filled and must not be
// drawn with. The struct holds plain pointers and owns nothing: destroying it releases no OpenGL
// object, and it must not be used once its context is gone.
struct Functions {
// Turns one pair of the list into one member: X(Clear, PFNGLCLEARPROC) becomes PFNGLCLEARPROC
// Clear = nullptr. The name has to be the exact OpenGL name less its gl, since Load builds the
// lookup string from it; a misspelt one still compiles and shows only when Load returns false. The
// type has to be that function's own prototype from glcorearb.h, because Load casts the address
// with reinterpret_cast, so the compiler accepts a mismatched type and the call would then pass
// its arguments wrongly.
#define KELVANE_GL_DECLARE(name, type) type name = nullptr;
  // The list is expanded here for the members and again in Load for the lookups, so a new entry
  // point needs one new line in the list and the two cannot drift apart. Being listed also makes a
  // function required: if the driver does not give its address, Load fails as a whole. A function
  // the backend can do without therefore stays off the list, is declared by hand as ClipControl
  // is, and is tested for null before use. The order of the list sets only the order of members
  // and lookups.
  KELVANE_GL_FUNCTIONS(KELVANE_GL_DECLARE)
#undef KELVANE_GL_DECLARE
  // Optional: GL 4.5 or ARB_clip_control.
  PFNGLCLIPCONTROLPROC ClipControl = nullptr;

  // Loads every entry point for the current context; false when one is missing.
  bool Load();
  // Compares whole names with case, prefix included: "GL_ARB_clip_control" can match where
  // "ARB_clip_control" cannot, and a name that merely begins another extension's name does not
  // count as present. It calls through GetIntegerv and GetStringi, so those must be loaded first;
  // Load itself uses it only after its completeness check. Extensions are read one by one by index
  // because a core profile no longer offers them as a single string. Each call walks the driver's
  // list again and nothing is remembered, so ask once at start-up and keep the answer rather than
  // asking for every draw.
  bool HasExtension(const char* name) const;
};

}  // namespace platform::gfx::gl
