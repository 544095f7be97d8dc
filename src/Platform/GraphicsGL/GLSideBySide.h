// The same scenes drawn through the graphics layer (its OpenGL backend) and through hand-written
// OpenGL 3.3 on one window, for the benchmark that compares their speed and the test that checks
// that both draw the same picture. The hand-written path is what a port written straight against
// OpenGL would do: one program per scene, its uniforms set by hand, the same render-target flip and
// pixel centres as the layer.
#pragma once

#include "Platform/Graphics/D3D9Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::gfx {

class GLSideBySide {
 public:
  enum class Path { Layer, Reference };

  // A hidden window of `width` x `height` with the layer's device and a second OpenGL context for
  // the hand-written path. Null, with the reason in `error`, when either cannot be made.
  static std::unique_ptr<GLSideBySide> Create(UINT width, UINT height, std::string& error);
  ~GLSideBySide();
  GLSideBySide(const GLSideBySide&) = delete;
  GLSideBySide& operator=(const GLSideBySide&) = delete;

  static int SceneCount();
  static const char* SceneName(int scene);

  // Draws and presents frame `frame` of `scene` through `path`; false, with the reason in
  // Error(), when a call of the path failed.
  bool Frame(Path path, int scene, int frame);
  // Waits until the path's drawing is done (for timing).
  void Finish(Path path);
  // The last frame of `path` as ARGB pixels (alpha 0xFF), row 0 at the top.
  std::vector<std::uint32_t> Pixels(Path path);
  const std::string& Error() const { return error_; }

 private:
  GLSideBySide() = default;
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace platform::gfx
