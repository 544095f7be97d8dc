// Time attack on the demo level as the program runs it: level1 loaded from a copy of the demo tree
// through the real render-object loader and the game's links, the car physics and the race frame
// in the kernel, on one manual clock. The test drives the player's car round the ring itself.
// Attempt 1 sets the best lap; the next attempts race its ghost, which must be filed every frame
// at the recorded run's positions, and end in "finish!" when faster, "lost!" when slower. The
// saved game is then loaded by a second run of this binary, where the ghost races again. Last, the
// real program runs its own time attack from the menu and saves it; its ghost races here.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "DemoRaceRig.h"
#include "Game/GameData.h"
#include "Game/Level.h"
#include "Game/LevelRenderLink.h"
#include "Game/Vehicle.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Render/Camera.h"
#include "App/ProgramRunner.h"
#include "app/GameLinks.h"

namespace {

namespace fs = std::filesystem;

constexpr float kFrame = gametest::kFrameSeconds;
// One lap of the 1070-unit ring takes well under a minute at full throttle.
constexpr int kMaxFrames = 60 * 120;
constexpr float kRingRadius = 170.0f;
// The second run of this binary reads the saved game from here and checks the run it holds.
constexpr const char* kSavedTreeVariable = "KELVANE_GHOST_SAVE_DIR";
constexpr const char* kSavedRunVariable = "KELVANE_GHOST_RUN";

// Forwards everything to the program's link and notes where the ghost stood each time it was
// filed for drawing.
class GhostWatch : public CPLevelRenderLink {
 public:
  explicit GhostWatch(CPLevelRenderLink& inner) : inner_(inner) {}

  struct Filing {
    D3DXVECTOR3 position;
    D3DXVECTOR3 worldTranslation;
  };
  std::vector<Filing> ghostFilings;  // this frame's
  const CPGameObject* ghost = nullptr;

  CPRefPtr<CPGameObject> LoadRenderObject(const std::string& name, std::int32_t layer) override {
    return inner_.LoadRenderObject(name, layer);
  }
  void SetDefaultVertexColour(D3DCOLOR c) override { inner_.SetDefaultVertexColour(c); }
  void LoadSky(std::int32_t level, std::int32_t flags) override { inner_.LoadSky(level, flags); }
  void SetAmbient(D3DCOLOR p, const D3DXVECTOR4& v) override { inner_.SetAmbient(p, v); }
  void SetDefaultStates() override { inner_.SetDefaultStates(); }
  void RegisterLevelView(const CPLevelView& view) override { inner_.RegisterLevelView(view); }
  void ClearLevelView() override { inner_.ClearLevelView(); }
  std::int32_t LightCount() override { return inner_.LightCount(); }
  void AppendLight(const D3DLIGHT9& light) override { inner_.AppendLight(light); }
  void SetBlurCenter(float b) override { inner_.SetBlurCenter(b); }
  void SetMotionBlur(float amount) override { inner_.SetMotionBlur(amount); }
  void SetBlurAlpha(std::uint8_t alpha) override { inner_.SetBlurAlpha(alpha); }
  void SetFade(float value) override { inner_.SetFade(value); }
  void ProjectShadow(CPGameObject* shadow, const D3DXMATRIX& world, CPGameObject* v) override {
    inner_.ProjectShadow(shadow, world, v);
  }
  void SetLayerCamera(std::int32_t layer, CPPerspectiveCamera* camera) override {
    inner_.SetLayerCamera(layer, camera);
  }
  void SetLayerTransform(std::int32_t layer, const D3DXMATRIX& matrix) override {
    inner_.SetLayerTransform(layer, matrix);
  }
  void ReleaseMeshes() override { inner_.ReleaseMeshes(); }
  void ClearParticles() override { inner_.ClearParticles(); }
  CPLevelTreeTarget* MainRenderBlock() override { return inner_.MainRenderBlock(); }
  void AddToRenderBlock(CPGameObject* object) override {
    if (object && object == ghost)
      ghostFilings.push_back(
          {object->position,
           D3DXVECTOR3(object->worldMatrix._41, object->worldMatrix._42, object->worldMatrix._43)});
    inner_.AddToRenderBlock(object);
  }
  void AddRenderable(CPRefObject* renderable) override { inner_.AddRenderable(renderable); }
  void CollectQuadTree(const CPPerspectiveCamera& camera) override {
    inner_.CollectQuadTree(camera);
  }
  void BeginStatic() override { inner_.BeginStatic(); }
  void EndStatic() override { inner_.EndStatic(); }
  void AddStaticTree(CPGameObject* object) override { inner_.AddStaticTree(object); }
  void BuildQuadTree(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize,
                     const std::vector<CPRefPtr<CPGameObject>>& objects) override {
    inner_.BuildQuadTree(centre, halfSize, objects);
  }
  void TransformVertices(CPGameObject* object, const D3DXMATRIX& matrix) override {
    inner_.TransformVertices(object, matrix);
  }
  void SetInstanced(CPGameObject* object, bool instanced) override {
    inner_.SetInstanced(object, instanced);
  }
  void SetMaterial(CPGameObject* object, const CPRefPtr<CPMaterial>& material) override {
    inner_.SetMaterial(object, material);
  }
  void SetGeometry(CPGameObject* object, const CPLevelVertex* vertices, std::size_t vertexCount,
                   const std::uint16_t* indices, std::size_t indexCount) override {
    inner_.SetGeometry(object, vertices, vertexCount, indices, indexCount);
  }
  const void* VisualMaterial(CPGameObject* object) override {
    return inner_.VisualMaterial(object);
  }
  void SetShadowMaterial(CPGameObject* shadow, CPRefObject* car) override {
    inner_.SetShadowMaterial(shadow, car);
  }

 private:
  CPLevelRenderLink& inner_;
};

// The forward direction's angle in the ground plane (the car's forward axis is its -y).
float HeadingOf(const CPVehicle& vehicle) {
  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &vehicle.rotation);
  const D3DXVECTOR3 axis(0, -1, 0);
  D3DXVECTOR3 forward;
  D3DXVec3TransformNormal(&forward, &axis, &turn);
  return std::atan2(forward.y, forward.x);
}

// Steers for a point on the ring's centre line a little ahead, counter-clockwise; positive
// steering turns right, as the demo car script's autopilot has it.
float RingSteering(const CPVehicle& vehicle) {
  const float at = std::atan2(vehicle.position.y, vehicle.position.x) + 0.2f;
  const float aimX = kRingRadius * std::cos(at) - vehicle.position.x;
  const float aimY = kRingRadius * std::sin(at) - vehicle.position.y;
  const float error =
      std::remainder(HeadingOf(vehicle) - std::atan2(aimY, aimX), 2 * std::numbers::pi_v<float>);
  constexpr float kLimit = 0.3f;
  const float s = std::clamp(error, -kLimit, kLimit);
  return s * std::fabs(s) / kLimit;
}

// The sample the ghost moves towards at the race clock: the first one due at or after it. None
// (0) before the second sample is due and past the last one, when the ghost keeps its pose.
std::size_t LaterSample(const std::vector<CPRunSample>& run, float clock) {
  const auto later = std::find_if(run.begin(), run.end(),
                                  [clock](const CPRunSample& s) { return s.time >= clock; });
  return later == run.end() ? 0 : static_cast<std::size_t>(later - run.begin());
}

D3DXVECTOR3 Lerp(const CPRunSample& a, const CPRunSample& b, float clock) {
  const float t = (clock - a.time) / (b.time - a.time);
  return D3DXVECTOR3(a.position[0] + (b.position[0] - a.position[0]) * t,
                     a.position[1] + (b.position[1] - a.position[1]) * t,
                     a.position[2] + (b.position[2] - a.position[2]) * t);
}

std::uint64_t HashOf(const std::vector<CPRunSample>& run) {
  std::uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const void* bytes, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  };
  for (const CPRunSample& s : run) {
    mix(s.position.data(), sizeof s.position);
    mix(s.orientation.data(), sizeof s.orientation);
    mix(&s.partFlag, 1);
    mix(s.partOrientation.data(), sizeof s.partOrientation);
    mix(s.car2Orientation.data(), sizeof s.car2Orientation);
    mix(&s.time, sizeof s.time);
  }
  return hash;
}

struct Attempt {
  std::string outcome;  // the last "show_message" to "game_interface"
  bool gameOverToCar = false;
  float lapTime = 0;
  std::vector<CPRunSample> recorded;  // this race's run
  bool hadGhost = false;
  int ghostFramesChecked = 0;  // frames the ghost was due between two samples
  float turns = 0;             // the player's turns about the ring's centre
  // Where the player's car was after each frame, with the race clock then.
  std::vector<std::pair<float, D3DXVECTOR3>> path;
};

// The program's pieces for races on the demo tree, kept across attempts as in one run of the
// game: one clock, one game data, one kernel.
class TimeAttackGame {
 public:
  TimeAttackGame() {
    EXPECT_EQ(rig.copyError, "");
    data->profileName = "ANN";
  }

  std::vector<CPRunSample>& Best() { return data->levelBests[0].samples; }

  // One time-attack lap of level1, as the demo's main script starts it. The car waits at the line
  // for holdSeconds, then drives. Every frame with a ghost checks where it was filed.
  Attempt Race(float holdSeconds) {
    Attempt result;
    data->timeAttack = true;
    data->roundsNumber = 1;
    CPLevel* level = InitLevel("level1", false, true);
    level->StartRace();
    level->updateTime = true;
    data->levelStarted = true;
    // Only this race's commands are read at its end.
    for (const CPRefPtr<CPLuaScript>& listener : rig.listeners)
      while (listener->SetNextCommand()) {}
    result.hadGhost = static_cast<bool>(level->ghost);
    watch->ghost = level->ghost.Get();
    // The run the ghost plays, as it stood before this race could replace it.
    const std::vector<CPRunSample> ghostRun = Best();
    D3DXVECTOR3 ghostAt = level->ghost ? level->ghost->position : D3DXVECTOR3(0, 0, 0);
    // The ghost is the car's own shape, with the parts its run poses.
    // Plain pointers: the level deletes its objects whatever references are left.
    CPGameObject* ghostBike = nullptr;
    CPGameObject* ghostBike01 = nullptr;
    if (level->ghost) {
      ghostBike = level->ghost->FindObject("bike").Get();
      ghostBike01 = level->ghost->FindObject("bike01").Get();
      EXPECT_TRUE(ghostBike && ghostBike01 && level->ghost->FindObject("car2"));
      if (!ghostBike || !ghostBike01) return result;
    }
    float bearing = std::atan2(level->playerVehicle->position.y, level->playerVehicle->position.x);

    for (int frame = 0; frame < kMaxFrames && !level->raceOver; ++frame) {
      CPVehicle& player = *level->playerVehicle;
      const bool held = static_cast<float>(frame) * kFrame < holdSeconds;
      player.SetDriveControls(held ? 0.0f : 1.0f, RingSteering(player));
      player.SetBrake(held);
      watch->ghostFilings.clear();
      rig.Frame();

      const float now = std::atan2(player.position.y, player.position.x);
      result.turns += std::remainder(now - bearing, 2 * std::numbers::pi_v<float>) /
                      (2 * std::numbers::pi_v<float>);
      bearing = now;
      result.path.emplace_back(level->raceClock, player.position);
      if (!level->ghost) continue;
      // Drawn every frame, once.
      EXPECT_EQ(watch->ghostFilings.size(), 1u) << "frame " << frame;
      if (watch->ghostFilings.size() != 1 || level->finished) continue;
      // The frame that decides the lap may store a new best run; the frames before play the old.
      const GhostWatch::Filing& filed = watch->ghostFilings[0];
      const float raceClock = level->raceClock;
      const std::size_t later = LaterSample(ghostRun, raceClock);
      bool bikeShown = ghostBike->isVisible;
      if (later > 0) {
        ghostAt = Lerp(ghostRun[later - 1], ghostRun[later], raceClock);
        bikeShown = ghostRun[later].partFlag != 0;
        ++result.ghostFramesChecked;
      }
      const D3DXVECTOR3 off = filed.position - ghostAt;
      EXPECT_LT(D3DXVec3Length(&off), 1e-4f)
          << "frame " << frame << " clock " << raceClock << " ghost " << filed.position.x << ","
          << filed.position.y << " expected " << ghostAt.x << "," << ghostAt.y;
      const D3DXVECTOR3 world = filed.worldTranslation - filed.position;
      EXPECT_LT(D3DXVec3Length(&world), 1e-3f) << "frame " << frame;
      // One of the two pose parts is shown, the one the later sample names.
      EXPECT_EQ(ghostBike->isVisible, bikeShown) << "frame " << frame;
      EXPECT_NE(ghostBike01->isVisible, bikeShown) << "frame " << frame;
    }
    EXPECT_TRUE(level->raceOver) << "the lap was not over in time";
    result.recorded = level->runSamples;
    result.lapTime = data->playerRound.roundTimes[0];
    for (const CPRefPtr<CPLuaScript>& listener : rig.listeners)
      for (const CPScriptCommand& command : listener->PendingInOrder()) {
        if (listener->Name() == "game_interface" && command.name == "show_message" &&
            !command.params.empty())
          result.outcome = command.params[0];
        if (listener->Name() == "jeep" && command.name == "game_over") result.gameOverToCar = true;
      }
    watch->ghost = nullptr;
    level->StopRace();
    DeleteLevel();
    data->levelStarted = false;
    return result;
  }

  // Set by the rig as it puts the watch in front of the game's render link.
  GhostWatch* watch = nullptr;
  gametest::DemoRaceRig rig{[this](CPLevelRenderLink& game) {
    auto made = std::make_unique<GhostWatch>(game);
    watch = made.get();
    return std::unique_ptr<CPLevelRenderLink>(std::move(made));
  }};
  platform::TempDataTree& tree = rig.tree;
  std::unique_ptr<CPGameData>& data = rig.data;
};

// Runs this binary again on one test, with the given environment added; its exit code.
int RunThisBinary(const std::string& test, const std::vector<std::string>& environment) {
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=" + test;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& line : environment) putenv(const_cast<char*>(line.c_str()));
    execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(TimeAttack, TheGhostReplaysTheBestLapFinishOrLostAndReturnsFromTheSavedGame) {
  TimeAttackGame game;

  // Attempt 1, held back at the line: no ghost yet; the first lap is the best.
  const Attempt first = game.Race(4.0f);
  EXPECT_FALSE(first.hadGhost);
  EXPECT_EQ(first.outcome, "finish!");
  EXPECT_TRUE(first.gameOverToCar);
  EXPECT_GT(first.turns, 0.95f);
  EXPECT_LT(first.turns, 1.2f);
  ASSERT_GT(first.recorded.size(), 100u);
  for (std::size_t i = 1; i < first.recorded.size(); ++i)
    EXPECT_GT(first.recorded[i].time - first.recorded[i - 1].time, 0.05f) << "sample " << i;
  // Each sample holds the car where it stood at the sample's clock.
  for (const CPRunSample& sample : first.recorded) {
    const auto at = std::find_if(first.path.begin(), first.path.end(),
                                 [&](const auto& p) { return p.first == sample.time; });
    ASSERT_NE(at, first.path.end()) << "no frame at " << sample.time;
    const D3DXVECTOR3 off =
        at->second - D3DXVECTOR3(sample.position[0], sample.position[1], sample.position[2]);
    EXPECT_LT(D3DXVec3Length(&off), 1e-4f) << "sample at " << sample.time;
  }
  // Stored whole at the finish, with the lap time and the car.
  const CPLevelBest& best = game.data->levelBests[0];
  EXPECT_EQ(best.name, "democar");
  EXPECT_EQ(best.bestTime, first.lapTime);
  ASSERT_LE(best.samples.size(), first.recorded.size());
  EXPECT_TRUE(std::equal(best.samples.begin(), best.samples.end(), first.recorded.begin()));

  // Attempt 2 drives at once: faster, so it wins and its run becomes the ghost.
  const Attempt second = game.Race(0.0f);
  EXPECT_TRUE(second.hadGhost);
  EXPECT_GT(second.ghostFramesChecked, 60 * 10);
  EXPECT_LT(second.lapTime, first.lapTime);
  EXPECT_EQ(second.outcome, "finish!");
  EXPECT_EQ(best.bestTime, second.lapTime);

  // Attempt 3 is held back longer than the best lap was: "lost!", and the best stays.
  const std::vector<CPRunSample> bestRun = best.samples;
  const Attempt third = game.Race(2.0f);
  EXPECT_TRUE(third.hadGhost);
  EXPECT_GT(third.ghostFramesChecked, 60 * 10);
  EXPECT_GT(third.lapTime, second.lapTime);
  EXPECT_EQ(third.outcome, "lost!");
  EXPECT_TRUE(third.gameOverToCar);
  EXPECT_EQ(best.bestTime, second.lapTime);
  EXPECT_EQ(best.samples, bestRun);

  // Saved, then loaded by a new process, where the same run comes back as the ghost.
  ASSERT_TRUE(game.data->SaveGame());
  const std::string savedRun = std::to_string(bestRun.size()) + " " +
                               std::to_string(HashOf(bestRun)) + " " +
                               std::to_string(best.bestTime);
  const std::string treeLine = std::string(kSavedTreeVariable) + "=" + game.tree.Root();
  const std::string runLine = std::string(kSavedRunVariable) + "=" + savedRun;
  EXPECT_EQ(RunThisBinary("TimeAttack.TheSavedGhostRacesAgainInANewProcess", {treeLine, runLine}),
            0);
}

// Only as the second process of the test above.
TEST(TimeAttack, TheSavedGhostRacesAgainInANewProcess) {
  const char* savedTree = std::getenv(kSavedTreeVariable);
  const char* savedRun = std::getenv(kSavedRunVariable);
  if (!savedTree || !savedRun) GTEST_SKIP() << "runs as the second process of the test above";
  TimeAttackGame game;
  std::error_code error;
  fs::copy(fs::path(savedTree) / "Data/Saves", fs::path(game.tree.Root()) / "Data/Saves",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();

  ASSERT_TRUE(game.data->LoadGame("save0.sav"));
  const CPLevelBest& best = game.data->levelBests[0];
  EXPECT_EQ(best.name, "democar");
  EXPECT_EQ(std::to_string(best.samples.size()) + " " + std::to_string(HashOf(best.samples)) + " " +
                std::to_string(best.bestTime),
            savedRun);

  const Attempt again = game.Race(30.0f);
  EXPECT_TRUE(again.hadGhost);
  EXPECT_GT(again.ghostFramesChecked, 60 * 10);
  EXPECT_EQ(again.outcome, "lost!");
}

// The program's own time attack, from the main menu: a new profile, one lap on the car script's
// autopilot, pressed a second after the three seconds of countdown, the results' Continue saving
// the game. Screen points are the 1024 x 768 layout's
// button centres moved onto the 640 x 480 headless screen: (x - 192, y - 144).
const std::string kProgramTimeAttack =
    std::string(apptest::kIntroToNewProfileAnn) +
    // The shop opens for the new profile; Escape to the menu, Time attack.
    "+5 key Esc down\n"
    "+7 key Esc up\n"
    "+15 mouse 320 260\n"
    "+17 button 0 down\n"
    "+19 button 0 up\n"
    "wait jeep add_object\n"
    "+240 key A down\n"
    "+242 key A up\n"
    "wait results add_object\n"
    "+5 mouse 320 440\n"
    "+7 button 0 down\n"
    "+9 button 0 up\n"
    "wait shop add_object\n"
    "+5 key Esc down\n"
    "+7 key Esc up\n"
    "+12 key Esc down\n"
    "+14 key Esc up\n"
    // Escape in the menu asks whether to quit, on No; Left goes to Yes, Enter answers.
    "+17 key Left down\n"
    "+19 key Left up\n"
    "+22 key Enter down\n"
    "+24 key Enter up\n";

TEST(TimeAttack, TheProgramsOwnLapIsSavedAndItsGhostRacesHere) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  std::vector<CPRunSample> savedRun;
  float savedTime = 0;
  platform::TempDataTree programTree;
  {
    std::error_code error;
    fs::copy(fs::path(source) / "demo", programTree.Root(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    for (const char* written : {"Data/Saves/save0.sav", "Data/Saves/shop.txt"})
      fs::remove(programTree.NativePath(written), error);
    const apptest::Run run =
        apptest::RunProgram(programTree, {"--fixed-step=0.0166667", "--seed=1"}, kProgramTimeAttack,
                            "", /*logToStderr=*/true, /*onScreen=*/false,
                            /*timeoutSeconds=*/600);
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // No ghost yet, so the first lap is the best: "finish!".
    bool chosen = false, finished = false;
    for (const std::string& line : run.record) {
      chosen = chosen || line.ends_with(" main menu timeattack");
      finished = finished || (chosen && line.ends_with(" game_interface show_message finish!"));
      EXPECT_EQ(line.find("show_message lost!"), std::string::npos) << line;
    }
    EXPECT_TRUE(finished) << ::testing::PrintToString(run.record);

    // The saved run, read back by the game data's reader here.
    CPGameData data;
    ASSERT_TRUE(data.LoadGame("save0.sav"));
    EXPECT_EQ(data.profileName, "ANN");
    const CPLevelBest& best = data.levelBests[0];
    EXPECT_EQ(best.name, "democar");
    EXPECT_GT(best.bestTime, 10.0f);
    ASSERT_GT(best.samples.size(), 100u);
    for (std::size_t i = 1; i < best.samples.size(); ++i)
      EXPECT_GT(best.samples[i].time - best.samples[i - 1].time, 0.05f) << "sample " << i;
    savedRun = best.samples;
    savedTime = best.bestTime;
  }

  TimeAttackGame game;
  std::error_code error;
  fs::copy(programTree.NativePath("Data/Saves"), fs::path(game.tree.Root()) / "Data/Saves",
           fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
  ASSERT_FALSE(error) << error.message();
  ASSERT_TRUE(game.data->LoadGame("save0.sav"));
  EXPECT_EQ(game.Best(), savedRun);
  // Driving at once beats the program's lap, which waited for the autopilot key.
  const Attempt here = game.Race(0.0f);
  EXPECT_TRUE(here.hadGhost);
  EXPECT_GT(here.ghostFramesChecked, 60 * 10);
  EXPECT_LT(here.lapTime, savedTime);
  EXPECT_EQ(here.outcome, "finish!");
}

}  // namespace
