// Cloud layer sets and layers: what is read, and the flags a weather change sets.
#include "SkyTestSupport.h"

namespace sky_test {
namespace {

class CloudTest : public SkyTest {
 protected:
  // A set of one layer file with the given placement.
  void WriteSet(const std::string& name, const std::string& layer, const char* offset = "0 0 0",
                const char* scale = "1", const char* angle = "0") {
    tree_.WriteFile("Data/Clouds/" + name, std::string("offset ") + offset +
                                               "\na 1\nb 2\nc 0 0 0\nd 3\nlayers 1\n" + "file " +
                                               layer + "\nstart 10 20 30\nscale " + scale +
                                               "\nangle " + angle + "\nvalue 0.5\n");
  }
  // Anchors at the origin and at (0, 0, 5); sprites at (1, 0, 0) on anchor 0 and (0, 0, 8) on
  // anchor `secondAnchor`.
  void WriteLayer(const std::string& name, int secondAnchor = 1, bool withParams = true) {
    std::string text = "anchors 2\np 0 0 0\np 0 0 5\nsprites 2\n";
    text += "pos 1 0 0\nints 3 4\nf 0.25\nanchor 0\nsize 6 7\n";
    text += "pos 0 0 8\nints 0 0\nf 0\nanchor " + std::to_string(secondAnchor) + "\nsize 1 1\n";
    if (withParams)
      for (int i = 1; i <= 8; ++i) text += "param " + std::to_string(i) + "\n";
    tree_.WriteFile("Data/Clouds/" + name, text);
  }
};

// (1, 0, 0) × 2 = (2, 0, 0), turned by a quarter about Z: (0, 2, 0).
TEST_F(CloudTest, LayerPointsAreScaledThenTurnedAboutZ) {
  WriteLayer("layer.txt");
  CloudLayer layer;
  layer.Load("layer.txt", 2, 1.5707964f);
  ASSERT_EQ(layer.sprites.size(), 2u);
  const CloudSprite& sprite = layer.sprites[0];
  EXPECT_NEAR(sprite.position.x, 0, 1e-5);
  EXPECT_NEAR(sprite.position.y, 2, 1e-5);
  EXPECT_NEAR(sprite.direction.y, 1, 1e-5);  // from the anchor at the origin, normalised
  EXPECT_EQ(sprite.width, 12);
  EXPECT_EQ(sprite.height, 14);
  EXPECT_EQ(sprite.values[1], 4);
  EXPECT_EQ(sprite.value, 0.25f);
  // (0, 0, 16) from the anchor (0, 0, 10), both scaled: straight up.
  EXPECT_NEAR(layer.sprites[1].direction.z, 1, 1e-5);
  EXPECT_EQ(layer.params[7], 8.0f);
}

// Mends: a sprite naming an anchor that does not exist is skipped; a cut parameter block keeps
// the constructed parameters; a missing file leaves the layer empty.
TEST_F(CloudTest, BrokenLayerFilesGiveDefinedLayers) {
  WriteLayer("bad_anchor.txt", 2, false);
  CloudLayer layer;
  layer.Load("bad_anchor.txt", 1, 0);
  EXPECT_EQ(layer.sprites.size(), 1u);
  EXPECT_EQ(layer.params[0], 20.0f);
  EXPECT_EQ(layer.params[7], 128.0f);
  CloudLayer missing;
  missing.Load("absent.txt", 1, 0);
  EXPECT_TRUE(missing.sprites.empty());
}

TEST_F(CloudTest, SetPlacesItsLayersAtTheStartPlusTheOffset) {
  WriteLayer("layer.txt");
  WriteSet("set.txt", "layer.txt", "1 1 1", "3", "0");
  CloudLayerSet set;
  set.Load("set.txt");
  ASSERT_EQ(set.layers.size(), 1u);
  ASSERT_EQ(set.layerList.size(), 1u);
  EXPECT_EQ(set.layers[0].second, 0.5f);
  const CloudLayer& layer = *set.layerList[0];
  EXPECT_EQ(layer.position, D3DXVECTOR3(11, 21, 31));
  EXPECT_EQ(layer.startPosition, D3DXVECTOR3(10, 20, 30));
  EXPECT_EQ(layer.scale, 3.0f);
  EXPECT_NEAR(layer.sprites[0].position.x, 3, 1e-5);
}

// A missing set file still gives a set under its name; an unknown name gives none (and is not
// added); a repeated name keeps the later set.
TEST_F(CloudTest, SkyKeepsEverySetUnderItsName) {
  WriteLayer("layer.txt");
  WriteSet("first.txt", "layer.txt");
  SkyscapeSpec spec;
  spec.sets = {"first.txt", "absent.txt", "first.txt"};
  WriteWeather({WeatherSpec{10, 100, 0, "absent.txt"}, WeatherSpec{10, 100, 0, "unknown.txt"}});
  auto sky = LoadSky(spec);
  ASSERT_EQ(sky->CloudSets().size(), 2u);
  EXPECT_TRUE(sky->CloudSets().at("absent.txt")->layers.empty());
  EXPECT_EQ(sky->CloudSets().at("first.txt")->layers.size(), 1u);
  ASSERT_EQ(sky->ActiveSets().size(), 1u);
  EXPECT_EQ(sky->ActiveSets()[0], sky->CloudSets().at("absent.txt").get());
}

TEST_F(CloudTest, WeatherChangeFadesTheOldSetOutAndTheNewSetIn) {
  WriteLayer("layer.txt");
  WriteSet("clear.txt", "layer.txt");
  WriteSet("grey.txt", "layer.txt", "0 0 100");
  SkyscapeSpec spec;
  spec.sets = {"clear.txt", "grey.txt"};
  spec.keys[0].duration = 1000;
  SameKeys(spec);
  WriteWeather({WeatherSpec{1, 3, 0, "clear.txt"}, WeatherSpec{1, 3, 0, "grey.txt"}});
  auto sky = LoadSky(spec);
  CloudLayerSet* clear = sky->CloudSets().at("clear.txt").get();
  CloudLayerSet* grey = sky->CloudSets().at("grey.txt").get();
  grey->layerList[0]->position = D3DXVECTOR3(-5, -5, -5);  // wherever it drifted
  for (int i = 0; i < 4; ++i) Frame(*sky, 0.25f);
  ASSERT_EQ(sky->WeatherIndex(), 1);
  EXPECT_TRUE(clear->fadingOut);
  EXPECT_FALSE(clear->fadingIn);
  EXPECT_TRUE(clear->layerList[0]->fadingOut);
  EXPECT_FALSE(clear->layerList[0]->fadingIn);
  EXPECT_TRUE(grey->fadingIn);
  const CloudLayer& arriving = *grey->layerList[0];
  EXPECT_TRUE(arriving.fadingIn);
  EXPECT_FALSE(arriving.fadingOut);
  EXPECT_TRUE(arriving.moved);
  EXPECT_TRUE(arriving.active);
  EXPECT_EQ(arriving.fadeValues[0], 255.0f);
  EXPECT_EQ(arriving.fadeValues[1], 0.0f);
  EXPECT_EQ(arriving.position, D3DXVECTOR3(10, 20, 130));
  EXPECT_EQ(sky->ActiveSets(), (std::vector<CloudLayerSet*>{clear, grey}));
}

// The volume cloud loads its own files and is never drawn.
TEST_F(CloudTest, VolumeCloudLoadsItsFilesButIsNotDrawn) {
  tree_.WriteFile("data/textures/cloud.tga", WhiteTga());
  tree_.WriteFile("data/effects/volume_cloud.fx", kPlainEffect);
  auto sky = LoadSky(SkyscapeSpec{});
  EXPECT_NE(sky->Volume().Texture(), nullptr);
  EXPECT_NE(sky->Volume().Effect(), nullptr);
  Frame(*sky, 0.25f);
  EXPECT_EQ(LastFrameDraws().size(), 1u);
}

}  // namespace
}  // namespace sky_test
