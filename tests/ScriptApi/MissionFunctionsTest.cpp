// The enemy and mission functions as scripts call them on the small level: the mission file's
// records, the enemy type from a near source or the checkpoint's list, the near-source test, the
// spot for a new enemy and the enemy-data records.

#include <cmath>
#include <cstdio>
#include <functional>

#include "Core/Random.h"
#include "Game/EnemyController.h"
#include "Game/Vehicle.h"
#include "ScriptApi/GameScriptHelpers.h"
#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

class MissionFunctions : public ScriptApiWorld {
 protected:
  void SetUp() override {
    ScriptApiWorld::SetUp();
    ASSERT_EQ(Run("function join(...) local t = {} for i = 1, select('#', ...) do "
                  "t[i] = tostring((select(i, ...))) end return table.concat(t, ' ') end"),
              "");
    LoadSmallLevel();
    player = CPLevel::Instance->viewVehicle;
    ASSERT_NE(player, nullptr);
    player->position = D3DXVECTOR3(10, 20, 0);
  }
  void TearDown() override {
    ResetEngineRandom();
    ScriptApiWorld::TearDown();
  }

  // A source of the group on the side, d units from the player along +x, that picks `type`.
  void AddSource(const std::string& group, bool side, float d, const std::string& type) {
    CPEnemySource source;
    source.position = {player->position.x + d, player->position.y, player->position.z};
    source.side = side;
    source.enemyTypes = {{type, 0, 100}};
    data->enemySources[group].push_back(source);
  }
  // Seeds the generator with the first seed whose next draws satisfy the test, and returns it.
  std::uint32_t SeedWhere(const std::function<bool()>& draws) {
    for (std::uint32_t seed = 1; seed < 100000; ++seed) {
      EngineSrand(seed);
      if (draws()) {
        EngineSrand(seed);
        return seed;
      }
    }
    ADD_FAILURE() << "no seed";
    return 0;
  }
  // The generator's draw after `skip` draws from the seed.
  static int DrawAfter(std::uint32_t seed, int skip) {
    EngineSrand(seed);
    for (int i = 0; i < skip; ++i) EngineRand();
    return EngineRand();
  }

  CPVehicle* player = nullptr;
};

constexpr const char* kMission =
    "1.5 10 20 30 first,100 40 bonus,100\n"
    "2.25 11 21 31 second,100 50 bonus,100\n"
    "sources\n"
    "a g 1 3 sourced,100\n"
    "unknown g 0 3 sourced,100\n";

TEST_F(MissionFunctions, MissionFileGivesRecordsInOrderAndSourcesTheirMapPlaces) {
  ASSERT_TRUE(tree.WriteFile("Data/Levels/mission1.txt", kMission));
  ASSERT_EQ(Run("LoadMissionInfo('mission1.txt')"), "");
  EXPECT_EQ(Eval("GetCheckPointsCount()"), "2");
  struct Row {
    const char* index;
    const char* info;  // param1 param2 param3 value
  } const rows[] = {
      {"0", "10 20 30 1.5"},   {"1", "11 21 31 2.25"},  {"1.9", "11 21 31 2.25"},
      {"'0'", "10 20 30 1.5"}, {"-1", "0 0 0 0"},       {"2", "0 0 0 0"},
      {"1e300", "0 0 0 0"},    {"0/0", "10 20 30 1.5"},  // NaN reads as 0
  };
  for (const Row& row : rows)
    EXPECT_EQ(Eval("join(GetCheckPointInfo(" + std::string(row.index) + "))"), row.info)
        << row.index;

  // The level's "src_a1" (source "a") stands at (40, 40, 0); an unknown name at the origin.
  const std::vector<CPEnemySource>* sources = data->enemySources.Find("g");
  ASSERT_NE(sources, nullptr);
  ASSERT_EQ(sources->size(), 2u);
  EXPECT_EQ((*sources)[0].position, (std::array<float, 3>{40, 40, 0}));
  EXPECT_TRUE((*sources)[0].side);
  EXPECT_EQ((*sources)[1].position, (std::array<float, 3>{0, 0, 0}));
  EXPECT_FALSE((*sources)[1].side);

  // A missing file leaves no records; without a level the records still load.
  ASSERT_EQ(Run("LoadMissionInfo('nowhere.txt')"), "");
  EXPECT_EQ(Eval("GetCheckPointsCount()"), "0");
  ASSERT_EQ(Run("DeleteLevel() LoadMissionInfo('mission1.txt')"), "");
  EXPECT_EQ(Eval("GetCheckPointsCount()"), "2");
  EXPECT_EQ(data->enemySources.Find("g")->at(0).position, (std::array<float, 3>{0, 0, 0}));
}

TEST_F(MissionFunctions, EnemyTypeComesFromANearSourceOfTheStageElseFromTheCheckpoint) {
  data->checkpointInfos.resize(2);
  data->checkpointInfos[0].enemyTypes = {{"first", 0, 100}};
  data->checkpointInfos[1].enemyTypes = {{"second", 0, 100}};
  struct Row {
    const char* call;
    float distance;  // of the source of group "2" on the Veyral side (true)
    const char* result;
  } const rows[] = {
      // The source stands at (10 + d, 20).
      {"GetEnemyType(2, true)", 30, "sourced true 40 20"},
      {"GetEnemyType('2', true)", 30, "sourced true 40 20"},
      {"GetEnemyType(2, true)", 25.5f, "sourced true 35.5 20"},
      {"GetEnemyType(2, true)", 39.5f, "sourced true 49.5 20"},
      // Not near: 25 and 40 are outside.
      {"GetEnemyType(2, true)", 25, "second false 0 0"},
      {"GetEnemyType(2, true)", 40, "second false 0 0"},
      // Another side, another stage, or a stage whose text names no group.
      {"GetEnemyType(2, false)", 30, "second false 0 0"},
      {"GetEnemyType(1, true)", 30, "first false 0 0"},
      {"GetEnemyType(2.5, true)", 30, "second false 0 0"},
      // Stages outside the records.
      {"GetEnemyType(0, true)", 30, " false 0 0"},
      {"GetEnemyType(99, true)", 30, " false 0 0"},
      {"GetEnemyType(-2^31, true)", 30, " false 0 0"},
      {"GetEnemyType(nil, nil)", 30, " false 0 0"},
  };
  for (const Row& row : rows) {
    data->enemySources.Clear();
    AddSource("2", true, row.distance, "sourced");
    EXPECT_EQ(Eval(std::string("join(") + row.call + ")"), row.result)
        << row.call << " at " << row.distance;
  }
  EXPECT_EQ(data->enemySources.Find("0"), nullptr);  // looking a group up adds none

  // Without a player no source is near.
  data->enemySources.Clear();
  AddSource("2", true, 30, "sourced");
  ASSERT_EQ(Run("DeleteLevel()"), "");
  EXPECT_EQ(Eval("join(GetEnemyType(2, true))"), "second false 0 0");
}

TEST_F(MissionFunctions, EnemyTypePicksByWeightAndChoosesAmongCandidatesInGroupOrder) {
  data->checkpointInfos.resize(1);
  data->checkpointInfos[0].enemyTypes = {{"w30", 0, 30}, {"w70", 30, 100}};
  SeedWhere([] { return EngineRand() % 100 < 30; });
  EXPECT_EQ(Eval("GetEnemyType(1, true)"), "w30");
  SeedWhere([] { return EngineRand() % 100 >= 30; });
  EXPECT_EQ(Eval("GetEnemyType(1, true)"), "w70");
  data->checkpointInfos[0].enemyTypes = {{"half", 0, 50}};
  SeedWhere([] { return EngineRand() % 100 >= 50; });
  EXPECT_EQ(Eval("GetEnemyType(1, true)"), "");

  // The first draw chooses the candidate, the second picks its type.
  AddSource("1", true, 30, "a");
  AddSource("1", false, 30, "not on the side");
  AddSource("1", true, 50, "not near");
  AddSource("1", true, 35, "b");
  SeedWhere([] { return EngineRand() % 2 == 0; });
  EXPECT_EQ(Eval("join(GetEnemyType(1, true))"), "a true 40 20");
  SeedWhere([] { return EngineRand() % 2 == 1; });
  EXPECT_EQ(Eval("join(GetEnemyType(1, true))"), "b true 45 20");
}

TEST_F(MissionFunctions, SourceNearTestsTheSideAndAnExistingGroup) {
  AddSource("5", true, 30, "x");
  AddSource("6", true, 50, "x");
  struct Row {
    const char* call;
    const char* result;
  } const rows[] = {
      {"IsEnemySourceNear(true, '5')", "true"},     {"IsEnemySourceNear(false, '5')", "false"},
      {"IsEnemySourceNear(1, 5)", "true"},          {"IsEnemySourceNear(true, '6')", "false"},
      {"IsEnemySourceNear(true, 'none')", "false"}, {"IsEnemySourceNear(true, {})", "false"},
  };
  for (const Row& row : rows) EXPECT_EQ(Eval(row.call), row.result) << row.call;
  EXPECT_EQ(data->enemySources.Find("none"), nullptr);
  ASSERT_EQ(Run("DeleteLevel()"), "");
  EXPECT_EQ(Eval("IsEnemySourceNear(true, '5')"), "false");
}

TEST_F(MissionFunctions, SourceSpotIsItsPointMovedByTwoInsideTheMapMargin) {
  // The small level's map is 1000 wide: spots may lie within 480 of the centre.
  struct Row {
    float playerSpeed;
    const char* call;
    const char* result;
  } const rows[] = {
      {0, "GetPositionForEnemy('e', 1, 'src', 10, 20)", "true 12 22"},
      {5, "GetPositionForEnemy('e', 1, 'src', 10, 20)", "true 12 22"},
      {0, "GetPositionForEnemy('e', 1, 7, -482, 478)", "true -480 480"},
      {0, "GetPositionForEnemy('e', 1, 'src', 478.5, 0)", "false 480.5 2"},
      {5, "GetPositionForEnemy('e', 1, 'src', 0, -483)", "false 2 -481"},
      {0, "GetPositionForEnemy('e', 1, 'src', 0/0, 0)", "false nan 2"},
  };
  for (const Row& row : rows) {
    CPLevel::Instance->playerSpeed = row.playerSpeed;
    const int firstDraw = DrawAfter(7, 0);
    EngineSrand(7);
    std::string result = Eval("join(" + std::string(row.call) + ")");
    if (std::size_t at = result.find("-nan"); at != std::string::npos) result.erase(at, 1);
    EXPECT_EQ(result, row.result) << row.call << " at speed " << row.playerSpeed;
    EXPECT_EQ(EngineRand(), firstDraw) << row.call << " drew";
  }
}

TEST_F(MissionFunctions, SpotWithoutSourceLiesAheadOfAMovingPlayerElseOnTheSquare) {
  const D3DXVECTOR3 p = player->position;
  const D3DXVECTOR3 forward = VehicleForward(player->rotation);
  auto spot = [&](const char* expectAccepted) {
    std::string text = Eval("join(GetPositionForEnemy('e', 1, nil, 0, 0))");
    float x = 0, y = 0;
    char accepted[8] = {};
    EXPECT_EQ(std::sscanf(text.c_str(), "%7s %f %f", accepted, &x, &y), 3) << text;
    EXPECT_STREQ(accepted, expectAccepted) << text;
    return D3DXVECTOR2(x - p.x, y - p.y);
  };

  // Moving at 5 with a first draw not divisible by 5: 20 units out, ahead of the car.
  CPLevel::Instance->playerSpeed = 5;
  SeedWhere([] { return EngineRand() % 5 != 0; });
  D3DXVECTOR2 d = spot("true");
  EXPECT_NEAR(std::hypot(d.x, d.y), 20.0f, 1e-3f);
  EXPECT_GT((d.x * forward.x + d.y * forward.y) / 20.0f, 0.95f);

  // Standing, or one draw in five when moving: on the square of side 40 around the player.
  for (float speed : {0.0f, 5.0f}) {
    CPLevel::Instance->playerSpeed = speed;
    SeedWhere([] { return EngineRand() % 5 == 0; });
    d = spot("true");
    const bool onSide = (std::fabs(d.x) == 20 && d.y >= -20 && d.y < 20) ||
                        (std::fabs(d.y) == 20 && d.x >= -20 && d.x < 20);
    EXPECT_TRUE(onSide) << d.x << " " << d.y;
  }

  // A map too small for any spot: two tries of three draws each, the last spot returned.
  CPLevel::Instance->playerSpeed = 0;
  CPLevel::Instance->mapWidth = 10;
  const int seventhDraw = DrawAfter(3, 6);
  EngineSrand(3);
  spot("false");
  EXPECT_EQ(EngineRand(), seventhDraw);

  // Without a level nothing is placed.
  ASSERT_EQ(Run("DeleteLevel()"), "");
  EXPECT_EQ(Eval("join(GetPositionForEnemy('e', 1, nil, 0, 0))"), "false 0 0");
  EXPECT_EQ(Eval("join(GetPositionForEnemy('e', 1, 'src', 0, 0))"), "false 0 0");
}

TEST_F(MissionFunctions, EnemyDataPushesItsRecordInScriptOrderAndAddsMissingNames) {
  // Without a table every name reads as the empty record.
  EXPECT_EQ(Eval("join(GetEnemyData('tank'))"), "0  0  ");
  ASSERT_TRUE(tree.WriteFile("Data/enemydata.txt", "tank;1.5;2.5;ta;tb;tc\n"));
  CPEnemyDataTable table;
  // numberA, textB, numberB, textA, textC.
  EXPECT_EQ(Eval("join(GetEnemyData('tank'))"), "1.5 tb 2.5 ta tc");
  EXPECT_EQ(Eval("join(GetEnemyData('ghost'))"), "0  0  ");
  EXPECT_EQ(table.records.count("ghost"), 1u);
  EXPECT_NE(Run("GetEnemyData(nil)").find("bad argument"), std::string::npos);
  EXPECT_NE(Run("GetEnemyData({})").find("bad argument"), std::string::npos);
}

}  // namespace
}  // namespace scriptapi_test
