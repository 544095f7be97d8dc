/*
 * Checks the shot spawner's pools, its race task and the reading of its types file. Each type has
 * a pool whose first shot is the template; finished shots go back behind it. A spawn takes the
 * last spare in the pool, or copies the template when it stands alone, and puts the shot on the
 * active list, from which Update draws it or returns it. The tests read the results from started,
 * which notes the shots started, and from link, which keeps the shots drawn.
 */
#include <gtest/gtest.h>

#include "Core/Log.h"
#include "Game/ShotTestSupport.h"

namespace {

using shot_test::RecordingShot;
using shot_test::ShotFixture;

class ShotSpawnerTest : public ShotFixture {
 protected:
  void Spawn(const std::string& type, float value = -1.0f, CPGameObject* owner = nullptr) {
    D3DXVECTOR3 position(1, 2, 3);
    D3DXVECTOR3 direction(0, 1, 0);
    spawner->Spawn(type, &position, &direction, value, owner, nullptr);
  }
  // Returns a copy of the pool. Indexing a map adds an empty entry for a new name, so the test of
  // unknown types checks count before it calls this.
  std::vector<CPShot*> Pool(const std::string& type) { return spawner->pools[type]; }
  std::vector<std::string> logged;
};

TEST_F(ShotSpawnerTest, TemplateAloneIsCopiedForEverySpawnAndStaysAlone) {
  RecordingShot* original = AddRecorder("bolt");
  Spawn("bolt", 7.0f);
  Spawn("bolt");
  ASSERT_EQ(started.size(), 2u);
  EXPECT_NE(started[0].first, original);
  EXPECT_NE(started[1].first, started[0].first);
  EXPECT_EQ(started[0].second.value, 7.0f);
  EXPECT_EQ(started[0].second.position, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(Pool("bolt"), std::vector<CPShot*>{original});
  EXPECT_EQ(spawner->activeShots, (std::vector<CPShot*>{started[0].first, started[1].first}));
}

TEST_F(ShotSpawnerTest, SparesAreStartedLastReturnedFirstThenTheTemplateIsCopied) {
  RecordingShot* original = AddRecorder("bolt");
  // Spares lie behind the template as returned shots would, so B goes out before A and the third
  // spawn has only the template left to copy.
  RecordingShot spareA("bolt", &started), spareB("bolt", &started);
  spawner->pools["bolt"].push_back(&spareA);
  spawner->pools["bolt"].push_back(&spareB);
  Spawn("bolt");
  Spawn("bolt");
  Spawn("bolt");
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0].first, &spareB);
  EXPECT_EQ(started[1].first, &spareA);
  EXPECT_NE(started[2].first, original);
  EXPECT_EQ(Pool("bolt"), std::vector<CPShot*>{original});
  spawner->activeShots.clear();  // the spares live on this stack
}

TEST_F(ShotSpawnerTest, UnknownTypeSpawnsNothingAndIsRememberedWithAnEmptyPool) {
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  Spawn("nosuch");
  Spawn("nosuch");
  // The log is reached through one shared instance and its sink refers to this test's members, so
  // the sink is taken out before the test ends.
  CPLog::Instance().SetSink({});
  EXPECT_TRUE(spawner->activeShots.empty());
  ASSERT_EQ(spawner->pools.count("nosuch"), 1u);
  EXPECT_TRUE(Pool("nosuch").empty());
  EXPECT_EQ(logged.size(), 1u);  // once per name, not per call
}

TEST_F(ShotSpawnerTest, TemplateThatCannotBeCopiedSpawnsNothing) {
  AddRecorder("bolt")->refuseCopies = true;
  Spawn("bolt");
  EXPECT_TRUE(spawner->activeShots.empty());
  EXPECT_TRUE(started.empty());
}

TEST_F(ShotSpawnerTest, FinishedShotGoesBackToItsPoolAndIsReusedWithoutANewCopy) {
  RecordingShot* original = AddRecorder("bolt");
  // Two frames: the first Update leaves one, the second ends the shot. It returns behind the
  // template, and the next spawn takes it, so OwnedShotCount does not grow.
  original->lifetime = 2;
  Spawn("bolt");
  CPShot* first = spawner->activeShots.at(0);
  std::size_t made = spawner->OwnedShotCount();

  spawner->Update();  // 1 frame left: still flying, drawn
  EXPECT_EQ(spawner->activeShots, std::vector<CPShot*>{first});
  EXPECT_EQ(link.drawn, std::vector<CPShot*>{first});
  spawner->Update();  // over: back to the pool, not drawn
  EXPECT_TRUE(spawner->activeShots.empty());
  EXPECT_EQ(Pool("bolt"), (std::vector<CPShot*>{original, first}));
  EXPECT_EQ(link.drawn.size(), 1u);

  Spawn("bolt");
  EXPECT_EQ(spawner->activeShots, std::vector<CPShot*>{first});
  EXPECT_EQ(spawner->OwnedShotCount(), made);
}

TEST_F(ShotSpawnerTest, RaceTaskRunsAt550AndTheStopReturnsEveryShot) {
  AddRecorder("bolt")->lifetime = 100;
  spawner->StartRace();
  const auto& tasks = kernel->ActiveTasks();
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_EQ(tasks[0]->priority, 550);
  Spawn("bolt");
  Spawn("bolt");
  kernel->RunIteration();
  EXPECT_EQ(link.drawn.size(), 2u);

  spawner->StopRace();
  EXPECT_TRUE(spawner->activeShots.empty());
  // The template and the two shots, which were stopped with most of their 100 frames left.
  EXPECT_EQ(Pool("bolt").size(), 3u);
  kernel->RunIteration();
  EXPECT_TRUE(kernel->ActiveTasks().empty());
}

TEST_F(ShotSpawnerTest, TypesFileMakesTemplatesAndSkipsBrokenLinesWithOneLogLineEach) {
  ASSERT_TRUE(tree.WriteFile("Data/shots.txt",
                             "bolt projectile enemy 10 5 0.5 t.tga light_nofog.fx 40 sparks none\n"
                             "sparks effect spark 8 3 0.2 0.5\n"
                             "medkit bonus bonus_remont.rdf\n"
                             "short projectile enemy 10 5 0.5 t.tga e.fx 40 sparks\n"
                             "long projectile enemy 10 5 0.5 t.tga e.fx 40 sparks none extra\n"
                             "puff effect spark 8 3\n"
                             "ghost hologram x\n"
                             "bolt effect spark 1 1 1 1\n"
                             "lonely\n"));
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  // The constructor reads the file, so the file and the log sink must be in place before it. Six
  // of the nine lines fail: a field too few, one too many, numbers left out, an unknown kind, a
  // second "bolt" and a name alone. The first "bolt" stays, as the cast to CPProjectile shows.
  CPShotSpawner fromFile;
  CPLog::Instance().SetSink({});
  EXPECT_EQ(logged.size(), 6u);
  ASSERT_EQ(fromFile.pools.size(), 3u);
  auto* bolt = dynamic_cast<CPProjectile*>(fromFile.pools["bolt"].at(0));
  ASSERT_NE(bolt, nullptr);
  EXPECT_EQ(bolt->impactType, "sparks");
  auto* sparks = dynamic_cast<CPEffectShot*>(fromFile.pools["sparks"].at(0));
  ASSERT_NE(sparks, nullptr);
  EXPECT_EQ(sparks->count, 8);
  auto* medkit = dynamic_cast<CPBonusShot*>(fromFile.pools["medkit"].at(0));
  ASSERT_NE(medkit, nullptr);
  EXPECT_EQ(medkit->modelName, "bonus_remont.rdf");
}

TEST_F(ShotSpawnerTest, SpawnerIsReachedThroughItsAccessor) {
  EXPECT_EQ(GetShotSpawner(), spawner.get());
  spawner.reset();
  EXPECT_EQ(GetShotSpawner(), nullptr);
}

}  // namespace
