/*
 * Checks how a render object turns its mesh into the vertices and indices of a draw batch. Each
 * test builds a one-triangle object on an owner, changes the owner, the mesh or the effects, then
 * fills two output buffers shared through the fixture and compares them. Source vertices hold the
 * mesh in local space, while the world copy is what gets written out. That copy is rebuilt during
 * a fill, once the owner's transform update has flagged a change.
 */
#include "Render/RenderObjectTestUtil.h"

namespace render_test {
namespace {

class RenderObjectTest : public RenderObjectFixture {
 protected:
  // A render object on a fresh owner holding the triangle, its world copy made as loaders do.
  CPRenderObject* Triangle(CPGameObject*& owner) {
    owner = Own<CPGameObject>("part");
    auto* object = Own<CPRenderObject>(owner);
    object->sourceVertices = render_test::Triangle();
    object->worldVertices = object->sourceVertices;
    object->indices = {0, 1, 2};
    owner->SetVisual(object, VISUAL_RENDER_OBJECT);
    return object;
  }
  std::vector<CPVertex> out = std::vector<CPVertex>(8);
  // The 0xBEEF filler marks slots no fill has touched, so a test can tell "not written" from a
  // written zero.
  std::vector<std::uint16_t> outIndices = std::vector<std::uint16_t>(8, 0xBEEF);
};

TEST_F(RenderObjectTest, FillWritesWorldVerticesOnceTheOwnerHasMovedAndOffsetsIndices) {
  CPGameObject* owner = nullptr;
  CPRenderObject* object = Triangle(owner);
  owner->SetPosition({10, 0, 0});
  // Moved but not yet updated: the world copy is still the loader's.
  object->FillVertices(out.data(), outIndices.data(), 100, 0);
  EXPECT_EQ(out[1].x, 1.0f);
  // The base 100 is added to each index, so 0, 1, 2 become 100, 101, 102. The fourth entry shows
  // that writing stops after the third.
  EXPECT_EQ((std::vector<std::uint16_t>(outIndices.begin(), outIndices.begin() + 4)),
            (std::vector<std::uint16_t>{100, 101, 102, 0xBEEF}));

  owner->UpdateTransform();
  ASSERT_TRUE(owner->visualChanged);
  object->sourceVertices[1].specular = 0x12345678;  // not carried: the loader's copy stays
  object->FillVertices(out.data(), outIndices.data(), 0, 0);
  // The local x of 1 plus the owner's 10; the fill that rebuilds the world copy also clears
  // visualChanged, checked below.
  EXPECT_EQ(out[1].x, 11.0f);
  EXPECT_EQ(out[1].nz, 1.0f);
  EXPECT_EQ(out[1].u, 1.0f);
  EXPECT_EQ(out[1].specular, 0u);
  EXPECT_FALSE(owner->visualChanged);
}

TEST_F(RenderObjectTest, WithoutVerticesNothingIsCountedOrWritten) {
  CPGameObject* owner = nullptr;
  CPRenderObject* object = Triangle(owner);
  // Only the source vertices go; the world copy and the three indices remain, yet both counts must
  // drop to zero.
  object->sourceVertices.clear();
  EXPECT_EQ(object->GetVertexCount(), 0);
  EXPECT_EQ(object->GetIndexCount(), 0);
  object->FillVertices(out.data(), outIndices.data(), 5, 0);
  // -7 is no valid index, so finding it afterwards proves the outputs were left alone.
  std::int32_t first = -7, last = -7;
  object->FillIndices(outIndices.data(), 0, &first, &last);
  EXPECT_EQ(outIndices[0], 0xBEEF);
  EXPECT_EQ(first, -7);
  EXPECT_EQ(last, -7);
}

TEST_F(RenderObjectTest, FillIndicesCopiesTheOwnIndicesUnchanged) {
  CPGameObject* owner = nullptr;
  CPRenderObject* object = Triangle(owner);
  object->indices = {2, 0, 1};
  std::int32_t first = 0, last = 0;
  object->FillIndices(outIndices.data(), 0, &first, &last);
  EXPECT_EQ(outIndices[0], 2);
  EXPECT_EQ(outIndices[2], 1);
  // These are the values at the two ends of the index list, not its minimum and maximum, which
  // would be 0 and 2 here.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 1);
}

TEST_F(RenderObjectTest, InstancedObjectWritesNothingButCountsAndCopiesShareTheMesh) {
  CPGameObject* owner = nullptr;
  CPRenderObject* object = Triangle(owner);
  object->MakeInstanced("Box.p3dLid");
  ASSERT_TRUE(object->IsInstanced());
  EXPECT_EQ(object->meshName, "Box.p3dLid");
  EXPECT_EQ(object->GetVertexCount(), 3);
  object->FillVertices(out.data(), outIndices.data(), 0, 0);
  EXPECT_EQ(outIndices[0], 0xBEEF);

  CPGameObject* other = Own<CPGameObject>("copy");
  auto* copy = static_cast<CPRenderObject*>(object->CloneVisual(other));
  // CloneVisual hands back a raw pointer, so the fixture has to take it over for deletion.
  owned.emplace_back(copy);
  EXPECT_TRUE(copy->IsInstanced());
  EXPECT_EQ(copy->mesh, object->mesh);
  EXPECT_EQ(copy->owner, other);  // the copy keeps its own owner
  EXPECT_EQ(render->meshes.size(), 1u);
}

TEST_F(RenderObjectTest, TransformVerticesMovesPositionsAndTurnsNormalsOnly) {
  CPGameObject* owner = nullptr;
  CPRenderObject* object = Triangle(owner);
  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 0, 0, 5);
  object->TransformVertices(move);
  EXPECT_EQ(object->sourceVertices[2].y, 1.0f);
  EXPECT_EQ(object->sourceVertices[2].z, 5.0f);
  // A pure translation has no rotation, so the normal must stay as it was.
  EXPECT_EQ(object->sourceVertices[2].nz, 1.0f);
  EXPECT_EQ(object->worldVertices[2].z, 0.0f);  // the drawn copy is left alone
}

TEST_F(RenderObjectTest, EffectsRunInOrderOnTheWorldVerticesAndAreClonedWithTheObject) {
  CPGameObject* owner = nullptr;
  CPRenderObject* object = Triangle(owner);
  object->AddEffect(CreateVertexEffect("environment", {"2"}));
  object->AddEffect(CreateVertexEffect("fade", {"100"}));
  // With a frame time of 1, the fade rate of 100 is taken off in full by each fill.
  FrameDeltaTime = 1.0f;
  object->FillVertices(out.data(), outIndices.data(), 0, 0);
  // environment: u2 = x / 2 + nx / 2 = 0.5 for (1, 0, 0); fade: 255 - 100 = 155.
  EXPECT_EQ(out[1].u2, 0.5f);
  EXPECT_EQ(out[1].diffuse, 0x9BFFFFFFu);

  auto* copy = static_cast<CPRenderObject*>(object->CloneVisual(owner));
  owned.emplace_back(copy);
  ASSERT_EQ(copy->effects.size(), 2u);
  EXPECT_NE(copy->effects[1].get(), object->effects[1].get());
  copy->FillVertices(out.data(), outIndices.data(), 0, 0);
  // 155 - 100 = 55; a clone starting again from 255 would give 155.
  EXPECT_EQ(out[1].diffuse >> 24, 55u);  // the clone carries the level on
}

}  // namespace
}  // namespace render_test
