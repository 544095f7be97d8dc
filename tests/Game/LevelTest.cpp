/*
 * Levels are written into a temporary data tree, loaded through InitLevel or CPLevel::Load, and
 * then checked in two places: the fields of the level itself and the calls that the fake renderer,
 * physics and drivers recorded during the load. The fakes, the settings and gameData are read
 * while a level loads, so a test prepares them before the call. InitLevel replaces the current
 * level, which makes pointers from an earlier load stale. The last tests read the demo's real data
 * files in place of built ones.
 */
#include "Game/Level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numbers>

#include "Game/LevelTestSupport.h"
#include "Game/NumberText.h"
#include "Platform/Graphics/EffectFile.h"

namespace {

using level_test::LevelFixture;
using level_test::ModelSpec;
using level_test::StraightSegment;
using levelbuild::Object;

// Records that name every kind of object, in file order.
levelbuild::Level ClassificationLevel() {
  // Several records are here for their clashes: two players and two paths named "c_path" show
  // which one wins, "cherry1" shares its first letters with the checkpoints, and "tree1" and
  // "crate1" have the same scale but differ in physics data. Tests index the results by this
  // order, so a record added in the middle shifts their numbers.
  levelbuild::Level level;
  level.lightCount = 2;
  level.objects = {
      {"player", {1, 2, 3}, {0, 0, 0.7071f, 0.7071f}},
      {"player2", {4, 5, 6}, {0, 0, 0, 1}},
      {"enemy_1", {10, 0, 0}, {0, 0, 0.7071f, 0.7071f}},
      {"checkpoint3,25", {20, 0, 0}},
      {"checkpoint_a7,10", {30, 0, 0}},
      {"chk3_arrow", {40, 0, 0}, {0, 0, 0.7071f, 0.7071f}},
      {"src_north2", {50, 1, 2}},
      {"src", {60, 1, 2}},
      {"stolb_start_left", {-4, 8, 0}},
      {"stolb_start_right", {4, 8, 0}},
      {"tree1", {70, 0, 0}, {0, 0, 0.7071f, 0.7071f}, {2, 2, 2}},
      {"crate1", {80, 0, 0}, {0, 0, 0, 1}, {2, 2, 2}},
      {"cherry1", {90, 0, 0}},
  };
  // The lengths 60, 30 and 90 differ so that totalLength alone tells which path was kept.
  level.paths = {
      {"c_path", true, {StraightSegment({0, 0, 0}, {1, 0, 0}, 60)}},
      {"foo", false, {StraightSegment({0, 0, 0}, {0, 1, 0}, 30)}},
      {"c_path", true, {StraightSegment({0, 5, 0}, {1, 0, 0}, 90)}},
  };
  return level;
}

// These are the names of the loaded models, such as "tree.rdf" for the record "tree1", in the
// order the level placed them.
std::vector<std::string> PlacedNames(const CPLevel& level) {
  std::vector<std::string> names;
  for (const auto& object : level.placedObjects) names.push_back(object->GetName());
  return names;
}

struct LevelLoadTest : LevelFixture {
  // The crate is given physics data and the tree is left without, which is the difference that
  // decides whether a scale is baked into the mesh.
  LevelLoadTest() { link.models["crate.rdf"].physics = true; }
};

TEST_F(LevelLoadTest, RecordsAreClassifiedByTheirPrefixInFileOrder) {
  WriteLevel("level1", ClassificationLevel());
  // The two flags are single mode and time mode, in that order; with both off, opponents and
  // checkpoints are kept.
  CPLevel* level = InitLevel("level1", false, false);
  ASSERT_EQ(CPLevel::Instance, level);

  // The second player record wins; starts keep the stored quaternion.
  EXPECT_EQ(level->playerStartPosition.x, 4.0f);
  // The record name loses its trailing digit but keeps the underscore, so "enemy_1" is stored as
  // "enemy_".
  ASSERT_EQ(level->opponentStarts.size(), 1u);
  EXPECT_EQ(level->opponentStarts[0].recordName, "enemy_");
  EXPECT_EQ(level->opponentStarts[0].rotation.z, 0.7071f);

  // A checkpoint's model name is what precedes its number: "checkpoint3,25" gives "checkpoint" and
  // "checkpoint_a7,10" gives "checkpoint_a". Players, opponents, markers, sources and start posts
  // leave no entry in this list.
  EXPECT_EQ(PlacedNames(*level), (std::vector<std::string>{"checkpoint.rdf", "checkpoint_a.rdf",
                                                           "tree.rdf", "crate.rdf", "cherry.rdf"}));
  ASSERT_EQ(level->checkpoints.size(), 2u);
  EXPECT_EQ(level->checkpoints[0].time, 40.0f);  // 25 + 15
  EXPECT_EQ(level->checkpoints[1].time, 25.0f);  // 10 + 15
  EXPECT_EQ(level->lastCheckpoint, -1);

  // In "chk3_arrow" the text between "chk" and the underscore is the number, and the text after it
  // names the model, "arrow.rdf". The marker starts hidden.
  ASSERT_EQ(level->checkMarkers.size(), 1u);
  const CPCheckMarker& marker = level->checkMarkers.front();
  EXPECT_EQ(marker.numberText, "3");
  EXPECT_EQ(marker.number, 3);
  EXPECT_EQ(marker.object->GetName(), "arrow.rdf");
  EXPECT_FALSE(marker.object->isVisible);
  EXPECT_EQ(marker.object->rotation.z, -0.7071f);  // conjugated

  // The key is the part after "src_" without its trailing digits, so "src_north2" is found as
  // "north". A bare "src" is stored under the empty key.
  ASSERT_NE(level->sourcePositions.Find("north"), nullptr);
  EXPECT_EQ((*level->sourcePositions.Find("north"))[0], 50.0f);
  ASSERT_NE(level->sourcePositions.Find(""), nullptr);
  EXPECT_EQ((*level->sourcePositions.Find(""))[0], 60.0f);
  EXPECT_EQ(level->leftStartPost.x, -4.0f);
  EXPECT_EQ(level->rightStartPost.x, 4.0f);
  // The line is the left post minus the right one, -4 - 4 = -8 in x, so swapping the posts would
  // turn its sign. Both posts stand at y = 8, and so does the finish point.
  EXPECT_EQ(level->finishLine.x, -8.0f);
  EXPECT_EQ(level->finishPoint.y, 8.0f);

  // Placed objects take the conjugate; the scale is baked only without physics data.
  const CPGameObject& tree = *level->placedObjects[2];
  EXPECT_EQ(tree.rotation.z, -0.7071f);
  EXPECT_TRUE(tree.isStatic && tree.collides && !tree.castsShadow);
  // Tree and crate both have a scale of 2, so a transform with 2 in its first cell marks a baked
  // scale. The crate must be missing from the result because its model has physics data.
  std::vector<std::string> baked;
  for (const auto& transform : link.transforms)
    if (transform.matrix._11 == 2.0f) baked.push_back(transform.object);
  EXPECT_EQ(baked, std::vector<std::string>{"tree.rdf"});

  // The later "c_path" stays; "foo" is dropped.
  ASSERT_TRUE(level->racePath);
  EXPECT_NEAR(level->racePath->totalLength, 90.0f, 1e-3f);
  // No path in this file is named "left" or "right", so both edges stay null and the race path
  // alone gives the cursor its first line.
  EXPECT_FALSE(level->leftPath || level->rightPath);
  EXPECT_EQ(level->pathCursor, level->racePath->FirstLine());
}

TEST_F(LevelLoadTest, TimeModeDropsOpponentsAndSingleModeDropsCheckpoints) {
  WriteLevel("level1", ClassificationLevel());
  CPLevel* level = InitLevel("level1", false, true);
  EXPECT_TRUE(level->opponentStarts.empty());
  EXPECT_TRUE(level->vehicles.empty());
  EXPECT_EQ(level->checkpoints.size(), 2u);

  // The level pointer has to be taken again from the return value, as this call deletes the level
  // loaded above.
  level = InitLevel("level1", true, false);
  EXPECT_EQ(level->opponentStarts.size(), 1u);
  EXPECT_TRUE(level->checkpoints.empty());
  // "cherry1" begins with "che" too and vanishes with the checkpoints.
  EXPECT_EQ(PlacedNames(*level), (std::vector<std::string>{"tree.rdf", "crate.rdf"}));
}

TEST_F(LevelLoadTest, IdleAnimationOfAnimatedPhysicsObjectsDrawsOffsetThenSpeed) {
  // Both flags are set because the case under test is a model that has physics data and an
  // animation.
  link.models["windmill.rdf"].physics = true;
  link.models["windmill.rdf"].animated = true;
  levelbuild::Level file;
  file.objects = {{"windmill", {0, 0, 0}}};
  WriteLevel("level1", file);
  clock.Set(5'000'000);  // both seeds: 5000 ms
  CPLevel* level = InitLevel("level1", false, false);
  ASSERT_EQ(level->placedObjects.size(), 1u);
  // The cast reaches the fake's record of played animations, and the check after it stops the test
  // if the visual is of another type.
  auto* visual = dynamic_cast<level_test::StubRenderVisual*>(level->placedObjects[0]->visual.Get());
  ASSERT_TRUE(visual);
  ASSERT_EQ(visual->played.size(), 1u);
  // Seeding with the same 5000 repeats the sequence that the load drew from. The two draws must
  // stay separate statements in this order: the first is the time offset, and the second sets a
  // speed between 0.8 and 1.2 (1 + 0.4 * r2 - 0.2).
  EngineSrand(5000);
  float r1 = EngineRand() / 32767.0f;
  float r2 = EngineRand() / 32767.0f;
  EXPECT_EQ(visual->played[0].name, "idle");
  EXPECT_FLOAT_EQ(visual->played[0].timeOffset, r1);
  EXPECT_FLOAT_EQ(visual->played[0].speed, 1.0f + 0.4f * r2 - 0.2f);
}

TEST_F(LevelLoadTest, MarkersWithoutSeparatorOrModelAreNotMade) {
  levelbuild::Level file;
  // "chk" has no underscore and "chk3_" has nothing after it, so neither becomes a marker.
  // "chk-2_flag" does, and shows that a minus sign is read as part of the number.
  file.objects = {{"chk", {0, 0, 0}}, {"chk3_", {0, 0, 0}}, {"chk-2_flag", {0, 0, 0}}};
  WriteLevel("level1", file);
  CPLevel* level = InitLevel("level1", false, false);
  ASSERT_EQ(level->checkMarkers.size(), 1u);
  EXPECT_EQ(level->checkMarkers.front().number, -2);
  EXPECT_EQ(level->checkMarkers.front().object->GetName(), "flag.rdf");
}

TEST_F(LevelLoadTest, EveryTruncationLoadsCleanlyAndReportsFailure) {
  std::vector<std::uint8_t> whole = levelbuild::WriteLevel(ClassificationLevel());
  // Sizes run from an empty file to one byte short of the whole. Load is called directly because
  // InitLevel returns the level and not whether the load succeeded, and DeleteLevel clears up
  // before the next size.
  for (std::size_t size = 0; size < whole.size(); ++size) {
    WriteLevelBytes("level1", std::vector<std::uint8_t>(whole.begin(), whole.begin() + size));
    EXPECT_FALSE((new CPLevel())->Load("level1", false, false)) << size;
    DeleteLevel();
  }
  // The uncut bytes must load, which shows that the failures above come from the cuts and not from
  // the level's content.
  WriteLevelBytes("level1", whole);
  EXPECT_TRUE((new CPLevel())->Load("level1", false, false));
}

// --- Set-up

struct LevelSetUpTest : LevelFixture {
  // Builds a player at the origin with no turn, count opponents 10 units apart along x at a height
  // of 1, and three closed paths 8 units from one another. Records are numbered from 1, so
  // opponent i of the list is "enemy" followed by i + 1.
  levelbuild::Level WithOpponents(int count) {
    levelbuild::Level file;
    file.objects.push_back({"player", {0, 0, 0}});
    for (int i = 0; i < count; ++i)
      file.objects.push_back({"enemy" + std::to_string(i + 1), {10.0f * i, 5, 1}});
    file.paths = {{"c_path", true, {StraightSegment({0, 0, 0}, {1, 0, 0}, 60)}},
                  {"left", true, {StraightSegment({0, -8, 0}, {1, 0, 0}, 60)}},
                  {"right", true, {StraightSegment({0, 8, 0}, {1, 0, 0}, 60)}}};
    return file;
  }
};

TEST_F(LevelSetUpTest, LevelNamesChooseNumberExtentAndOpponentModel) {
  // Names must match exactly: "level13" is past the last number and "Level1" has a capital, so
  // both give number 0. Number 0 still has an extent of 1000 but no opponent model.
  struct Case {
    const char* name;
    std::int32_t number;
    float extent;
    const char* base;
  } cases[] = {{"level1", 1, 1000, "subaru"},  {"level2", 2, 1150, "subaru"},
               {"level7", 7, 1200, "lister"},  {"level8", 8, 3800, "lister"},
               {"level12", 12, 3800, "viper"}, {"level13", 0, 1000, ""},
               {"Level1", 0, 1000, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(CPLevel::LevelNumberOf(c.name), c.number) << c.name;
    EXPECT_EQ(CPLevel::ExtentOf(c.number), c.extent) << c.name;
    EXPECT_EQ(CPLevel::BaseModelOf(c.number), c.base) << c.name;
  }
  // An empty level is enough here, since number, extent and sky follow from the name. The extent
  // of 1200 must reach both map sides and the minimap.
  WriteLevel("level7", levelbuild::Level());
  CPLevel* level = InitLevel("level7", false);
  EXPECT_EQ(level->levelNumber, 7);
  EXPECT_EQ(level->mapWidth, 1200.0f);
  EXPECT_EQ(level->mapHeight, 1200.0f);
  EXPECT_FALSE(level->singleMode || level->timeMode);
  EXPECT_EQ(link.skies.back(), 7);
  EXPECT_EQ(level->miniMap->extentX, 1200.0f);
}

TEST_F(LevelSetUpTest, LightAmbientAndShadowMatrixAreFixed) {
  WriteLevel("level1", levelbuild::Level());
  CPLevel* level = InitLevel("level1", false);
  EXPECT_EQ(level->sunLight.Type, D3DLIGHT_DIRECTIONAL);
  // 0.99609375 is 255 / 256, which a float holds exactly, so the comparison needs no tolerance.
  EXPECT_EQ(level->sunLight.Diffuse.r, 0.99609375f);
  EXPECT_EQ(level->sunLight.Direction.z, -1.0f);
  EXPECT_EQ(level->sunLight.Range, 10000.0f);
  // The packed colour has 0x7F, or 127, in each colour channel, while the vector form of the same
  // ambient light holds 0.5.
  EXPECT_EQ(link.ambientColour, 0xFF7F7F7Fu);
  EXPECT_EQ(link.ambient.x, 0.5f);
  EXPECT_EQ(link.defaultColour, 0xFFFFFFFFu);
  // Light (0, 0, -1, 0) onto the plane (0, 0, -1, 0.5): a point drops to z = 0.5.
  D3DXVECTOR4 point(3, 4, 7, 1);
  // The transformed point is homogeneous, so x and z are divided by w before they are compared
  // with a position.
  D3DXVECTOR4 shadow;
  D3DXVec4Transform(&shadow, &point, &CPLevel::ShadowMatrix());
  EXPECT_FLOAT_EQ(shadow.x / shadow.w, 3.0f);
  EXPECT_FLOAT_EQ(shadow.z / shadow.w, 0.5f);
  // The view is registered with the level's camera and light, and cleared with the level.
  EXPECT_EQ(link.view.camera, level->chaseCamera.Get());
  // The view holds the address of a light that lives inside the level, so it would dangle if the
  // level were deleted without clearing the view.
  EXPECT_EQ(link.view.sunLight, &level->sunLight);
  DeleteLevel();
  EXPECT_EQ(link.viewsCleared, 1);
}

TEST_F(LevelSetUpTest, TerrainQuadOnlyWithPlaneSet) {
  WriteLevel("level2", levelbuild::Level());
  // The setting is read during the load, so it has to change before InitLevel. LayerOf gives -1
  // for a model that was not loaded, which shows that no terrain is fetched when the plane is 0.
  SettingPlane = 0.0f;
  InitLevel("level2", false);
  EXPECT_EQ(CPLevel::Instance->terrain, nullptr);
  EXPECT_EQ(link.LayerOf("land.rdf"), -1);

  SettingPlane = 0.5f;
  CPLevel* level = InitLevel("level2", false);
  ASSERT_TRUE(level->terrain);
  EXPECT_EQ(link.LayerOf("land.rdf"), 17);
  EXPECT_EQ(link.geometryOwner, "land.rdf");
  ASSERT_EQ(link.geometry.size(), 4u);
  // 1150 wide: corners at +-575, detail repeated 0.2 x 1150 = 230 times.
  EXPECT_EQ(link.geometry[0].position.x, -575.0f);
  EXPECT_EQ(link.geometry[2].position.y, 575.0f);
  EXPECT_EQ(link.geometry[1].position.z, -0.6f);
  EXPECT_FLOAT_EQ(link.geometry[2].uv1[0], 230.0f);
  EXPECT_FLOAT_EQ(link.geometry[3].uv1[1], 230.0f);
  EXPECT_EQ(link.geometry[2].uv0[0], 1.0f);
  // Two triangles share the edge from corner 0 to corner 2. The first texture set spans the quad
  // once, while the second carries the repeated detail.
  EXPECT_EQ(link.geometryIndices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(level->terrain->isStatic);
  // Its own quad is drawn, not the file's shared mesh.
  EXPECT_NE(std::find(link.notInstanced.begin(), link.notInstanced.end(), "land.rdf"),
            link.notInstanced.end());
}

TEST_F(LevelSetUpTest, OpponentsAreNamedByLevelOrPlayerModelAndStandTwoUnitsUp) {
  WriteLevel("level8", WithOpponents(3));
  // Level 8 uses the base model "lister", to which the opponent's number is added from 1. The
  // model file of an opponent has "_enemy" before its extension.
  CPLevel* level = InitLevel("level8", false);
  EXPECT_EQ(level->vehicleNames, (std::vector<std::string>{"lister1", "lister2", "lister3"}));
  ASSERT_EQ(level->vehicles.size(), 3u);
  EXPECT_EQ(level->vehicles[1]->modelName, "lister2");
  EXPECT_EQ(level->vehicles[1]->position.z, 3.0f);  // stored 1, lifted 2
  EXPECT_EQ(link.LayerOf("lister3_enemy.rdf"), 20);
  // Three opponents come first and the player's car last, so the order of these flags is also the
  // order in which the cars are created.
  EXPECT_EQ(physics.carPlayers, (std::vector<bool>{false, false, false, true}));
  EXPECT_TRUE(level->vehicles[0]->shadow);
  // Opponents take the race path's first line and the edges' as slots 0, 2 (left) and 1.
  AI_Vehicle& driver = *ai->drivers[2];
  EXPECT_EQ(driver.startLines[0], level->racePath->FirstLine());
  EXPECT_EQ(driver.startLines[2], level->leftPath->FirstLine());
  EXPECT_EQ(driver.startLines[1], level->rightPath->FirstLine());
  EXPECT_EQ(driver.paths[0], level->racePath.Get());
  EXPECT_EQ(ai->drivers[11]->startLines[0], level->racePath->FirstLine());  // the player's

  // In single mode the opponents take the player's model name as their base. The number is
  // appended directly, so the underscore at the end of "zil_130_" stays in front of it.
  gameData.playerName = "zil_130_";
  level = InitLevel("level8", true);
  EXPECT_EQ(level->vehicleNames, (std::vector<std::string>{"zil_130_1", "zil_130_2", "zil_130_3"}));
}

TEST_F(LevelSetUpTest, ThirteenOpponentsLeaveDriverElevenToThePlayer) {
  // A pool of one transport driver is too small on purpose. Opponents 0 to 10 use the drivers of
  // the same index, index 11 belongs to the player, and later opponents move on to the transport
  // drivers: i = 11 takes number 0 and i = 12 asks for number 1.
  gameData.transportCount = 1;
  WriteLevel("level1", WithOpponents(13));
  std::vector<std::string> log;
  // The sink captures log by reference, so it must not stay set after this test's log is gone.
  CPLog::Instance().SetSink([&](int, const std::string& text) { log.push_back(text); });
  CPLevel* level = InitLevel("level1", false);
  CPLog::Instance().Reset();
  // The opponent without a driver is still made and listed; what it lacks is reported in the log.
  EXPECT_EQ(level->vehicles.size(), 13u);
  EXPECT_EQ(ai->transportDrivers.size(), 1u);
  // Opponent 13 (i = 12) would be the transport driver 1, which a pool of one lacks.
  EXPECT_EQ(log.size(), 3u);
  // Index 10 is the last opponent below the player's reserved driver, and it must still have been
  // put on the race path.
  EXPECT_EQ(ai->drivers[10]->startLines[0], level->racePath->FirstLine());
}

TEST_F(LevelSetUpTest, RollingModeLoadsThePlayerAsAnOpponentModelAndListsItLast) {
  // Both values are read at load. They change three things at once: which model file the player
  // gets, where the player stands in the vehicle lists and which driver follows the path for it.
  SettingRolling = 1;
  gameData.playerName = "democar";
  WriteLevel("level1", WithOpponents(1));
  CPLevel* level = InitLevel("level1", false);
  EXPECT_TRUE(level->rollingMode);
  EXPECT_EQ(link.LayerOf("democar_enemy.rdf"), 20);
  // The plain model must not be loaded as well, so its layer stays at -1.
  EXPECT_EQ(link.LayerOf("democar.rdf"), -1);
  EXPECT_EQ(level->vehicleNames.back(), "democar");
  EXPECT_EQ(level->vehicles.back(), level->playerVehicle);
  // The "_enemy" ending belongs to the file that is loaded; carModel keeps the name without it.
  EXPECT_EQ(level->carModel, "democar");
  // Its driver, the one after the opponent's, follows the race path like theirs.
  EXPECT_EQ(ai->drivers[1]->startLines[0], level->racePath->FirstLine());
}

TEST_F(LevelSetUpTest, PresetsComeFromTheDescriptionsAndTheHeadingFromTheStart) {
  // Two descriptions feed three presets: "camera" in the player's file fills the first, and
  // "camera" in the opponent's file fills the second. The opponent's is read first, so a "camera2"
  // in the player's file could still replace it, but here there is none.
  gameData.playerName = "democar";
  gameData.playerType = 9;
  link.models["democar.rdf"].description = CameraDescription(
      "distance=\"9\" height=\"3\" angle=\"20\" angle_div=\"2\" distance_div=\"10\" blur=\"0.5\" "
      "fov=\"60\"");
  link.models["subaru1_enemy.rdf"].description =
      CameraDescription("distance=\"5\" height=\"1.5\" angle=\"12\" min=\"5.7\" max=\"40\"");
  WriteLevel("level1", WithOpponents(1));
  CPLevel* level = InitLevel("level1", false);
  EXPECT_EQ(level->cameraDistance, 9.0f);
  EXPECT_EQ(level->cameraFov, 60.0f);
  EXPECT_EQ(level->cameraDistanceDiv, 10.0f);
  // Only "camera": "camera2" is the opponent's, "camera3" keeps its defaults.
  EXPECT_EQ(level->camera2Distance, 5.0f);
  EXPECT_EQ(level->camera2Angle, 12.0f);
  // The opponent's description gives no fov, so the second preset keeps 50.
  EXPECT_EQ(level->camera2Fov, 50.0f);
  EXPECT_EQ(level->camera3Distance, 7.0f);
  // The limits are whole numbers and the fraction is cut off, so "5.7" becomes 5 and not 6.
  EXPECT_EQ(level->vehicles[0]->descriptionMin, 5);
  EXPECT_EQ(level->vehicles[0]->descriptionMax, 40);
  // Mode 0 at load; the camera follows at the preset distance with the preset pitch.
  EXPECT_EQ(level->currentCameraDistance, 9.0f);
  EXPECT_EQ(level->chaseCamera->targetDistance, 9.0f);
  EXPECT_FLOAT_EQ(level->chaseCamera->pitch, 20.0f * std::numbers::pi_v<float> / 180.0f);
  // Identity start: forward (0, -1, 0), heading -acos(0).
  EXPECT_FLOAT_EQ(level->chaseCamera->heading, -1.5707964f);
  EXPECT_EQ(level->viewVehicle, level->playerVehicle.Get());
  // The player's type of 9 is stored unchanged as the vehicle's flags.
  EXPECT_EQ(level->playerVehicle->flags, 9u);
  EXPECT_TRUE(level->playerVehicle->playerDriven);
  EXPECT_EQ(gameData.playerRound.round, 1);
}

// A camera value that is no number a camera can use keeps the preset as it was, and the log
// names the attribute and the description: one such value used to blank the whole view.
TEST_F(LevelSetUpTest, CameraValuesThatNoCameraCanUseKeepThePreset) {
  gameData.playerName = "democar";
  // The values cover the spellings of infinity and "not a number", and numbers too large to store:
  // 1e999 exceeds a double, and -1e40 fits a double but not a float. One usable value stands
  // beside them to show that a refusal affects its own attribute and no other.
  link.models["democar.rdf"].description =
      CameraDescription("distance=\"nan\" height=\"inf\" angle=\"1e999\" fov=\"-inf\" blur=\"0.5\"",
                        "<camera2 distance=\"-inf\" height=\"NaN\" angle=\"-1e40\" fov=\"nan(1)\"/>"
                        "<camera3 distance=\"infinity\" height=\"3\"/>");
  link.models["subaru1_enemy.rdf"].description =
      CameraDescription("distance=\"inf\" height=\"1.5\" angle=\"nan\"");
  WriteLevel("level1", WithOpponents(1));
  std::vector<std::string> log;
  CPLog::Instance().SetSink([&](int, const std::string& text) { log.push_back(text); });
  CPLevel* level = InitLevel("level1", false);
  CPLog::Instance().Reset();

  // The defaults stay (distance 7, height 2, angle 0, fov 50); the usable values are read.
  EXPECT_EQ(level->cameraDistance, 7.0f);
  EXPECT_EQ(level->cameraHeight, 2.0f);
  EXPECT_EQ(level->cameraAngle, 0.0f);
  EXPECT_EQ(level->cameraFov, 50.0f);
  EXPECT_EQ(level->cameraBlur, 0.5f);
  // Both sources are refused here: the opponent's "inf" first and then the player's "-inf", so the
  // default of 7 is left.
  EXPECT_EQ(level->camera2Distance, 7.0f);
  EXPECT_EQ(level->camera2Height, 1.5f);  // the opponent's
  EXPECT_EQ(level->camera2Angle, 0.0f);
  EXPECT_EQ(level->camera2Fov, 50.0f);
  EXPECT_EQ(level->camera3Distance, 7.0f);
  EXPECT_EQ(level->camera3Height, 3.0f);
  // The pitch is worked out from the preset's angle, so an angle that is not finite would spread
  // into the camera's view.
  EXPECT_TRUE(std::isfinite(level->chaseCamera->pitch));
  EXPECT_EQ(level->currentCameraDistance, 7.0f);

  // The order is that of reading: the opponent's description, then the player's three camera
  // elements, with distance before height, angle and fov. A message quotes the text as written and
  // the value held at that moment, which is why "camera2" keeps a height of 1.5 from the opponent
  // and not the default of 2.
  const std::vector<std::string> expected = {
      R"(description subaru1_enemy.rdf: "distance" of <camera> is no usable number (inf), the camera keeps 7)",
      R"(description subaru1_enemy.rdf: "angle" of <camera> is no usable number (nan), the camera keeps 0)",
      R"(description democar.rdf: "distance" of <camera> is no usable number (nan), the camera keeps 7)",
      R"(description democar.rdf: "height" of <camera> is no usable number (inf), the camera keeps 2)",
      R"(description democar.rdf: "angle" of <camera> is no usable number (1e999), the camera keeps 0)",
      R"(description democar.rdf: "fov" of <camera> is no usable number (-inf), the camera keeps 50)",
      R"(description democar.rdf: "distance" of <camera2> is no usable number (-inf), the camera keeps 7)",
      R"(description democar.rdf: "height" of <camera2> is no usable number (NaN), the camera keeps 1.5)",
      R"(description democar.rdf: "angle" of <camera2> is no usable number (-1e40), the camera keeps 0)",
      R"(description democar.rdf: "fov" of <camera2> is no usable number (nan(1)), the camera keeps 50)",
      R"(description democar.rdf: "distance" of <camera3> is no usable number (infinity), the camera keeps 7)",
  };
  EXPECT_EQ(log, expected);

  // Finite values that leave the camera no view go the same way, each judged on its own range;
  // the values a person writes are read. The opponent gives "camera2" distance 5, height 1.5.
  const std::string distanceLine =
      R"(: it must be 0.1..2000, as the eye sits that far behind the car, which the far plane (2000) must still hold; the camera keeps )";
  // The ends are left out because the scale fails there: at 180 degrees cot(90) is 0 and the
  // picture collapses, and towards 0 degrees the cotangent grows without bound.
  const std::string fovLine =
      R"(: it must be 1..179, as the projection scales the picture by cot(fov / 2); the camera keeps 50)";
  struct Case {
    // This is a complete description, whereas opponent below holds the attributes of one camera
    // element and is wrapped in the loop. An empty opponent stands for distance 5 and height 1.5.
    std::string player;
    std::string opponent;
    // Pointers to members let one loop check different fields in each case; a field that is not
    // listed is not compared.
    std::vector<std::pair<float CPLevel::*, float>> values;
    std::vector<std::string> log;
  };
  // The chase presets need a distance of at least 0.1, while the third preset may be 0 or slightly
  // negative. A divisor may be 0, which leaves its term out, but not a tiny number such as 1e-40,
  // because dividing by it would give a huge result. Where a "camera2" value is refused, the
  // opponent's 5 stays and not the default of 7. The last case must pass without any message, so
  // its log is empty.
  const Case cases[] = {
      {CameraDescription("distance=\"1e15\""),
       "",
       {{&CPLevel::cameraDistance, 7.0f}},
       {R"(description democar.rdf: "distance" of <camera> is no usable value (1e15))" +
        distanceLine + "7"}},
      {CameraDescription("distance=\"-1e30\""),
       "",
       {{&CPLevel::cameraDistance, 7.0f}},
       {R"(description democar.rdf: "distance" of <camera> is no usable value (-1e30))" +
        distanceLine + "7"}},
      {CameraDescription("fov=\"0\""),
       "",
       {{&CPLevel::cameraFov, 50.0f}},
       {R"(description democar.rdf: "fov" of <camera> is no usable value (0))" + fovLine}},
      {CameraDescription("fov=\"180\""),
       "",
       {{&CPLevel::cameraFov, 50.0f}},
       {R"(description democar.rdf: "fov" of <camera> is no usable value (180))" + fovLine}},
      {CameraDescription("distance_div=\"1e-40\""),
       "",
       {{&CPLevel::cameraDistanceDiv, 100.0f}},
       {R"(description democar.rdf: "distance_div" of <camera> is no usable value (1e-40): it must be 0 or at least 0.1 in size, as the eye closes in by the car's speed over it (0 leaves that out); the camera keeps 100)"}},
      {CameraDescription("height=\"1e30\""),
       "",
       {{&CPLevel::cameraHeight, 2.0f}},
       {R"(description democar.rdf: "height" of <camera> is no usable value (1e30): it must be -2000..2000, as the eye looks level from that high over the car, within the far plane (2000); the camera keeps 2)"}},
      // Every value 0: the chase distances and the field of view cannot be, the rest can; the
      // third preset's distance is where its view stands, at the car.
      {CameraDescription("distance=\"0\" height=\"0\" angle=\"0\" angle_div=\"0\" "
                         "distance_div=\"0\" blur=\"0\" fov=\"0\"",
                         "<camera2 distance=\"0\" height=\"0\" angle=\"0\" angle_div=\"0\" "
                         "distance_div=\"0\" blur=\"0\" fov=\"0\"/>"
                         "<camera3 distance=\"0\" height=\"0\" blur=\"0\"/>"),
       "",
       {{&CPLevel::cameraDistance, 7.0f},
        {&CPLevel::cameraHeight, 0.0f},
        {&CPLevel::cameraAngleDiv, 0.0f},
        {&CPLevel::cameraDistanceDiv, 0.0f},
        {&CPLevel::cameraFov, 50.0f},
        {&CPLevel::camera2Distance, 5.0f},
        {&CPLevel::camera2Height, 0.0f},
        {&CPLevel::camera2Fov, 50.0f},
        {&CPLevel::camera3Distance, 0.0f},
        {&CPLevel::camera3Height, 0.0f}},
       {R"(description democar.rdf: "distance" of <camera> is no usable value (0))" + distanceLine +
            "7",
        R"(description democar.rdf: "fov" of <camera> is no usable value (0))" + fovLine,
        R"(description democar.rdf: "distance" of <camera2> is no usable value (0))" +
            distanceLine + "5",
        R"(description democar.rdf: "fov" of <camera2> is no usable value (0))" + fovLine}},
      // The third preset's view may stand a little behind the car's position; not past the far
      // plane. The chase presets keep refusing a distance below 0.1.
      {CameraDescription("distance=\"-0.5\"", "<camera3 distance=\"-0.5\"/>"),
       "",
       {{&CPLevel::cameraDistance, 7.0f}, {&CPLevel::camera3Distance, -0.5f}},
       {R"(description democar.rdf: "distance" of <camera> is no usable value (-0.5))" +
        distanceLine + "7"}},
      {CameraDescription("", "<camera3 distance=\"1e15\"/>"),
       "",
       {{&CPLevel::camera3Distance, 7.0f}},
       {R"(description democar.rdf: "distance" of <camera3> is no usable value (1e15): it must be -2000..2000, as the view stands that far ahead of the car, which the far plane (2000) must still hold; the camera keeps 7)"}},
      // The opponent's values take the same rule.
      {"",
       "distance=\"1e15\" height=\"-1e30\"",
       {{&CPLevel::camera2Distance, 7.0f}, {&CPLevel::camera2Height, 2.0f}},
       {R"(description subaru1_enemy.rdf: "distance" of <camera> is no usable value (1e15))" +
            distanceLine + "7",
        R"(description subaru1_enemy.rdf: "height" of <camera> is no usable value (-1e30): it must be -2000..2000, as the eye looks level from that high over the car, within the far plane (2000); the camera keeps 2)"}},
      // Values a person writes.
      {CameraDescription("distance=\"0.5\" height=\"-0.5\" angle=\"20\" angle_div=\"1\" "
                         "distance_div=\"1\" blur=\"-1\" fov=\"20\"",
                         "<camera2 distance=\"300\" height=\"40\" angle=\"-10\" "
                         "angle_div=\"-2\" distance_div=\"100\" blur=\"1\" fov=\"150\"/>"
                         "<camera3 distance=\"4\" height=\"1.2\" blur=\"0\"/>"),
       "distance=\"12\" height=\"3\" angle=\"0.3\"",
       {{&CPLevel::cameraDistance, 0.5f},
        {&CPLevel::cameraHeight, -0.5f},
        {&CPLevel::cameraAngleDiv, 1.0f},
        {&CPLevel::cameraDistanceDiv, 1.0f},
        {&CPLevel::cameraBlur, -1.0f},
        {&CPLevel::cameraFov, 20.0f},
        {&CPLevel::camera2Distance, 300.0f},
        {&CPLevel::camera2Height, 40.0f},
        {&CPLevel::camera2AngleDiv, -2.0f},
        {&CPLevel::camera2DistanceDiv, 100.0f},
        {&CPLevel::camera2Fov, 150.0f},
        {&CPLevel::camera3Distance, 4.0f},
        {&CPLevel::camera3Height, 1.2f}},
       {}},
  };
  for (const Case& c : cases) {
    // Both descriptions are replaced before each load, so nothing from the previous case remains
    // in the fake models. The level is loaded anew for each case because the presets are filled
    // during the load.
    link.models["democar.rdf"].description = c.player;
    link.models["subaru1_enemy.rdf"].description =
        CameraDescription(c.opponent.empty() ? "distance=\"5\" height=\"1.5\"" : c.opponent);
    // The log is shared with the first part of the test and has to be emptied, or messages from an
    // earlier load would be compared with this case.
    log.clear();
    CPLog::Instance().SetSink([&](int, const std::string& text) { log.push_back(text); });
    level = InitLevel("level1", false);
    CPLog::Instance().Reset();
    for (const auto& [member, value] : c.values) EXPECT_EQ(level->*member, value) << c.player;
    // The whole list is compared, so an unexpected extra message fails the case as much as a
    // missing one.
    EXPECT_EQ(log, c.log) << c.player << c.opponent;
    // A new level starts in camera mode 0, which copies the first preset, so a kept or accepted
    // distance must show up here too.
    EXPECT_EQ(level->currentCameraDistance, level->cameraDistance);
  }
}

// An opponent's side bits come from its description; other bits and odd values are left out.
TEST_F(LevelSetUpTest, OpponentsTakeTheirSideFromTheirDescription) {
  gameData.playerName = "democar";
  // 15 has all four low bits set, but the two side bits are what may remain of it. 1e30 is too
  // large for an integer and gives no side, and the empty string leaves the element out.
  const char* sides[] = {"<side value=\"1\"/>", "<side value=\"2\"/>", "<side value=\"15\"/>",
                         "<side value=\"1e30\"/>", ""};
  for (int i = 0; i < 5; ++i)
    link.models["subaru" + std::to_string(i + 1) + "_enemy.rdf"].description =
        CameraDescription("min=\"5\" max=\"40\"", sides[i]);
  WriteLevel("level1", WithOpponents(5));
  CPLevel* level = InitLevel("level1", false);
  ASSERT_EQ(level->vehicles.size(), 5u);
  // The flags are compared as a whole, so a bit beyond the two sides would fail the test.
  const std::uint32_t expected[] = {VEHICLE_SORNATH, VEHICLE_VEYRAL,
                                    VEHICLE_SORNATH | VEHICLE_VEYRAL, 0, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(level->vehicles[i]->flags, expected[i]) << sides[i];
}

TEST_F(LevelSetUpTest, CameraModesCopyPresetsBlurAndVolume) {
  gameData.playerName = "democar";
  // The three presets differ in every value, so a number read from the wrong one shows at once.
  link.models["democar.rdf"].description =
      CameraDescription("distance=\"9\" height=\"3\" angle=\"20\" blur=\"0.1\"",
                        "<camera2 distance=\"11\" height=\"4\" angle=\"30\" blur=\"0.2\"/>"
                        "<camera3 distance=\"13\" height=\"5\" blur=\"0.3\"/>");
  WriteLevel("level1", WithOpponents(0));
  CPLevel* level = InitLevel("level1", false);
  CPCamera& camera = *level->chaseCamera;

  // A heading of 1 differs from the car's own, which shows afterwards whether a change of mode has
  // set it. The two clears below drop what the load recorded, so the lists hold the calls made
  // from here on.
  camera.SetHeading(1.0f);
  link.blurCentres.clear();
  physics.volumes.clear();
  // Mode 2 mixes presets: distance and angle come from "camera", while the blur of 0.3 comes from
  // "camera3". The view becomes fixed and the heading of 1 is left alone.
  level->SetCameraMode(2);
  EXPECT_EQ(level->currentCameraDistance, 9.0f);  // the "camera" values
  EXPECT_EQ(level->currentCameraAngle, 20.0f);
  EXPECT_TRUE(camera.fixedView);
  EXPECT_EQ(camera.heading, 1.0f);
  EXPECT_EQ(link.blurCentres, std::vector<float>{0.3f});
  EXPECT_EQ(physics.volumes, std::vector<float>{0.5f * 0.4f});

  // With blur switched off, the next change of mode must send no further blur centre, so the list
  // keeps its single entry from mode 2.
  SettingBlur = 0;
  level->SetCameraMode(1);
  EXPECT_EQ(level->currentCameraDistance, 11.0f);
  EXPECT_FALSE(camera.fixedView);
  // Leaving the fixed view turns the camera back to the car's heading, which is -pi / 2 for a
  // start without a turn.
  EXPECT_FLOAT_EQ(camera.heading, -1.5707964f);
  EXPECT_EQ(link.blurCentres.size(), 1u);
  EXPECT_FLOAT_EQ(physics.volumes.back(), 0.5f * 0.35f);

  // A number without a preset is stored as the mode, but the distance of 11 from mode 1 stays in
  // use.
  level->SetCameraMode(7);
  EXPECT_EQ(level->cameraMode, 7);
  EXPECT_EQ(level->currentCameraDistance, 11.0f);
}

TEST_F(LevelSetUpTest, TimeModeGhostRoadLayerAndModelPartRules) {
  // The first entry holds the best run of level 1. Its name with an underscore added is the
  // ghost's model, "democar_.rdf".
  gameData.levelBests[0].name = "democar";
  // Both models get the same four parts below, so the difference in what is hidden comes from the
  // model's name alone.
  struct Case {
    const char* model;
    std::vector<std::string> hidden;
  } cases[] = {{"uaz", {"light"}}, {"volswagen_toureg", {"halo", "halo_blend"}}};
  WriteLevel("level1", WithOpponents(0));
  for (const Case& c : cases) {
    gameData.playerName = c.model;
    link.models[std::string(c.model) + ".rdf"].parts = {"light", "halo", "halo_blend", "body"};
    CPLevel* level = InitLevel("level1", false, true);
    ASSERT_TRUE(level->ghost) << c.model;
    EXPECT_EQ(level->ghost->GetName(), "democar_.rdf");
    EXPECT_EQ(link.LayerOf("democar_.rdf"), 20);
    EXPECT_EQ(link.LayerOf("road_phys1.rdf"), 19);
    EXPECT_EQ(link.LayerOf("level1.rdf"), 0);
    // Collected in the order of the car's children, so the expected lists follow the order in
    // which the parts are given to the fake.
    std::vector<std::string> hidden;
    for (const auto& part : level->playerVehicle->children)
      if (!part->isVisible) hidden.push_back(part->GetName());
    EXPECT_EQ(hidden, c.hidden) << c.model;
  }
  // Without a best run there is no ghost.
  gameData.levelBests[0].name.clear();
  // The level file is still in the tree, so the missing best run is the difference from the loads
  // above.
  EXPECT_FALSE(InitLevel("level1", false, true)->ghost);
}

TEST_F(LevelSetUpTest, MissingFileStillRunsTheClosingSteps) {
  // InitLevel returns a level even when its file is not there. The second Load runs on the same
  // object, and the closing steps run in both, which is why two skies are counted at the end.
  CPLevel* level = InitLevel("nowhere", false);
  EXPECT_FALSE(level->Load("nowhere", false, false));
  EXPECT_FALSE(level->playerVehicle || level->chaseCamera || level->racePath);
  // Without a file the map keeps a side of 10, and the extent that belongs to a level number is
  // not applied.
  EXPECT_EQ(level->mapWidth, 10.0f);
  EXPECT_EQ(level->pathCursor, nullptr);
  level->SetCameraMode(0);  // no player: no heading, no volume
  level->AddSunLight();
  // The query must also work with no player and no placed objects, and then it finds nothing.
  std::vector<CPRefPtr<CPGameObject>> found;
  level->CollectObjectsInSphere(D3DXVECTOR3(0, 0, 0), 10, found);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(link.skies.size(), 2u);
}

TEST_F(LevelSetUpTest, MissingRoadMeshStillCreatesTheWorld) {
  // The road mesh is the source of the collision grid. Without it the physics receives a null
  // grid, and the world must be created all the same.
  link.missing.insert("road_phys1.rdf");
  WriteLevel("level1", WithOpponents(0));
  InitLevel("level1", false);
  ASSERT_EQ(physics.grids.size(), 1u);
  EXPECT_EQ(physics.grids[0], nullptr);
  EXPECT_EQ(physics.worlds, 1);
}

TEST_F(LevelSetUpTest, InitAndDeleteTwiceLeaveOneOrNoLevel) {
  WriteLevel("level1", WithOpponents(1));
  CPLevel* first = InitLevel("level1", false);
  // A running race: the next InitLevel stops it (the drivers let go) before deleting the level.
  auto* updater = new CPObjUpdater<CPLevel>(first, &CPLevel::StopRace);
  // Setting the updater by hand makes the level count as racing without going through a start.
  // Driver 0 is then given a car of this level, which is the reference that must be gone before
  // the car is deleted.
  first->raceUpdater = updater;
  ai->SetDriverState(0, first->vehicles[0].Get(), D3DXVECTOR3(1, 0, 0), 1, 0, 0);
  CPLevel* second = InitLevel("level1", false);
  EXPECT_EQ(CPLevel::Instance, second);
  EXPECT_FALSE(ai->drivers[0]->vehicle);
  // The test made the updater and deletes it itself, after the level that pointed to it is gone.
  delete updater;
  // DeleteLevel stops a running race too: the drivers, which outlive the level, let go and the
  // pools are emptied.
  auto* secondUpdater = new CPObjUpdater<CPLevel>(second, &CPLevel::StopRace);
  second->raceUpdater = secondUpdater;
  ai->SetDriverState(0, second->vehicles[0].Get(), D3DXVECTOR3(1, 0, 0), 1, 0, 0);
  DeleteLevel();
  delete secondUpdater;
  EXPECT_TRUE(ai->drivers.empty());
  EXPECT_EQ(CPLevel::Instance, nullptr);
  // A second call with no level left must do nothing.
  DeleteLevel();
  EXPECT_EQ(CPLevel::Instance, nullptr);
}

TEST_F(LevelSetUpTest, SunLightJoinsTheLightTableBelowThirty) {
  WriteLevel("level1", levelbuild::Level());
  CPLevel* level = InitLevel("level1", false);
  // With 29 entries there is room for one more light. The first call goes through the function
  // registered with the view and fills the table to 30; the second calls the level directly and
  // must find it full.
  link.lights.resize(29);
  link.view.addSunLight();
  EXPECT_EQ(link.lights.size(), 30u);
  level->AddSunLight();
  EXPECT_EQ(link.lights.size(), 30u);
}

TEST_F(LevelSetUpTest, SphereQueryListsAPlacedObjectTwiceNearThePlayer) {
  levelbuild::Level file = WithOpponents(0);
  // The rock lies at the centre of the query, 5 units from the player, so it is inside the radius
  // of 2 while the player is not.
  file.objects.push_back({"rock1", {5, 0, 0}});
  WriteLevel("level1", file);
  CPLevel* level = InitLevel("level1", false);
  std::vector<CPRefPtr<CPGameObject>> found;
  level->CollectObjectsInSphere(D3DXVECTOR3(5, 0, 0), 2, found);
  // Tree, then the player (at the origin, unit box: outside), then the placed objects.
  ASSERT_EQ(found.size(), 2u);
  // Both entries are the same rock, found once through the tree and once through the list of
  // placed objects, so a caller has to expect duplicates.
  EXPECT_EQ(found[0], found[1]);

  // At this setting the rock is reported once. The vector is cleared before each query, so its
  // size counts that query alone.
  SettingQuadLevels = 1;
  found.clear();
  level->CollectObjectsInSphere(D3DXVECTOR3(5, 0, 0), 2, found);
  EXPECT_EQ(found.size(), 1u);
  found.clear();
  level->CollectObjectsInSphere(D3DXVECTOR3(5, 20, 0), 1, found);  // player 20 away: > 1 + 10
  EXPECT_TRUE(found.empty());
}

}  // namespace

namespace {

// The demo tree's level, loaded headless through the fake loader.
struct DemoLevelTest : level_test::LevelFixture {
  DemoLevelTest() {
    // The variable names the source directory; without it the path is taken from the current
    // directory.
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    std::ifstream in(std::string(source ? source : ".") + "/demo/Data/Levels/level1.lvl",
                     std::ios::binary);
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // A file that cannot be opened gives no bytes, which is reported here. It is an EXPECT because
    // gtest's ASSERT macros return from the function and cannot be used in a constructor.
    EXPECT_FALSE(bytes.empty());
    WriteLevelBytes("level1", bytes);
  }
};

TEST_F(DemoLevelTest, LoadsWithItsOpponentsCheckpointsAndARaceAheadOfThePlayer) {
  // The level is made by hand so that the result of Load itself can be checked.
  CPLevel* level = new CPLevel();
  ASSERT_TRUE(level->Load("level1", false, false));
  EXPECT_EQ(level->vehicles.size(), 3u);
  EXPECT_EQ(level->checkpoints.size(), 3u);
  EXPECT_EQ(level->checkMarkers.size(), 1u);
  EXPECT_TRUE(level->sourcePositions.Contains("a"));
  ASSERT_TRUE(level->racePath && level->leftPath && level->rightPath);
  // Each quarter arc counts only its chord to t = 0.9 (about 220 of its 267): about 880 / 10.5.
  EXPECT_EQ(level->racePath->RingSize(), 84u);
  // The sign depends on which side of the track each post stands, so the width alone is compared.
  EXPECT_FLOAT_EQ(std::abs(level->finishLine.x), 8.0f);

  // The race runs along prev: the line before the player's lies ahead in its facing direction.
  CPVehicle& player = *level->playerVehicle;
  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &player.rotation);
  // The car's model faces -y, and turning that axis by its rotation gives the direction it faces
  // in the world. The normal transform is used because a direction has no position to move.
  D3DXVECTOR3 axis(0, -1, 0), forward;
  D3DXVec3TransformNormal(&forward, &axis, &turn);
  // A search square smaller than a line keeps the forward walker from overriding the nearest.
  float radius = 6.0f;
  // A copy is passed, as the search moves the cursor it is given, and the level's own pathCursor
  // should stay where the load put it.
  CPLine* cursor = level->pathCursor;
  level->racePath->FindNearestPoint(player.position, radius, 0, cursor);
  ASSERT_TRUE(cursor);
  D3DXVECTOR3 ahead = cursor->prev->centre - player.position;
  // Height is removed so that a slope does not affect the comparison. A positive dot product means
  // that the previous line lies in the half of the plane in front of the car.
  ahead.z = 0;
  EXPECT_GT(D3DXVec3Dot(&ahead, &forward), 0.0f);
  EXPECT_LT(std::abs(radius), 2.0f);  // the player starts on the line
}

}  // namespace

namespace {

// Returns the file's bytes unchanged, or an empty string when it cannot be opened, so a caller
// should check for that before it trusts a later result.
std::string DemoFile(const std::string& relative) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  std::ifstream in(std::string(source ? source : ".") + "/demo/Data/" + relative, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DemoLevelContent, EffectsParseWithAProgramAndAFixedFunctionTechnique) {
  for (const char* name : {"terrain2.fx", "test.fx", "interface3.fx", "shadow.fx"}) {
    std::string text = DemoFile(std::string("Effects/") + name);
    // A missing file ends the test here with its name, and the parser is not run on empty text.
    ASSERT_FALSE(text.empty()) << name;
    platform::gfx::EffectFile effect;
    std::string error;
    EXPECT_TRUE(platform::gfx::ParseEffectFile(text.data(), text.size(), effect, error))
        << name << ": " << error;
    // Two techniques are expected in every effect, one with a program and one for the fixed
    // function.
    EXPECT_EQ(effect.techniques.size(), 2u) << name;
  }
}

TEST(DemoLevelContent, CarDescriptionsCarryTheCameraPresets) {
  // The player's car is seen from further back with a wider view, so that it stands whole in
  // the frame's lower third, above the HUD's weapon panel.
  const struct {
    const char* name;
    // Both are doubles, and the values are whole numbers that a float also holds exactly, so they
    // can be compared without a tolerance after TextToFloat.
    double distance, fov;
  } kCases[] = {{"democar.xml", 16.0, 60.0},
                {"subaru1.xml", 7.0, 50.0},
                {"subaru2.xml", 7.0, 50.0},
                {"subaru3.xml", 7.0, 50.0}};
  for (const auto& [name, expectedDistance, expectedFov] : kCases) {
    CPDescriptionDocument document;
    ASSERT_EQ(document.Parse(DemoFile(std::string("Descriptions/") + name)),
              CPDescriptionDocument::Outcome::Read)
        << name;
    // The element belongs to the document, which therefore has to live until the last check of
    // this round.
    const CPDescriptionElement* camera = document.RootElement()->FirstChildElement("camera");
    ASSERT_TRUE(camera) << name;
    // A missing attribute becomes -1, which matches none of the expected values, so it fails with
    // the file's name and no null text is converted.
    auto number = [camera](const char* attribute) {
      const char* text = camera->Attribute(attribute);
      return text ? static_cast<double>(TextToFloat(text)) : -1.0;
    };
    const double distance = number("distance"), fov = number("fov");
    EXPECT_EQ(distance, expectedDistance) << name;
    EXPECT_EQ(fov, expectedFov) << name;
    // Both further presets must be written out in the file, as the loader would otherwise fall
    // back on its defaults or the opponent's values.
    EXPECT_TRUE(document.RootElement()->FirstChildElement("camera2")) << name;
    EXPECT_TRUE(document.RootElement()->FirstChildElement("camera3")) << name;
  }
}

}  // namespace
