/*
 * Checks what CPGameObject::CopyFrom duplicates, what it shares and what it leaves behind.
 * Visuals, animations, physics data and children are cloned and bound to the new objects, while
 * the fire material and the script handler are the same objects in both trees. The stubs make this
 * visible by recording which object they were cloned from and who owns them. Further tests cover
 * collision boxes, particle systems, copies within a single tree, and destruction of a copied tree
 * while parts of it are still referenced.
 */
#include "Render/GameObjectTestUtil.h"

namespace {

using GameObjectCopyTest = GameObjectFixture;

// A material stand-in: only its identity matters to game objects.
struct StubMaterial : CPMaterial {
  StubMaterial() : CPMaterial(0, nullptr, nullptr) {}
};

TEST_F(GameObjectCopyTest, CopyIsAnIndependentTreeSharingMaterialsAndScript) {
  CPGameObject* source = Make("car");
  CPGameObject* wheel = MakeChild(source, "wheel");
  auto* body = Stub<StubVisual>("body");
  auto* tyre = Stub<StubVisual>("tyre");
  auto* idle = Stub<StubAnimation>("idle keys");
  auto* physics = Stub<StubPhysics>();
  auto* fire = Stub<StubMaterial>();
  physics->mass = 1200;
  source->SetVisual(body, VISUAL_RENDER_OBJECT);
  wheel->SetVisual(tyre, VISUAL_ANIMATED_OBJECT);
  source->AddAnimation("idle", idle);
  source->physicData = physics;
  source->fireMaterial = fire;
  source->SetScript(LoadScript("car"));
  source->flameType = 2;
  source->paramText = "fast";
  source->collides = false;
  source->SetPosition({1, 2, 3});
  // Brings the world matrix up to date before copying, since the test expects the copy to take
  // over the matrix together with the cleared dirty flag.
  source->UpdateTransform();

  CPGameObject* copy = Make("blank");
  copy->CopyFrom(source);

  EXPECT_EQ(copy->name, "car");
  // The cast relies on a StubVisual cloning itself as a StubVisual; clonedFrom then tells a real
  // clone from a shared pointer.
  auto* copiedBody = static_cast<StubVisual*>(copy->visual.Get());
  ASSERT_NE(copiedBody, nullptr);
  EXPECT_NE(copiedBody, body);
  EXPECT_EQ(copiedBody->clonedFrom, body);
  EXPECT_EQ(copiedBody->owner, copy);
  EXPECT_EQ(copy->visualKind, VISUAL_RENDER_OBJECT);

  CPRefPtr<CPGameObject> copiedWheel = copy->FindObject("wheel");
  ASSERT_TRUE(copiedWheel);
  EXPECT_NE(copiedWheel.Get(), wheel);
  EXPECT_EQ(copiedWheel->parent, copy);
  auto* copiedTyre = static_cast<StubVisual*>(copiedWheel->visual.Get());
  ASSERT_NE(copiedTyre, nullptr);
  EXPECT_EQ(copiedTyre->clonedFrom, tyre);
  EXPECT_EQ(copiedTyre->owner, copiedWheel.Get());

  // Adding an animation under the name "idle" is what fills idleAnimation. In the copy it must be
  // a new object whose target is the copy, or playing it would move the source.
  auto* copiedIdle = static_cast<StubAnimation*>(copy->idleAnimation.Get());
  ASSERT_NE(copiedIdle, nullptr);
  EXPECT_NE(copiedIdle, idle);
  EXPECT_EQ(copiedIdle->keys, "idle keys");
  EXPECT_TRUE(copiedIdle->looping);
  EXPECT_EQ(copiedIdle->target, copy);

  auto* copiedPhysics = static_cast<StubPhysics*>(copy->physicData.Get());
  ASSERT_NE(copiedPhysics, nullptr);
  EXPECT_NE(copiedPhysics, physics);
  EXPECT_EQ(copiedPhysics->mass, 1200);
  EXPECT_EQ(copiedPhysics->owner, copy);

  EXPECT_EQ(copy->fireMaterial.Get(), fire);
  EXPECT_EQ(copy->scriptHandler, source->scriptHandler);
  EXPECT_EQ(copy->flameType, 2);
  EXPECT_EQ(copy->position, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(copy->worldMatrix, source->worldMatrix);
  EXPECT_FALSE(copy->transformDirty);
  // Not carried over.
  EXPECT_TRUE(copy->collides);
  EXPECT_TRUE(copy->paramText.empty());
  EXPECT_FALSE(copy->active);

  // The source is untouched.
  EXPECT_EQ(source->children.size(), 1u);
  // SetVisual does not set the stub's owner, so null here shows that copying bound only the clone
  // and not the original.
  EXPECT_EQ(body->owner, nullptr);
  EXPECT_EQ(source->idleAnimation.Get(), idle);
  EXPECT_EQ(wheel->parent, source);
}

TEST_F(GameObjectCopyTest, CopiedBoxesKeepTheirSizeButLoseTheirPlacement) {
  CPGameObject* source = Make("crate");
  source->collisionBoxes.emplace_back(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 3));
  D3DXMatrixTranslation(&source->collisionBoxes[0].placementMatrix, 10, 0, 0);
  source->UpdateTransform();
  // The second vector is a half size: x runs from -1 to 1 around the centre, and the placement
  // shifts it by 10, so the minimum is 10 - 1 = 9.
  EXPECT_EQ(source->collisionBoxes[0].worldMin, D3DXVECTOR3(9, -2, -3));

  CPGameObject* copy = Make("copy");
  copy->CopyFrom(source);
  ASSERT_EQ(copy->collisionBoxes.size(), 1u);
  // Without the placement the box is centred on the origin again. The world box and the bounds are
  // already valid although the test never calls UpdateTransform on the copy.
  EXPECT_EQ(copy->collisionBoxes[0].worldMin, D3DXVECTOR3(-1, -2, -3));
  EXPECT_EQ(copy->collisionBounds.maximum, D3DXVECTOR3(1, 2, 3));
}

TEST_F(GameObjectCopyTest, CopiedParticleSystemIsNotStarted) {
  CPGameObject* source = Make("smoke");
  auto* system = Stub<StubParticleSystem>(3);
  source->SetVisual(system, VISUAL_PARTICLE_SYSTEM);
  // Activating the source first makes the test meaningful: a copy that took over the activity
  // would be running or be registered with the kernel.
  source->Activate(9000);
  CPGameObject* copy = Make("copy");
  copy->CopyFrom(source);
  auto* copied = static_cast<StubParticleSystem*>(copy->visual.Get());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, system);
  EXPECT_EQ(copied->prototype, 3);
  EXPECT_FALSE(copied->running);
  EXPECT_FALSE(kernel->IsActive(copied));
}

TEST_F(GameObjectCopyTest, CopyIntoItselfOrFromItsOwnSubtreeIsRefused) {
  CPGameObject* root = Make("root");
  CPGameObject* child = MakeChild(root, "child");
  MakeChild(child, "grandchild");
  root->CopyFrom(root);
  // Copying from a descendant is refused like copying from itself or from null, and the root keeps
  // its name and its one child.
  root->CopyFrom(child);
  root->CopyFrom(nullptr);
  EXPECT_EQ(root->children.size(), 1u);
  EXPECT_EQ(root->name, "root");

  // Copying an ancestor is allowed and ends: the child copies what the root holds at that moment,
  // itself included, with its one grandchild.
  child->CopyFrom(root);
  EXPECT_EQ(child->name, "root");
  // CopyFrom appends to the existing children: the original grandchild stays at index 0, and the
  // copy of root's child comes in at index 1.
  ASSERT_EQ(child->children.size(), 2u);
  EXPECT_EQ(child->children[1]->name, "child");
  EXPECT_EQ(child->children[1]->children.size(), 1u);
}

TEST_F(GameObjectCopyTest, CopiedTreesCanBeDestroyedInAnyOrder) {
  CPGameObject* source = Make("tree");
  MakeChild(MakeChild(source, "branch"), "leaf");
  // Held by the test itself so that it can be destroyed midway, while references into its subtree
  // remain.
  auto copy = std::make_unique<CPGameObject>("copy");
  copy->CopyFrom(source);
  CPRefPtr<CPGameObject> branch = copy->FindObject("branch");
  CPRefPtr<CPGameObject> leaf = copy->FindObject("leaf");
  ASSERT_TRUE(branch && leaf);
  copy.reset();  // the copied branch and leaf stay alive, orphaned
  EXPECT_EQ(branch->parent, nullptr);
  // Only the link to the destroyed object is cut; the branch keeps its own leaf.
  EXPECT_EQ(leaf->parent, branch.Get());
  // Must work from the orphan alone, without following the parent that is gone.
  branch->UpdateTransform();
}

}  // namespace
