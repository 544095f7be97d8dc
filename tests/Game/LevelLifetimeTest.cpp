// What a level loads is deleted with it; what was made outside its load stays.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Game/Level.h"
#include "Game/LevelTestSupport.h"

namespace {

using level_test::StraightSegment;

struct CountedObject : CPGameObject {
  explicit CountedObject(const std::string& name) : CPGameObject(name) { ++live; }
  ~CountedObject() override { --live; }
  static inline int live = 0;
};

// Every model is a counted object, so the test sees which ones are still alive.
class CountingLink : public level_test::FakeRenderLink {
 public:
  CPRefPtr<CPGameObject> LoadRenderObject(const std::string& name, std::int32_t layer) override {
    loads.push_back({name, layer});
    return new CountedObject(name);
  }
  void ForgetLayerCamera(CPPerspectiveCamera* camera) override { forgotten.push_back(camera); }
  std::vector<CPPerspectiveCamera*> forgotten;
};

struct LevelLifetimeTest : level_test::LevelFixture {
  LevelLifetimeTest() {
    CountedObject::live = 0;
    SetLevelRenderLink(&counting);
    levelbuild::Level file;
    file.objects = {{"player", {0, 0, 0}},
                    {"enemy1", {10, 5, 1}},
                    {"enemy2", {20, 5, 1}},
                    {"tree1", {30, 0, 0}},
                    {"checkpoint1,20", {40, 0, 0}}};
    file.paths = {{"c_path", true, {StraightSegment({0, 0, 0}, {1, 0, 0}, 60)}}};
    WriteLevel("level1", file);
  }
  ~LevelLifetimeTest() override {
    DeleteLevel();
    DeleteKeptObjects();
    SetLevelRenderLink(&link);
  }
  CountingLink counting;
};

TEST_F(LevelLifetimeTest, DeleteLevelDeletesWhatItsLoadMadeAndNothingElse) {
  CPRefPtr<CPGameObject> menu = LoadLevelObject("menu_car.rdf", 0);  // no level: until exit
  ASSERT_EQ(CountedObject::live, 1);
  CPLevel* level = InitLevel("level1", false);
  // level model, road, tree, checkpoint, two opponents' models, the player's, the shadows
  const int loaded = CountedObject::live - 1;
  ASSERT_GE(loaded, 7);
  EXPECT_GT(level->OwnedObjects().Size(), static_cast<std::size_t>(loaded));
  ASSERT_TRUE(level->chaseCamera);
  CPPerspectiveCamera* camera = level->chaseCamera->GetPerspectiveCamera();
  // A model the program takes over (a bonus, a script's object) outlives the level.
  CPGameObject* taken = level->placedObjects.front().Get();
  KeepUntilExit(taken);

  DeleteLevel();
  EXPECT_EQ(CountedObject::live, 2);
  EXPECT_EQ(menu->GetName(), "menu_car.rdf");
  EXPECT_EQ(taken->GetName(), "tree.rdf");
  // The renderer draws no layer through the deleted chase camera.
  EXPECT_NE(std::find(counting.forgotten.begin(), counting.forgotten.end(), camera),
            counting.forgotten.end());
}

TEST_F(LevelLifetimeTest, ALevelLoadedOverAnotherFreesTheFirst) {
  InitLevel("level1", false);
  const int onceLoaded = CountedObject::live;
  InitLevel("level1", false);
  EXPECT_EQ(CountedObject::live, onceLoaded);
  DeleteLevel();
  EXPECT_EQ(CountedObject::live, 0);
}

// Never started, the level still had the drivers set on its paths: they let go before the paths
// are deleted.
TEST_F(LevelLifetimeTest, ALevelNeverStartedLetsTheDriversGoBeforeItsPathsGo) {
  CPLevel* level = InitLevel("level1", false);
  ASSERT_FALSE(ai->drivers.empty());
  ASSERT_EQ(ai->drivers[0]->startLines[0], level->racePath->FirstLine());
  DeleteLevel();
  EXPECT_TRUE(ai->drivers.empty());
  EXPECT_EQ(CountedObject::live, 0);
}

}  // namespace
