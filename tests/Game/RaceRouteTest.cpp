/*
 * Drives cars around a ring of waypoints by setting their positions and calling UpdateLaps, then
 * checks the lap counting. An update finds a car's nearest waypoint, adds the wrapped advance from
 * its previous one to the progress, and counts a lap when enough progress meets the finish. The
 * results are spread over the level, which holds waypoints, progress and place slots, and
 * gameData, which holds the rounds and outlives a deleted level.
 */
#include <gtest/gtest.h>

#include "Game/Level.h"
#include "RaceTestSupport.h"

namespace {

using race_test::RouteFixture;

struct RouteTest : RouteFixture {};

TEST_F(RouteTest, ThreeLapsSendTheLapMessagesThenThePlayerTakesTheFirstSlot) {
  gameData.roundsNumber = 3;
  MakeRoute(100);
  DriveLap(player);
  EXPECT_EQ(NewCommands("game_interface"),
            (std::vector<std::string>{"show_message:krug_proiden!"}));
  EXPECT_EQ(gameData.playerRound.round, 2);
  // 99 forward steps, the last one (99 -> 0) wrapped to 0: n - 1 per lap.
  EXPECT_EQ(gameData.playerRound.progress, 99);
  DriveLap(player);
  EXPECT_EQ(NewCommands("game_interface"),
            (std::vector<std::string>{"show_message:posledniy_krug!"}));
  // Two of three laps are done, so the slot is still at -1, the value for empty.
  EXPECT_EQ(level->placeSlots[0], -1);
  DriveLap(player);
  EXPECT_TRUE(NewCommands("game_interface").empty());
  // The player is entered as 10, while opponents are entered by their index in vehicles. The slot
  // is taken when the round, now 4, passes the 3 laps of the race.
  EXPECT_EQ(level->placeSlots, (std::array<std::int32_t, 3>{10, -1, -1}));
  EXPECT_EQ(gameData.playerRound.round, 4);
}

TEST_F(RouteTest, ThePlayersLapNeedsTheProgressAndTheLineWithinTwoUnits) {
  gameData.roundsNumber = 5;
  struct Case {
    std::int32_t progress;
    float along;  // distance along the road from the finish line
    bool lap;
  };
  // On 100 waypoints a progress of 80 is enough and 79 is not, even exactly on the line. The
  // distance counts on both sides of the line, with 2.0 still inside.
  for (const Case& c : {Case{80, 2.0f, true}, Case{80, 2.5f, false}, Case{79, 0.0f, false},
                        Case{80, -2.0f, true}}) {
    MakeRoute(100);
    level->playerProgress = c.progress;
    player->position = At(0) + D3DXVECTOR3(0, c.along, 0);
    level->UpdateLaps();
    EXPECT_EQ(gameData.playerRound.round, c.lap ? 2 : 1)
        << "progress " << c.progress << " at " << c.along;
    // The round state is not part of the level, so without this reset the next case would start
    // from the round reached here.
    gameData.playerRound = CPRoundState();
    DeleteLevel();
  }
}

TEST_F(RouteTest, WithoutStartPostsTheLapNeedsTheFinishPoint) {
  gameData.roundsNumber = 5;
  for (float across : {1.5f, 3.0f}) {
    MakeRoute(100);
    // With the finish line at zero the distance is measured to a point, so an offset across the
    // road counts too: 1.5 is within two units and 3.0 is not.
    level->finishLine = D3DXVECTOR3(0, 0, 0);
    level->playerProgress = 80;
    player->position = At(0) + D3DXVECTOR3(across, 0, 0);
    level->UpdateLaps();
    EXPECT_EQ(gameData.playerRound.round, across <= 2.0f ? 2 : 1) << across;
    gameData.playerRound = CPRoundState();
    DeleteLevel();
  }
}

TEST_F(RouteTest, AdvanceWrapsOverTheStartByTheRouteSizeLessOne) {
  MakeRoute(100);
  struct Case {
    std::int32_t from, to, delta;
  };
  // 1 - 98 + 99 = 2; the other way round -2; small moves stay as they are.
  for (const Case& c : {Case{98, 1, 2}, Case{1, 98, -2}, Case{5, 10, 5}, Case{10, 5, -5},
                        Case{0, 99, 0}, Case{99, 0, 0}})
    EXPECT_EQ(level->WrappedAdvance(c.from, c.to), c.delta) << c.from << " -> " << c.to;

  // The stored waypoint is where the advance is measured from, so the move to waypoint 1 adds 2 to
  // a progress of 0.
  level->playerWaypoint = 98;
  player->position = At(1);
  level->UpdateLaps();
  EXPECT_EQ(level->playerProgress, 2);
  EXPECT_EQ(level->playerWaypoint, 1);
}

TEST_F(RouteTest, NearestWaypointIsWithinAbout316UnitsAndTheLaterOfTwoEqualOnesWins) {
  MakeRoute(100);
  // The squared distances are 99856, within reach, and 100489, beyond it; -1 means that no
  // waypoint is near enough.
  EXPECT_EQ(level->NearestWaypoint(At(0) + D3DXVECTOR3(316, 0, 0)), 0);
  EXPECT_EQ(level->NearestWaypoint(At(0) + D3DXVECTOR3(317, 0, 0)), -1);
  lines[1].centre = lines[0].centre;
  EXPECT_EQ(level->NearestWaypoint(At(0)), 1);
}

TEST_F(RouteTest, FinishersFillTheSlotsInOrderOnce) {
  gameData.roundsNumber = 1;
  MakeRoute(100);
  CPVehicle* first = AddOpponent("car");
  CPVehicle* traffic = AddOpponent("bus", VEHICLE_TRAFFIC);
  CPVehicle* second = AddOpponent("car");

  DriveLap(player);
  // Waypoint 100 is waypoint 0 again, so the loop ends on the finish. The player stays parked
  // there meanwhile and must not take a second slot.
  for (int w = 1; w <= 100; ++w) {
    first->position = At(w);
    traffic->position = At(w);
    level->UpdateLaps();
  }
  for (int w = 1; w <= 100; ++w) {
    second->position = At(w);
    level->UpdateLaps();
  }
  // Keys are the name and the index in vehicles; the traffic car takes no slot.
  EXPECT_EQ(level->placeSlots, (std::array<std::int32_t, 3>{10, 0, 2}));
  ASSERT_TRUE(gameData.opponentRounds.Contains("car0"));
  EXPECT_EQ(gameData.opponentRounds["car0"].round, 2);
  EXPECT_FALSE(gameData.opponentRounds.Contains("bus1"));

  // A second lap of the first opponent takes nothing more.
  for (int w = 1; w <= 100; ++w) {
    // The round goes on counting after the finish, so the slots need their own guard against a car
    // that is already entered.
    first->position = At(w);
    level->UpdateLaps();
  }
  EXPECT_EQ(level->placeSlots, (std::array<std::int32_t, 3>{10, 0, 2}));
  EXPECT_EQ(gameData.opponentRounds["car0"].round, 3);
}

// The lap state is filed under the opponent's model name, as the HUD's standings look it up, not
// under the name of its object tree's root.
TEST_F(RouteTest, AnOpponentsLapStateIsFiledUnderItsModelName) {
  gameData.roundsNumber = 3;
  MakeRoute(100);
  CPVehicle* opponent = AddOpponent("subaru1");
  // Renamed after it joined, so the two possible keys differ: model name plus index 0 gives
  // "subaru10", the object's name would give "body0".
  opponent->name = "body";
  DriveLap(opponent);
  EXPECT_EQ(gameData.opponentRounds["subaru10"].round, 2);
  EXPECT_FALSE(gameData.opponentRounds.Contains("body0"));
}

TEST_F(RouteTest, AnOpponentOutOfReachKeepsItsWaypointAndProgress) {
  MakeRoute(100);
  CPVehicle* opponent = AddOpponent("car");
  opponent->position = At(10);
  level->opponentWaypoints[0] = 5;
  level->UpdateLaps();
  EXPECT_EQ(level->opponentProgress[0], 5);
  // No waypoint is within reach here, so the update must not store the -1 as the car's waypoint or
  // take an advance from it.
  opponent->position = D3DXVECTOR3(1000, 1000, 0);
  level->UpdateLaps();
  EXPECT_EQ(level->opponentWaypoints[0], 10);
  EXPECT_EQ(level->opponentProgress[0], 5);
  // The filed state starts its progress at -1 and gets the same advance of 5, which leaves it one
  // behind the level's count.
  EXPECT_EQ(gameData.opponentRounds["car0"].progress, -1 + 5);
}

TEST_F(RouteTest, ACarParkedOnTheFinishOfAShortLoopCountsOneLapPerPassage) {
  gameData.roundsNumber = 10;
  // A lap of this loop yields a progress of 9, so the amount needed for a lap has to shrink with
  // the route.
  MakeRoute(10);
  DriveLap(player);
  EXPECT_EQ(gameData.playerRound.round, 2);
  // The car is on the line in all 50 updates, so position alone must not count a lap.
  for (int frame = 0; frame < 50; ++frame) level->UpdateLaps();
  EXPECT_EQ(gameData.playerRound.round, 2);
  DriveLap(player);
  EXPECT_EQ(gameData.playerRound.round, 3);
}

TEST_F(RouteTest, ACarBehindTheLineGainsNoProgressBeforeItsFirstPassage) {
  MakeRoute(100);
  player->position = At(97);
  // Matches the car's position, so that the first update measures a single step from 97 and not a
  // jump from another waypoint.
  level->playerWaypoint = 97;
  gameData.playerRound.progress = 0;
  for (int w = 98; w <= 100; ++w) {
    player->position = At(w);
    level->UpdateLaps();
  }
  // 97 -> 98 -> 99 -> 0: two steps, then reset on the finish waypoint in the first lap.
  EXPECT_EQ(level->playerProgress, 2);
  EXPECT_EQ(gameData.playerRound.progress, 0);
  EXPECT_EQ(gameData.playerRound.round, 1);
}

}  // namespace
