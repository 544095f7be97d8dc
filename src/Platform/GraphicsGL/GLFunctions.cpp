/*
 * Fills the Functions table through SDL, then looks for clip control, which may be absent. The
 * required pointers come first because the version and extension queries are made through them.
 */
#include "Platform/GraphicsGL/GLFunctions.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace platform::gfx::gl {

bool Functions::Load() {
  bool complete = true;
#define KELVANE_GL_LOAD(name, type)                                 \
  name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name)); \
  if (!name) complete = false;
  KELVANE_GL_FUNCTIONS(KELVANE_GL_LOAD)
#undef KELVANE_GL_LOAD
  if (!complete) return false;
  // Safe to call only now that the list is known to be complete.
  GLint major = 0, minor = 0;
  GetIntegerv(GL_MAJOR_VERSION, &major);
  GetIntegerv(GL_MINOR_VERSION, &minor);
  // Some platforms return a non-null pointer for functions the context lacks, so support is
  // established before asking.
  if (major > 4 || (major == 4 && minor >= 5) || HasExtension("GL_ARB_clip_control"))
    ClipControl = reinterpret_cast<PFNGLCLIPCONTROLPROC>(SDL_GL_GetProcAddress("glClipControl"));
  return true;
}

bool Functions::HasExtension(const char* name) const {
  GLint count = 0;
  GetIntegerv(GL_NUM_EXTENSIONS, &count);
  for (GLint i = 0; i < count; ++i) {
    const auto* extension =
        reinterpret_cast<const char*>(GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
    if (extension && std::strcmp(extension, name) == 0) return true;
  }
  return false;
}

}  // namespace platform::gfx::gl
