#include <gtest/gtest.h>

#include "Game/GameData.h"
#include "Game/Level.h"
#include "RaceTestSupport.h"

namespace {

// Counts the ghost's draws.
struct DrawRecorder : level_test::FakeRenderLink {
  void AddToRenderBlock(CPGameObject* object) override {
    if (object && object->GetName() == "ghost") ++ghostDraws;
  }
  int ghostDraws = 0;
};

CPGameObject* NewObject(const std::string& name) {
  auto* object = new CPGameObject(name);
  KeepUntilExit(object);
  return object;
}

CPRunSample Sample(float time, float x, float turn, bool bike) {
  CPRunSample s;
  s.time = time;
  s.position = {x, 0, 0};
  s.orientation = {0, 0, turn, 1};
  s.partFlag = bike ? 1 : 0;
  s.partOrientation = {turn, 0, 0, 1};
  s.car2Orientation = {0, turn, 0, 1};
  return s;
}

// A time-attack race on level 1 with a ghost whose parts "bike", "bike01" and "car2" exist.
struct TimeAttackTest : race_test::RouteFixture {
  TimeAttackTest() {
    SetLevelRenderLink(&draws);
    MakeRoute(40);
    level->timeMode = true;
    level->levelNumber = 1;
    ghost = NewObject("ghost");
    for (const char* part : {"bike", "bike01", "car2"}) ghost->AddChild(NewObject(part));
    ghost->SetPosition(D3DXVECTOR3(99, 99, 99));
    ghost->UpdateTransform();
    level->ghost = ghost;
    Best() = {Sample(1.0f, 0, 0.1f, true), Sample(2.0f, 10, 0.2f, false),
              Sample(3.0f, 20, 0.3f, true)};
  }
  ~TimeAttackTest() override { SetLevelRenderLink(&link); }
  std::vector<CPRunSample>& Best() { return gameData.levelBests[0].samples; }
  // One race frame ending at the clock.
  void FrameAt(float clock) {
    level->raceClock = clock - 0.01f;
    FrameDeltaTime = 0.01f;
    level->UpdateRace();
  }
  bool Shown(const char* part) { return ghost->FindObject(part)->isVisible; }

  DrawRecorder draws;
  CPGameObject* ghost = nullptr;
};

TEST_F(TimeAttackTest, SamplesAreMoreThanAFiftiethApartAndTakeThePlayersParts) {
  CPGameObject* bike = NewObject("bike");
  bike->SetOrientation(D3DXQUATERNION(0, 0, 0.5f, 1));
  player->AddChild(bike);  // no "bike01" and no "car2"
  FrameDeltaTime = 0.02f;
  for (int i = 0; i < 50; ++i) {
    player->position.x = static_cast<float>(i);
    level->UpdateRace();
  }
  const std::vector<CPRunSample>& run = level->runSamples;
  ASSERT_GE(run.size(), 10u);
  for (std::size_t i = 1; i < run.size(); ++i) EXPECT_GT(run[i].time - run[i - 1].time, 0.05f);
  EXPECT_EQ(run.back().time, level->sampleTime);
  // Without a car the shown part is "bike"; a missing "car2" records no turn.
  EXPECT_EQ(run[0].partFlag, 1);
  EXPECT_EQ(run[0].partOrientation, (std::array<float, 4>{0, 0, 0.5f, 1}));
  EXPECT_EQ(run[0].car2Orientation, (std::array<float, 4>{0, 0, 0, 1}));
}

TEST_F(TimeAttackTest, TheGhostWaitsMovesLinearlyWithJumpingPosesAndStopsAtTheEnd) {
  FrameAt(0.5f);  // before the second sample is due
  EXPECT_EQ(ghost->position, D3DXVECTOR3(99, 99, 99));
  EXPECT_EQ(draws.ghostDraws, 1);

  FrameAt(1.25f);
  EXPECT_EQ(level->ghostIndex, 1u);
  EXPECT_NEAR(ghost->position.x, 2.5f, 1e-4f);
  // Orientation and parts from the later sample: "bike01" shown.
  EXPECT_EQ(ghost->rotation.z, 0.2f);
  EXPECT_TRUE(Shown("bike01"));
  EXPECT_FALSE(Shown("bike"));
  EXPECT_EQ(ghost->FindObject("bike01")->rotation.x, 0.2f);
  EXPECT_EQ(ghost->FindObject("car2")->rotation.y, 0.2f);

  FrameAt(2.75f);
  EXPECT_NEAR(ghost->position.x, 17.5f, 1e-4f);
  EXPECT_TRUE(Shown("bike"));

  FrameAt(4.0f);  // past the last sample: the last pose stays, still drawn
  EXPECT_EQ(level->ghostIndex, 2u);
  EXPECT_NEAR(ghost->position.x, 17.5f, 1e-4f);
  EXPECT_EQ(draws.ghostDraws, 4);
}

TEST_F(TimeAttackTest, AShorterRunStoredMidRaceOrNoneAtAllIsSafe) {
  FrameAt(2.5f);
  EXPECT_EQ(level->ghostIndex, 2u);
  Best() = {Sample(0.5f, 3, 0.1f, true)};
  FrameAt(2.6f);
  EXPECT_EQ(level->ghostIndex, 0u);
  Best().clear();
  FrameAt(2.7f);
  EXPECT_EQ(draws.ghostDraws, 3);
  // Two samples of one time: the later one's position.
  Best() = {Sample(0.5f, 0, 0.1f, true), Sample(3.0f, 4, 0.1f, true), Sample(3.0f, 8, 0.1f, true)};
  level->ghostIndex = 2;
  FrameAt(2.9f);
  EXPECT_EQ(ghost->position.x, 8.0f);
}

}  // namespace
