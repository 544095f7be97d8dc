// The OpenGL state the backend last set, so that a draw only issues the calls that change
// something. Direct calls and an effect pass's state assignments both land in the device state, and
// every draw passes through here.
#pragma once

#include "Platform/GraphicsGL/GLFunctions.h"

#include <array>
#include <cstring>

namespace platform::gfx::gl {

// Remembers the last value given for each piece of OpenGL state and calls OpenGL only when a new
// value differs. Setters with a Cached slot hand their arguments to Changed, which compares and
// records them and says whether to make the call; capabilities, textures and samplers use arrays
// with known flags instead. The cache sees only what passes through it, so a state call made
// directly on the context leaves it out of date. When a bound object is deleted, the matching
// Forget method must run so that the next bind is issued again.
class StateCache {
 public:
  // Keeps only the address, so the function table must outlive the cache. A pointer also leaves
  // the class assignable, which Invalidate relies on.
  explicit StateCache(const Functions& gl) : gl_(&gl) {}

  // Forgets everything (a new context).
  void Invalidate() { *this = StateCache(*gl_); }

  void Set(GLenum capability, bool on) {
    const int slot = Slot(capability);
    // A capability without a slot is passed on every time, since there is nowhere to remember its
    // value.
    if (slot < 0) {
      on ? gl_->Enable(capability) : gl_->Disable(capability);
      return;
    }
    // The known flag matters for false: without it a first Set(GL_BLEND, false) would match the
    // zeroed enabled_ entry and be skipped, whatever the context held.
    if (known_[slot] && enabled_[slot] == on) return;
    known_[slot] = true;
    enabled_[slot] = on;
    on ? gl_->Enable(capability) : gl_->Disable(capability);
  }

  void UseProgram(GLuint program) {
    if (Changed(program_, program)) gl_->UseProgram(program);
  }
  void DepthMask(bool on) {
    if (Changed(depthMask_, on ? 1 : 0)) gl_->DepthMask(on ? GL_TRUE : GL_FALSE);
  }
  void DepthFunc(GLenum func) {
    if (Changed(depthFunc_, func)) gl_->DepthFunc(func);
  }
  void ColorMask(unsigned mask)  // bit 0 red .. bit 3 alpha
  {
    if (Changed(colorMask_, mask))
      gl_->ColorMask((mask & 1) ? GL_TRUE : GL_FALSE, (mask & 2) ? GL_TRUE : GL_FALSE,
                     (mask & 4) ? GL_TRUE : GL_FALSE, (mask & 8) ? GL_TRUE : GL_FALSE);
  }
  void BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha) {
    if (Changed(blendFunc_, std::array<GLenum, 4>{src, dst, srcAlpha, dstAlpha}))
      gl_->BlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
  }
  void BlendEquation(GLenum color, GLenum alpha) {
    if (Changed(blendEquation_, std::array<GLenum, 2>{color, alpha}))
      gl_->BlendEquationSeparate(color, alpha);
  }
  void BlendColor(const std::array<float, 4>& color) {
    if (Changed(blendColor_, color)) gl_->BlendColor(color[0], color[1], color[2], color[3]);
  }
  void CullFace(GLenum face) {
    if (Changed(cullFace_, face)) gl_->CullFace(face);
  }
  void PolygonMode(GLenum mode) {
    // A core profile accepts only GL_FRONT_AND_BACK here, so one slot is enough.
    if (Changed(polygonMode_, mode)) gl_->PolygonMode(GL_FRONT_AND_BACK, mode);
  }
  void PolygonOffset(float factor, float units) {
    if (Changed(polygonOffset_, std::array<float, 2>{factor, units}))
      gl_->PolygonOffset(factor, units);
  }
  void Viewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (Changed(viewport_, std::array<GLint, 4>{x, y, width, height}))
      gl_->Viewport(x, y, width, height);
  }
  void DepthRange(float nearZ, float farZ) {
    if (Changed(depthRange_, std::array<float, 2>{nearZ, farZ})) gl_->DepthRange(nearZ, farZ);
  }
  void Scissor(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (Changed(scissor_, std::array<GLint, 4>{x, y, width, height}))
      gl_->Scissor(x, y, width, height);
  }
  void StencilFunc(GLenum face, GLenum func, GLint ref, GLuint mask) {
    const int i = face == GL_BACK ? 1 : 0;
    // The cast only lets the three values share one array for the comparison; OpenGL still gets
    // the signed ref.
    if (Changed(stencilFunc_[i], std::array<GLuint, 3>{func, static_cast<GLuint>(ref), mask}))
      gl_->StencilFuncSeparate(face, func, ref, mask);
  }
  void StencilOp(GLenum face, GLenum fail, GLenum depthFail, GLenum pass) {
    const int i = face == GL_BACK ? 1 : 0;
    if (Changed(stencilOp_[i], std::array<GLenum, 3>{fail, depthFail, pass}))
      gl_->StencilOpSeparate(face, fail, depthFail, pass);
  }
  void StencilMask(GLuint mask) {
    if (Changed(stencilMask_, mask)) gl_->StencilMask(mask);
  }
  void BindDrawFramebuffer(GLuint framebuffer) {
    if (Changed(drawFramebuffer_, framebuffer))
      gl_->BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  }
  void BindReadFramebuffer(GLuint framebuffer) {
    if (Changed(readFramebuffer_, framebuffer))
      gl_->BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  }
  void BindTexture(GLuint unit, GLenum target, GLuint texture) {
    if (unit >= kUnits) return;
    if (textures_[unit] == texture && targets_[unit] == target && texturesKnown_[unit]) return;
    // glBindTexture acts on the active unit, so the unit must be selected before either bind
    // below.
    ActiveUnit(unit);
    // A unit holds one texture per target: unbind the other target's texture.
    if (texturesKnown_[unit] && targets_[unit] != target && textures_[unit] != 0)
      gl_->BindTexture(targets_[unit], 0);
    gl_->BindTexture(target, texture);
    textures_[unit] = texture;
    targets_[unit] = target;
    texturesKnown_[unit] = true;
  }
  // For uploads and parameter changes: the texture bound on the active unit, which is one that
  // draws never use.
  void BindForUpload(GLenum target, GLuint texture) {
    BindTexture(kUnits - 1, target, texture);
    // BindTexture returns early, without selecting the unit, when this texture is already bound
    // there. The uploads that follow act on the active unit, so it has to be selected here in any
    // case.
    ActiveUnit(kUnits - 1);
  }
  void BindSampler(GLuint unit, GLuint sampler) {
    if (unit >= kUnits) return;
    if (samplersKnown_[unit] && samplers_[unit] == sampler) return;
    samplersKnown_[unit] = true;
    samplers_[unit] = sampler;
    gl_->BindSampler(unit, sampler);
  }
  // GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER (of the one vertex array the backend draws with).
  void BindBuffer(GLenum target, GLuint buffer) {
    // Targets other than GL_ELEMENT_ARRAY_BUFFER share the array buffer slot, so a third target
    // would need a slot of its own.
    Cached<GLuint>& slot = target == GL_ELEMENT_ARRAY_BUFFER ? elementBuffer_ : arrayBuffer_;
    if (Changed(slot, buffer)) gl_->BindBuffer(target, buffer);
  }
  // A deleted buffer is unbound by OpenGL.
  void ForgetBuffer(GLuint buffer) {
    // OpenGL may hand a deleted name out again. If buffer 5 were deleted and recreated with the
    // slot still known, BindBuffer would take 5 as bound and skip the call.
    if (arrayBuffer_.value == buffer) arrayBuffer_.known = false;
    if (elementBuffer_.value == buffer) elementBuffer_.known = false;
  }
  // A deleted texture must not be thought bound.
  void ForgetTexture(GLuint texture) {
    for (unsigned i = 0; i < kUnits; ++i)
      if (textures_[i] == texture) texturesKnown_[i] = false;
  }
  void ForgetFramebuffers() {
    drawFramebuffer_.known = false;
    readFramebuffer_.known = false;
  }
  void ForgetProgram() { program_.known = false; }

  static constexpr unsigned kUnits = 32;

 private:
  template <class T>
  struct Cached {
    T value{};
    // Tells a value that was set from the default T{}: program 0 is a real value, and the first
    // UseProgram(0) must reach OpenGL.
    bool known = false;
  };
  template <class T>
  static bool Changed(Cached<T>& slot, const T& value) {
    // The value is recorded before the caller makes the call, so a true result must be followed by
    // that call, or the cache would claim a state OpenGL does not have.
    if (slot.known && slot.value == value) return false;
    slot.known = true;
    slot.value = value;
    return true;
  }
  void ActiveUnit(GLuint unit) {
    if (Changed(activeUnit_, unit)) gl_->ActiveTexture(GL_TEXTURE0 + unit);
  }
  // Index into known_ and enabled_, or -1 for a capability that is not cached. A new case takes
  // the next free number, and both arrays must grow with it.
  static int Slot(GLenum capability) {
    switch (capability) {
      case GL_BLEND:
        return 0;
      case GL_DEPTH_TEST:
        return 1;
      case GL_CULL_FACE:
        return 2;
      case GL_STENCIL_TEST:
        return 3;
      case GL_SCISSOR_TEST:
        return 4;
      case GL_POLYGON_OFFSET_FILL:
        return 5;
      case GL_MULTISAMPLE:
        return 6;
      default:
        return -1;
    }
  }

  const Functions* gl_;
  std::array<bool, 7> known_{};
  std::array<bool, 7> enabled_{};
  Cached<GLuint> program_;
  Cached<int> depthMask_;
  Cached<GLenum> depthFunc_;
  Cached<unsigned> colorMask_;
  Cached<std::array<GLenum, 4>> blendFunc_;
  Cached<std::array<GLenum, 2>> blendEquation_;
  Cached<std::array<float, 4>> blendColor_;
  Cached<GLenum> cullFace_;
  Cached<GLenum> polygonMode_;
  Cached<std::array<float, 2>> polygonOffset_;
  Cached<std::array<GLint, 4>> viewport_;
  Cached<std::array<float, 2>> depthRange_;
  Cached<std::array<GLint, 4>> scissor_;
  Cached<std::array<GLuint, 3>> stencilFunc_[2];
  Cached<std::array<GLenum, 3>> stencilOp_[2];
  Cached<GLuint> stencilMask_;
  Cached<GLuint> drawFramebuffer_;
  Cached<GLuint> readFramebuffer_;
  Cached<GLuint> activeUnit_;
  Cached<GLuint> arrayBuffer_;
  Cached<GLuint> elementBuffer_;
  std::array<GLuint, kUnits> textures_{};
  std::array<GLenum, kUnits> targets_{};
  // A unit's name and target count only while this is true; ForgetTexture clears it and leaves the
  // old values in place.
  std::array<bool, kUnits> texturesKnown_{};
  std::array<GLuint, kUnits> samplers_{};
  std::array<bool, kUnits> samplersKnown_{};
};

}  // namespace platform::gfx::gl
