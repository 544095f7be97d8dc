// Direct3D values, colours and matrices as OpenGL takes them.
#pragma once

#include "Platform/Graphics/D3D9Types.h"
#include "Platform/GraphicsGL/GLShaders.h"

#include <GL/glcorearb.h>

namespace platform::gfx::gl {

float AsFloat(DWORD bits);
// D3DCOLOR as red, green, blue, alpha from 0 to 1.
void ColorToFloats(D3DCOLOR color, float* out);

GLenum PrimitiveMode(D3DPRIMITIVETYPE type);
GLenum CompareFunction(DWORD func);
GLenum BlendFactor(DWORD blend);
GLenum BlendEquation(DWORD op);
// Source and destination factors, with the two "both" modes that set both at once.
void BlendPair(DWORD source, DWORD dest, GLenum& glSource, GLenum& glDest);
GLenum StencilOperation(DWORD op);
GLint AddressMode(DWORD address, bool mirrorClamp);
bool Linear(DWORD filter);
GLint MinFilter(DWORD minFilter, DWORD mipFilter);

D3DXMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b);
// Normals go through the inverse transpose of the upper 3x3 (the same as the 4x4 inverse's for
// affine matrices); a singular matrix keeps its own 3x3. Nine values, row-major.
void NormalMatrix(const D3DMATRIX& worldView, float* out);

// Where each part of a flexible-format vertex lies.
struct VertexLayout {
  bool valid = false;
  bool pretransformed = false;
  GLint positionSize = 3;
  int normal = -1, diffuse = -1, specular = -1;
  int texCoords[kTexCoordSets] = {};
  UINT texCoordCount = 0;
  UINT size = 0;
};

// Invalid for a format this backend cannot read.
VertexLayout LayoutOf(DWORD fvf);

// A rectangle of the window in pixels, rows counted from the top.
struct WindowArea {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowArea&) const = default;
};
// Where a back buffer shows in a drawable: as large as fits with its own shape, centred, in full
// screen (the desktop seldom has the back buffer's shape); the whole drawable in a window, as
// Direct3D stretches a windowed present.
WindowArea PresentArea(UINT backWidth, UINT backHeight, int drawableWidth, int drawableHeight,
                       bool fullScreen);

}  // namespace platform::gfx::gl
