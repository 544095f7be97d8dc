/*
 * Checks the string table loaded from a temporary data tree, the global accessors of the game
 * singletons, and the masses and shapes a car body stores. Constructing a singleton sets its
 * accessor and destroying it clears the accessor again, so each test makes its own objects and the
 * inner scopes mark where their lives end. The weight test also writes a global setting, which it
 * resets before each case and at the end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Core/Settings.h"
#include "Game/AITask.h"
#include "Game/CarPhysics.h"
#include "Game/GameData.h"
#include "Game/ShotSpawner.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace {

TEST(GameData, LoadsKeyTildeTextLinesWithLaterKeysWinning) {
  platform::TempDataTree tree;
  // A value runs from the first tilde to the line end, so the second tilde stays in it, while the
  // surrounding quotes are dropped.
  ASSERT_TRUE(tree.WriteFile("data/STRINGS.TXT",
                             "// heading comment\r\n"
                             "start~Start race\r\n"
                             "quote~\"a ~ b\"\r\n"
                             "  lonely  \r\n"
                             "start~Go\r\n"
                             "/*\r\nhidden~no\r\n*/\r\n"));
  CPGameData data;
  EXPECT_EQ(GetGameData(), &data);
  data.LoadStrings();
  EXPECT_EQ(data.String("start"), "Go");
  EXPECT_EQ(data.String("quote"), "a ~ b");
  EXPECT_EQ(data.String("lonely"), "");
  // Contains is asked here because String would itself add the key.
  EXPECT_FALSE(data.strings.Contains("hidden"));
  // A key the table lacks is read as empty and stays as an entry.
  EXPECT_EQ(data.String("missing"), "");
  EXPECT_TRUE(data.strings.Contains("missing"));
}

TEST(GameData, MissingFileLeavesTheTableAsItWas) {
  platform::TempDataTree tree;
  {
    CPGameData data;
    data.strings["kept"] = "yes";
    data.LoadStrings();
    EXPECT_EQ(data.strings.Size(), 1u);
    EXPECT_EQ(data.String("kept"), "yes");
  }
  EXPECT_EQ(GetGameData(), nullptr);
}

TEST(CarPhysics, SingletonsAreNotTasksOfAnyKernelUntilARaceAddsThem) {
  {
    AI_Task ai;
    CPPhysics physics;
    EXPECT_EQ(AI_Task::Instance(), &ai);
    EXPECT_EQ(GetPhysics(), &physics);
    EXPECT_FALSE(physics.running);
    EXPECT_EQ(physics.TypeName(), "CPPhysics");
    EXPECT_EQ(ai.TypeName(), "AI_Task");
  }
  EXPECT_EQ(AI_Task::Instance(), nullptr);
  EXPECT_EQ(GetPhysics(), nullptr);
  // No spawner is built in this test, so its accessor has to be null throughout.
  EXPECT_EQ(GetShotSpawner(), nullptr);
}

// "weight_div" of 0 (its default) or below divides by 1; the setting itself is kept.
TEST(CarPhysics, MassesAreDividedByWeightDivWithZeroOrLessReadAsOne) {
  struct Case {
    std::int32_t weightDiv;
    float expected;
  };
  const Case cases[] = {{0, 1200.0f}, {-3, 1200.0f}, {1, 1200.0f}, {4, 300.0f}};
  const D3DXVECTOR3 position(1, 2, 3);
  const D3DXQUATERNION rotation(0, 0, 0, 1);
  for (const Case& c : cases) {
    ResetSettingVariables();
    SettingWeightDiv = c.weightDiv;
    CPPhysicData data(nullptr);
    data.SetMassProperties(2, 3, 4, 1200.0f);
    data.AddBox(position, rotation, 1, 1, 1, 1200.0f);
    data.AddCylinder(position, rotation, 0.5f, 2.0f, 1200.0f);
    // With a setting of 0, dividing 1200.0f by it directly would give infinity; the divisor
    // becomes 1 and the mass stays 1200, while 4 gives 300.
    EXPECT_TRUE(std::isfinite(data.Mass()));
    EXPECT_FLOAT_EQ(data.Mass(), c.expected) << c.weightDiv;
    ASSERT_EQ(data.Primitives().size(), 2u);
    EXPECT_FLOAT_EQ(data.Primitives()[0].mass, c.expected);
    EXPECT_FLOAT_EQ(data.Primitives()[1].mass, c.expected);
    EXPECT_EQ(SettingWeightDiv, c.weightDiv);
  }
  ResetSettingVariables();
}

TEST(CarPhysics, CylinderKeepsItsFixedSizesAndDiameter) {
  const D3DXVECTOR3 position(1, 2, 3);
  const D3DXQUATERNION rotation(0.5f, 0.5f, 0.5f, 0.5f);
  CPPhysicData data(nullptr);
  data.AddCylinder(position, rotation, 0.75f, 2.5f, 10.0f);
  // The third argument, 0.75, ends up as the diameter and the fourth, 2.5, as the middle size.
  const CPPhysicPrimitive& cylinder = data.Primitives().at(0);
  EXPECT_EQ(cylinder.type, CPPrimitiveType::Cylinder);
  EXPECT_FLOAT_EQ(cylinder.sizes[0], 5.0f);
  EXPECT_FLOAT_EQ(cylinder.sizes[1], 2.5f);
  EXPECT_FLOAT_EQ(cylinder.sizes[2], 5.0f);
  EXPECT_FLOAT_EQ(cylinder.diameter, 0.75f);
  EXPECT_FLOAT_EQ(cylinder.position.z, 3.0f);
  EXPECT_FLOAT_EQ(cylinder.rotation.w, 0.5f);
}

}  // namespace
