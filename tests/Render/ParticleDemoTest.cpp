// The demo tree's particle files, effects and textures through the renderer on the headless
// backend: smoke from an emitter, a burning object and a scorch mark reach the frame.
#include <cstdlib>

#include "Core/KeepAlive.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Render/ParticleSystem.h"
#include "Render/ParticlesManager.h"
#include "Render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::gfx::LogKind;

class ParticleDemoTest : public RenderTaskFixture {
 protected:
  void SetUp() override {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    // Has to come before the std::string below, which must not be built from a null pointer.
    ASSERT_NE(source, nullptr);
    // The data root outlives the fixture, so the old one is kept for TearDown to put back.
    previousRoot_ = platform::DataRoot();
    platform::SetDataRoot(std::string(source) + "/demo");
    ASSERT_TRUE(StartRenderer());
    camera.eye = {0, -8, 3};
    camera.target = {0, 0, 1};
    camera.up = {0, 0, 1};
    camera.fieldOfView = 0.9f;
    camera.nearPlane = 0.5f;
    camera.farPlane = 100;
    camera.viewDirty = camera.projectionDirty = true;
    camera.Update();
    CPPerspectiveCamera::Current = &camera;
    render->SetLayerCamera(19, &camera);
  }
  // The renderer and Current hold pointers to the camera member, so both are detached before it is
  // destroyed. Game objects go before the manager, and the kept particle systems after both. A
  // failed SetUp can leave render null, hence the test.
  void TearDown() override {
    if (render) render->SetLayerCamera(19, nullptr);
    CPPerspectiveCamera::ResetCurrent();
    objects.clear();
    particles.reset();
    DeleteKeptObjects();
    platform::SetDataRoot(previousRoot_);
  }

  CPPerspectiveCamera camera;
  std::unique_ptr<CPParticlesManager> particles = std::make_unique<CPParticlesManager>();
  std::vector<std::unique_ptr<CPGameObject>> objects;
  std::string previousRoot_;
};

TEST_F(ParticleDemoTest, SmokeFireAndASpotAreDrawnBlendedFromTheDemoTree) {
  ASSERT_TRUE(particles->Start());
  EXPECT_EQ(ReportsNaming("DXError"), 0);  // every effect compiles, every texture loads
  for (const char* type : {"smoke", "spark", "fire", "derbis", "scorch"})
    EXPECT_TRUE(particles->types.count(type)) << type;
  ASSERT_EQ(particles->flames.size(), 1u);

  objects.push_back(std::make_unique<CPGameObject>("chimney"));
  CPGameObject* chimney = objects.back().get();
  D3DXMatrixTranslation(&chimney->worldMatrix, -2, 0, 0);
  auto* smoke = new CPParticleSystem(chimney, {"chimney"});
  KeepUntilExit(smoke);
  chimney->SetVisual(smoke, VISUAL_PARTICLE_SYSTEM);
  smoke->Start();

  objects.push_back(std::make_unique<CPGameObject>("crate"));
  CPGameObject* crate = objects.back().get();
  // An index into flames, where 0 is the only entry. StartFlame puts the burning system on a new
  // child object, not on the crate itself.
  crate->flameType = 0;
  crate->StartFlame();
  ASSERT_EQ(crate->children.size(), 1u);
  auto* fire =
      static_cast<CPParticleSystem*>(crate->children[0]->VisualOfKind(VISUAL_PARTICLE_SYSTEM));
  ASSERT_NE(fire, nullptr);

  CPParticleSpawnDesc scorch;
  scorch.typeName = "scorch";
  scorch.startSize = 1;
  // Thirty seconds outlast the one second simulated below, so the mark is still alive in the last
  // frame.
  scorch.lifetime = 30;
  scorch.fades = true;
  particles->Spawn(scorch);

  // Thirty steps of 1/30 s make one second. Both systems are updated by hand before the manager,
  // so what they emit is already in the types when the manager and then the frame run.
  for (int frame = 0; frame < 30; ++frame) {
    FrameDeltaTime = 1.0f / 30;
    smoke->Update();
    fire->Update();
    particles->Update();
    Frame();
  }
  int blended = 0, additive = 0;
  // Each comparison adds 0 or 1, so the sums count draws per technique.
  for (const platform::gfx::DrawRecord& draw : Draws()) {
    blended += draw.technique == "AlphaBlended";
    additive += draw.technique == "Additive";
  }
  EXPECT_GT(blended, 0);   // smoke and the scorch mark
  EXPECT_GT(additive, 0);  // the flame
  EXPECT_TRUE(Log() && Entries().size() > 0);
  EXPECT_EQ(ReportsNaming("DXError"), 0);
}

}  // namespace
