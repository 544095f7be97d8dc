// Consecutive races in the real program for thousands of frames: the player's car on an autopilot
// along the race path with its gun held, three AI cars, level1's turret, bonuses dropped from the
// mission files, and the level taken down and loaded again between races. Nothing may trip the
// sanitizers (leaks included), and the live heap, after every script state is collected, may not
// creep from race to race.
//
// KELVANE_SOAK_FRAMES sets the length (`make soak`: 10000); the default is the short variant
// `make test` runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "App/ProgramRunner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kDefaultFrames = 2500;
constexpr int kHeapEvery = 500;
constexpr long kHeapGrowthBound = 256 * 1024;

// The script of the soak. Two races before the first heap sample compared have loaded both levels
// once (what fills once per level, its textures and meshes, is full by then); four race switches
// fall between the two samples, so that both are taken on level1 at the same point of a race: races
// run level1, level2, level1 | level2, level1, level2, level1 (six reloads).
constexpr const char* kSoakScript = R"(local log = io.open("soak.txt", "w")
local levels = {"level1", "level2"}
local switches = SWITCHES
local races = 0
local player = nil
local checkpoints = 0
local bonusesDropped = 0
local playerFound = 0

InitPlayer()
SetPlayerName("democar")
CommitCarSettings()
SetPlayerType(false)

local function startRace()
  races = races + 1
  local name = levels[(races - 1) % 2 + 1]
  InitLevel(name, false)
  SetNumRounds(99)
  LoadMissionInfo(name .. "_mission.txt")
  checkpoints = GetCheckPointsCount()
  StartLevel()
  SetLevelStarted(true)
  SetUpdateTime(true)
  GetPlayerSplineAngle(true)
  -- The player is the only one standing on its own position.
  local x, y, z = GetPlayerPosition()
  local _, _, _, handle, distance = GetNearestSornathPlayer(x, y, z, false)
  player = (handle and distance == 0) and handle or nil
  if player then playerFound = playerFound + 1 end
  log:write("race ", races, " ", name, " checkpoints ", checkpoints, "\n")
end

local function endRace()
  SetShot(player, false)
  StopLevel()
  DeleteLevel()
  SetLevelStarted(false)
  player = nil
end

-- Steers onto the path's heading at the player: the signed angle from the path to the car.
local function drive(frame)
  local _, pathAngle = GetPlayerSplineAngle()
  local hx, hy = GetPlayerDirection()
  if not hx then return end
  local px, py = math.cos(pathAngle), math.sin(pathAngle)
  local dot = math.max(-1, math.min(1, px * hx + py * hy))
  local error = math.acos(dot)
  if px * hy - py * hx < 0 then error = -error end
  local steer = math.max(-1, math.min(1, error * 2))
  SetCarParams(player, math.abs(error) > 1 and 0.4 or 1, steer)
  local x, y, z = GetPlayerPosition()
  SetShot(player, true)
  SetWeaponPos(x + hx * 30, y + hy * 30, z, nil)
  if frame % 90 == 0 and checkpoints > 0 then
    SetBonus(x + hx * 25, y + hy * 25, (frame / 90) % checkpoints)
    bonusesDropped = bonusesDropped + 1
  end
end

local frame = 0
startRace()
while true do
  frame = frame + 1
  while SetNextCommand(globalObject) do end
  if frame == TOTAL then
    endRace()
    log:write("end races ", races, " players ", playerFound, " bonuses ", bonusesDropped, "\n")
    log:close()
  elseif frame == TOTAL + 2 then
    KillAllTasks()
  elseif frame < TOTAL then
    if switches[frame] then
      endRace()
      startRace()
    elseif player then
      drive(frame)
    end
  end
  Update()
end
)";

int SoakFrames() {
  const char* text = std::getenv("KELVANE_SOAK_FRAMES");
  const int frames = text ? std::atoi(text) : kDefaultFrames;
  // Whole heap intervals, at least the short variant.
  return std::max(kDefaultFrames, frames / kHeapEvery * kHeapEvery);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// "<frame> heap <bytes>" lines by frame.
std::map<int, long> HeapSamples(const std::vector<std::string>& record) {
  std::map<int, long> samples;
  for (const std::string& line : record) {
    std::istringstream in(line);
    int frame = 0;
    std::string word;
    long bytes = 0;
    if (in >> frame >> word >> bytes && word == "heap") samples[frame] = bytes;
  }
  return samples;
}

// One soak run serves every check below.
class Soak : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    if (!source) return;
    tree_ = new platform::TempDataTree();
    std::error_code error;
    fs::copy(fs::path(source) / "demo", tree_->Root(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    if (error) return;

    total_ = SoakFrames();
    // 10000 frames: from 2000; the short variant: from 1000.
    from_ = std::max(1000, total_ / 5);
    const int gap = (total_ - from_) / 4;
    // Both compared samples fall gap / 2 frames into a level1 race: the shots, bonuses and
    // particles alive then swing the heap by a few hundred KB within a race.
    const int warmUpEnd = from_ - gap / 2;
    std::string switches =
        "{[" + std::to_string(warmUpEnd / 2) + "]=true,[" + std::to_string(warmUpEnd) + "]=true,";
    for (int i = 0; i < 4; ++i)
      switches += "[" + std::to_string(from_ + gap / 2 + i * gap) + "]=true,";
    switches += "}";
    std::string script = ReplaceAll(kSoakScript, "TOTAL", std::to_string(total_ + 20));
    script = ReplaceAll(script, "SWITCHES", switches);
    if (!tree_->WriteFile("Data/Scripts/main.lua", script)) return;

    setenv("KELVANE_HEAP_EVERY", std::to_string(kHeapEvery).c_str(), 1);
    run_ = new apptest::Run(apptest::RunProgram(
        *tree_, {"--fixed-step=0.0166667", "--seed=1"}, "", "", /*logToStderr=*/true,
        /*onScreen=*/false, /*timeoutSeconds=*/static_cast<unsigned>(total_ / 4 + 120)));
    unsetenv("KELVANE_HEAP_EVERY");
    soakLog_ = tree_->ReadFile("soak.txt").value_or("");
  }
  static void TearDownTestSuite() {
    delete run_;
    run_ = nullptr;
    delete tree_;
    tree_ = nullptr;
  }
  void SetUp() override {
    if (!run_)
      GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set, or the demo tree cannot be copied";
  }

  static platform::TempDataTree* tree_;
  static apptest::Run* run_;
  static std::string soakLog_;
  static int total_;
  static int from_;
};

platform::TempDataTree* Soak::tree_ = nullptr;
apptest::Run* Soak::run_ = nullptr;
std::string Soak::soakLog_;
int Soak::total_ = 0;
int Soak::from_ = 0;

TEST_F(Soak, RacesRunOneAfterAnotherWithoutASanitizerReport) {
  ASSERT_EQ(run_->exitCode, 0) << run_->log;
  for (const char* report : {"AddressSanitizer", "LeakSanitizer", "runtime error"})
    EXPECT_EQ(run_->log.find(report), std::string::npos) << run_->log;
  // Seven races, the player's car found in each, bonuses dropped.
  EXPECT_NE(soakLog_.find("end races 7 players 7 bonuses "), std::string::npos) << soakLog_;
  EXPECT_EQ(soakLog_.find(" bonuses 0\n"), std::string::npos) << soakLog_;
}

TEST_F(Soak, LiveHeapStaysLevelFromRaceToRace) {
  const std::map<int, long> heap = HeapSamples(run_->record);
  ASSERT_TRUE(heap.count(from_) && heap.count(total_)) << ::testing::PrintToString(run_->record);
  std::string figures;
  for (const auto& [frame, bytes] : heap)
    figures += std::to_string(frame) + ": " + std::to_string(bytes) + "\n";
  std::printf("live heap by frame:\n%s", figures.c_str());
  EXPECT_LE(heap.at(total_) - heap.at(from_), kHeapGrowthBound) << figures;
}

}  // namespace
