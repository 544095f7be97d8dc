// Tests that draw the demo tree's own effects, textures and descriptions on a real OpenGL context
// (Mesa's llvmpipe in CI): the file layer reads the source tree's demo folder, as the game reads
// its data folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Files/PackArchive.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/GraphicsGL/GLTestDevice.h"

namespace render_test {

// Points the file layer at the source tree's demo folder, with no pack archives, until it goes.
class DemoDataRoot {
 public:
  DemoDataRoot() = default;
  DemoDataRoot(const DemoDataRoot&) = delete;
  DemoDataRoot& operator=(const DemoDataRoot&) = delete;
  ~DemoDataRoot() {
    if (entered_) platform::SetDataRoot(previousRoot_);
  }

  // False when KELVANE_TEST_SOURCE_DIR does not say where the source tree is.
  bool Enter() {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    if (!source) return false;
    if (!entered_) previousRoot_ = platform::DataRoot();
    entered_ = true;
    platform::SetDataRoot(std::string(source) + "/demo");
    CPPackArchive::ResetAll();
    return true;
  }

 private:
  bool entered_ = false;
  std::string previousRoot_;
};

// A 64 x 64 device of the OpenGL backend with a lockable back buffer, over the demo data;
// skipped on a machine without OpenGL 3.3.
class DemoGLTest : public ::testing::Test {
 protected:
  static constexpr UINT kSide = 64;

  void SetUp() override {
    if (!gltest::GLTestDevice::Probe(kSide, kSide)) GTEST_SKIP() << "no OpenGL 3.3 device";
    ASSERT_TRUE(demoData_.Enter()) << "KELVANE_TEST_SOURCE_DIR is not set";
    ASSERT_TRUE(gl_.Open(kSide, kSide));
    device_ = gl_.device;
  }
  void TearDown() override { gl_.Close(); }

  // Whether a derived SetUp may go on after this one.
  bool Ready() const { return device_ && !IsSkipped() && !HasFatalFailure(); }

  std::uint32_t Pixel(UINT x, UINT y) const { return gltest::BackBufferPixel(device_, x, y); }

  DemoDataRoot demoData_;
  gltest::GLTestDevice gl_;
  IDirect3DDevice9* device_ = nullptr;
};

}  // namespace render_test
