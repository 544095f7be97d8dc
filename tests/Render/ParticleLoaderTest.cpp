// A ".rdf" description's "psystem" entries become particle systems of the manager's emitters.
#include "Core/Settings.h"
#include "Render/ParticleSystem.h"
#include "Render/ParticlesManager.h"
#include "Render/RenderObjectTestUtil.h"

namespace render_test {
namespace {

class ParticleLoaderTest : public RenderObjectFixture {
 protected:
  ~ParticleLoaderTest() override {
    CPPerspectiveCamera::ResetCurrent();
    particles.reset();
  }
  std::unique_ptr<CPParticlesManager> particles = std::make_unique<CPParticlesManager>();
};

TEST_F(ParticleLoaderTest, APsystemEntryEmitsItsEmittersAtItsInterval) {
  WriteFile("Data/particles.dat", "smoke smoke.tga smoke.fx 1 1 0 0 0\n");
  WriteFile("Data/spots.dat", "");
  WriteFile("Data/particlesystems.dat",
            "puff smoke 9 1 0 1 1 0 0 0 1 0 0 0 0 0 0\n"
            "haze smoke 9 1 0 1 1 0 0 0 1 0 0 0 0 0 0\n");
  WriteFile("Data/flames.dat", "");
  ASSERT_TRUE(particles->Start());
  WriteMesh("tri.msh", PlainMeshFile({"Body"}));
  WriteRdf("chimney.rdf",
           "mesh=tri.msh\n"
           "psystem=stack,Body,0,0,2,0.0625,puff,unknown,haze\n");
  CPRefPtr<CPGameObject> root = Load("chimney.rdf");
  ASSERT_TRUE(root);
  CPRefPtr<CPGameObject> stack = root->FindObject("stack");
  ASSERT_TRUE(stack);
  auto* system = dynamic_cast<CPParticleSystem*>(stack->VisualOfKind(VISUAL_PARTICLE_SYSTEM));
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->owner, stack.Get());
  EXPECT_EQ(system->names, (std::vector<std::string>{"puff", "unknown", "haze"}));
  EXPECT_EQ(system->emitters.size(), 2u);
  EXPECT_FLOAT_EQ(system->interval, 0.0625f);

  // Started by the object's activation; frames of 1/32 s pass the 1/16 s interval at every second
  // frame from the third (an accumulator of exactly 1/16 waits).
  system->Start();
  FrameDeltaTime = 0.03125f;
  const CPParticleObject& smoke = *particles->types.at("smoke");
  std::vector<int> emitting;
  for (int update = 1; update <= 9; ++update) {
    const std::int32_t before = smoke.ParticleCount();
    system->Update();
    if (smoke.ParticleCount() > before) emitting.push_back(update);
  }
  EXPECT_EQ(emitting, (std::vector<int>{3, 5, 7, 9}));
}

}  // namespace
}  // namespace render_test
