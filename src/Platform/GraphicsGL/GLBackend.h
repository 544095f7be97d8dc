// The OpenGL 3.3 core backend of the graphics layer, on an SDL2 window made with SDL_WINDOW_OPENGL.
// The device keeps Direct3D 9's rules and CPU copies of every resource; this backend draws what it
// is given, keeping Direct3D's conventions (row-vector matrices, clip z from 0 to w, pixel centres
// of Direct3D 9, row 0 of every render target at the top). GLShaders.h says what effect programs
// see.
#pragma once

#include "Platform/Graphics/GraphicsBackend.h"

#include <memory>

namespace platform::gfx {

struct GLBackendOptions {
  // Decode block-compressed textures on the CPU even when the driver has S3TC.
  bool decodeCompressedOnCpu = false;
  // Map Direct3D's clip z into OpenGL's -w..w range in the programs even when the driver has clip
  // control (the path of drivers without it).
  bool ignoreClipControl = false;
  // Present at the display's pace: with the swap waiting for the display where the driver offers
  // it, and otherwise by sleeping to the refresh. Off, frames go out as fast as they are drawn.
  bool paced = false;
  // The window keeps the last picture presented, so a frame that would draw it again is not
  // drawn (RepeatFrameFilter.h): an idle screen costs no drawing.
  bool skipRepeatedFrames = false;
};

// A factory whose devices draw with OpenGL into the SDL_Window* given as the device window.
std::unique_ptr<BackendFactory> CreateGLFactory(const GLBackendOptions& options = {});

// Makes Direct3DCreate9 pick the OpenGL backend when the program is not headless.
void RegisterGLBackend();

}  // namespace platform::gfx
