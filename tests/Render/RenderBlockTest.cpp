/*
 * Drives CPRenderBlock and its ring of vertex and index buffer pairs on a headless device, then
 * checks what landed in the buffers, the chunks and the log. In the per-frame path renderables are
 * filed by material, Upload copies each chunk into a pair, and EndFrame empties the chunks so that
 * the next upload moves on to the next pair. The static path bakes between a lock and an unlock
 * instead, and remembers the first vertex of each renderable. StubRenderable counts its fills,
 * which tells a copied renderable from one that was skipped. Init has to run before anything is
 * filed or baked.
 */
#include "Render/RenderTestUtil.h"

namespace {

using namespace render_test;
using platform::gfx::BufferContents;
using platform::gfx::FailNext;
using platform::gfx::GraphicsOp;

// A block on a headless device, with materials made on demand.
class RenderBlockTest : public ::testing::Test {
 protected:
  // The sink captures this, so it must be taken out again before the fixture is gone.
  RenderBlockTest() {
    CPLog::Instance().SetSink([this](int, const std::string& text) { reports.push_back(text); });
  }
  // The order matters: the block goes first because its chunks refer to renderables in owned, and
  // the log is reset last so that a message reported during the teardown still finds reports
  // alive.
  ~RenderBlockTest() override {
    block.reset();
    owned.clear();
    CPLog::Instance().Reset();
  }

  // A failed ASSERT here returns from this helper and not from the test that called it.
  void Init(std::int32_t ring = 4) { ASSERT_TRUE(block->Init(gfx.device, false, ring)); }
  CPMaterial* Material(std::int32_t layer = 20) {
    return Own<CPMaterial>(layer, CPRefPtr<CPEffect>(), CPRefPtr<CPTextureBlock>());
  }
  StubRenderable* Renderable(CPMaterial* material, std::int32_t vertices, std::int32_t indices,
                             float tag = 0) {
    return Own<StubRenderable>(material, vertices, indices, tag);
  }
  // The result of ChunkOf is dereferenced unchecked, so ask for a material that has had something
  // filed.
  CPIVBlock& Chunk(CPMaterial* material) { return *block->ChunkOf(material); }
  // Reads from the start of the buffer, not from a chunk's firstIndex, at two bytes an index. The
  // count must stay within the buffer.
  std::vector<std::uint16_t> Indices(IDirect3DIndexBuffer9* buffer, std::size_t count) {
    auto bytes = BufferContents(buffer);
    std::vector<std::uint16_t> out(count);
    std::memcpy(out.data(), bytes.data(), count * 2);
    return out;
  }
  // The object lives until the fixture is destroyed, and the raw pointer stays good while the
  // vector grows. Do not delete it in a test, or it would be freed twice.
  template <class T, class... Args>
  T* Own(Args&&... args) {
    auto* object = new T(std::forward<Args>(args)...);
    owned.emplace_back(object);
    return object;
  }

  // Declared first and so destroyed last: the device outlives the block and its buffers.
  platform::gfx::testing::HeadlessDevice gfx;
  std::vector<std::unique_ptr<CPRefObject>> owned;
  std::unique_ptr<CPRenderBlock> block = std::make_unique<CPRenderBlock>();
  std::vector<std::string> reports;
};

TEST_F(RenderBlockTest, RingPairsAreDynamicDefaultPoolBuffersOfTheDefaultCapacities) {
  Init(4);
  const CPIVertexBuffer& ring = *block->buffer;
  ASSERT_EQ(ring.vertexBuffers.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    D3DVERTEXBUFFER_DESC vb;
    D3DINDEXBUFFER_DESC ib;
    ASSERT_EQ(ring.vertexBuffers[i]->GetDesc(&vb), S_OK);
    ASSERT_EQ(ring.indexBuffers[i]->GetDesc(&ib), S_OK);
    // One pair takes 65536 * 48 = 3145728 bytes of vertices and 262144 * 2 = 524288 bytes of
    // indices.
    EXPECT_EQ(vb.Size, 65536u * 48);
    EXPECT_EQ(ib.Size, 262144u * 2);
    EXPECT_EQ(vb.Usage, D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP | D3DUSAGE_DYNAMIC);
    // Direct3D 9 does not allow dynamic buffers in the managed pool, so usage and pool have to
    // change together.
    EXPECT_EQ(vb.Pool, D3DPOOL_DEFAULT);
    EXPECT_EQ(vb.FVF, 0x2D2u);
    EXPECT_EQ(ib.Format, D3DFMT_INDEX16);
  }
  // A second Create changes nothing.
  EXPECT_FALSE(block->buffer->Create(false, 0, 0));
}

// A renderable deleted after it was filed for the frame (its object's level deleted by a script
// in the same pass) leaves the chunk: the upload writes only the one still there.
TEST_F(RenderBlockTest, ARenderableDeletedInMidFrameLeavesItsChunk) {
  Init();
  CPMaterial* stone = Material();
  StubRenderable* kept = Renderable(stone, 3, 3, 1);
  // Kept out of owned because the test deletes it itself.
  auto* gone = new StubRenderable(stone, 4, 6, 2);
  block->AddRenderable(kept);
  block->AddRenderable(gone);
  // Filed twice on purpose: the deletion has to take out both entries, leaving one renderable of
  // the three filed.
  block->AddRenderable(gone);
  delete gone;
  ASSERT_EQ(Chunk(stone).renderables.size(), 1u);
  ASSERT_TRUE(block->Upload());
  EXPECT_EQ(Chunk(stone).vertexCount, 3);
  EXPECT_EQ(kept->fills, 1);
  block->EndFrame();
  // Once the frame is over nothing is filed, and the next deletion scans nothing.
  auto* later = new StubRenderable(stone, 1, 3);
  delete later;
  EXPECT_TRUE(Chunk(stone).renderables.empty());
}

TEST_F(RenderBlockTest, ChunksWriteBaseOffsetIndicesAndAreLockedWithDiscard) {
  Init();
  CPMaterial* stone = Material();
  CPMaterial* grass = Material();
  block->AddRenderable(Renderable(stone, 3, 3, 1));
  block->AddRenderable(Renderable(grass, 4, 6, 2));
  block->AddRenderable(Renderable(stone, 3, 6, 3));  // copied after its chunk-mate
  ASSERT_TRUE(block->Upload());

  const CPIVBlock& first = Chunk(stone);
  const CPIVBlock& second = Chunk(grass);
  EXPECT_TRUE(first.filled);
  EXPECT_EQ(first.firstVertex, 0);
  EXPECT_EQ(first.vertexCount, 6);
  EXPECT_EQ(first.firstIndex, 0);
  EXPECT_EQ(first.indexCount, 9);
  // Stone's two renderables take vertices 0 to 5 and indices 0 to 8, so grass starts at vertex 6
  // and index 9 although it was filed between them. Its own indices 0, 1, 2, 3, 0, 1 are therefore
  // stored as 6, 7, 8, 9, 6, 7.
  EXPECT_EQ(second.firstVertex, 6);
  EXPECT_EQ(second.firstIndex, 9);
  ASSERT_EQ(first.indexBuffer, block->buffer->indexBuffers[0]);
  // Own indices plus the first vertex of each renderable within the pair.
  EXPECT_EQ(Indices(first.indexBuffer, 15),
            (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 9, 6, 7}));
  // Discard lets the driver hand out fresh memory instead of waiting for draws that still read the
  // old contents.
  EXPECT_EQ(platform::gfx::LastLockFlags(first.indexBuffer), D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
  EXPECT_EQ(platform::gfx::LastLockFlags(first.vertexBuffer), D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
  // The next upload writes the next pair of the ring.
  block->EndFrame();
  block->AddRenderable(Renderable(stone, 3, 3));
  block->Upload();
  EXPECT_EQ(Chunk(stone).vertexBuffer, block->buffer->vertexBuffers[1]);
}

// A pair holds at most 65535 vertices and 262143 indices; a chunk that would pass either moves to
// the next pair and starts at its beginning.
TEST_F(RenderBlockTest, AChunkThatDoesNotFitThePairStartsTheNextPair) {
  struct Case {
    std::int32_t firstVertices, firstIndices, secondVertices, secondIndices;
    bool moves;
  };
  const Case cases[] = {
      {65534, 0, 3, 3, true},    // 65537 vertices
      {65532, 0, 3, 3, false},   // 65535
      {3, 262141, 3, 3, true},   // 262144 indices
      {3, 262140, 3, 3, false},  // 262143
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstVertices + c.firstIndices);
    // A new block for each case puts the ring back at pair 0, so a chunk that moves must land in
    // pair 1.
    block = std::make_unique<CPRenderBlock>();
    Init();
    CPMaterial* a = Material();
    CPMaterial* b = Material();
    block->AddRenderable(Renderable(a, c.firstVertices, c.firstIndices));
    block->AddRenderable(Renderable(b, c.secondVertices, c.secondIndices));
    block->Upload();
    const CPIVBlock& second = Chunk(b);
    ASSERT_TRUE(second.filled);
    EXPECT_EQ(second.vertexBuffer == Chunk(a).vertexBuffer, !c.moves);
    if (c.moves) {
      EXPECT_EQ(second.vertexBuffer, block->buffer->vertexBuffers[1]);
      EXPECT_EQ(second.firstVertex, 0);
      EXPECT_EQ(second.firstIndex, 0);
      // The base added to the indices is the first vertex within the new pair, so they count from
      // 0 again.
      EXPECT_EQ(Indices(second.indexBuffer, 3), (std::vector<std::uint16_t>{0, 1, 2}));
    }
  }
}

TEST_F(RenderBlockTest, AFrameNeverWrapsOntoThePairsItAlreadyWrote) {
  Init(2);
  CPMaterial* materials[3] = {Material(), Material(), Material()};
  // Two chunks of 40000 vertices make 80000 and cannot share a pair, so each needs its own. With
  // two pairs the third chunk stays unfilled, since going round to pair 0 would overwrite what the
  // first chunk draws from.
  for (CPMaterial* m : materials) block->AddRenderable(Renderable(m, 40000, 3));
  block->Upload();
  EXPECT_TRUE(Chunk(materials[0]).filled);
  EXPECT_TRUE(Chunk(materials[1]).filled);
  EXPECT_FALSE(Chunk(materials[2]).filled);
  EXPECT_NE(Chunk(materials[0]).vertexBuffer, Chunk(materials[1]).vertexBuffer);
}

TEST_F(RenderBlockTest, ARenderableThatGrewOrIsLargerThanAPairIsDroppedNotOverrun) {
  Init();
  CPMaterial* m = Material();
  StubRenderable* growing = Renderable(m, 3, 3, 1);
  StubRenderable* after = Renderable(m, 3, 3, 2);
  block->AddRenderable(Renderable(m, 60000, 3));
  block->AddRenderable(growing);
  block->AddRenderable(after);
  // The counts change after filing, so the upload must test the current ones and not those added
  // up when the renderable was filed.
  growing->vertices = 6000;  // 60000 + 6000 passes the pair
  growing->indices = 6000;
  block->Upload();
  const CPIVBlock& chunk = Chunk(m);
  EXPECT_TRUE(chunk.filled);
  EXPECT_EQ(growing->fills, 0);
  EXPECT_EQ(after->fills, 1);
  // The dropped renderable leaves no gap: 60000 + 3 vertices and 3 + 3 indices.
  EXPECT_EQ(chunk.vertexCount, 60003);
  EXPECT_EQ(chunk.indexCount, 6);
  EXPECT_EQ(std::count_if(reports.begin(), reports.end(),
                          [](const std::string& r) { return r.find("not drawn") != r.npos; }),
            1);
}

TEST_F(RenderBlockTest, AFailedLockWritesNothing) {
  Init();
  CPMaterial* m = Material();
  StubRenderable* renderable = Renderable(m, 3, 3);
  block->AddRenderable(renderable);
  FailNext(GraphicsOp::Lock);
  EXPECT_FALSE(block->Upload());
  EXPECT_EQ(renderable->fills, 0);
  EXPECT_FALSE(Chunk(m).filled);
  EXPECT_FALSE(block->buffer->locked);
  EXPECT_FALSE(block->buffer->FillChunk(Chunk(m)));  // unlocked: nothing written
}

TEST_F(RenderBlockTest, InstancedRenderablesAreListedByMeshAndNeverCopied) {
  Init();
  CPMaterial* m = Material();
  // Left without geometry, as the upload needs their addresses merely to tell one mesh from
  // another.
  CPSharedMesh wheel, door;
  auto instanced = [&](CPSharedMesh* mesh) {
    StubRenderable* r = Renderable(m, 24, 36);
    r->instanced = true;
    r->mesh = mesh;
    return r;
  };
  StubRenderable* w1 = instanced(&wheel);
  StubRenderable* d1 = instanced(&door);
  StubRenderable* w2 = instanced(&wheel);
  for (StubRenderable* r : {w1, d1, w2}) block->AddRenderable(r);
  EXPECT_EQ(Chunk(m).vertexCount, 0);
  block->Upload();
  const CPIVBlock& chunk = Chunk(m);
  EXPECT_TRUE(chunk.filled);
  EXPECT_EQ(chunk.vertexCount, 0);
  ASSERT_EQ(chunk.instances.size(), 3u);
  // Filed as w1, d1, w2 and listed as w1, w2, d1: renderables of one mesh stand together, in
  // filing order.
  EXPECT_EQ(chunk.instances[0].Get(), w1);
  EXPECT_EQ(chunk.instances[1].Get(), w2);
  EXPECT_EQ(chunk.instances[2].Get(), d1);
  EXPECT_EQ(w1->fills + d1->fills + w2->fills, 0);

  block->EndFrame();
  // The reference taken before EndFrame is still read here: a frame's end empties the chunk but
  // keeps it.
  EXPECT_TRUE(chunk.instances.empty());
  EXPECT_TRUE(chunk.renderables.empty());
  EXPECT_FALSE(chunk.filled);
  EXPECT_TRUE(block->frameChunks.empty());
}

TEST_F(RenderBlockTest, ObjectTreesAddVisibleVisualsAndLightsUpToThirty) {
  Init();
  // The block is not handed this object, yet the lights of the tree end up in it, so it must exist
  // before the tree is added.
  CPRender render;  // the light list
  CPMaterial* m = Material();
  auto object = [&](const std::string& name, CPVisualKind kind, StubRenderable* r) {
    auto* o = Own<CPGameObject>(name);
    auto* visual = Own<StubDrawableVisual>();
    visual->renderable = r;
    visual->light.Diffuse.r = static_cast<float>(owned.size());
    o->SetVisual(visual, kind);
    return o;
  };
  StubRenderable* body = Renderable(m, 3, 3);
  StubRenderable* hidden = Renderable(m, 3, 3);
  StubRenderable* underHidden = Renderable(m, 3, 3);
  StubRenderable* sprite = Renderable(m, 4, 6);
  CPGameObject* root = object("root", VISUAL_RENDER_OBJECT, body);
  CPGameObject* invisible = object("invisible", VISUAL_ANIMATED_OBJECT, hidden);
  invisible->AddChild(object("under", VISUAL_RENDER_OBJECT, underHidden));
  // Hiding the parent takes its child out of the frame too.
  invisible->SetVisible(false);
  root->AddChild(invisible);
  root->AddChild(object("sprite", VISUAL_SPRITE, sprite));
  root->AddChild(object("particles", VISUAL_PARTICLE_SYSTEM, Renderable(m, 3, 3)));
  for (int i = 0; i < 31; ++i)
    root->AddChild(object("lamp" + std::to_string(i), VISUAL_LIGHT, nullptr));

  block->AddObjectTree(root);
  const CPIVBlock& chunk = Chunk(m);
  // Five renderables hang in the tree. The hidden one, its child and the one of the particle
  // system are left out.
  ASSERT_EQ(chunk.renderables.size(), 2u);
  EXPECT_EQ(chunk.renderables[0].Get(), body);
  EXPECT_EQ(chunk.renderables[1].Get(), sprite);
  EXPECT_EQ(render.lightCount, 30);  // the 31st is dropped
}

TEST_F(RenderBlockTest, StaticBakingIgnoresRepeatsAndChecksCapacity) {
  block = std::make_unique<CPRenderBlock>();
  ASSERT_TRUE(block->Init(gfx.device, true, 1, 100, 300));
  CPMaterial* m = Material();
  StubRenderable* rock = Renderable(m, 60, 60);
  StubRenderable* big = Renderable(m, 50, 50);
  CPIVertexBuffer& ring = *block->buffer;
  EXPECT_FALSE(ring.AddStatic(rock));  // not locked
  ASSERT_TRUE(ring.Lock(0, 0, true, 0));
  EXPECT_TRUE(ring.AddStatic(rock));
  EXPECT_FALSE(ring.AddStatic(rock));
  // The 50 indices would fit (110 of 300), so the vertices alone decide. A refusal leaves the
  // count at 60.
  EXPECT_FALSE(ring.AddStatic(big));  // 110 vertices would not fit 100
  EXPECT_EQ(ring.staticVertexCount, 60);
  EXPECT_EQ(rock->fills, 1);
  EXPECT_TRUE(ring.Unlock(true));
  // No discard here: Direct3D 9 accepts that flag for dynamic buffers only, and it would throw
  // away baked contents.
  EXPECT_EQ(platform::gfx::LastLockFlags(ring.indexBuffers[0]), D3DLOCK_NOSYSLOCK);
}

TEST_F(RenderBlockTest, StaticTreesBakeEachVisibleStaticRenderObjectOnce) {
  block = std::make_unique<CPRenderBlock>();
  ASSERT_TRUE(block->Init(gfx.device, true, 1));
  CPMaterial* m = Material();
  auto object = [&](const std::string& name, CPVisualKind kind, StubRenderable* r) {
    auto* o = Own<CPGameObject>(name);
    auto* visual = Own<StubDrawableVisual>();
    visual->renderable = r;
    o->SetVisual(visual, kind);
    return o;
  };
  StubRenderable* house = Renderable(m, 8, 12);
  StubRenderable* door = Renderable(m, 4, 6);
  StubRenderable* flag = Renderable(m, 4, 6);
  StubRenderable* far = Renderable(m, 4, 6);
  CPGameObject* root = object("house", VISUAL_RENDER_OBJECT, house);
  root->AddChild(object("door", VISUAL_RENDER_OBJECT, door));
  root->AddChild(object("flag", VISUAL_ANIMATED_OBJECT, flag));  // not a render object
  CPGameObject* moving = object("moving", VISUAL_RENDER_OBJECT, Renderable(m, 4, 6));
  moving->isStatic = false;
  root->AddChild(moving);
  // Following this entry like the others would visit the object from within itself.
  root->AddLOD(root, 0);  // entry 0 is the object itself
  root->AddLOD(object("far", VISUAL_RENDER_OBJECT, far), 100);
  ASSERT_TRUE(block->BeginStatic());
  block->AddStaticTree(root);
  block->AddStaticTree(root);  // a second pass keeps each object once
  ASSERT_TRUE(block->EndStatic());
  const CPIVertexBuffer& ring = *block->buffer;
  EXPECT_EQ(ring.staticObjects.size(), 3u);
  // Each value is the renderable's first vertex: 8 for the house put the door at 8, and its 4 put
  // the distant model at 12, after the children.
  EXPECT_EQ(ring.staticObjects.at(house), 0);
  EXPECT_EQ(ring.staticObjects.at(door), 8);
  EXPECT_EQ(ring.staticObjects.at(far), 12);
  EXPECT_EQ(ring.staticVertexCount, 16);
  EXPECT_EQ(flag->fills, 0);
}

// A level's renderables are freed with it; the next level's may come at the same addresses and
// must be baked, from the start of the pair the new fill writes.
TEST_F(RenderBlockTest, EachStaticFillStartsOverAndClearingForgetsTheBakedRenderables) {
  block = std::make_unique<CPRenderBlock>();
  ASSERT_TRUE(block->Init(gfx.device, true, 1, 100, 300));
  CPMaterial* m = Material();
  StubRenderable* road = Renderable(m, 40, 60);
  StubRenderable* wall = Renderable(m, 30, 30);
  const CPIVertexBuffer& ring = *block->buffer;
  // Were the previous fill remembered, the second round would refuse both renderables as repeats.
  // Each round puts the road at 0 and the wall at 40, 70 vertices in all, where two rounds added
  // up would pass the capacity of 100.
  for (int level = 0; level < 3; ++level) {
    ASSERT_TRUE(block->BeginStatic());
    EXPECT_TRUE(block->buffer->AddStatic(road)) << "fill " << level;
    EXPECT_TRUE(block->buffer->AddStatic(wall)) << "fill " << level;
    ASSERT_TRUE(block->EndStatic());
    EXPECT_EQ(ring.staticObjects.at(wall), 40);
    EXPECT_EQ(ring.staticVertexCount, 70);
  }
  block->ClearStatic();
  EXPECT_TRUE(ring.staticObjects.empty());
  EXPECT_EQ(ring.staticVertexCount, 0);
  EXPECT_EQ(road->fills, 3);
}

TEST_F(RenderBlockTest, LostDeviceReleasesTheRingAndResetMakesItAgain) {
  Init(2);
  CPMaterial* m = Material();
  block->AddRenderable(Renderable(m, 3, 3));
  block->Upload();
  // Locked again so that the device is lost in the middle of a write; the loss must clear the lock
  // state as well as the buffers.
  ASSERT_TRUE(block->buffer->Lock(0, 0, true, -1));
  // Direct3D 9 refuses a reset while default pool resources exist, so the ring has to let go of
  // its buffers here.
  CPDeviceResource::LostAll();
  EXPECT_FALSE(block->buffer->locked);
  EXPECT_EQ(block->buffer->vertexBuffers[0], nullptr);
  EXPECT_FALSE(Chunk(m).filled);
  EXPECT_TRUE(block->dirty);
  CPDeviceResource::ResetAll();
  // Checks the last of the two pairs, which shows that the ring was remade beyond its first pair.
  EXPECT_NE(block->buffer->vertexBuffers[1], nullptr);
}

}  // namespace
