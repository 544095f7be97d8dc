// The demo levels as the game loads them from the demo tree: every model, texture, sky and
// mission file a level asks for is there and loads without a stand-in, the checkpoints' triggers
// span the road, and a car put on the road mesh rests on it and drives a whole lap.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <set>
#include <sstream>

#include "Core/Log.h"
#include "Game/ChaseCamera.h"
#include "Game/CarPhysicsTestSupport.h"
#include "Game/LevelTestSupport.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Graphics/ImageCodec.h"
#include "Render/RenderObject.h"
#include "Render/RenderObjectLoader.h"
#include "Render/Sprite.h"

namespace {

namespace fs = std::filesystem;

fs::path SourceDir() {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  return source ? source : ".";
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The level as its description says, the race path in driving order.
struct LevelSource {
  levelbuild::Level level;
  std::vector<levelbuild::Segment> racePath;

  const levelbuild::Object* Find(const std::string& name) const {
    for (const levelbuild::Object& o : level.objects)
      if (o.name == name) return &o;
    return nullptr;
  }
  std::vector<levelbuild::Object> Checkpoints() const {
    std::vector<levelbuild::Object> found;
    for (const levelbuild::Object& o : level.objects)
      if (o.name.rfind("checkpoint", 0) == 0) found.push_back(o);
    return found;
  }
};

LevelSource ReadLevelSource(const std::string& name) {
  LevelSource source;
  std::string error;
  const std::string text = ReadText(SourceDir() / "tools/levelbuild" / ("demo_" + name + ".txt"));
  EXPECT_TRUE(levelbuild::ParseLevel(text, source.level, error)) << name << ": " << error;
  for (const levelbuild::Path& path : source.level.paths)
    if (path.name == "c_path") source.racePath = levelbuild::Reversed(path).segments;
  return source;
}

// Models other parts of the demo content make (the cars and the minimap's symbols): a load may
// ask for them before they are in the tree; once there they are checked like the rest.
const std::set<std::string> kModelsMadeElsewhere = {"democar.rdf",       "democar_enemy.rdf",
                                                    "subaru1_enemy.rdf", "subaru2_enemy.rdf",
                                                    "subaru3_enemy.rdf", "minimap_obj.rdf"};

struct DemoLevelCase {
  const char* name;
  std::size_t checkpoints;
  const char* sourceStage;  // the group of the mission's enemy source
};
const DemoLevelCase kDemoLevels[] = {{"level1", 3, "1"}, {"level2", 4, "2"}};

// The sign that turns the car toward a point on its left (counter-clockwise of its heading).
constexpr float kSteerSign = -1.0f;
constexpr float kCruiseSpeed = 12.0f;

// The files a description names: its mesh, and each section's effect and textures.
std::vector<std::string> FilesOfDescription(const std::string& text) {
  std::vector<std::string> files;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("//", 0) == 0) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "mesh") files.push_back("Meshes/" + value);
    if (key == "effectfile") files.push_back("Effects/" + value);
    if (key.rfind("texturefile", 0) == 0) files.push_back("Textures/" + value);
  }
  return files;
}

// The demo tree's Data folder copied into the fixture's data tree, the whole level loaded through
// the recording render link.
struct DemoLevelLoadTest : level_test::LevelFixture {
  DemoLevelLoadTest() {
    std::error_code error;
    fs::copy(SourceDir() / "demo/Data", fs::path(tree.Root()) / "Data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    EXPECT_FALSE(error) << error.message();
    gameData.playerName = "democar";
  }
  static bool InDemoTree(const std::string& relative) {
    return fs::is_regular_file(SourceDir() / "demo/Data" / relative);
  }
  // A texture that is there and decodes, so it is not drawn with the stand-in.
  static void ExpectTexture(const std::string& relative) {
    const std::string bytes = ReadText(SourceDir() / "demo/Data" / relative);
    platform::gfx::DecodedImage image;
    EXPECT_TRUE(platform::gfx::DecodeImageFile(bytes.data(), bytes.size(), image)) << relative;
  }
};

TEST_F(DemoLevelLoadTest, EveryFileALevelAsksForIsInTheDemoTree) {
  for (const DemoLevelCase& demo : kDemoLevels) {
    SCOPED_TRACE(demo.name);
    link.loads.clear();
    link.skies.clear();
    auto* level = new CPLevel();
    ASSERT_TRUE(level->Load(demo.name, false, false));
    EXPECT_EQ(level->vehicles.size(), 3u);
    EXPECT_EQ(level->checkpoints.size(), demo.checkpoints);
    EXPECT_EQ(level->checkMarkers.size(), 1u);
    EXPECT_TRUE(level->racePath && level->leftPath && level->rightPath);
    EXPECT_NEAR(D3DXVec3Length(&level->finishLine), 8.0f, 1e-4f);

    std::set<std::string> models;
    for (const auto& load : link.loads) models.insert(load.name);
    for (const char* own : {"land.rdf", "checkpoint.rdf", "arrow.rdf", "shadow.rdf"})
      EXPECT_TRUE(models.count(own)) << own;
    EXPECT_TRUE(models.count(std::string(demo.name) + ".rdf"));
    EXPECT_TRUE(models.count("road_phys" + std::string(demo.name).substr(5) + ".rdf"));
    for (const std::string& model : models) {
      if (!InDemoTree("Meshes/" + model)) {
        EXPECT_TRUE(kModelsMadeElsewhere.count(model)) << model << " is missing";
        continue;
      }
      for (const std::string& file :
           FilesOfDescription(ReadText(SourceDir() / "demo/Data/Meshes" / model))) {
        EXPECT_TRUE(InDemoTree(file)) << model << " names " << file;
        if (file.rfind("Textures/", 0) == 0) ExpectTexture(file);
      }
    }

    // The terrain's maps, the minimap's pictures and the sky.
    for (const char* map : {"color.dds", "detail1.dds", "map.tga"})
      ExpectTexture("Textures/" + std::string(demo.name) + "/" + map);
    for (const std::string& texture : CPMiniMap::MapTextures(level->levelNumber))
      EXPECT_TRUE(platform::PathExists("Data\\Textures\\" + texture)) << texture;
    ASSERT_EQ(link.skies, std::vector<std::int32_t>{level->levelNumber});
    EXPECT_TRUE(InDemoTree("Clouds/skyscape" + std::to_string(level->levelNumber) + ".txt"));
    DeleteLevel();
  }
}

// Each checkpoint line drops one of the race's bonus types, with weights that cover every pick of
// 0 to 99, and the missions' enemy source is a source of the level.
TEST_F(DemoLevelLoadTest, MissionsHaveALinePerCheckpointAndDropBonusTypes) {
  // The bonus rows of shots.txt.
  const std::set<std::string> bonusTypes = {"bonus_remont", "bonus_axel", "bonus_brake",
                                            "bonus_sphera", "halo"};
  for (const DemoLevelCase& demo : kDemoLevels) {
    SCOPED_TRACE(demo.name);
    auto* level = new CPLevel();
    ASSERT_TRUE(level->Load(demo.name, false, false));
    gameData.LoadMissionInfo(std::string(demo.name) + "_mission.txt", &level->sourcePositions);
    ASSERT_EQ(gameData.checkpointInfos.size(), demo.checkpoints);
    for (const CPMissionInfo& info : gameData.checkpointInfos) {
      EXPECT_GT(info.bonusChance, 0);
      ASSERT_FALSE(info.bonusKinds.empty());
      EXPECT_EQ(info.bonusKinds.front().from, 0);
      EXPECT_EQ(info.bonusKinds.back().to, 100);
      for (const CPWeightedName& kind : info.bonusKinds)
        EXPECT_TRUE(bonusTypes.count(kind.name)) << kind.name;
    }
    ASSERT_TRUE(level->sourcePositions.Contains("a"));
    // The source serves the checkpoint stage it lies before: GetEnemyType picks by stage.
    ASSERT_EQ(gameData.enemySources[demo.sourceStage].size(), 1u);
    EXPECT_EQ(gameData.enemySources[demo.sourceStage][0].position, level->sourcePositions["a"]);
    DeleteLevel();
  }
}

// The real loader on a copy of the demo tree, with the log captured.
struct DemoModelTest : car_test::CarWorldFixture {
  void SetUp() override {
    car_test::CarWorldFixture::SetUp();
    std::error_code error;
    fs::copy(SourceDir() / "demo/Data", fs::path(tree.Root()) / "Data",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << error.message();
    CPLog::Instance().SetSink([this](int, const std::string& line) { logged += line + "\n"; });
  }
  void TearDown() override {
    CPLog::Instance().SetSink({});
    car_test::CarWorldFixture::TearDown();
    loader.reset();
  }
  CPRefPtr<CPGameObject> Load(const std::string& name) {
    CPRefPtr<CPGameObject> object = loader->Load(name, 0);
    EXPECT_TRUE(object && object->sourceDescription == name) << name << ": " << logged;
    return object;
  }
  // The road mesh's triangles as the ground grid reads them.
  static car_test::GroundMeshData Ground(CPGameObject* road) {
    car_test::GroundMeshData ground;
    auto* visual = dynamic_cast<CPRenderObject*>(road->visual.Get());
    if (!visual) return ground;
    for (const CPVertex& v : visual->GetVertices()) ground.vertices.push_back({{v.x, v.y, v.z}});
    ground.indices = visual->GetIndices();
    return ground;
  }

  platform::TempDataTree tree;
  std::unique_ptr<CPRenderObjectLoader> loader = std::make_unique<CPRenderObjectLoader>();
  std::string logged;
};

TEST_F(DemoModelTest, TheLevelsOwnModelsLoadWithoutAStandIn) {
  for (const char* name : {"level1.rdf", "road_phys1.rdf", "level2.rdf", "road_phys2.rdf",
                           "land.rdf", "checkpoint.rdf", "arrow.rdf", "shadow.rdf"}) {
    CPRefPtr<CPGameObject> object = Load(name);
    ASSERT_TRUE(object) << name;
  }
  EXPECT_EQ(logged, "");
}

// Level 1's mill carries the drawing features a race shows of it: a far version and nothing
// past 400, the sails' turn as an idle part animation, chimney smoke, a lantern light and a
// blinking beacon; the cars carry lamp glows, lamp lights and a flame type with a burnt paint.
TEST_F(DemoModelTest, TheMillAndTheCarsCarryLightsSmokeDetailLevelsAndFlames) {
  CPRefPtr<CPGameObject> mill = Load("mill.rdf");
  ASSERT_TRUE(mill);
  ASSERT_EQ(mill->lodList.size(), 3u);
  EXPECT_EQ(mill->lodList[1].switchDistance, 140);
  ASSERT_TRUE(mill->lodList[1].object);
  EXPECT_EQ(mill->lodList[1].object->sourceDescription, "mill_far.rdf");
  EXPECT_EQ(mill->lodList[2].switchDistance, 400);
  EXPECT_FALSE(mill->lodList[2].object);
  CPRefPtr<CPGameObject> sails = mill->FindObject("sails");
  ASSERT_TRUE(sails);
  EXPECT_TRUE(sails->idleAnimation);
  auto kindOf = [&](const char* name) {
    CPRefPtr<CPGameObject> part = mill->FindObject(name);
    return part ? static_cast<int>(part->visualKind) : -1;
  };
  // Without a particles manager here the smoke's object carries no system.
  EXPECT_TRUE(mill->FindObject("chimneysmoke"));
  EXPECT_EQ(kindOf("lanternlight"), VISUAL_LIGHT);
  EXPECT_EQ(kindOf("lantern"), VISUAL_SPRITE);
  // The lantern's light reaches the tower and its door through the device's own lighting
  // (lamplit.fx); the tower keeps its baked shadow texture only while that effect has its
  // shadowed form beside it.
  EXPECT_TRUE(fs::exists(fs::path(tree.Root()) / "Data/Effects/lamplit_shadowed.fx"));
  auto* beacon = dynamic_cast<CPSprite*>(mill->FindObject("beacon")->visual.Get());
  ASSERT_NE(beacon, nullptr);
  EXPECT_TRUE(beacon->hasEffects);

  // Each car's paint has its burnt look beside it (the paint's name with "_fire"), which the
  // loader makes the paint's fire material.
  const struct {
    const char* name;
    const char* burnt;
  } kCars[] = {{"democar.rdf", "democar_fire.tga"},
               {"subaru1_enemy.rdf", "subaru1_fire.tga"},
               {"subaru2_enemy.rdf", "subaru2_fire.tga"},
               {"subaru3_enemy.rdf", "subaru3_fire.tga"}};
  for (const auto& [name, burnt] : kCars) {
    SCOPED_TRACE(name);
    CPRefPtr<CPGameObject> car = Load(name);
    ASSERT_TRUE(car);
    for (const char* lamp : {"headlight_l", "headlight_r", "taillight_l", "taillight_r"}) {
      CPRefPtr<CPGameObject> glow = car->FindObject(lamp);
      ASSERT_TRUE(glow) << lamp;
      auto* sprite = dynamic_cast<CPSprite*>(glow->visual.Get());
      ASSERT_NE(sprite, nullptr) << lamp;
      EXPECT_GT(sprite->cone, 0.0f) << lamp;
    }
    for (const char* lamp : {"headlamp", "taillamp"}) {
      CPRefPtr<CPGameObject> light = car->FindObject(lamp);
      ASSERT_TRUE(light) << lamp;
      EXPECT_EQ(light->visualKind, VISUAL_LIGHT) << lamp;
    }
    // Pickups and traps touch a car by its visual bounds, which a lamp's reach widens: the
    // lamps stay short, or the car takes a trap's push from a dozen units away. The body is
    // about 4.4 long and 2 wide; the headlamp reaches 2.5 past its nose, the tail lamp 1.5.
    car->transformDirty = true;
    car->UpdateTransform();
    EXPECT_LT(car->visualBounds.halfSize.x, 3.0f);
    EXPECT_LT(car->visualBounds.halfSize.y, 4.5f);
    EXPECT_EQ(car->flameType, 0);
    EXPECT_TRUE(fs::exists(fs::path(tree.Root()) / "Data/Textures" / burnt));
  }
  EXPECT_EQ(logged, "");
}

// The roads face up as the top of a cube does: every triangle counter-clockwise seen from above.
TEST_F(DemoModelTest, RoadSurfacesFaceUp) {
  for (const char* name : {"level1.rdf", "road_phys1.rdf", "level2.rdf", "road_phys2.rdf"}) {
    CPRefPtr<CPGameObject> root = Load(name);
    ASSERT_TRUE(root) << name;
    std::vector<CPGameObject*> nodes{root.Get()};
    for (const auto& child : root->children)
      if (child) nodes.push_back(child.Get());
    std::size_t triangles = 0;
    for (CPGameObject* node : nodes) {
      if (node->GetName() == "start") continue;  // the gate is boxes
      auto* visual = dynamic_cast<CPRenderObject*>(node->visual.Get());
      if (!visual) continue;
      const std::vector<CPVertex>& v = visual->GetVertices();
      const std::vector<std::uint16_t>& index = visual->GetIndices();
      for (std::size_t i = 0; i + 2 < index.size(); i += 3, ++triangles) {
        const CPVertex &a = v[index[i]], &b = v[index[i + 1]], &c = v[index[i + 2]];
        const float up = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        ASSERT_GT(up, 0.0f) << name << " " << node->GetName() << " triangle " << i / 3;
      }
    }
    EXPECT_GT(triangles, 500u) << name;
  }
}

// A checkpoint placed as the loader places it (the stored rotation conjugated) holds every point
// across the road at car height: the trigger cannot be driven round.
struct DemoTrackTest : DemoModelTest, ::testing::WithParamInterface<DemoLevelCase> {};

TEST_P(DemoTrackTest, CheckpointTriggersSpanTheRoad) {
  const DemoLevelCase demo = GetParam();
  {
    const LevelSource source = ReadLevelSource(demo.name);
    const std::vector<levelbuild::Vec3> path = levelbuild::SamplePath(source.racePath, 1.0f);
    ASSERT_EQ(source.Checkpoints().size(), demo.checkpoints);
    for (const levelbuild::Object& checkpoint : source.Checkpoints()) {
      CPRefPtr<CPGameObject> arch = Load("checkpoint.rdf");
      ASSERT_TRUE(arch);
      arch->SetPosition(D3DXVECTOR3(checkpoint.position.x, checkpoint.position.y, 0));
      arch->SetOrientation(D3DXQUATERNION(-checkpoint.rotation[0], -checkpoint.rotation[1],
                                          -checkpoint.rotation[2], checkpoint.rotation[3]));
      arch->UpdateTransform();
      // The path's point nearest the checkpoint and the direction across the road there.
      std::size_t nearest = 0;
      auto distance = [&](std::size_t i) {
        return std::hypot(path[i].x - checkpoint.position.x, path[i].y - checkpoint.position.y);
      };
      for (std::size_t i = 1; i + 1 < path.size(); ++i)
        if (distance(i) < distance(nearest)) nearest = i;
      ASSERT_LT(distance(nearest), 1.0f) << checkpoint.name << " is off the race path";
      const std::size_t next = nearest + 1 < path.size() ? nearest + 1 : 1;
      D3DXVECTOR3 along(path[next].x - path[nearest].x, path[next].y - path[nearest].y, 0);
      D3DXVec3Normalize(&along, &along);
      for (float across : {-7.5f, 0.0f, 7.5f}) {
        const D3DXVECTOR3 point(path[nearest].x - along.y * across,
                                path[nearest].y + along.x * across, 1.0f);
        EXPECT_TRUE(arch->collisionBounds.ContainsPoint(point)) << checkpoint.name << " " << across;
      }
    }
  }
}

// A car at the player's start settles on the road mesh, then, steered at a point ahead on the race
// path, drives a lap past every checkpoint in order without leaving the asphalt.
TEST_P(DemoTrackTest, ACarRestsOnTheRoadMeshAndDrivesALap) {
  const DemoLevelCase demo = GetParam();
  {
    const LevelSource source = ReadLevelSource(demo.name);
    const levelbuild::Object* start = source.Find("player1");
    ASSERT_TRUE(start);
    CPRefPtr<CPGameObject> road = Load("road_phys" + std::string(demo.name).substr(5) + ".rdf");
    ASSERT_TRUE(road);
    const car_test::GroundMeshData ground = Ground(road.Get());
    ASSERT_FALSE(ground.indices.empty());
    MakeWorld(ground);
    CPGameObject* vehicle =
        MakeVehicle("car", {start->position.x, start->position.y, 1.2f}, car_test::kCarDescription,
                    D3DXQUATERNION(start->rotation[0], start->rotation[1], start->rotation[2],
                                   start->rotation[3]));
    CPCar* car = AddCar(vehicle, true);
    ASSERT_TRUE(car);
    for (int i = 0; i < 180; ++i) Frame(1.0f / 60.0f);
    // At rest on its springs as on a flat road at height 0 (CarPhysicsTest).
    const float depth = car_test::kCarMass * 9.8f / (2.0f * (140.0f + 150.0f));
    EXPECT_NEAR(vehicle->position.z, 1.5f - depth, 0.05f);
    EXPECT_NEAR(vehicle->position.x, start->position.x, 0.1f);
    EXPECT_NEAR(vehicle->position.y, start->position.y, 0.1f);

    const std::vector<levelbuild::Vec3> path = levelbuild::SamplePath(source.racePath, 0.5f);
    const std::vector<levelbuild::Object> checkpoints = source.Checkpoints();
    std::size_t reached = 0;
    float widest = 0;
    bool finished = false;
    std::size_t along = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
      if (std::hypot(path[i].x - start->position.x, path[i].y - start->position.y) <
          std::hypot(path[along].x - start->position.x, path[along].y - start->position.y))
        along = i;
    for (int frame = 0; frame < 60 * 150 && !finished; ++frame) {
      const D3DXVECTOR3 at = vehicle->position;
      // The nearest path point, searched a little way on from the last one.
      std::size_t best = along;
      float bestDistance = 1e9f;
      for (std::size_t k = 0; k < 40; ++k) {
        const std::size_t i = (along + k) % path.size();
        const float d = std::hypot(path[i].x - at.x, path[i].y - at.y);
        if (d < bestDistance) bestDistance = d, best = i;
      }
      along = best;
      // Back at the start line after the last checkpoint.
      finished = reached == checkpoints.size() &&
                 std::hypot(start->position.x - at.x, start->position.y - at.y) < 6.0f;
      widest = std::max(widest, bestDistance);
      if (reached < checkpoints.size() && std::hypot(checkpoints[reached].position.x - at.x,
                                                     checkpoints[reached].position.y - at.y) < 8.0f)
        ++reached;
      // Steer at the point about 10 units ahead: the car's forward axis is its -y.
      const levelbuild::Vec3& target = path[(best + 5) % path.size()];
      D3DXMATRIX turn;
      D3DXMatrixRotationQuaternion(&turn, &vehicle->rotation);
      D3DXVECTOR3 forward, axis(0, -1, 0);
      D3DXVec3TransformNormal(&forward, &axis, &turn);
      const float angle = std::atan2(forward.x * (target.y - at.y) - forward.y * (target.x - at.x),
                                     forward.x * (target.x - at.x) + forward.y * (target.y - at.y));
      // Held about a cruising speed that takes the hairpins.
      physics->SetCarControls(vehicle, car->speed < kCruiseSpeed ? 0.5f : 0.0f,
                              std::clamp(kSteerSign * angle * 3.0f, -1.0f, 1.0f));
      Frame(1.0f / 60.0f);
      ASSERT_TRUE(std::isfinite(vehicle->position.x + vehicle->position.y + vehicle->position.z));
      ASSERT_GT(vehicle->position.z, -1.0f) << "fell off the ground at frame " << frame;
    }
    EXPECT_EQ(reached, checkpoints.size());
    EXPECT_TRUE(finished);
    EXPECT_LT(widest, 8.0f) << "left the asphalt";
  }
}

// The distance from a point to the polyline through the points.
float DistanceToPolyline(const levelbuild::Vec3& p, const std::vector<levelbuild::Vec3>& line) {
  float nearest = 1e9f;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const float dx = line[i + 1].x - line[i].x, dy = line[i + 1].y - line[i].y;
    const float square = dx * dx + dy * dy;
    const float t =
        square > 0
            ? std::clamp(((p.x - line[i].x) * dx + (p.y - line[i].y) * dy) / square, 0.0f, 1.0f)
            : 0.0f;
    nearest = std::min(nearest, std::hypot(p.x - line[i].x - dx * t, p.y - line[i].y - dy * t));
  }
  return nearest;
}

// The AI's edge paths run 8 units either side of the race path all the way round (through the
// S-bend's turn from one hand to the other too), on the left and right of the driving direction.
TEST_P(DemoTrackTest, EdgePathsRunEightUnitsEitherSideOfTheRacePath) {
  const LevelSource source = ReadLevelSource(GetParam().name);
  const std::vector<levelbuild::Vec3> race = levelbuild::SamplePath(source.racePath, 2.0f);
  for (const levelbuild::Path& path : source.level.paths) {
    if (path.name != "left" && path.name != "right") continue;
    const std::vector<levelbuild::Vec3> edge = levelbuild::SamplePath(path.segments, 0.5f);
    for (const levelbuild::Vec3& p : edge)
      ASSERT_NEAR(DistanceToPolyline(p, race), 8.0f, 0.05f)
          << path.name << " " << p.x << " " << p.y;
    // The first point of the edge lies to the named side of the race path's first direction.
    const levelbuild::Segment& first = path.segments.front();
    const float dx = race[1].x - race[0].x, dy = race[1].y - race[0].y;
    const float side = dx * (first.start.y - race[0].y) - dy * (first.start.x - race[0].x);
    EXPECT_EQ(side > 0, path.name == "left") << path.name;
  }
}

// A quarter circle of radius 10 moved 3 to the left (inwards, counter-clockwise) keeps its centre:
// every point 7 from it; a straight line moves sideways and stays straight.
TEST(LevelPathOffset, ArcsStayConcentricAndLinesStraight) {
  const std::vector<levelbuild::Segment> arc =
      levelbuild::ArcSegments(0, 0, 0, 10, 0, std::numbers::pi_v<float> * 0.75f);
  ASSERT_EQ(arc.size(), 2u);
  for (const levelbuild::Vec3& p : levelbuild::SamplePath(arc, 2.0f))
    EXPECT_NEAR(std::hypot(p.x, p.y), 10.0f, 0.01f);
  for (const levelbuild::Vec3& p : levelbuild::SamplePath(levelbuild::OffsetSegments(arc, 3), 2.0f))
    EXPECT_NEAR(std::hypot(p.x, p.y), 7.0f, 0.01f);

  const levelbuild::Segment line{{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 3, 1}};
  const levelbuild::Segment moved = levelbuild::OffsetSegments({line}, std::sqrt(2.0f))[0];
  for (const levelbuild::Vec3& p : {moved.start, moved.control1, moved.control2, moved.end}) {
    EXPECT_NEAR(p.y - p.x, 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(p.z, 1.0f);
  }
  EXPECT_NEAR(moved.start.x, -1.0f, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(DemoLevels, DemoTrackTest, ::testing::ValuesIn(kDemoLevels),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
