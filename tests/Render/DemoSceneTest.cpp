// The demo scene drawn by the renderer on the headless backend, from the demo tree.
#include <cstdlib>
#include <cstring>
#include <set>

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
// One pixel of level 0 (4 or 2 bytes, as the format stores it).
std::uint32_t Pixel(IDirect3DTexture9* texture) {
  D3DSURFACE_DESC desc;
  texture->GetLevelDesc(0, &desc);
  const std::size_t bytes = desc.Format == D3DFMT_R5G6B5 ? 2 : 4;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return 0xDEADBEEF;
  std::uint32_t value = 0;
  std::memcpy(&value, locked.pBits, bytes);
  texture->UnlockRect(0);
  return value;
}

TEST_F(DemoSceneEffectsTest, TheVideoPlaysOnItsQuadAndStartsAgainAtItsEnd) {
  ASSERT_TRUE(StartAll());
  CPAVIPlayer* player = CPAVIPlayer::Instance;
  ASSERT_TRUE(player->IsOpen());
  EXPECT_TRUE(kernel->IsActive(player));
  EXPECT_EQ(player->priority, 400);
  IDirect3DDevice9* device = CPRender::Instance->device;
  platform::gfx::HeadlessLog(device)->SetFramesKept(0);

  // 10 frames a second for one second, sampled every 0.1 s over 2.5 s.
  std::vector<std::uint32_t> shown;
  int videoDraws = 0;
  float maxU = 0, maxV = 0;
  for (int i = 0; i < 25; ++i) {
    platform::gfx::HeadlessLog(device)->Clear();
    KernelPass(0.1);
    shown.push_back(Pixel(player->Texture()));
    platform::gfx::testing::DrawLogReader log(device);
    for (const auto& entry : log.Entries(LogKind::Draw)) {
      bool video = false;
      for (const auto& texture : entry.draw.textures) video |= texture.object == player->Texture();
      if (!video) continue;
      ++videoDraws;
      for (std::size_t at = 0; at + sizeof(CPVertex) <= entry.draw.vertices.size();
           at += entry.draw.stride) {
        CPVertex vertex;
        std::memcpy(&vertex, entry.draw.vertices.data() + at, sizeof vertex);
        maxU = std::max(maxU, vertex.u);
        maxV = std::max(maxV, vertex.v);
      }
    }
  }
  EXPECT_EQ(videoDraws, 25) << "one quad a frame with the \"video\" texture bound";
  // The fake video is 320 x 240 in a 512 x 256 texture.
  EXPECT_FLOAT_EQ(maxU, 320.0f / 512.0f);
  EXPECT_FLOAT_EQ(maxV, 240.0f / 256.0f);
  EXPECT_GE(std::set<std::uint32_t>(shown.begin(), shown.begin() + 10).size(), 8u)
      << "the frames advance";
  // Started again at its end: early frames come back and the player is still in the kernel.
  EXPECT_LT(*std::min_element(shown.begin() + 11, shown.end()), shown[8]);
  EXPECT_TRUE(kernel->IsActive(player));
  EXPECT_TRUE(player->running);
}

TEST_F(DemoSceneEffectsTest, ALevelPausesTheVideoAndPutsOutTheFlameUntilItIsGone) {
  ASSERT_TRUE(StartAll());
  KernelPass(0.1);
  CPGameObject* burner = Burner(*kernel);
  ASSERT_NE(burner, nullptr);
  CPParticleSystem* flame = Flame(*burner);
  CPAVIPlayer* player = CPAVIPlayer::Instance;

  alignas(CPLevel) unsigned char levelStandIn[sizeof(CPLevel)];
  CPLevel::Instance = reinterpret_cast<CPLevel*>(levelStandIn);
  for (int i = 0; i < 3; ++i) KernelPass(0.1);
  EXPECT_FALSE(player->running);
  EXPECT_FALSE(kernel->IsActive(player));
  EXPECT_FALSE(kernel->IsActive(flame));

  CPLevel::ClearInstance();
  KernelPass(0.1);
  EXPECT_TRUE(player->running);
  EXPECT_TRUE(kernel->IsActive(player));
  CPParticleSystem* relit = Flame(*burner);
  ASSERT_NE(relit, flame);
  EXPECT_TRUE(kernel->IsActive(relit));
}

}  // namespace
