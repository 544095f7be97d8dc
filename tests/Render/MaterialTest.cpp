/*
 * Checks that the material manager shares one material per layer, effect string and ordered
 * texture list, that a material collects chunks until the queues are cleared, and that the three
 * managers live and die together. Queue() judges chunks and files materials through two hooks.
 * SetUp replaces both, so a test decides what counts as empty and sees in g_filed which materials
 * were filed. SetUp also empties that list, since it outlives each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "RenderTestSupport.h"

using namespace render_test;

namespace {

std::vector<CPMaterial*> g_filed;

// The chunk type belongs to the render blocks; the hooks here read a stand-in through the pointer.
struct FakeChunk {
  bool empty = false;
};
// The result may only be compared or cast back to FakeChunk, as chunkIsEmpty does; there is no
// CPIVBlock behind it.
CPIVBlock* Chunk(FakeChunk& chunk) { return reinterpret_cast<CPIVBlock*>(&chunk); }

class Materials : public RenderResources {
 protected:
  void SetUp() override {
    WriteEffect("simple.fx", "texture tex0;\ntechnique T { pass P { } }");
    WriteTexture("error.tga", SolidTga(2, 2, 0xFFFF00FF));
    g_filed.clear();
    CPMaterial::QueueHooks().chunkIsEmpty = [](const CPIVBlock& chunk) {
      return reinterpret_cast<const FakeChunk&>(chunk).empty;
    };
    CPMaterial::QueueHooks().fileMaterial = [](CPMaterial& m) { g_filed.push_back(&m); };
  }
};

TEST_F(Materials, OneMaterialPerLayerEffectAndTextureOrder) {
  CPRefPtr<CPMaterial> first = manager->GetMaterial(20, "holey.fx", {"a.tga", "b.tga"});
  EXPECT_EQ(manager->GetMaterial(20, "holey.fx", {"a.tga", "b.tga"}), first);
  EXPECT_NE(manager->GetMaterial(21, "holey.fx", {"a.tga", "b.tga"}), first);
  EXPECT_NE(manager->GetMaterial(20, "holey.fx", {"b.tga", "a.tga"}), first);
  EXPECT_NE(manager->GetMaterial(20, "holey.fx,shared", {"a.tga", "b.tga"}), first);
  // The first key, another layer, swapped textures and the ",shared" string make four entries; the
  // repeated request adds none.
  EXPECT_EQ(manager->materials.size(), 4u);
  EXPECT_EQ(first->layer, 20);
  EXPECT_EQ(first->effect, Effects().GetEffect("holey.fx"));
  EXPECT_EQ(first->textureBlock, Textures().GetTextureBlock({"a.tga", "b.tga"}));
  EXPECT_EQ(first->TypeName(), "CPMaterial - holey.fx");
  EXPECT_FALSE(first->filed);
}

TEST_F(Materials, QueueingFilesOnceAndIgnoresEmptyChunks) {
  CPRefPtr<CPMaterial> material = manager->GetMaterial(17, "terrain2.fx", {});
  FakeChunk empty{true}, full{false}, more{false};
  material->Queue(Chunk(empty));
  // Null has to be turned away before chunkIsEmpty is asked, because that hook takes a reference.
  material->Queue(nullptr);
  EXPECT_TRUE(material->queuedChunks.empty());
  EXPECT_FALSE(material->filed);
  EXPECT_TRUE(g_filed.empty());

  material->Queue(Chunk(full));
  material->Queue(Chunk(more));
  EXPECT_EQ(material->queuedChunks, (std::vector<CPIVBlock*>{Chunk(full), Chunk(more)}));
  EXPECT_TRUE(material->filed);
  EXPECT_EQ(g_filed, (std::vector<CPMaterial*>{material.Get()}));

  CPRefPtr<CPMaterial> other = manager->GetMaterial(18, "terrain2.fx", {});
  other->Queue(Chunk(full));
  manager->ClearQueues();
  EXPECT_TRUE(material->queuedChunks.empty());
  EXPECT_TRUE(other->queuedChunks.empty());
  // Filing is the queue's business: clearing the chunks leaves it.
  EXPECT_TRUE(material->filed);
}

TEST_F(Materials, ManagersAreSingletonsForTheirLifetime) {
  EXPECT_EQ(CPMaterialManager::Instance(), manager.get());
  EXPECT_EQ(CPEffectManager::Instance(), &Effects());
  EXPECT_EQ(CPTextureManager::Instance(), &Textures());
  manager->GetMaterial(1, "simple.fx", {"x.tga"});
  // The effect and texture managers go down with this one, so from here on only the static
  // Instance() pointers may be looked at.
  manager.reset();
  EXPECT_EQ(CPMaterialManager::Instance(), nullptr);
  EXPECT_EQ(CPEffectManager::Instance(), nullptr);
  EXPECT_EQ(CPTextureManager::Instance(), nullptr);
}

}  // namespace
