/*
 * Turns Direct3D 9 state values, colours, matrices and vertex formats into the enums, floats and
 * offsets OpenGL needs. The functions keep no state of their own and may be called in any order.
 * The enum translations fold values they do not list into a default that also serves a valid
 * Direct3D value, so they report no error. LayoutOf and PresentArea show unusable input in their
 * result instead: a layout not marked valid, or an empty area.
 */
#include "Platform/GraphicsGL/GLTranslate.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace platform::gfx::gl {

constexpr GLenum kMirrorClampToEdge = 0x8743;  // GL_MIRROR_CLAMP_TO_EDGE (GL 4.4)

// Reinterprets the bits instead of converting the number: 0x3F800000 comes out as 1.0, where a
// cast would give 1065353216.
float AsFloat(DWORD bits) { return std::bit_cast<float>(bits); }

// D3DCOLOR packs alpha in the top byte, then red, green and blue. 0x80FF0000 gives 1, 0, 0 and
// about 0.502; out must have room for four floats.
void ColorToFloats(D3DCOLOR color, float* out) {
  out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
  out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>(color & 0xFF) / 255.0f;
  out[3] = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
}

GLenum PrimitiveMode(D3DPRIMITIVETYPE type) {
  switch (type) {
    case D3DPT_POINTLIST:
      return GL_POINTS;
    case D3DPT_LINELIST:
      return GL_LINES;
    case D3DPT_LINESTRIP:
      return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP:
      return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN:
      return GL_TRIANGLE_FAN;
    case D3DPT_TRIANGLELIST:
      break;
  }
  return GL_TRIANGLES;
}

GLenum CompareFunction(DWORD func) {
  switch (func) {
    case D3DCMP_NEVER:
      return GL_NEVER;
    case D3DCMP_LESS:
      return GL_LESS;
    case D3DCMP_EQUAL:
      return GL_EQUAL;
    case D3DCMP_LESSEQUAL:
      return GL_LEQUAL;
    case D3DCMP_GREATER:
      return GL_GREATER;
    case D3DCMP_NOTEQUAL:
      return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL:
      return GL_GEQUAL;
    default:
      return GL_ALWAYS;
  }
}

GLenum BlendFactor(DWORD blend) {
  switch (blend) {
    case D3DBLEND_ZERO:
      return GL_ZERO;
    case D3DBLEND_SRCCOLOR:
      return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR:
      return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
      return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
      return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA:
      return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA:
      return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR:
      return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR:
      return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT:
      return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR:
      return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR:
      return GL_ONE_MINUS_CONSTANT_COLOR;
    default:
      return GL_ONE;
  }
}

GLenum BlendEquation(DWORD op) {
  switch (op) {
    case D3DBLENDOP_SUBTRACT:
      return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT:
      return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN:
      return GL_MIN;
    case D3DBLENDOP_MAX:
      return GL_MAX;
    default:
      return GL_FUNC_ADD;
  }
}

void BlendPair(DWORD source, DWORD dest, GLenum& glSource, GLenum& glDest) {
  // dest is ignored in the two "both" modes: D3DBLEND_BOTHSRCALPHA with D3DBLEND_ZERO still gives
  // the source alpha pair.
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

GLenum StencilOperation(DWORD op) {
  switch (op) {
    case D3DSTENCILOP_ZERO:
      return GL_ZERO;
    case D3DSTENCILOP_REPLACE:
      return GL_REPLACE;
    // The names cross over: the saturating INCRSAT is OpenGL's GL_INCR, and the wrapping INCR is
    // GL_INCR_WRAP. On an 8-bit stencil value of 255 the first stays at 255 and the second goes to
    // 0.
    case D3DSTENCILOP_INCRSAT:
      return GL_INCR;
    case D3DSTENCILOP_DECRSAT:
      return GL_DECR;
    case D3DSTENCILOP_INVERT:
      return GL_INVERT;
    case D3DSTENCILOP_INCR:
      return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR:
      return GL_DECR_WRAP;
    default:
      return GL_KEEP;
  }
}

GLint AddressMode(DWORD address, bool mirrorClamp) {
  switch (address) {
    case D3DTADDRESS_MIRROR:
      return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
      return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER:
      return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE:
      // The fallback agrees with the real mode for coordinates from -1 to 1; at 1.5 the real mode
      // clamps to the edge, while the fallback mirrors back to 0.5.
      return mirrorClamp ? static_cast<GLint>(kMirrorClampToEdge) : GL_MIRRORED_REPEAT;
    default:
      return GL_REPEAT;
  }
}

bool Linear(DWORD filter) {
  return filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC ||
         filter == D3DTEXF_PYRAMIDALQUAD || filter == D3DTEXF_GAUSSIANQUAD;
}

// OpenGL has one minification setting for Direct3D's two. A linear minFilter with D3DTEXF_POINT
// between mip levels gives GL_LINEAR_MIPMAP_NEAREST; D3DTEXF_NONE picks a filter that reads the
// base level alone.
GLint MinFilter(DWORD minFilter, DWORD mipFilter) {
  const bool linear = Linear(minFilter);
  switch (mipFilter) {
    case D3DTEXF_NONE:
      return linear ? GL_LINEAR : GL_NEAREST;
    case D3DTEXF_POINT:
      return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    default:
      return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
  }
}

// Row by column, so with Direct3D's row vectors the result applies a first and then b.
D3DXMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
  D3DXMATRIX out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] +
                    a.m[r][3] * b.m[3][c];
  return out;
}

void NormalMatrix(const D3DMATRIX& worldView, float* out) {
  const D3DXMATRIX source(worldView);
  D3DXMATRIX inverse;
  const bool invertible = D3DXMatrixInverse(&inverse, nullptr, &source) != nullptr;
  // Swapping the indices does the transpose. A scale of 2 along x puts 0.5 in out[0], which keeps
  // normals perpendicular to the stretched surface; their length still changes.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out[r * 3 + c] = invertible ? inverse.m[c][r] : worldView.m[r][c];
}

// Walks the parts in the fixed order Direct3D stores them, adding up the offset. D3DFVF_XYZ with a
// normal and one texture set of two floats gives the normal at 12, the texture coordinates at 24
// and a size of 32.
VertexLayout LayoutOf(DWORD fvf) {
  VertexLayout layout;
  if (fvf == 0 || D3DXGetFVFVertexSize(fvf) == 0) return layout;
  UINT offset = 0;
  switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ:
      layout.positionSize = 3;
      offset = 12;
      break;
    case D3DFVF_XYZRHW:
      layout.positionSize = 4;
      layout.pretransformed = true;
      offset = 16;
      break;
    case D3DFVF_XYZW:
      layout.positionSize = 4;
      offset = 16;
      break;
    default:
      return layout;
  }
  if (fvf & D3DFVF_NORMAL) {
    layout.normal = static_cast<int>(offset);
    offset += 12;
  }
  // The point size has no field in the layout, but its four bytes must be stepped over or the
  // later offsets would be wrong.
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
  // Set last, so the early returns above, such as the one for positions with blend weights, give
  // an invalid layout.
  layout.valid = true;
  return layout;
}

WindowArea PresentArea(UINT backWidth, UINT backHeight, int drawableWidth, int drawableHeight,
                       bool fullScreen) {
  if (drawableWidth <= 0 || drawableHeight <= 0 || backWidth == 0 || backHeight == 0) return {};
  if (!fullScreen) return {0, 0, drawableWidth, drawableHeight};
  // Integer products, so that a back buffer of the drawable's shape fills it exactly.
  const auto w = static_cast<std::int64_t>(drawableWidth),
             h = static_cast<std::int64_t>(drawableHeight);
  const auto bw = static_cast<std::int64_t>(backWidth), bh = static_cast<std::int64_t>(backHeight);
  std::int64_t width = w, height = h;
  // Compares the two shapes without dividing. An 800x600 back buffer in a 1920x1080 drawable gives
  // 1152000 > 864000, so the width becomes 1440 and x 240. The doubled terms round to the nearest
  // pixel, and at least one pixel remains.
  if (w * bh > h * bw)
    width = std::max<std::int64_t>(1, (h * bw * 2 + bh) / (bh * 2));  // bars left and right
  else
    height = std::max<std::int64_t>(1, (w * bh * 2 + bw) / (bw * 2));  // bars above and below
  return {static_cast<int>((w - width) / 2), static_cast<int>((h - height) / 2),
          static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace platform::gfx::gl
