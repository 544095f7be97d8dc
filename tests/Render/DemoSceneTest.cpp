// The start-up's renderer bundle and the demo scene on the headless backend, from the demo tree.
#include <cstdlib>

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
    if (scene) scene->Stop();
    scene = nullptr;
    delete scenePointer;
    renderer.task = nullptr;
    delete rendererPointer;
    platform::SetDataRoot(previousRoot_);
  }
  bool Start() {
    renderer = MakeEngineRenderer();
    rendererPointer = renderer.task.Get();
    if (!renderer.task->Start()) return false;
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
    renderer.task->Update();
  }

  CPRendererLink renderer;
  CPKernelTask* rendererPointer = nullptr;
  CPRefPtr<CPKernelTask> scene;
  CPKernelTask* scenePointer = nullptr;
  std::string previousRoot_;
};

TEST_F(DemoSceneTest, TheStartUpBundleDrawsTheLoadingScreenAndResetsTheDevice) {
  CPRendererLink link = MakeEngineRenderer();
  std::unique_ptr<CPKernelTask> owner(link.task.Get());
  EXPECT_EQ(link.task->priority, 10000);
  EXPECT_EQ(link.task->TypeName(), "CPRender");
  ASSERT_TRUE(link.task->Start());
  link.drawLoadingScreen(45);
  link.resetDevice();
  EXPECT_EQ(ReportsNaming("DXError"), 0);  // back2.jpg and load.tga are in the demo tree
  link.task->Stop();
  link.task = nullptr;
}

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

}  // namespace
