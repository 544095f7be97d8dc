/*
 * Checks the minimap's numbers and symbols without drawing. Loading with a level name and extents
 * fixes the window size, setting a position and heading places that window on the map texture, and
 * filling the vertices turns it into a screen quad, so the calls run in that order. Choosing a
 * target is separate: it switches the symbol objects and needs no loaded map.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Core/Settings.h"
#include "Game/ChaseCamera.h"
#include "Game/LevelTestSupport.h"

namespace {

using MiniMapTest = level_test::LevelFixture;

// The world origin is the middle of the map, so u and v run from 0.5 - 0.175 = 0.325 to 0.5 +
// 0.175 = 0.675. Extents of 800 and 1000 both come out as 1000, the larger.
TEST_F(MiniMapTest, APlayerAtTheCentreHeadingDownSeesTheUnturnedWindowOnTheQuad) {
  SettingScreenHeight = 480;
  CPMiniMap map;
  map.Load("level1", 800.0f, 1000.0f);
  EXPECT_EQ(map.extentX, 1000.0f);
  EXPECT_EQ(map.extentY, 1000.0f);
  map.SetPosition(D3DXVECTOR3(0, 0, 7), -std::numbers::pi_v<float> / 2);
  CPVertex v[4];
  std::uint16_t indices[6];
  map.FillVertices(v, indices, 10, 0);
  // Quad at x 40-240, y 240-440; window of half-size 0.175 about (0.5, 0.5), not turned.
  struct Expected {
    float x, y, u, v, u2, v2;
  } const expected[4] = {{240, 240, 0.675f, 0.325f, 1, 0},
                         {40, 240, 0.325f, 0.325f, 0, 0},
                         {40, 440, 0.325f, 0.675f, 0, 1},
                         {240, 440, 0.675f, 0.675f, 1, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].x, expected[i].x) << i;
    EXPECT_EQ(v[i].y, expected[i].y) << i;
    EXPECT_EQ(v[i].z, 0.0f) << i;
    EXPECT_NEAR(v[i].u, expected[i].u, 1e-6f) << i;
    EXPECT_NEAR(v[i].v, expected[i].v, 1e-6f) << i;
    EXPECT_EQ(v[i].u2, expected[i].u2) << i;
    EXPECT_EQ(v[i].v2, expected[i].v2) << i;
  }
  // The base 10 is added to 0, 1, 2 and 0, 2, 3: two triangles sharing the diagonal 10 to 12.
  const std::uint16_t order[6] = {10, 11, 12, 10, 12, 13};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(indices[i], order[i]) << i;
}

// Maps repeat every four levels: 7 uses the map of 3, while 8 and 12 use that of 4 with its
// narrower window. A name without a number gets only the two blur textures.
TEST_F(MiniMapTest, WindowAndMapTexturePerLevel) {
  struct Case {
    const char* name;
    float halfWindow;
    std::vector<std::string> textures;
  } const cases[] = {
      {"level1", 0.175f, {"mapblur.tga", "level1\\map.tga", "mapblur2.tga"}},
      {"level4", 0.07f, {"mapblur.tga", "level4\\map.tga", "mapblur2.tga"}},
      {"level7", 0.175f, {"mapblur.tga", "level3\\map.tga", "mapblur2.tga"}},
      {"level8", 0.07f, {"mapblur.tga", "level4\\map.tga", "mapblur2.tga"}},
      {"level12", 0.07f, {"mapblur.tga", "level4\\map.tga", "mapblur2.tga"}},
      {"arena", 0.175f, {"mapblur.tga", "mapblur2.tga"}},
  };
  for (const Case& c : cases) {
    CPMiniMap map;
    map.Load(c.name, 100.0f, 100.0f);
    EXPECT_EQ(map.halfWindow, c.halfWindow) << c.name;
    EXPECT_EQ(CPMiniMap::MapTextures(CPLevel::LevelNumberOf(c.name)), c.textures) << c.name;
  }
}

// Dividing the position 5 by an extent of 0 would give infinity and spoil the texture coordinates.
TEST_F(MiniMapTest, AMapWithoutExtentsStaysFinite) {
  CPMiniMap map;
  map.Load("level2", 0.0f, 0.0f);
  map.SetPosition(D3DXVECTOR3(5, 5, 0), 1.0f);
  CPVertex v[4];
  std::uint16_t indices[6];
  map.FillVertices(v, indices, 0, 0);
  for (const CPVertex& vertex : v) EXPECT_TRUE(std::isfinite(vertex.u) && std::isfinite(vertex.v));
}

TEST_F(MiniMapTest, TargetShowsTheArrowAndCheckpointAndNullHidesOnlyTheCheckpoint) {
  // Declared before the map, which lets go of them first.
  CPGameObject arrow("arrow"), checkpoint("checkpoint"), first("first"), second("second");
  // Both start hidden, so being visible later can only come from SetTarget.
  arrow.SetVisible(false);
  checkpoint.SetVisible(false);
  CPMiniMap map;
  map.arrowSymbol = &arrow;
  map.checkpointSymbol = &checkpoint;

  map.SetTarget(&first);
  EXPECT_EQ(map.target.Get(), &first);
  EXPECT_EQ(map.activeSymbol.Get(), map.arrowSymbol.Get());
  EXPECT_TRUE(map.arrowSymbol->isVisible);
  EXPECT_TRUE(map.checkpointSymbol->isVisible);

  map.SetTarget(&second);
  EXPECT_EQ(map.target.Get(), &second);

  map.SetTarget(nullptr);
  EXPECT_EQ(map.target.Get(), nullptr);
  EXPECT_EQ(map.activeSymbol.Get(), nullptr);
  EXPECT_FALSE(map.checkpointSymbol->isVisible);
  EXPECT_TRUE(map.arrowSymbol->isVisible);  // keeps its flag
}

// Both symbols are null here, so SetTarget must keep the target without touching them.
TEST_F(MiniMapTest, TargetWithoutSymbolsOnlyKeepsTheTarget) {
  CPGameObject marker("marker");
  CPMiniMap map;
  map.SetTarget(&marker);
  EXPECT_EQ(map.target.Get(), &marker);
  EXPECT_EQ(map.activeSymbol.Get(), nullptr);
  map.SetTarget(nullptr);
  EXPECT_EQ(map.target.Get(), nullptr);
}

}  // namespace
