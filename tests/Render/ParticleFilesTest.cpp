/*
 * Checks how the particles manager turns its four data files into particle types, emitter
 * descriptions and flame prototypes, and what it then does with spawn requests. Start() reads the
 * files; Spawn() finds a type by name, adds the particle to it and lists that type in active. The
 * tests go from well-formed files through missing, malformed and locale-dependent input to cloned
 * flames, dropped requests, debris rotation and the copying of chained spawn descriptions. They
 * share the fixture's manager, which one test replaces several times.
 */
#include <clocale>
#include <cmath>

#include "Render/ParticleTestUtil.h"
#include "Render/RenderObjectHooks.h"

namespace {

using namespace particle_test;

class ParticleFilesTest : public ParticleFixture {};

TEST_F(ParticleFilesTest, TypesSpotsEmittersAndFlamesAreReadFromTheirLines) {
  StartWithFiles();
  EXPECT_TRUE(particles->running);

  // A name in both type files is the spot read second.
  EXPECT_NE(dynamic_cast<CPSpotObject*>(Type("both")), nullptr);
  EXPECT_NE(dynamic_cast<CPSpotObject*>(Type("scorch")), nullptr);
  EXPECT_EQ(dynamic_cast<CPSpotObject*>(Type("smoke")), nullptr);
  EXPECT_EQ(Type("Smoke"), nullptr);  // names are case-sensitive

  // Layers: particle offset + 22, spot offset + 20.
  ASSERT_TRUE(Type("fire")->GetMaterial());
  // With the bases above, fire has offset 1 (22 + 1 = 23) and scorch offset 0.
  EXPECT_EQ(Type("fire")->GetMaterial()->layer, 23);
  EXPECT_EQ(Type("scorch")->GetMaterial()->layer, 20);

  EXPECT_FALSE(Type("smoke")->atlasOn);  // 1 x 1
  const CPParticleObject& fire = *Type("fire");
  ASSERT_TRUE(fire.atlasOn);
  // Four columns by two rows give 8 frames, each 1/4 of the texture wide and 1/2 high.
  EXPECT_EQ(fire.frameCount, 8);
  EXPECT_FLOAT_EQ(fire.frameWidth, 0.25f);
  EXPECT_FLOAT_EQ(fire.frameHeight, 0.5f);
  // Frame 5 = row 1, column 1 of four columns.
  EXPECT_FLOAT_EQ(fire.frameU[5], 0.25f);
  EXPECT_FLOAT_EQ(fire.frameV[5], 0.5f);

  ASSERT_TRUE(fire.hasGradient);
  ASSERT_EQ(fire.gradient.size(), 2u);
  const CPGradientKey& opaqueWhite = fire.gradient[0];
  const CPGradientKey& clearRed = fire.gradient[1];
  EXPECT_EQ(std::vector<float>({opaqueWhite.alpha, opaqueWhite.red, opaqueWhite.green,
                                opaqueWhite.blue, opaqueWhite.size}),
            std::vector<float>({1, 1, 1, 1, 0.5f}));
  EXPECT_EQ(std::vector<float>(
                {clearRed.alpha, clearRed.red, clearRed.green, clearRed.blue, clearRed.size}),
            std::vector<float>({0, 1, 0, 0, 2}));
  EXPECT_FALSE(Type("smoke")->hasGradient);

  // Emitters have names of their own: "sparks" emits particles of the type "fire".
  const CPEmitterDesc& sparks = particles->emitters.at("sparks");
  EXPECT_EQ(sparks.particleType, "fire");
  EXPECT_FLOAT_EQ(sparks.lifetime, 1);
  EXPECT_FLOAT_EQ(sparks.startSize, 0.1f);
  EXPECT_FALSE(sparks.fades);
  EXPECT_FLOAT_EQ(sparks.speed, 5);
  EXPECT_FLOAT_EQ(sparks.direction.x, 1);
  EXPECT_FLOAT_EQ(sparks.acceleration.z, -9.8f);
  EXPECT_EQ(particles->emitters.at("cone").spread, 90);

  ASSERT_EQ(particles->flames.size(), 1u);
  const CPParticleSystem& flame = *particles->flames[0];
  EXPECT_EQ(flame.names, (std::vector<std::string>{"puff", "sparks"}));
  // Both names were found among the emitters. The two lists need not match in length, since a name
  // without an emitter stays in names only.
  EXPECT_EQ(flame.emitters.size(), 2u);
  EXPECT_FLOAT_EQ(flame.interval, 0.1f);
  EXPECT_FLOAT_EQ(flame.lifetime, 5);
  EXPECT_FLOAT_EQ(flame.damagePerEmission, 2);
  // A prototype belongs to no game object; only its clones are attached to one.
  EXPECT_EQ(flame.owner, nullptr);
}

TEST_F(ParticleFilesTest, EachMissingFileFailsStartAndLaterSpawnsAreDropped) {
  // Each round leaves out one file of the four, in a fresh tree, so nothing from an earlier round
  // can fill the gap.
  for (const char* missing :
       {"Data/particles.dat", "Data/spots.dat", "Data/particlesystems.dat", "Data/flames.dat"}) {
    SCOPED_TRACE(missing);
    platform::TempDataTree own;
    // The first pair is spelled out because the element type of the list is deduced from it; the
    // bare braces after it then convert.
    for (auto [path, text] : {std::pair{"Data/particles.dat", kParticlesDat},
                              {"Data/spots.dat", kSpotsDat},
                              {"Data/particlesystems.dat", kEmittersDat},
                              {"Data/flames.dat", kFlamesDat}})
      if (std::string(path) != missing) {
        ASSERT_TRUE(own.WriteFile(path, text));
      }
    // The new manager is built before the assignment destroys the old one. The old destructor
    // therefore runs when Instance, the factory and the flame source already belong to the new
    // manager, and must leave them alone.
    particles = std::make_unique<CPParticlesManager>();
    EXPECT_FALSE(particles->Start());
    EXPECT_FALSE(particles->running);
    // What was read before the failure stays, but nothing is stored unaged.
    if (Type("smoke")) {
      // Reached only when particles.dat was read, as smoke comes from that file. The type exists
      // then, but a manager that is not running must not fill it.
      SpawnOne("smoke", 1);
      EXPECT_FALSE(Type("smoke")->hasParticles);
    }
    EXPECT_TRUE(particles->active.empty());
    // The manager it replaced let go of nothing that belongs to this one.
    EXPECT_EQ(CPParticlesManager::Instance, particles.get());
    EXPECT_TRUE(GetParticleSystemFactory());
    EXPECT_NE(GetFlameSource(), nullptr);
  }
}

TEST_F(ParticleFilesTest, MalformedLinesLoadDefinedValues) {
  WriteFiles(
      // Too few fields, words for numbers, huge and negative atlas sides, quoted names.
      "short\n"
      "words tex fx four two x y layer\n"
      "huge tex fx 2147483647 2147483647 0 0 2147483647 ::,1\n"
      "negative tex fx -4 2 0 0 0\n"
      "\"two words\" tex fx 1  1 0 0 0\n",
      "", "lonely\nnumbers smoke 1e999 -1e999 nan 5 x 7 0 0 0\n", ";;;\nx\n");
  // The spots text is empty. A file without lines is valid, unlike a missing one, so Start still
  // succeeds.
  ASSERT_TRUE(particles->Start());

  // Sides that are absent, not numbers, negative or too large to multiply in 32 bits (2147483647
  // squared) all fall back to a single frame without an atlas.
  for (const char* name : {"short", "words", "huge", "negative"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(Type(name), nullptr);
    EXPECT_FALSE(Type(name)->atlasOn);
    EXPECT_EQ(Type(name)->frameCount, 1);
  }
  EXPECT_FALSE(Type("short")->hasGradient);
  // Two keys: the first of empty numbers, the second alpha 1.
  ASSERT_EQ(Type("huge")->gradient.size(), 2u);
  // "::,1" splits at the comma: "::" holds only empty numbers, and "1" supplies just the first
  // value of its key, the alpha.
  EXPECT_FLOAT_EQ(Type("huge")->gradient[1].alpha, 1);
  // The empty field between the two spaces is the columns; rows read 1.
  ASSERT_NE(Type("two words"), nullptr);

  const CPEmitterDesc& lonely = particles->emitters.at("lonely");
  EXPECT_EQ(lonely.particleType, "");
  EXPECT_FLOAT_EQ(lonely.startSize, 0);  // an empty field is 0, not the default
  EXPECT_EQ(lonely.direction, D3DXVECTOR3(0, 0, 0));
  const CPEmitterDesc& numbers = particles->emitters.at("numbers");
  // 1e999 is beyond the range of a float and reads as infinity; -1e999 in the next field stays
  // negative.
  EXPECT_TRUE(std::isinf(numbers.lifetime));
  EXPECT_LT(numbers.startSize, 0);
  EXPECT_EQ(numbers.spread, 7);
  EXPECT_FLOAT_EQ(numbers.speed, 0);  // "x"

  // Even the line ";;;" makes a prototype, so a flame's index still matches its line.
  ASSERT_EQ(particles->flames.size(), 2u);
  EXPECT_TRUE(particles->flames[0]->names.empty());
  EXPECT_FLOAT_EQ(particles->flames[0]->interval, 0);
  EXPECT_EQ(particles->flames[1]->names, (std::vector<std::string>{"x"}));

  // A flame with interval 0 runs without emitting (or hanging).
  CPRefPtr<CPParticleSystem> silent = particles->CloneFlame(0);
  ASSERT_TRUE(silent);
  KeepUntilExit(silent.Get());
  silent->Start();
  // A whole second against an interval of 0: a loop that took the interval off the elapsed time
  // until too little was left would never end.
  FrameDeltaTime = 1;
  silent->Update();
  EXPECT_TRUE(particles->active.empty());
}

TEST_F(ParticleFilesTest, NumbersAreReadWithADecimalPointWhateverTheLocale) {
  WriteFiles();
  // Copied into a string because the next setlocale call may overwrite the buffer it returned.
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");  // a decimal comma, where the machine has it
  // Kept in a variable and asserted only after the locale is restored, so a failure cannot leave
  // the process in the other locale.
  const bool started = particles->Start();
  std::setlocale(LC_ALL, previous.c_str());
  ASSERT_TRUE(started);
  // Read with a decimal comma, "0.5" would stop at the point and give 0. Where the locale is not
  // installed, setlocale changes nothing and the test passes without exercising this.
  EXPECT_FLOAT_EQ(particles->emitters.at("puff").startSize, 0.5f);
  EXPECT_FLOAT_EQ(Type("fire")->gradient[0].size, 0.5f);
}

TEST_F(ParticleFilesTest, CloneFlameCopiesThePrototypeAndRefusesIndicesOutside) {
  StartWithFiles();
  CPRefPtr<CPParticleSystem> flame = particles->CloneFlame(0);
  ASSERT_TRUE(flame);
  KeepUntilExit(flame.Get());
  EXPECT_NE(flame.Get(), particles->flames[0].Get());
  // A clone comes stopped; whoever asked for it has to call Start().
  EXPECT_FALSE(flame->running);
  EXPECT_EQ(flame->names, particles->flames[0]->names);
  EXPECT_EQ(flame->emitters.size(), 2u);
  EXPECT_FLOAT_EQ(flame->interval, 0.1f);
  EXPECT_FLOAT_EQ(flame->damagePerEmission, 2);

  // There is one prototype, so 0 is the only valid index and 1 is the first one past the end.
  for (std::int32_t outside : {-1, 1, 1000}) EXPECT_FALSE(particles->CloneFlame(outside));
  EXPECT_EQ(GetFlameSource()->CloneFlame(7), nullptr);
}

TEST_F(ParticleFilesTest, SpawnFilesATypeOnceAndDropsUnknownTypesWithoutKeepingTheContext) {
  StartWithFiles();
  // Declared before the request, so it outlives the reference that the request holds.
  struct Context : CPRefObject {
    CP_OBJECT_SIZE(Context)
    std::string TypeName() const override { return "Context"; }
  } context;

  CPParticleSpawnDesc unknown;
  unknown.typeName = "nothing";
  unknown.lifetime = 1;
  unknown.callbackContext = &context;
  particles->Spawn(unknown);
  EXPECT_TRUE(particles->active.empty());
  EXPECT_EQ(context.RefCount(), 1);  // only the request's own reference

  SpawnOne("smoke", 1);
  SpawnOne("smoke", 1);
  SpawnOne("fire", 1);
  // Two smoke particles and one of fire list two types, in the order of their first spawn.
  ASSERT_EQ(particles->active.size(), 2u);
  EXPECT_EQ(particles->active.front().Get(), Type("smoke"));
  EXPECT_EQ(Type("smoke")->ParticleCount(), 2);

  // Clear empties the active list and the particles inside the types, while the types themselves
  // stay loaded.
  particles->Clear();
  EXPECT_TRUE(particles->active.empty());
  EXPECT_EQ(Type("smoke")->ParticleCount(), 0);
  EXPECT_FALSE(Type("smoke")->hasParticles);
}

TEST_F(ParticleFilesTest, DebrisGetsAWholeDegreeTurnAndOtherTypesNone) {
  StartWithFiles();
  for (int i = 0; i < 20; ++i) {
    // Debris is spawned first, so its first piece gets the generator's first draw.
    SpawnOne("derbis", 1);
    SpawnOne("smoke", 1);
  }
  for (const CPParticle& piece : Type("derbis")->particles) {
    const float degrees = piece.rotation / 0.017453292f;
    EXPECT_NEAR(degrees, std::round(degrees), 1e-3);
    EXPECT_GE(degrees, 0);
    // The largest whole turn is 359 degrees; the half degree leaves room for rounding in the
    // conversion from radians.
    EXPECT_LT(degrees, 359.5f);
  }
  // Seeded: the first turn is the generator's first draw mod 360 (41 from seed 1).
  EXPECT_NEAR(Type("derbis")->particles.front().rotation, 41 * 0.017453292f, 1e-6);
  for (const CPParticle& puff : Type("smoke")->particles) EXPECT_EQ(puff.rotation, 0);
}

TEST_F(ParticleFilesTest, AssignCopiesValuesAndADeepChainWithoutCallbacks) {
  struct Context : CPRefObject {
    CP_OBJECT_SIZE(Context)
    std::string TypeName() const override { return "Context"; }
  } context;
  auto callback = [](CPRefObject*, CPParticle*) {};

  CPParticleSpawnDesc source;
  source.typeName = "smoke";
  source.position = {1, 2, 3};
  source.lifetime = 4;
  source.streak = true;
  source.next = new CPParticleSpawnDesc;
  source.next->typeName = "fire";
  source.next->callback = callback;
  source.next->callbackContext = &context;
  source.next->next = new CPParticleSpawnDesc;
  source.next->next->typeName = "derbis";

  CPParticleSpawnDesc target;
  // Set before Assign to show that the target's own callback is neither cleared nor replaced.
  target.callback = callback;
  target.Assign(source);
  EXPECT_EQ(target.typeName, "smoke");
  EXPECT_EQ(target.position, D3DXVECTOR3(1, 2, 3));
  EXPECT_FLOAT_EQ(target.lifetime, 4);
  EXPECT_TRUE(target.streak);
  // The unary plus turns the captureless lambda into a plain function pointer, which can be
  // compared.
  EXPECT_EQ(target.callback, +callback);  // its own stays
  ASSERT_NE(target.next, nullptr);
  // The links are copied, not shared; a shared link would have two owners.
  EXPECT_NE(target.next, source.next);
  EXPECT_EQ(target.next->typeName, "fire");
  // The source link has a callback and a context, yet its copy has neither, so the context gains
  // no reference.
  EXPECT_EQ(target.next->callback, nullptr);
  EXPECT_FALSE(target.next->callbackContext);
  ASSERT_NE(target.next->next, nullptr);
  EXPECT_EQ(target.next->next->typeName, "derbis");

  // A long chain is freed without recursing through it.
  auto* longChain = new CPParticleSpawnDesc;
  CPParticleSpawnDesc* link = longChain;
  // The assignment groups from the right: the new link is hung on the current one before link
  // moves on to it. With the head this makes 200001 links, enough for one nested destructor call
  // per link to threaten the stack.
  for (int i = 0; i < 200000; ++i) link = link->next = new CPParticleSpawnDesc;
  CPParticleSpawnDesc::DeleteChain(longChain);
}

}  // namespace
