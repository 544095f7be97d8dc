// A whole race on the demo level as the program runs it: level1 loaded from a copy of the demo
// tree through the real render-object loader and the game's links, the car physics, the AI task
// and the race frame in the kernel, on a manual clock. The player stands still; the three
// opponents drive two laps, take the three places apart from each other, and the scripts hear
// "lost!" and "game_over".

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "DemoRaceRig.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/Vehicle.h"

namespace {

constexpr int kLaps = 2;
constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;
// Two laps of the 1070-unit ring take the opponents well under three minutes.
constexpr int kMaxFrames = 60 * 240;

struct RaceRun {
  std::vector<std::string> commands;  // every script's commands, in the order they were sent
  std::uint64_t poseHash = 0;         // every car's pose after every frame
  int frames = 0;                     // until the race was over
  bool finished = false;
  std::array<std::int32_t, 3> placeSlots{};
  std::array<int, 3> placeFrames{-1, -1, -1};  // the frame each place slot was taken
  std::vector<std::int32_t> opponentLaps;      // laps completed per opponent
  std::vector<std::string> opponentNames;
  std::vector<float> opponentTurns;  // turns about the ring's centre, counter-clockwise positive
  float playerMoved = 0;             // the player's distance from its start
};

class DemoRace : public ::testing::Test {
 protected:
  // One race from a fresh load; everything the run touches is made here and torn down after.
  RaceRun Run(bool reversed) {
    RaceRun result;
    EXPECT_NE(std::getenv("KELVANE_TEST_SOURCE_DIR"), nullptr);
    if (!std::getenv("KELVANE_TEST_SOURCE_DIR")) return result;
    gametest::DemoRaceRig rig;
    EXPECT_EQ(rig.copyError, "");
    CPGameData* data = rig.data.get();
    data->roundsNumber = kLaps;

    CPLevel* level = InitLevel("level1", false);
    EXPECT_EQ(level->vehicles.size(), 3u);
    level->reversed = reversed;
    level->StartRace();
    level->updateTime = true;
    data->levelStarted = true;
    const D3DXVECTOR3 playerStart = level->playerVehicle->position;
    std::vector<float> bearing;
    for (const auto& vehicle : level->vehicles)
      bearing.push_back(std::atan2(vehicle->position.y, vehicle->position.x));
    result.opponentTurns.assign(bearing.size(), 0.0f);

    for (; result.frames < kMaxFrames && !level->raceOver; ++result.frames) {
      rig.Frame();
      for (std::size_t i = 0; i < 3; ++i)
        if (level->placeSlots[i] != -1 && result.placeFrames[i] < 0)
          result.placeFrames[i] = result.frames;
      std::vector<const CPVehicle*> cars{level->playerVehicle.Get()};
      for (const auto& vehicle : level->vehicles) cars.push_back(vehicle.Get());
      for (const CPVehicle* car : cars) {
        const float pose[7] = {car->position.x, car->position.y, car->position.z, car->rotation.x,
                               car->rotation.y, car->rotation.z, car->rotation.w};
        Mix(result.poseHash, pose, sizeof pose);
      }
      for (std::size_t k = 0; k < bearing.size(); ++k) {
        const D3DXVECTOR3& at = level->vehicles[k]->position;
        const float now = std::atan2(at.y, at.x);
        result.opponentTurns[k] += std::remainder(now - bearing[k], kTurn) / kTurn;
        bearing[k] = now;
      }
    }
    const D3DXVECTOR3 moved = level->playerVehicle->position - playerStart;
    result.playerMoved = D3DXVec3Length(&moved);
    result.finished = level->finished;
    result.placeSlots = level->placeSlots;
    for (std::size_t k = 0; k < level->vehicles.size(); ++k) {
      const std::string key = level->vehicles[k]->modelName + std::to_string(k);
      result.opponentNames.push_back(key);
      const CPRoundState* state = data->opponentRounds.Find(key);
      result.opponentLaps.push_back(state ? state->round - 1 : -1);
    }
    for (const CPRefPtr<CPLuaScript>& listener : rig.listeners)
      for (const CPScriptCommand& command : listener->PendingInOrder()) {
        std::string text = listener->Name() + " " + command.name + ":";
        // The car's handle counts on across races in one process; its presence is what matters.
        if (command.name != "add_object")
          for (std::size_t i = 0; i < command.params.size(); ++i)
            text += (i ? "," : "") + command.params[i];
        result.commands.push_back(text);
      }
    return result;
  }

  static void Mix(std::uint64_t& hash, const void* bytes, std::size_t size) {
    if (hash == 0) hash = 1469598103934665603ull;
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  }

  // The commands one script got, in order.
  static std::vector<std::string> Of(const RaceRun& run, const std::string& script) {
    std::vector<std::string> out;
    for (const std::string& command : run.commands)
      if (command.rfind(script + " ", 0) == 0) out.push_back(command.substr(script.size() + 1));
    return out;
  }

  // The ring is driven counter-clockwise, clockwise when reversed.
  static void ExpectOpponentsWon(const RaceRun& run, float direction, int minGapFrames) {
    EXPECT_TRUE(run.finished) << "after " << run.frames << " frames";
    EXPECT_LT(run.playerMoved, 1.0f);
    ASSERT_EQ(run.opponentLaps.size(), 3u);
    for (std::size_t k = 0; k < run.opponentLaps.size(); ++k) {
      EXPECT_GE(run.opponentLaps[k], kLaps) << run.opponentNames[k];
      // Two laps from a start a few units from the line, and not much more: no short cuts.
      EXPECT_GT(direction * run.opponentTurns[k], kLaps - 0.1f) << run.opponentNames[k];
      EXPECT_LT(direction * run.opponentTurns[k], kLaps + 1.0f) << run.opponentNames[k];
    }
    // Each opponent holds one of the three places; the player none.
    std::array<std::int32_t, 3> slots = run.placeSlots;
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::array<std::int32_t, 3>{0, 1, 2}));
    // They differ in pull and pace limits, so they finish apart, not as one pack (which came in
    // within three frames).
    for (std::size_t i = 1; i < 3; ++i)
      EXPECT_GE(run.placeFrames[i] - run.placeFrames[i - 1], minGapFrames)
          << "place " << i + 1 << " after place " << i;
    std::vector<std::string> interface = Of(run, "game_interface");
    std::erase_if(interface, [](const std::string& c) { return !c.starts_with("show_message:"); });
    ASSERT_FALSE(interface.empty());
    EXPECT_EQ(interface.back(), "show_message:lost!");
    // The player's car announces itself to its script with its steering angle, and the race's
    // end follows once.
    EXPECT_EQ(Of(run, "jeep"),
              (std::vector<std::string>{"add_object:", "set_car_params:0.40,0.00,0.00,0.00",
                                        "set_car_params2:0.00,0.00", "game_over:"}));
  }
};

TEST_F(DemoRace, TheOpponentsDriveTwoLapsTakeTheThreePlacesAndThePlayerHasLost) {
  const RaceRun run = Run(false);
  ExpectOpponentsWon(run, 1.0f, 30);  // half a second
  // Seeded alike on the same clock, a second race repeats the first exactly.
  const RaceRun again = Run(false);
  EXPECT_EQ(again.frames, run.frames);
  EXPECT_EQ(again.poseHash, run.poseHash);
  EXPECT_EQ(again.commands, run.commands);
}

TEST_F(DemoRace, ReversedTheOpponentsStillDriveTwoLapsAndWin) {
  // Clockwise the respawns after the hairpin bunch them: a sixth of a second.
  ExpectOpponentsWon(Run(true), -1.0f, 10);
}

}  // namespace
