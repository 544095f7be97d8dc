// How each Direct3D format is stored in OpenGL.
#pragma once

#include "Platform/Graphics/D3D9Types.h"

#include <GL/glcorearb.h>

namespace platform::gfx::gl {

struct TextureFormat {
  bool supported = false;
  GLenum internalFormat = 0;
  GLenum format = 0;  // pixel transfer format; 0 for compressed formats
  GLenum type = 0;
  bool compressed = false;
  // Channel swizzle (GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_ZERO, GL_ONE) applied when sampling.
  GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

// The upload format of a colour format; compressed formats give their S3TC internal format.
TextureFormat TextureFormatOf(D3DFORMAT format);

// Renderbuffer format of a depth-stencil format; 0 when it is not one.
GLenum DepthFormatOf(D3DFORMAT format);
bool HasStencil(D3DFORMAT format);

}  // namespace platform::gfx::gl
