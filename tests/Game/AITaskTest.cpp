/*
 * Checks how AI_Task fills its two driver pools, maps an index onto them and stores a driver's
 * path lines and state. Constructing an AI_Task fills the pools and makes it the one GetAITask
 * returns. A new transportCount takes effect when the pools are cleared and filled again.
 */
#include "Game/AITask.h"

#include <gtest/gtest.h>

#include "Core/KeepAlive.h"
#include "Core/Log.h"
#include "Game/Spline.h"
#include "Game/Vehicle.h"

namespace {

TEST(AITask, BuildsTwelveDriversAndTheDefaultTransportPool) {
  AI_Task ai;
  EXPECT_EQ(GetAITask(), &ai);
  EXPECT_EQ(ai.drivers.size(), 12u);
  EXPECT_EQ(ai.transportDrivers.size(), 11u);
  EXPECT_EQ(ai.drivers[0]->throttleFactor, 1.0f);
  EXPECT_EQ(ai.drivers[0]->TypeName(), "AI_Vehicle");

  ai.transportCount = 2;
  ai.ClearDrivers();
  EXPECT_TRUE(ai.drivers.empty() && ai.transportDrivers.empty());
  ai.FillDrivers();
  EXPECT_EQ(ai.drivers.size(), 12u);
  EXPECT_EQ(ai.transportDrivers.size(), 2u);
}

TEST(AITask, IndicesBelowTwelveReachTheFirstPoolAndFromTwelveTheSecondMinusEleven) {
  std::vector<std::string> log;
  CPLog::Instance().SetSink([&](int, const std::string& text) { log.push_back(text); });
  AI_Task ai;
  ai.transportCount = 3;
  ai.ClearDrivers();
  ai.FillDrivers();
  CPLine lines[4];
  struct Case {
    std::int32_t index;
    AI_Vehicle* driver;
  } cases[] = {{0, ai.drivers[0].get()},
               {11, ai.drivers[11].get()},
               {12, ai.transportDrivers[1].get()},
               {13, ai.transportDrivers[2].get()}};
  // Index 12 maps to 12 - 11 = 1 and index 13 to 2, the last of three transport drivers.
  for (const Case& c : cases) {
    ai.SetDriverPath(c.index, 2, &lines[c.index % 4]);
    EXPECT_EQ(c.driver->startLines[2], &lines[c.index % 4]) << c.index;
  }
  EXPECT_TRUE(log.empty());
  // Past the pool and negative: ignored with a log line each.
  ai.SetDriverPath(14, 0, &lines[0]);
  ai.SetDriverPath(-1, 0, &lines[0]);
  EXPECT_EQ(log.size(), 2u);
  // A slot outside 0..2 stores nothing.
  ai.SetDriverPath(0, 3, &lines[1]);
  EXPECT_EQ(ai.drivers[0]->startLines[0], nullptr);
  // The sink refers to the local log, so it must be removed before that vector is destroyed.
  CPLog::Instance().Reset();
}

TEST(AITask, StateTakesAFlatUnitHeadingAndClearingReleasesTheVehicle) {
  AI_Task ai;
  CPVehicle car;
  car.SetPosition(D3DXVECTOR3(1, 2, 3));
  // The height is dropped and (3, 4) divided by its length 5, giving (0.6, 0.8). The speed is
  // stored without its sign.
  ai.SetDriverState(4, &car, D3DXVECTOR3(3, 4, 9), -12.0f, 5, 40);
  AI_Vehicle& driver = *ai.drivers[4];
  EXPECT_EQ(driver.position.y, 2.0f);
  EXPECT_FLOAT_EQ(driver.heading.x, 0.6f);
  EXPECT_FLOAT_EQ(driver.heading.y, 0.8f);
  EXPECT_EQ(driver.heading.z, 0.0f);
  EXPECT_EQ(driver.speed, 12.0f);
  EXPECT_EQ(driver.limitMax, 40);
  EXPECT_EQ(driver.GetVehicle().Get(), &car);
  ai.ClearDrivers();
  EXPECT_TRUE(ai.drivers.empty());
}

}  // namespace
