// Broken mesh, animation and description files load the fallback (or nothing), never fault.
#include <random>

#include "Render/PartAnimation.h"
#include "Render/RenderObjectTestUtil.h"

namespace render_test {
namespace {

// The descriptions are written once here, and most tests replace only the binary file that one of
// them names. No test calls a node of its own "wrong", so a root of that name shows that the
// fallback was loaded.
class BrokenFileTest : public RenderObjectFixture {
 protected:
  BrokenFileTest() {
    WriteRdf("wrong.rdf", "mesh=wrongmesh.msh\n");
    WriteMesh("wrongmesh.msh", PlainMeshFile({"wrong"}));
    WriteRdf("it.rdf", "mesh=it.msh\n");
    WriteRdf("it.p3d.rdf", "mesh=it.p3d\n");
    WriteRdf("anim.rdf", "x=anim;walk,it.anm\n");
  }
  // The name of the tree the description loads now, "(none)" for nothing.
  std::string LoadedName(const std::string& description) {
    CPRefPtr<CPGameObject> root = Load(description);
    return root ? root->name : "(none)";
  }

  // The smallest physics file with something in each part: one root, seven zero floats for
  // position and rotation, a block record, the triangle, one box record and no children. The
  // counts before the box and at the end are among the places where a cut or a changed byte can
  // mislead the reader.
  static std::vector<std::uint8_t> PhysicsFile() {
    CPMeshFileWriter w;
    CPMeshFileWriter::Primitive block, box;
    box.s1 = box.s2 = box.s3 = 1;
    w.Int(0).Int(1).Int(0).Name("hull");
    for (int i = 0; i < 7; ++i) w.Float(0);
    w.Record(block).Mesh(Triangle(), {0, 1, 2}).Int(1).Record(box).Int(0);
    return w.Bytes();
  }
  // One animated node with two frames and no children. The frame count must match the number of
  // meshes that follow it, here two; the second has its indices reversed so that the frames are
  // not the same bytes.
  static std::vector<std::uint8_t> AnimatedFile() {
    CPMeshFileWriter w;
    CPMeshFileWriter::Primitive none;
    w.Int(0).Int(0).Name("man");
    for (int i = 0; i < 7; ++i) w.Float(0);
    w.Record(none).Record(none).Int(2).Float(240);
    w.Mesh(Triangle(), {0, 1, 2}).Mesh(Triangle(), {0, 2, 1});
    w.Int(0).Int(0);
    return w.Bytes();
  }
  // A plain file of one node whose mesh and counts are given raw.
  static std::vector<std::uint8_t> PlainWith(const std::function<void(CPMeshFileWriter&)>& body) {
    CPMeshFileWriter w;
    w.Int(0).Int(1).Int(0).Name("node");
    body(w);
    return w.Bytes();
  }
};

// Each file is first loaded whole and must not give the fallback; without that check a malformed
// sample would pass every cut. The same file name is then rewritten for each size, so the test
// depends on Load reading the file again: a tree kept from the whole file would not be called
// "wrong".
TEST_F(BrokenFileTest, EveryTruncationOfABinaryFileLoadsTheFallback) {
  const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
      {"it.msh", PlainMeshFile({"a", "b"})},
      {"it.p3d", PhysicsFile()},
      {"it.anm", AnimatedFile()},
  };
  const std::map<std::string, std::string> descriptions = {
      {"it.msh", "it.rdf"}, {"it.p3d", "it.p3d.rdf"}, {"it.anm", "anim.rdf"}};
  for (const auto& [file, bytes] : files) {
    WriteMesh(file, bytes);
    EXPECT_NE(LoadedName(descriptions.at(file)), "wrong") << file << " whole";
    // Every record boundary is even (names, counts and floats are 4 or 260 bytes, indices 2).
    for (std::size_t size = 0; size < bytes.size(); size += 2) {
      // The first cut is the empty file, and the loop stops short of the whole one, which is
      // sound.
      WriteMesh(file, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + size));
      ASSERT_EQ(LoadedName(descriptions.at(file)), "wrong") << file << " cut at " << size;
    }
  }
}

// Two outcomes are kept apart. A count that cannot be true makes the whole load fall back, while a
// mesh whose counts are readable but whose geometry is unusable leaves its node in the tree with
// no vertices and no indices.
TEST_F(BrokenFileTest, BadCountsFailTheLoadAndBadGeometryIsDropped) {
  struct Case {
    const char* what;
    std::function<void(CPMeshFileWriter&)> body;
    // The expected vertex count is compared only when the root is "node"; for "wrong" it is a
    // filler.
    const char* loaded;
    std::size_t vertices;
  };
  const std::vector<std::uint16_t> triangle = {0, 1, 2};
  const Case cases[] = {
      {"negative vertex count", [](CPMeshFileWriter& w) { w.Int(-1); }, "wrong", 0},
      {"huge vertex count", [](CPMeshFileWriter& w) { w.Int(0x7FFFFFFF); }, "wrong", 0},
      {"negative index count",
       [](CPMeshFileWriter& w) { w.Vertices(Triangle()).Int(-3).Int(0).Int(0); }, "wrong", 0},
      {"huge box count",
       [&](CPMeshFileWriter& w) { w.Mesh(Triangle(), triangle).Int(0x10000000).Int(0); }, "wrong",
       0},
      {"huge child count",
       [&](CPMeshFileWriter& w) { w.Mesh(Triangle(), triangle).Int(0).Int(0x7FFFFFFF); }, "wrong",
       0},
      {"index past the vertices",
       [](CPMeshFileWriter& w) {
         // Three vertices allow indices 0 to 2, so 3 is the first one outside.
         w.Mesh(Triangle(), {0, 1, 3}).Int(0).Int(0);
       },
       "node", 0},
      {"more vertices than 16 bits reach",
       [](CPMeshFileWriter& w) {
         // A 16-bit index reaches vertices 0 to 65535. The mesh is refused for its 70000 vertices
         // although the three indices it uses are small.
         w.Mesh(std::vector<CPVertex>(70000), {0, 1, 2}).Int(0).Int(0);
       },
       "node", 0},
      {"sound", [&](CPMeshFileWriter& w) { w.Mesh(Triangle(), triangle).Int(0).Int(0); }, "node",
       3},
  };
  for (const Case& c : cases) {
    WriteMesh("it.msh", PlainWith(c.body));
    CPRefPtr<CPGameObject> root = Load("it.rdf");
    ASSERT_TRUE(root) << c.what;
    EXPECT_EQ(root->name, c.loaded) << c.what;
    if (root->name == "node") {
      auto* mesh = dynamic_cast<CPRenderObject*>(root->VisualOfKind(VISUAL_RENDER_OBJECT));
      ASSERT_NE(mesh, nullptr);
      EXPECT_EQ(mesh->sourceVertices.size(), c.vertices) << c.what;
      EXPECT_EQ(mesh->GetIndexCount(), c.vertices ? 3 : 0) << c.what;
    }
  }
  // Two of the cases above drop their geometry, the index past the end and the 70000 vertices, and
  // each must have been reported.
  EXPECT_GE(ReportsNaming("its geometry is dropped"), 2);

  // Root counts outside the file.
  for (std::int32_t count : {-1, 0x7FFFFFFF}) {
    CPMeshFileWriter w;
    w.Int(0).Int(count);
    WriteMesh("it.msh", w.Bytes());
    EXPECT_EQ(LoadedName("it.rdf"), "wrong") << count;
  }
}

TEST_F(BrokenFileTest, NamesWithoutTerminatorAndDeepTreesStayBounded) {
  CPMeshFileWriter w;
  // The name field is 260 bytes wide, so 300 letters fill it with no terminator. The loader has to
  // stop at the field's end and keep 260 letters, in lower case.
  w.Int(0).Int(1).Int(0).Name(std::string(300, 'Q')).Mesh({}, {}).Int(0).Int(0);
  WriteMesh("it.msh", w.Bytes());
  EXPECT_EQ(LoadedName("it.rdf"), std::string(260, 'q'));

  // A chain of nodes each holding the next, deeper than the bound.
  CPMeshFileWriter deep;
  deep.Int(0).Int(1);
  // The loop includes its upper limit, so it writes the bound plus two links, and "last" adds one
  // more. With a bound of 4 that would be six links and seven nodes in all.
  for (int depth = 0; depth <= CPRenderObjectLoader::kMaxNodeDepth + 1; ++depth)
    deep.Int(0).Name("link").Mesh({}, {}).Int(0).Int(1);
  // The chain ends properly with no children, so the file is complete and only its depth can make
  // the load fail.
  deep.Int(0).Name("last").Mesh({}, {}).Int(0).Int(0);
  WriteMesh("it.msh", deep.Bytes());
  EXPECT_EQ(LoadedName("it.rdf"), "wrong");
}

// When the fallback cannot be loaded either, the result is null. It must not be replaced by itself
// again, which would never end.
TEST_F(BrokenFileTest, MissingFallbackGivesNothing) {
  ASSERT_TRUE(tree.WriteFile("Data/Meshes/wrong.rdf", "mesh=gone.msh\n"));
  EXPECT_EQ(LoadedName("absent.rdf"), "(none)");
  ASSERT_TRUE(tree.WriteFile("Data/Meshes/wrong.rdf", "mesh=wrong.rdf\n"));  // text as a mesh
  EXPECT_EQ(LoadedName("absent.rdf"), "(none)");
}

TEST_F(BrokenFileTest, PartAnimationFilesWithImpossibleCountsAddNothing) {
  // The body is the same for each case, one list called "door" with three keys; only the two
  // counts lie about it.
  const auto file = [](std::int32_t lists, std::int32_t keys) {
    CPMeshFileWriter w;
    w.Int(lists).String("door").Int(keys);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (int k = 0; k < 3; ++k) w.Key(1.0f, identity);
    return w.Bytes();
  };
  // The last case is the subtle one: its first list is complete and only the second is missing,
  // yet nothing may be added. A file counts as a whole or not at all.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0x7FFFFFFF, 3}, {-1, 3}, {1, -1}, {1, 0x7FFFFFFF}, {2, 3}};
  for (const auto& [lists, keys] : cases) {
    WriteFile("Data/Animations/door.pan", file(lists, keys));
    CPHashMap<CPPartAnimation*> animations(100);
    ReadPartAnimations("door.pan", animations);
    EXPECT_TRUE(animations.Empty()) << lists << " lists of " << keys;
  }
  // The same bytes with true counts do load, which shows that the counts were what failed the
  // cases above.
  WriteFile("Data/Animations/door.pan", file(1, 3));
  CPHashMap<CPPartAnimation*> animations(100);
  ReadPartAnimations("door.pan", animations);
  EXPECT_TRUE(animations.Contains("door"));
}

TEST_F(BrokenFileTest, RandomlyMutatedFilesNeverFault) {
  // The fixed seed repeats the same mutations on each run, so the file and round in a failure
  // message are enough to find the bytes again.
  std::mt19937 random(20261212);
  const std::pair<const char*, std::vector<std::uint8_t>> files[] = {
      {"it.p3d", PhysicsFile()}, {"it.anm", AnimatedFile()}, {"it.msh", PlainMeshFile({"a"})}};
  const std::map<std::string, std::string> descriptions = {
      {"it.msh", "it.rdf"}, {"it.p3d", "it.p3d.rdf"}, {"it.anm", "anim.rdf"}};
  for (const auto& [file, original] : files)
    for (int round = 0; round < 60; ++round) {
      std::vector<std::uint8_t> bytes = original;
      // One to eight bytes are overwritten. A position may be drawn twice or receive the value it
      // already had, so a round can change fewer bytes than that.
      const int flips = 1 + static_cast<int>(random() % 8);
      for (int i = 0; i < flips; ++i)
        bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
      WriteMesh(file, bytes);
      CPRefPtr<CPGameObject> root = Load(descriptions.at(file));
      // The root may be the file's own tree or the fallback, but it may not be null, since
      // wrong.rdf stays intact here.
      ASSERT_TRUE(root) << file << " round " << round;
      // Whatever loaded can be filled.
      std::vector<CPRefPtr<CPGameObject>> objects;
      root->CollectObjects(objects);
      for (const auto& object : objects)
        if (CPGameObjectVisual* visual = object->visual.Get())
          if (CPRenderable* renderable = visual->VisualRenderable()) {
            // The buffers are exactly as large as the object announces, so a fill that writes more
            // runs past their end, where a memory checker can notice. A negative count becomes 0
            // before the cast, which would otherwise turn it into a huge size.
            std::vector<CPVertex> vertices(
                static_cast<std::size_t>(std::max(renderable->GetVertexCount(), 0)));
            std::vector<std::uint16_t> indices(
                static_cast<std::size_t>(std::max(renderable->GetIndexCount(), 0)));
            if (!renderable->IsInstanced())
              renderable->FillVertices(vertices.data(), indices.data(), 0, 0);
          }
    }
}

}  // namespace
}  // namespace render_test
