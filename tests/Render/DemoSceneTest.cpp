// The demo scene drawn by the renderer on the headless backend, from the demo tree.
#include <cstdlib>

#include "Core/Kernel.h"
#include "Game/Level.h"
#include "Platform/Clock/Clock.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Render/ParticleSystem.h"
#include "Render/ParticlesManager.h"
#include "Render/RenderTestUtil.h"
#include "Render/TextureManager.h"
#include "Video/AVIPlayer.h"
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
  // beforeScene makes what the program has running before the scene starts.
  bool Start(const std::function<void()>& beforeScene = {}) {
    rendererPointer = new CPRender();
    renderer = rendererPointer;
    if (!renderer->Start()) return false;
    if (beforeScene) beforeScene();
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

// The scene with what the program runs beside it: the particles manager and the flames in the
// kernel, the video players on the fake decoder publishing into the texture manager, a clock that
// moves only with the passes.
class DemoSceneEffectsTest : public DemoSceneTest {
 protected:
  void SetUp() override {
    DemoSceneTest::SetUp();
    // One second of video at 10 frames a second: the film ends and starts again within the test.
    decoder.Config().frameRate = 10;
    decoder.Config().duration = 1.0;
  }
  void TearDown() override {
    DemoSceneTest::TearDown();
    kernel.reset();  // lets go of the players and the flames
    players.reset();
  }
  bool StartAll() {
    return Start([this] {
      CPVideoConnections connections;
      connections.decoder = [this] { return &decoder; };
      connections.device = [] { return CPRender::Instance->device; };
      connections.publishTexture = [](const std::string& entry, IDirect3DTexture9* texture,
                                      const std::string& name) {
        if (CPRefPtr<CPTexture>* published = CPTextureManager::Instance()->textures.Find(entry)) {
          (*published)->texture = texture;
          (*published)->name = name;
        }
      };
      players = std::make_unique<CPVideoPlayers>(connections);
      particles.priority = 9000;
      kernel->AddTask(CPRefPtr<CPKernelTask>(&particles));
    });
  }
  // The kernel's tasks (player, flames, particles), then the scene and the renderer.
  void KernelPass(double seconds) {
    clock.AdvanceSeconds(seconds);
    AppActive = true;
    FrameDeltaTime = static_cast<float>(seconds);
    kernel->RunIteration();
    Pass(seconds);
  }
  CPParticleSystem* Flame(const CPGameObject& burner) {
    if (burner.children.empty()) return nullptr;
    return static_cast<CPParticleSystem*>(
        burner.children.back()->VisualOfKind(VISUAL_PARTICLE_SYSTEM));
  }

  platform::ManualClock clock;
  platform::ScopedClock useClock{clock};
  platform::FakeVideoDecoder decoder;
  CPParticlesManager particles;
  std::unique_ptr<CPVideoPlayers> players;
  std::unique_ptr<CPKernel> kernel = std::make_unique<CPKernel>();
};

// The burning object: the kernel's flame task whose owner's parent is not the chimney.
CPGameObject* Burner(const CPKernel& kernel) {
  for (const CPRefPtr<CPKernelTask>& task : kernel.ActiveTasks())
    if (auto* system = dynamic_cast<CPParticleSystem*>(task.Get()))
      if (system->owner && system->owner->parent) return system->owner->parent;
  return nullptr;
}

TEST_F(DemoSceneEffectsTest, TheChimneySmokesAndTheBurnerIsReLitWhenItsFlameEnds) {
  ASSERT_TRUE(StartAll());
  CPGameObject* burner = Burner(*kernel);
  ASSERT_NE(burner, nullptr) << "lit at the start, its flame in the kernel";
  ASSERT_EQ(burner->children.size(), 1u);
  EXPECT_EQ(burner->children[0]->name, "flame");
  CPParticleSystem* first = Flame(*burner);
  for (int i = 0; i < 30; ++i) KernelPass(1.0 / 30.0);
  EXPECT_FALSE(particles.types.at("smoke")->particles.empty()) << "chimney and flame smoke";
  EXPECT_FALSE(particles.types.at("fire")->particles.empty());

  // The demo's flame burns 8 seconds; the scene lights a new one and keeps only that.
  for (int i = 0; i < 9 * 30; ++i) KernelPass(1.0 / 30.0);
  ASSERT_EQ(burner->children.size(), 1u);
  CPParticleSystem* second = Flame(*burner);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_TRUE(second->running);
  EXPECT_TRUE(kernel->IsActive(second));
}
}  // namespace
