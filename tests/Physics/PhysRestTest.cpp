#include <gtest/gtest.h>

#include <cmath>

#include "Physics/PhysWorldTestUtil.h"

// White-box tests: the library's own types, not the handles of Physics.h.
namespace physics_internal {

namespace {

class Rest : public PhysWorldFixture {
 protected:
  void MakeGround() {
    Make(true);
    AddSquareFloor(mesh, 10, 0);
    UseTerrain(mesh);
  }
  // Steps until the body sleeps; the number of steps taken, or -1.
  int StepUntilAsleep(PhysRigidBody* body, int limit) {
    for (int i = 1; i <= limit; ++i) {
      Step();
      if (body->IsResting()) return i;
    }
    return -1;
  }
  TestMesh mesh;
};

TEST_F(Rest, BoxDroppedOnTheTerrainSleepsStaysAsleepAtItsHeight) {
  MakeGround();
  PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0.2f, 0.1f, 1.0f));
  const int slept = StepUntilAsleep(box, 600);
  ASSERT_GT(slept, 0);
  const PhysVec at = box->GetPosition();
  // The correction leaves it where half a step of gravity balances 0.5 (depth - 0.001 |g|) / dt:
  // ~0.0125 deep.
  EXPECT_NEAR(at.z, 0.5f - 0.0125f, 0.003f);
  EXPECT_LT(slept, 200);
  for (int i = 0; i < 300; ++i) {
    Step();
    ASSERT_TRUE(box->IsResting()) << "woke after " << i;
  }
  EXPECT_EQ(box->GetPosition().z, at.z);
  EXPECT_EQ(box->GetVelocity().z, 0.0f);
}

TEST_F(Rest, ThreeStackedBoxesSleepWithLittleDrift) {
  MakeGround();
  PhysRigidBody* boxes[3];
  for (int i = 0; i < 3; ++i) boxes[i] = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.5f + 1.0f * i + 0.01f));
  int step = 0;
  for (; step < 900; ++step) {
    Step();
    if (boxes[0]->IsResting() && boxes[1]->IsResting() && boxes[2]->IsResting()) break;
  }
  EXPECT_LT(step, 900);
  for (PhysRigidBody* b : boxes) EXPECT_TRUE(b->IsResting());
  PhysVec top = boxes[2]->GetPosition();
  EXPECT_LT(std::sqrt(top.x * top.x + top.y * top.y), 0.05f);
  EXPECT_NEAR(top.z, 2.5f, 0.05f);
  // The upper two rest on rigid bodies: one stack group holds all three.
  ASSERT_NE(boxes[2]->stackNode, nullptr);
  EXPECT_EQ(boxes[2]->stackNode->group->grounded, 0);
  EXPECT_EQ(boxes[2]->stackNode->group, boxes[0]->stackNode->group);

  // Freeing the middle box wakes the one above within five steps, and it falls.
  sim->FreeBody(boxes[1]);
  int woke = -1;
  for (int i = 1; i <= 5 && woke < 0; ++i) {
    Step();
    if (!boxes[2]->IsResting()) woke = i;
  }
  EXPECT_GT(woke, 0);
  Step(30);
  EXPECT_LT(boxes[2]->GetPosition().z, top.z - 0.3f);
}

// A sphere touches the ground at one point only: it never counts as carried.
TEST_F(Rest, BodyOnASinglePointNeverSleeps) {
  MakeGround();
  PhysRigidBody* ball = sim->CreateRigidBody();
  PhysMakeSphereShape(*ball->AddGeometry(), 0.5f);
  ball->RecalcBounds();
  ball->SetPosition(PhysVec{0, 0, 0.6f, 1});
  ball->SetInertia(PhysV(0.1f, 0.1f, 0.1f));
  for (int i = 0; i < 600; ++i) {
    Step();
    ASSERT_FALSE(ball->IsResting()) << "step " << i;
  }
  EXPECT_NEAR(ball->GetPosition().z, 0.5f, 0.05f);
  EXPECT_NE(ball->stackNode, nullptr);
}

TEST_F(Rest, FreeFallingBodyNeverSleeps) {
  Make(true);
  PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0, 0, 100));
  for (int i = 0; i < 240; ++i) {
    Step();
    ASSERT_FALSE(box->IsResting());
  }
  EXPECT_GT(box->restCounter, 10);  // falling does not count against rest; the missing support does
}

// A sleeping body's controllers still run, a negligible force leaves it asleep, a real one wakes
// it.
TEST_F(Rest, RestingBodyRunsItsControllersAndWakesOnForce) {
  struct Counter : PhysControllerHandler {
    int calls = 0;
    PhysVec push;
    void OnControllerStep(::PhysController* c, float) override {
      ++calls;
      c->SetForce(push);
    }
  } counter;
  MakeGround();
  PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.52f));
  box->AddController(&counter, 0);
  ASSERT_GT(StepUntilAsleep(box, 600), 0);
  const int before = counter.calls;
  Step(10);
  EXPECT_EQ(counter.calls, before + 10);
  EXPECT_TRUE(box->IsResting());
  counter.push = PhysV(0, 0, 1e-7f);
  Step(3);
  EXPECT_TRUE(box->IsResting());
  counter.push = PhysV(40, 0, 0);
  Step(3);
  EXPECT_FALSE(box->IsResting());
  Step(20);
  EXPECT_GT(box->GetPosition().x, 0.05f);
}

TEST_F(Rest, SleeperWakesWhenHit) {
  MakeGround();
  PhysRigidBody* box = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.52f));
  ASSERT_GT(StepUntilAsleep(box, 600), 0);
  PhysRigidBody* ball = Box(PhysV(0.4f, 0.4f, 0.4f), PhysV(-3, 0, 0.5f), 4);
  ball->SetGravityEnabled(false);
  ball->SetVelocity(PhysV(8, 0, 0));
  int woke = -1;
  for (int i = 0; i < 60 && woke < 0; ++i) {
    Step();
    if (!box->IsResting()) woke = i;
  }
  EXPECT_GE(woke, 0);
  Step(30);
  EXPECT_GT(box->GetPosition().x, 0.1f);
}

TEST(PhysRestParts, InflatedTriangleHoldsTheCentreOnItsEdge) {
  // Three corners of a square around the origin: the origin lies on the diagonal.
  EXPECT_TRUE(PhysPointInInflatedTriangle(PhysV(-1, -1, 0), PhysV(1, -1, 0), PhysV(1, 1, 0)));
  EXPECT_TRUE(PhysPointInInflatedTriangle(PhysV(1, 1, 0), PhysV(1, -1, 0), PhysV(-1, -1, 0)));
  EXPECT_FALSE(
      PhysPointInInflatedTriangle(PhysV(0.5f, 0.5f, 0), PhysV(2, 0.5f, 0), PhysV(1, 2, 0)));
  EXPECT_FALSE(PhysPointInInflatedTriangle(PhysV(-1, 0, 0), PhysV(0, 0, 0), PhysV(1, 0, 0)));
}

TEST_F(Rest, RestingContactSlotsReplaceNearbyAndEvictTheShallowest) {
  Make(true);
  PhysRigidBody* body = Box(PhysV(1, 1, 1), PhysV(0, 0, 0.5f));
  auto contact = [&](float x, float y, float depth) {
    PhysRestingContact c;
    c.pointOnBody = PhysV(x, y, -0.5f);
    c.support = sim->TerrainBody();
    c.normalInSupport = PhysV(0, 0, 1);
    c.depth = depth;
    return c;
  };
  body->AddRestingContact(contact(0.5f, 0.5f, 0.02f));
  body->AddRestingContact(contact(-0.5f, 0.5f, 0.01f));
  body->AddRestingContact(contact(-0.5f, -0.5f, 0.03f));
  EXPECT_EQ(sim->TerrainBody()->restingRefs.count, 3);
  // Within 0.05 of a stored point: that slot is replaced.
  body->AddRestingContact(contact(0.52f, 0.5f, 0.005f));
  EXPECT_NEAR(body->restingContacts[2].pointOnBody.x, 0.52f, 1e-6f);
  EXPECT_EQ(sim->TerrainBody()->restingRefs.count, 3);
  // All slots used and none near: the shallowest goes.
  body->AddRestingContact(contact(0.5f, -0.5f, 0.04f));
  int found = -1;
  for (int i = 0; i < 3; ++i)
    if (body->restingContacts[i].pointOnBody.y == -0.5f &&
        body->restingContacts[i].pointOnBody.x == 0.5f)
      found = i;
  EXPECT_EQ(found, 2);
  EXPECT_EQ(sim->TerrainBody()->restingRefs.count, 3);
}

}  // namespace

}  // namespace physics_internal
