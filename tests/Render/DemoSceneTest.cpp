// The demo scene drawn by the renderer on the headless backend, from the demo tree.
#include <cstdlib>

#include "Game/Level.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Render/RenderTestUtil.h"
#include "app/DemoScene.h"

namespace {

using namespace render_test;
using platform::gfx::LogKind;

class DemoSceneTest : public RenderTaskFixture {
 protected:
  void SetUp() override {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    previousRoot_ = platform::DataRoot();
    platform::SetDataRoot(std::string(source) + "/demo");
  }
  void TearDown() override {
    CPLevel::ClearInstance();
    if (scene) scene->Stop();
    scene = nullptr;
    delete scenePointer;
    renderer = nullptr;
    delete rendererPointer;
    platform::SetDataRoot(previousRoot_);
  }
  bool Start() {
    rendererPointer = new CPRender();
    renderer = rendererPointer;
    if (!renderer->Start()) return false;
    scene = MakeDemoScene();
    scenePointer = scene.Get();
    return scene->Start();
  }
  // One pass of the kernel: the scene, then the renderer.
  void Pass(double seconds) {
    ++FrameNumber;
    GameTime += seconds;
    FrameDeltaTime = static_cast<float>(seconds);
    scene->Update();
    renderer->Update();
  }

  CPRefPtr<CPKernelTask> renderer;
  CPKernelTask* rendererPointer = nullptr;
  CPRefPtr<CPKernelTask> scene;
  CPKernelTask* scenePointer = nullptr;
  std::string previousRoot_;
};

TEST_F(DemoSceneTest, AHundredFramesDrawTheSceneThroughThePostPasses) {
  ASSERT_TRUE(Start());
  IDirect3DDevice9* device = CPRender::Instance->device;
  platform::gfx::HeadlessLog(device)->SetFramesKept(0);
  platform::gfx::HeadlessLog(device)->Clear();
  for (int i = 0; i < 100; ++i) Pass(1.0 / 60.0);
  platform::gfx::testing::DrawLogReader log(device);
  EXPECT_EQ(log.Entries(LogKind::Present).size(), 100u);
  int boxDraws = 0, motionBlurs = 0, blooms = 0;
  for (const auto& entry : log.Entries()) {
    if (entry.kind == LogKind::Marker) {
      motionBlurs += entry.text == "motion blur";
      blooms += entry.text == "bloom";
    }
    if (entry.kind == LogKind::Draw && entry.draw.indexed && entry.draw.numVertices == 24 &&
        entry.draw.primitiveCount == 12)
      ++boxDraws;
  }
  EXPECT_EQ(boxDraws, 100);
  EXPECT_EQ(motionBlurs, 100);
  EXPECT_EQ(blooms, 100);
  EXPECT_TRUE(log.Entries(LogKind::Fault).empty());
  EXPECT_EQ(ReportsNaming("DXError"), 0);
  // The fade-in is over after a second and a half.
  EXPECT_EQ(CPRender::Instance->fade, 256.0f);
}

// The box mesh's draws in the frames logged since the last Clear.
int BoxDraws(IDirect3DDevice9* device) {
  platform::gfx::testing::DrawLogReader log(device);
  int draws = 0;
  for (const auto& entry : log.Entries(LogKind::Draw))
    draws += entry.draw.indexed && entry.draw.numVertices == 24 && entry.draw.primitiveCount == 12;
  return draws;
}

TEST_F(DemoSceneTest, WhileALevelExistsTheSceneDrawsNothingAndLetsGoOfTheLevelView) {
  ASSERT_TRUE(Start());
  IDirect3DDevice9* device = CPRender::Instance->device;
  platform::gfx::HeadlessLog(device)->SetFramesKept(0);
  Pass(1.0 / 60.0);
  EXPECT_NE(CPRender::Instance->levelView, nullptr) << "the scene stands in for the level";

  // Only whether a level exists matters to the scene; it never reads the level itself.
  alignas(CPLevel) unsigned char levelStandIn[sizeof(CPLevel)];
  CPLevel::Instance = reinterpret_cast<CPLevel*>(levelStandIn);
  platform::gfx::HeadlessLog(device)->Clear();
  for (int i = 0; i < 3; ++i) Pass(1.0 / 60.0);
  EXPECT_EQ(BoxDraws(device), 0);
  EXPECT_EQ(CPRender::Instance->levelView, nullptr);
  EXPECT_EQ(CPRender::Instance->fade, 256.0f) << "the fade-in ends at the hand-over";

  CPLevel::ClearInstance();
  platform::gfx::HeadlessLog(device)->Clear();
  for (int i = 0; i < 3; ++i) Pass(1.0 / 60.0);
  EXPECT_EQ(BoxDraws(device), 3);
  EXPECT_NE(CPRender::Instance->levelView, nullptr) << "taken back once the level is gone";
}

}  // namespace
