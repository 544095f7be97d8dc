// The library through Physics.h alone, as the game sees it.
#include "Physics/Physics.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Messages {
  std::vector<std::string> lines;
  static void Sink(const char* message, void* user) {
    static_cast<Messages*>(user)->lines.emplace_back(message);
  }
};

struct SimDeleter {
  void operator()(PhysSimulator* s) const { PhysSimulator::Destroy(s); }
};
using SimPtr = std::unique_ptr<PhysSimulator, SimDeleter>;

PhysCapacities Small() {
  PhysCapacities c;
  c.rigidBodiesCount = 4;
  c.animatedBodiesCount = 2;
  c.rigidParticleCount = 2;
  c.geometriesCount = 8;
  c.overlapPairsCount = 16;
  return c;
}

// Handles are checked by address before anything is read: a body of another world or a freed one
// is reported by FreeBody and ignored as a hint.
TEST(PhysInterface, HandlesOfAnotherWorldOrFreedAreRefused) {
  Messages messages;
  PhysCapacities caps = Small();
  SimPtr world(PhysSimulator::Create(&caps, nullptr, nullptr, &Messages::Sink, &messages));
  SimPtr other(PhysSimulator::Create(&caps, nullptr, nullptr));
  ASSERT_TRUE(world && other);
  PhysRigidBody* mine = world->CreateRigidBody();
  PhysAnimatedBody* ground = world->CreateAnimatedBody();
  PhysRigidBody* foreign = other->CreateRigidBody();
  ASSERT_TRUE(mine && ground && foreign);
  EXPECT_EQ(mine->GetKind(), kPhysKindRigid);
  EXPECT_EQ(ground->GetKind(), kPhysKindAnimated);

  world->FreeBody(foreign);
  EXPECT_EQ(messages.lines, std::vector<std::string>{"Trying to Free invalid RigidBody.\n"});
  EXPECT_TRUE(foreign->IsActive());  // untouched

  mine->AddGeometry()->MakeBox(1, 1, 1);
  mine->RecalcBounds();
  mine->SetActive(false, nullptr);
  mine->SetActive(true, foreign);  // a hint of another world is ignored, not followed
  EXPECT_TRUE(mine->IsActive());

  world->FreeBody(ground);
  messages.lines.clear();
  world->FreeBody(ground);
  EXPECT_EQ(messages.lines, std::vector<std::string>{"Trying to Free invalid AnimatedBody.\n"});
  EXPECT_EQ(world->Simulate(1.0f / 60, 1, nullptr), 1);
}

// The contact and terrain callbacks receive the user data they were set with, and a contact
// names its bodies by their handles.
TEST(PhysInterface, CallbacksCarryTheirUserData) {
  struct Game {
    int queries = 0;
    std::vector<PhysContactInfo> contacts;
    PhysVec vertices[3] = {{-50, -50, 0, 0}, {50, -50, 0, 0}, {0, 50, 0, 0}};
    PhysTerrainTriangle triangle{0, 1, 2, 7, kPhysTriangleFull, 0};
    int index = 0;
  } game;
  PhysCapacities caps = Small();
  PhysVec gravity{0, 0, -9.8f, 0};
  SimPtr world(PhysSimulator::Create(&caps, nullptr, &gravity));
  ASSERT_TRUE(world);
  world->GetResponseTable()->SetResponse(0, -1, 3);
  world->SetContactCallback([](PhysContactInfo* info,
                               void* user) { static_cast<Game*>(user)->contacts.push_back(*info); },
                            &game);
  world->SetTerrainQueryCallback(
      [](const PhysVec*, const PhysVec*, int** indices, PhysTerrainTriangle** triangles,
         PhysVec** vertices, int* indexCount, int* triangleCount, PhysBodyBase*, void* user) {
        Game* g = static_cast<Game*>(user);
        ++g->queries;
        *indices = &g->index;
        *triangles = &g->triangle;
        *vertices = g->vertices;
        *indexCount = 1;
        *triangleCount = 1;
      },
      &game);
  PhysRigidBody* box = world->CreateRigidBody();
  box->AddGeometry()->MakeBox(1, 1, 1);
  box->RecalcBounds();
  box->SetPosition(PhysVec{0, 0, 0.45f, 1});
  world->Simulate(1.0f / 60, 1, nullptr);
  EXPECT_GE(game.queries, 1);
  ASSERT_FALSE(game.contacts.empty());
  EXPECT_EQ(game.contacts[0].bodyA, box);
  EXPECT_EQ(game.contacts[0].kindA, kPhysKindRigid);
  EXPECT_EQ(game.contacts[0].kindB, kPhysKindTerrain);
  EXPECT_EQ(game.contacts[0].materialB, 7);
}

}  // namespace
