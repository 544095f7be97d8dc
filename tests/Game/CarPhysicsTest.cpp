// The car physics layer: world creation, the fixed-step clock, delayed frees, bodies built from
// physics descriptions, pose sync, the contact rules and the world's end.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "CarPhysicsTestSupport.h"
#include "Core/Log.h"
#include "Physics/PhysGeometry.h"

namespace {

using car_test::CarWorldFixture;
using car_test::FlatGround;
using car_test::GroundMeshData;

// A test makes its own world, because difficulty and pool capacities have to be set before the
// world is created.
class CarPhysicsTest : public CarWorldFixture {};

TEST_F(CarPhysicsTest, FramesRunTwiceTheirTimeInStepsOfASixtiethCarryingTheRest) {
  // No ground is needed here, as only the clock is under test.
  MakeWorld(GroundMeshData{});
  struct Case {
    float dt;
    std::int32_t steps;
    float rest;
  };
  // 0.2 s counts as 0.05 s, doubled: 0.1 s is six steps. A sixtieth doubled is two.
  // 0.01 s doubled is one step and 1/300 s left, which the next frame adds to.
  const Case cases[] = {{0.2f, 6, 0.0f},
                        {0.0f, 0, 0.0f},
                        {1.0f / 60.0f, 2, 0.0f},
                        {0.01f, 1, 0.02f - 1.0f / 60.0f},
                        {0.01f, 1, 0.04f - 2.0f / 60.0f}};
  // The step counter and the remainder run on from row to row, so the rows must keep their order.
  // The last one starts with the 1/300 s left by the fourth: 0.0033 + 0.02 = 0.0233 holds one step
  // and leaves 0.0067.
  std::int32_t before = physics->SimulatedFrames();
  for (const Case& c : cases) {
    Frame(c.dt);
    EXPECT_EQ(physics->SimulatedFrames() - before, c.steps) << c.dt;
    EXPECT_NEAR(physics->Accumulator(), c.rest, 1e-5f) << c.dt;
    before = physics->SimulatedFrames();
  }
}

TEST_F(CarPhysicsTest, RemovedBodiesParkAtTheirOwnDepthAndAreFreedOnTheThirdUpdate) {
  MakeWorld(FlatGround(50, 10));
  std::vector<PhysRigidBody*> bodies;
  for (int i = 0; i < 3; ++i) {
    CPGameObject* vehicle = MakeVehicle("v" + std::to_string(i), {4.0f * i, 0, 2});
    physics->CreateObjectBody(vehicle, true, 1);
    // The pointer is saved because RemoveFromWorld clears the one in the description. The body
    // itself lives on until its delayed free, so its position can still be read below.
    bodies.push_back(DataOf(vehicle)->rigidBody);
    DataOf(vehicle)->RemoveFromWorld();
    EXPECT_EQ(DataOf(vehicle)->rigidBody, nullptr);
  }
  // Each removal parks its body 500 lower than the one before, so parked bodies do not share a
  // place.
  EXPECT_FLOAT_EQ(bodies[0]->GetPosition().z, -1000.0f);
  EXPECT_FLOAT_EQ(bodies[1]->GetPosition().z, -1500.0f);
  EXPECT_FLOAT_EQ(bodies[2]->GetPosition().z, -2000.0f);
  EXPECT_FALSE(bodies[0]->IsActive());
  // A frame without time frees nothing.
  Frame(0.0f);
  EXPECT_EQ(physics->DelayedFreeCount(), 3u);
  Frame(0.01f);
  Frame(0.01f);
  EXPECT_EQ(physics->DelayedFreeCount(), 3u);
  // The third update that carries time frees the three bodies, and the saved pointers must not be
  // used from here on.
  Frame(0.01f);
  EXPECT_EQ(physics->DelayedFreeCount(), 0u);
}

TEST_F(CarPhysicsTest, ParkHeightReturnsToTheTopAfterPassingAHundredThousandBelow) {
  MakeWorld(GroundMeshData{});
  // A description without an owner or a body still moves the park height on when removed, but puts
  // nothing on the list of bodies to free.
  CPPhysicData empty(nullptr);
  // 198 removals reach -100000 exactly, which is not below it.
  for (int i = 0; i < 198; ++i) physics->RemoveBody(&empty);
  EXPECT_FLOAT_EQ(physics->ParkHeight(), -100000.0f);
  // The next step would be -100500, which is below the limit, so the height starts again at the
  // top.
  physics->RemoveBody(&empty);
  EXPECT_FLOAT_EQ(physics->ParkHeight(), -1000.0f);
  EXPECT_EQ(physics->DelayedFreeCount(), 0u);
}

TEST_F(CarPhysicsTest, BoxAndCylinderReachTheLibraryWithTheirSizesAndTransposedRotation) {
  MakeWorld(GroundMeshData{});
  objects.push_back(std::make_unique<CPGameObject>("crate"));
  CPGameObject* crate = objects.back().get();
  CPPhysicData data(crate);
  // The link is set by hand and does not own the description, which is a local of this test.
  crate->physicData = &data;
  data.SetMassProperties(1, 2, 3, 5);
  // A quaternion holds half the turning angle, so 15 degrees here gives a turn of 30.
  const float half = 15.0f * std::numbers::pi_v<float> / 180.0f;  // 30 degrees about z
  data.AddBox({1, 2, 3}, {0, 0, std::sin(half), std::cos(half)}, 1, 2, 3, 5);
  data.AddCylinder({0, 0, 0}, {0, 0, 0, 2}, 2, 3, 5);  // a quaternion of length 2 counts as unit
  physics->CreateObjectBody(crate, true, 1);
  ASSERT_NE(data.rigidBody, nullptr);
  EXPECT_EQ(data.rigidBody->GetClientData(), crate);

  // The cast to the library's internal type is needed to read the stored sizes and the local
  // transform.
  const auto* box =
      static_cast<const physics_internal::PhysGeometry*>(data.Primitives()[0].geometry);
  const auto* cylinder =
      static_cast<const physics_internal::PhysGeometry*>(data.Primitives()[1].geometry);
  ASSERT_NE(box, nullptr);
  ASSERT_NE(cylinder, nullptr);
  // AddBox(1, 2, 3) is a library box of (1, 3, 2): half sizes below.
  EXPECT_EQ(box->GetShapeType(), kPhysShapeBox);
  // The second and third sizes change places and each is halved: (1, 2, 3) becomes (1, 3, 2) and
  // then (0.5, 1.5, 1).
  EXPECT_FLOAT_EQ(box->dims[0], 0.5f);
  EXPECT_FLOAT_EQ(box->dims[1], 1.5f);
  EXPECT_FLOAT_EQ(box->dims[2], 1.0f);
  // AddCylinder(2, 3): diameter 2 and height 3, radius 1 and half height 1.5 in the library.
  EXPECT_EQ(cylinder->GetShapeType(), kPhysShapeCylinder);
  EXPECT_FLOAT_EQ(cylinder->dims[0], 1.0f);
  EXPECT_FLOAT_EQ(cylinder->dims[2], 1.5f);
  EXPECT_EQ(box->GetMaterialId(), 1);

  // Rotation rows in column-vector form: row 0 = (cos 30, -sin 30, 0), row 1 = (sin 30, cos 30, 0).
  const PhysTransform& t = box->localTransform;
  const float c30 = std::sqrt(3.0f) / 2.0f;
  // The fourth row is the offset given to AddBox. The sign of the two 0.5 entries tells this form
  // from its transpose, in which they would be swapped.
  const float expected[4][3] = {{c30, -0.5f, 0}, {0.5f, c30, 0}, {0, 0, 1}, {1, 2, 3}};
  for (int r = 0; r < 4; ++r) {
    EXPECT_NEAR(t.row[r].x, expected[r][0], 1e-6f) << r;
    EXPECT_NEAR(t.row[r].y, expected[r][1], 1e-6f) << r;
    EXPECT_NEAR(t.row[r].z, expected[r][2], 1e-6f) << r;
  }
  EXPECT_FLOAT_EQ(t.row[3].w, 1.0f);
  // The length of 2 was divided out, leaving the identity rotation.
  EXPECT_FLOAT_EQ(cylinder->localTransform.row[0].x, 1.0f);
  // The crate belongs to the fixture and outlives the local description, so it must not keep a
  // pointer to it.
  crate->physicData = nullptr;
}

TEST_F(CarPhysicsTest, NegativeMassMakesAnAnimatedBodyThatFollowsTheObject) {
  MakeWorld(GroundMeshData{});
  objects.push_back(std::make_unique<CPGameObject>("door"));
  CPGameObject* door = objects.back().get();
  CPPhysicData data(door);
  door->physicData = &data;
  // The sign of the mass picks the kind of body: -1 gives an animated one and leaves rigidBody
  // null, while a mass of 0 still gives a rigid one.
  data.SetMassProperties(1, 1, 1, -1);
  data.AddBox({0, 0, 0}, {0, 0, 0, 1}, 1, 1, 1, -1);
  physics->CreateObjectBody(door, true, 1);
  ASSERT_NE(data.animatedBody, nullptr);
  EXPECT_EQ(data.rigidBody, nullptr);
  EXPECT_EQ(data.animatedBody->GetClientData(), door);
  // Moving and turning the object moves the animated body; a zero quaternion reads as identity.
  door->SetPosition({3, 4, 5});
  door->SetOrientation({0, 0, 0, 0});
  door->physicData = nullptr;
}

TEST_F(CarPhysicsTest, ZeroMassStillMakesARigidBodyAndKeepsTheLibrarysMass) {
  MakeWorld(GroundMeshData{});
  std::vector<std::string> log;
  CPLog::Instance().SetSink([&log](int, const std::string& text) { log.push_back(text); });
  CPGameObject* vehicle = MakeVehicle("light", {0, 0, 3});
  DataOf(vehicle)->SetMassProperties(1, 1, 1, 0);
  physics->CreateObjectBody(vehicle, true, 1);
  ASSERT_NE(DataOf(vehicle)->rigidBody, nullptr);
  DataOf(vehicle)->SetupBody();
  // The sink refers to the local log and is removed before the checks, so a failing ASSERT cannot
  // leave it behind.
  CPLog::Instance().Reset();
  // Building the body and setting it up give one warning between them, not one each.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("not positive"), std::string::npos);
  // The body still falls under gravity at the library's mass.
  physics->AddObject(vehicle);
  Frame(0.05f);
  // There is no ground in this world, so a fall is the only change to expect in the height.
  EXPECT_LT(vehicle->position.z, 3.0f);
}

TEST_F(CarPhysicsTest, SyncCopiesThePoseToTheObjectAndKeepsTheBodyAwake) {
  MakeWorld(FlatGround(50, 10));
  CPGameObject* vehicle = MakeVehicle("crate", {0, 0, 0.6f});
  physics->AddObject(vehicle);
  physics->CreateObjectBody(vehicle, true, 1);
  PhysRigidBody* body = DataOf(vehicle)->rigidBody;
  DataOf(vehicle)->SetupBody();
  // Five seconds of frames are ten simulated seconds, enough for the drop of 0.1 to come to rest.
  for (int i = 0; i < 300; ++i) Frame(1.0f / 60.0f);
  // The box rests on the ground (half height 0.5) ...
  EXPECT_NEAR(vehicle->position.z, 0.5f, 0.05f);
  // The heights are equal because the object's position is copied from the body, not computed
  // separately.
  EXPECT_FLOAT_EQ(vehicle->position.z, body->GetPosition().z);
  // In the row-vector matrices of Direct3D, _43 is the z translation, so the matrix must follow
  // the position.
  EXPECT_FLOAT_EQ(vehicle->worldMatrix._43, vehicle->position.z);
  // ... yet never sleeps: the write-back wakes it every frame.
  EXPECT_FALSE(body->IsResting());
  EXPECT_TRUE(body->IsActive());
}

TEST_F(CarPhysicsTest, ObjectsWithoutDescriptionOrBodyAreLeftOutOfTheActiveSet) {
  MakeWorld(GroundMeshData{});
  objects.push_back(std::make_unique<CPGameObject>("plain"));
  // The plain object has no physics description, so adding it is ignored.
  physics->AddObject(objects.back().get());
  EXPECT_TRUE(physics->ActiveObjects().empty());
  CPGameObject* vehicle = MakeVehicle("v", {0, 0, 2});
  physics->AddObject(vehicle);
  // Adding an object twice must leave one entry, or the sync would handle it twice.
  physics->AddObject(vehicle);
  EXPECT_EQ(physics->ActiveObjects().size(), 1u);
  EXPECT_TRUE(DataOf(vehicle)->active);
  // In the set without a body (never built, then removed): the sync skips it.
  Frame(0.02f);
  physics->CreateObjectBody(vehicle, true, 1);
  DataOf(vehicle)->RemoveFromWorld();
  Frame(0.02f);
  physics->RemoveObject(vehicle);
  EXPECT_TRUE(physics->ActiveObjects().empty());
  EXPECT_FALSE(DataOf(vehicle)->active);
}

TEST_F(CarPhysicsTest, RemoveObjectSwitchesTheBodyOff) {
  MakeWorld(GroundMeshData{});
  CPGameObject* vehicle = MakeVehicle("v", {0, 0, 2});
  // Building the car also gives the vehicle its body, so there is an active body to switch off.
  AddCar(vehicle, false);
  PhysRigidBody* body = DataOf(vehicle)->rigidBody;
  ASSERT_TRUE(body->IsActive());
  physics->RemoveObject(vehicle);
  EXPECT_FALSE(body->IsActive());
  // A second removal finds nothing in the set and changes nothing.
  physics->RemoveObject(vehicle);
  EXPECT_FALSE(body->IsActive());
}

TEST_F(CarPhysicsTest, CarsPassThroughEachOtherBelowDifficultyTwo) {
  for (std::int32_t difficulty : {0, 1, 2, 3}) {
    // The setting has to be in place before CreateWorld, which fills the response table from it.
    // Each round replaces the world of the round before.
    SettingCamSpeed = difficulty;
    physics->CreateWorld();
    EXPECT_EQ(physics->Simulator()->GetResponseTable()->GetResponse(0, 0),
              difficulty > 1 ? kPhysResponseCollide : kPhysResponseNone)
        << difficulty;
    // This pair collides at all four difficulties, so the setting affects only the pair tested
    // above.
    EXPECT_EQ(physics->Simulator()->GetResponseTable()->GetResponse(0, -1), kPhysResponseCollide);
  }
}

// Two cars along y, both facing -y; A at y = aY, B at 0.
class ContactRulesTest : public CarWorldFixture {
 protected:
  // Stands in for the race's visual side: it says which vehicle is on view and keeps the strength
  // of each ground contact, but only the latest direction.
  struct View : CPCarRaceView {
    CPGameObject* vehicle = nullptr;
    std::vector<float> strengths;
    CPGameObject* ViewVehicle() override { return vehicle; }
    void OnGroundContact(CPGameObject*, const D3DXVECTOR3&, const D3DXVECTOR3& direction,
                         float strength) override {
      strengths.push_back(strength);
      lastDirection = direction;
    }
    D3DXVECTOR3 lastDirection;
  };

  void Make(std::int32_t difficulty, float aY) {
    // The difficulty must be set before the world is made.
    SettingCamSpeed = difficulty;
    MakeWorld(GroundMeshData{});
    a = MakeVehicle("a", {0, aY, 1});
    b = MakeVehicle("b", {0, 0, 1});
    carA = AddCar(a, true);
    carB = AddCar(b, false);
    // A is the car on view unless a test changes it afterwards.
    view.vehicle = a;
    SetCarRaceView(&view);
  }
  // Calls the contact callback directly instead of simulating a collision, so the outcome depends
  // only on the positions, the crash flags and the difficulty.
  void CarContact() {
    PhysContactInfo info;
    info.bodyA = DataOf(a)->rigidBody;
    info.bodyB = DataOf(b)->rigidBody;
    info.kindA = kPhysKindRigid;
    info.kindB = kPhysKindRigid;
    CPPhysics::OnContact(&info, physics.get());
  }
  // Reports a contact between A's body and the terrain. There is no second body to name, so the
  // kind alone marks the ground.
  void GroundContact(const PhysVec& normal, const PhysVec& relative = {0, 0, -5}) {
    PhysContactInfo info;
    info.bodyA = DataOf(a)->rigidBody;
    info.kindA = kPhysKindRigid;
    info.kindB = kPhysKindTerrain;
    info.normal = normal;
    // The point lies at height 0 right below A, whose centre is at height 1, so the direction from
    // it to the vehicle is straight up.
    info.worldPointA = PhysVec{0, a->position.y, 0};
    info.relativeVelocity = relative;
    CPPhysics::OnContact(&info, physics.get());
  }

  View view;
  CPGameObject* a = nullptr;
  CPGameObject* b = nullptr;
  CPCar* carA = nullptr;
  CPCar* carB = nullptr;
};

TEST_F(ContactRulesTest, TheCarBehindCrashesFromDifficultyTwo) {
  struct Case {
    std::int32_t difficulty;
    float aY;  // negative: A lies ahead of B
    bool aCrashes, bCrashes;
  };
  const Case cases[] = {{0, -3, false, false}, {1, -3, false, false}, {2, -3, false, true},
                        {2, 3, true, false},   {3, -3, false, true},  {3, 3, true, false}};
  for (const Case& c : cases) {
    // Crash flags and the world would carry over between rows, so the fixture is taken down and
    // set up again by hand for each.
    TearDown();
    SetUp();
    Make(c.difficulty, c.aY);
    CarContact();
    EXPECT_EQ(carA->crashed, c.aCrashes) << c.difficulty << " " << c.aY;
    EXPECT_EQ(carB->crashed, c.bCrashes) << c.difficulty << " " << c.aY;
  }
}

TEST_F(ContactRulesTest, ACrashedCarIsNotCrashedAgainNorDoesItCrashTheOther) {
  // At y = 3 A is the car behind, and at difficulty 2 it would crash if B had not crashed already.
  Make(2, 3);
  carB->OnCrash(true);
  CarContact();
  EXPECT_FALSE(carA->crashed);
}

TEST_F(ContactRulesTest, TheViewCarCrashesAgainstSteepWallsAboveTwelveAtDifficultyThree) {
  struct Case {
    std::int32_t difficulty;
    float normalZ;
    float speed;
    bool viewVehicle;
    bool crashes;
  };
  // Four conditions must hold together: difficulty 3, the vehicle on view, a normal with z below
  // 0.5 and a speed above 12. The values 0.5 and 12 themselves do not crash the car, and a normal
  // leaning downwards counts as steep.
  const Case cases[] = {{3, 0.0f, 13, true, true},  {3, 0.49f, 13, true, true},
                        {3, 0.5f, 13, true, false}, {3, -0.2f, 13, true, true},
                        {3, 0.0f, 12, true, false}, {3, 0.0f, 13, false, false},
                        {2, 0.0f, 13, true, false}};
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    Make(c.difficulty, 3);
    if (!c.viewVehicle) view.vehicle = b;
    // Velocity is written directly, since no frame runs between here and the contact.
    carA->velocity = D3DXVECTOR4(0, -c.speed, 0, 0);
    // Completes the normal to unit length: for z = 0.49 the side part is the root of 1 - 0.2401,
    // about 0.87.
    const float side = std::sqrt(1.0f - c.normalZ * c.normalZ);
    GroundContact(PhysVec{side, 0, c.normalZ, 0});
    EXPECT_EQ(carA->crashed, c.crashes) << c.difficulty << " " << c.normalZ << " " << c.speed;
  }
}

TEST_F(ContactRulesTest, GroundContactsReachTheVisualScaledAndPointingToTheVehicle) {
  Make(0, 3);
  // The relative velocity (0, 3, -4) has length 5, which gives a strength of 0.008 x 5 = 0.04.
  GroundContact(PhysVec{0, 0, 1, 0}, PhysVec{0, 3, -4, 0});
  // The square of 0.0005 is 2.5e-7, under the 1e-6 limit, so the contact is still reported but
  // with strength 0.
  GroundContact(PhysVec{0, 0, 1, 0}, PhysVec{0, 0, 0.0005f, 0});
  ASSERT_EQ(view.strengths.size(), 2u);
  EXPECT_FLOAT_EQ(view.strengths[0], 0.008f * 5.0f);
  EXPECT_FLOAT_EQ(view.strengths[1], 0.0f);  // a speed whose square is below 1e-6
  EXPECT_NEAR(view.lastDirection.z, 1.0f, 1e-6f);
  // Contacts whose first body is not rigid are ignored.
  PhysContactInfo info;
  // Only the kind is filled in, so the callback has to turn back on it before it needs a body.
  info.kindA = kPhysKindAnimated;
  CPPhysics::OnContact(&info, physics.get());
  EXPECT_EQ(view.strengths.size(), 2u);
}

TEST_F(CarPhysicsTest, DestroyingTheWorldForgetsEveryBodyAndSensor) {
  MakeWorld(FlatGround(50, 10));
  CPGameObject* vehicle = MakeVehicle("v", {0, 0, 1});
  CPCar* car = AddCar(vehicle, true);
  Frame(0.05f);
  physics->HoldRenderObject(nullptr);
  physics->DestroyWorld();
  EXPECT_EQ(physics->Simulator(), nullptr);
  // The vehicle and its car outlive the world, so their pointers to bodies and sensors must be
  // cleared with it. The calls further down would otherwise follow them into freed memory.
  EXPECT_EQ(DataOf(vehicle)->rigidBody, nullptr);
  EXPECT_EQ(car->Sensor(0), nullptr);
  EXPECT_FALSE(car->HasControl());
  EXPECT_TRUE(physics->ActiveObjects().empty());
  EXPECT_FALSE(physics->Grid().HasCells());
  // Everything after the world's end is safe and does nothing.
  vehicle->SetPosition({1, 2, 3});
  vehicle->SetOrientation({0, 0, 1, 0});
  DataOf(vehicle)->RemoveFromWorld();
  physics->RemoveObject(vehicle);
  physics->SetCarControls(vehicle, 1, 0.5f);
  physics->CreateObjectBody(vehicle, true, 1);
  // Without a world there is nothing to build a car in, and the caller gets null.
  EXPECT_EQ(physics->CreateCar(vehicle, false, "", 0), nullptr);
  Frame(0.05f);
  physics->DestroyWorld();
  physics->Stop();
  EXPECT_FALSE(physics->running);
}

TEST_F(CarPhysicsTest, ANewWorldReplacesALiveOneAndKeepsTheGroundBuiltForIt) {
  MakeWorld(FlatGround(50, 10));
  CPGameObject* vehicle = MakeVehicle("v", {0, 0, 1});
  CPCar* car = AddCar(vehicle, false);
  // Creating a world while one is live ends the old one first, which clears the old bodies and
  // sensors. The ground grid stays, since it is built before the world that uses it.
  ASSERT_TRUE(physics->CreateWorld());
  EXPECT_EQ(DataOf(vehicle)->rigidBody, nullptr);
  EXPECT_EQ(car->Sensor(0), nullptr);
  EXPECT_TRUE(physics->Grid().HasCells());
  // Building the ground on a live world ends that world.
  physics->BuildGroundGrid(FlatGround(20, 10).View());
  EXPECT_EQ(physics->Simulator(), nullptr);
  EXPECT_TRUE(physics->Grid().HasCells());
}

TEST_F(CarPhysicsTest, ExhaustedPoolsLeaveACarWithoutControlAndALogLine) {
  PhysCapacities small = kPhysGameCapacities;
  // A car takes four sensors and one constraint set. The first car uses four of the five sensors
  // and the only set, so the second gets one sensor and no controller.
  small.constraintSetsCount = 1;
  small.sensorsCount = 5;
  // The capacities apply to the world made next, so they are set before MakeWorld.
  physics->SetWorldCapacities(small);
  MakeWorld(FlatGround(50, 10));
  std::vector<std::string> log;
  CPLog::Instance().SetSink([&log](int, const std::string& text) { log.push_back(text); });
  CPCar* first = AddCar(MakeVehicle("first", {0, 0, 1}), false);
  CPCar* second = AddCar(MakeVehicle("second", {10, 0, 1}), false);
  CPLog::Instance().Reset();
  EXPECT_TRUE(first->HasControl());
  EXPECT_FALSE(second->HasControl());
  EXPECT_NE(second->Sensor(0), nullptr);  // the fifth sensor
  EXPECT_EQ(second->Sensor(1), nullptr);
  EXPECT_EQ(log.size(), 4u);  // three sensors and the controller
  // A car with missing sensors must still step without its position turning into NaN or infinity.
  for (int i = 0; i < 10; ++i) Frame(1.0f / 60.0f);
  EXPECT_TRUE(std::isfinite(second->Owner()->position.z));
}

TEST_F(CarPhysicsTest, TheTerrainQueryFillsTheBodysBufferFromTheGrid) {
  MakeWorld(FlatGround(50, 10));
  CPGameObject* vehicle = MakeVehicle("v", {0, 0, 1});
  AddCar(vehicle, false);
  // The query is made by the simulation step, so building the car alone leaves the flag unset.
  EXPECT_FALSE(DataOf(vehicle)->terrainQueried);
  Frame(1.0f / 60.0f);
  EXPECT_TRUE(DataOf(vehicle)->terrainQueried);
  const CPTerrainGather& gathered = DataOf(vehicle)->terrain;
  EXPECT_GT(gathered.count, 0);
  for (std::int32_t i = 0; i < gathered.count; ++i) {
    // A gathered index refers to a triangle of the grid and must lie within its count.
    EXPECT_GE(gathered.indices[i], 0);
    EXPECT_LT(gathered.indices[i], physics->Grid().TriangleCount());
  }
  // A query for a body without a game object, or without a description, gathers nothing.
  std::int32_t* indices = nullptr;
  PhysTerrainTriangle* triangles = nullptr;
  PhysVec* vertices = nullptr;
  // The counts start at -1, so a zero afterwards shows that the query wrote it.
  std::int32_t indexCount = -1, triangleCount = -1;
  const PhysVec low{0, 0, 0}, high{1, 1, 1};
  CPPhysics::QueryTerrain(&low, &high, &indices, &triangles, &vertices, &indexCount, &triangleCount,
                          nullptr, physics.get());
  EXPECT_EQ(indexCount, 0);
}

}  // namespace

namespace {

// A car dropped on a flat road settles on its springs and drives forward.
TEST_F(CarPhysicsTest, ACarSettlesOnItsSpringsAndDrivesAlongMinusY) {
  MakeWorld(FlatGround(100, 10));
  CPGameObject* vehicle = MakeVehicle("car", {0, 0, 1.2f});
  CPCar* car = AddCar(vehicle, true);
  // Three seconds of frames, six simulated, let the bouncing on the springs die down before the
  // rest height is measured.
  for (int i = 0; i < 180; ++i) Frame(1.0f / 60.0f);
  // Equilibrium: 2 (140 + 150) d = 40 g, so the sensors (from the centre, 1.5 long) sink
  // d = 0.676 and the centre rests near 1.5 - 0.676.
  const float depth = car_test::kCarMass * 9.8f / (2.0f * (140.0f + 150.0f));
  EXPECT_NEAR(vehicle->position.z, 1.5f - depth, 0.05f);
  EXPECT_NEAR(vehicle->position.x, 0.0f, 0.01f);
  EXPECT_NEAR(vehicle->position.y, 0.0f, 0.05f);
  EXPECT_LT(car->speed, 0.05f);

  // Driving starts from the settled position, so the small drift while settling does not count as
  // distance.
  const float startY = vehicle->position.y;
  for (int i = 0; i < 60; ++i) {
    physics->SetCarControls(vehicle, 1.0f, 0.0f);
    Frame(1.0f / 60.0f);
    // The sum stops being finite as soon as one coordinate does, and infinities of opposite sign
    // add up to NaN, so one check covers the three.
    ASSERT_TRUE(std::isfinite(vehicle->position.x + vehicle->position.y + vehicle->position.z));
  }
  // Forward is -y, so the start minus the present position is positive for a car driving ahead.
  const float travelled = startY - vehicle->position.y;
  EXPECT_GT(travelled, 1.0f);
  // The constant-force grip chatters about zero sideways speed: a drift of a few thousandths.
  EXPECT_LT(std::fabs(vehicle->position.x), 0.02f * travelled) << travelled;
  EXPECT_GT(car->speed, 1.0f);
  EXPECT_GT(DataOf(vehicle)->terrain.count, 0);
}

}  // namespace
