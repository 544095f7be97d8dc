/*
 * Checks how a description and the mesh or animation files it names become a tree of game objects.
 * Most tests write small files through the fixture, load a description and inspect the resulting
 * nodes, visuals and materials, together with the reports and the primitives that the stub physics
 * layer collected. Fallbacks and nested levels of detail are driven the same way. The last fixture
 * points the data root at the demo tree instead and checks its descriptions for the parts they
 * must hold. Files have to be written before the Load that reads them.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Settings.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Render/RenderObjectTestUtil.h"
#include "Render/Sprite.h"

namespace render_test {
namespace {

// Gives "" for a null material or one without an effect, so a failed comparison prints a name
// instead of crashing the test.
std::string EffectOf(const CPRefPtr<CPMaterial>& material) {
  return material && material->effect ? material->effect->name : "";
}
// An empty texture slot becomes "" and keeps its place, so the result also shows the order of the
// slots.
std::vector<std::string> TexturesOf(const CPRefPtr<CPMaterial>& material) {
  std::vector<std::string> names;
  if (material && material->textureBlock)
    for (CPTexture* texture : material->textureBlock->textures)
      names.push_back(texture ? texture->name : "");
  return names;
}
// Null for a missing object and also for one without a render object, which lets callers test both
// with one check.
CPRenderObject* MeshOf(const CPRefPtr<CPGameObject>& object) {
  return object ? dynamic_cast<CPRenderObject*>(object->VisualOfKind(VISUAL_RENDER_OBJECT))
                : nullptr;
}

// A physics mesh file with one node "Lid" turned by (0, 0, 1, 0) and placed at (4, 5, 6).
std::vector<std::uint8_t> PhysicsFile() {
  CPMeshFileWriter w;
  CPMeshFileWriter::Primitive block;
  block.s1 = 1, block.s2 = 2, block.s3 = 3, block.mass = 50;
  CPMeshFileWriter::Primitive box;  // sizes x 2, z 4, y 6 standing at (1, 1, 0)
  box.s1 = 2, box.s2 = 4, box.s3 = 6, box.position = {1, 1, 0}, box.mass = 5;
  box.rotation = D3DXQUATERNION(0, 0, 0.6f, 0.8f);
  CPMeshFileWriter::Primitive skipped;
  // A record of a type that becomes neither a box nor a cylinder. It stands between the two others
  // to show that it is read in full and the next record still starts at the right place.
  skipped.type = 2;
  CPMeshFileWriter::Primitive cylinder;
  // For a cylinder the length is taken from s2 and the radius from its own field; they arrive in
  // the physics layer as sizes (0.5, 3, 0).
  cylinder.type = 1, cylinder.s2 = 3, cylinder.radius = 0.5f, cylinder.position = {0, 0, 1};
  cylinder.rotation = D3DXQUATERNION(0.6f, 0, 0, 0.8f);
  w.Int(0).Int(1);
  w.Int(0).Name("Lid").Float(4).Float(5).Float(6);
  w.Float(0).Float(0).Float(1).Float(0).Record(block);
  w.Mesh({Vertex(-1, -2, 0), Vertex(1, 2, 3), Vertex(0, 0, 0)}, {0, 1, 2});
  // The count covers the skipped record too: three records follow, then a child count of 0.
  w.Int(3).Record(box).Record(skipped).Record(cylinder).Int(0);
  return w.Bytes();
}

// Sets up the files that several tests share. There is a holey_shadow.fx but no holey_sh.fx, and
// the tests for shadow passes and shadow textures rely on both facts.
class LoaderTest : public RenderObjectFixture {
 protected:
  LoaderTest() {
    WriteEffect("car.fx", PlainEffect());
    WriteEffect("holey.fx", PlainEffect());
    WriteEffect("holey_shadow.fx", PlainEffect());
    WriteMesh("tri.msh", PlainMeshFile({"Body"}));
    for (const char* texture : {"car.body.tga", "a.tga"})
      WriteFile(std::string("Data/Textures/") + texture, SolidTga(2, 2, 0xFFFFFFFF));
    WriteRdf("wrong.rdf", "mesh=wrongmesh.msh\n");
    WriteMesh("wrongmesh.msh", PlainMeshFile({"wrong"}));
  }
};

TEST_F(LoaderTest, PhysicsMeshPlacesNodesAndHandsPrimitivesToThePhysicsLayer) {
  WriteRdf("box.rdf", "mesh=Box.P3D\n");
  WriteMesh("Box.P3D", PhysicsFile());
  CPRefPtr<CPGameObject> root = Load("box.rdf");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "lid");
  EXPECT_EQ(root->sourceDescription, "box.rdf");
  // The node's turn is stored as (0, 0, 1, 0) and loaded as its conjugate, with x, y and z
  // negated. The physics data below must receive the same turn.
  EXPECT_EQ(root->rotation, D3DXQUATERNION(0, 0, -1, 0));
  EXPECT_EQ(root->position, D3DXVECTOR3(4, 5, 6));
  // The box around the vertices (-1, -2, 0) .. (1, 2, 3).
  EXPECT_EQ(root->box.centre, D3DXVECTOR3(0, 0, 1.5f));
  EXPECT_EQ(root->box.halfSize, D3DXVECTOR3(1, 2, 1.5f));
  CPRenderObject* mesh = MeshOf(root);
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(mesh->IsInstanced());
  // The key of the shared mesh is the file name followed by the node name, both in lower case:
  // "Box.P3D" and "Lid" give "box.p3dlid". Nodes of one file therefore do not share a mesh by
  // accident.
  EXPECT_EQ(mesh->meshName, "box.p3dlid");

  ASSERT_EQ(physics.size(), 1u);
  const StubPhysicData& data = *physics[0];
  EXPECT_EQ(data.sizes, D3DXVECTOR3(1, 2, 3));
  EXPECT_EQ(data.mass, 50.0f);
  EXPECT_EQ(data.rotation, D3DXQUATERNION(0, 0, -1, 0));
  ASSERT_EQ(data.boxes.size(), 1u);
  EXPECT_EQ(data.boxes[0].position, D3DXVECTOR3(1, 1, 2));              // lifted by half of s2
  EXPECT_EQ(data.boxes[0].rotation, D3DXQUATERNION(0, 0, 0.6f, 0.8f));  // as stored
  EXPECT_EQ(data.boxes[0].sizes, D3DXVECTOR3(2, 4, 6));
  ASSERT_EQ(data.cylinders.size(), 1u);  // the type 2 record between them changed nothing
  EXPECT_EQ(data.cylinders[0].position, D3DXVECTOR3(0, 0, 1));
  // Unlike the box, the cylinder is handed over with its turn conjugated and its position as
  // stored, without a lift.
  EXPECT_EQ(data.cylinders[0].rotation, D3DXQUATERNION(-0.6f, 0, 0, 0.8f));
  EXPECT_EQ(data.cylinders[0].sizes, D3DXVECTOR3(0.5f, 3, 0));

  ASSERT_EQ(root->collisionBoxes.size(), 1u);
  const CPBox& collision = root->collisionBoxes[0];
  // Half of each size with the last two exchanged: s1 2, s2 4 and s3 6 give x 1, y 3 and z 2.
  EXPECT_EQ(collision.halfSize, D3DXVECTOR3(1, 3, 2));
  // Placed by the conjugate turn, then at (1, 1, 2): the centre lands there.
  D3DXVECTOR3 origin(0, 0, 0), placed;
  // Transforming the origin leaves only the translation of the matrix, so the turn does not affect
  // this check.
  D3DXVec3TransformCoord(&placed, &origin, &collision.placementMatrix);
  EXPECT_NEAR(placed.x, 1, 1e-6f);
  EXPECT_NEAR(placed.z, 2, 1e-6f);
  D3DXQUATERNION conjugate(0, 0, -0.6f, 0.8f);
  D3DXMATRIX turn;
  D3DXMatrixRotationQuaternion(&turn, &conjugate);
  // This element has the sign of the turn: the conjugate gives 2 * -0.6 * 0.8 = -0.96, where the
  // stored rotation would give +0.96.
  EXPECT_NEAR(collision.placementMatrix._12, turn._12, 1e-6f);
}

// The number of roots decides the shape of the tree. With none, an object without a visual takes
// the description's name; with two, such a name goes to a group that holds both as children. A
// single root, as in the other tests, is the tree's root itself.
TEST_F(LoaderTest, PlainMeshFileRootsAndDefaultColour) {
  // Has to be set before the load, because the colour is written into the vertices as the file is
  // read.
  loader->defaultVertexColour = 0xFF00FF00;
  WriteRdf("none.rdf", "mesh=none.msh\n");
  WriteMesh("none.msh", PlainMeshFile({}));
  WriteRdf("two.rdf", "mesh=two.msh\n");
  std::vector<std::uint8_t> two = PlainMeshFile({"Wheel_FL", "body"});
  CPMeshFileWriter table;  // a trailing table, read and ignored
  table.Int(1).String("Hook");
  for (int i = 0; i < 12; ++i) table.Float(1);
  two.insert(two.end(), table.Bytes().begin(), table.Bytes().end());
  WriteMesh("two.msh", two);

  CPRefPtr<CPGameObject> none = Load("none.rdf");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->name, "none.rdf");
  EXPECT_EQ(none->visualKind, VISUAL_NONE);
  EXPECT_TRUE(none->children.empty());

  CPRefPtr<CPGameObject> group = Load("two.rdf");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "two.rdf");
  ASSERT_EQ(group->children.size(), 2u);
  EXPECT_EQ(group->children[0]->name, "wheel_fl");
  CPRenderObject* wheel = MeshOf(group->children[0]);
  ASSERT_NE(wheel, nullptr);
  EXPECT_EQ(wheel->sourceVertices[1].diffuse, 0xFF00FF00u);
  EXPECT_EQ(wheel->worldVertices.size(), 3u);
}

TEST_F(LoaderTest, ObjectKeysBuildSpritesLightsLevelsOfDetailAndParticleSystems) {
  // At this setting the snow system is expected to be left out and the rain system to be built.
  SettingWeather = 0;
  std::vector<std::string> systems;
  SetParticleSystemFactory([&](CPGameObject* owner, const std::vector<std::string>& types,
                               float interval) -> CPGameObjectVisual* {
    systems.push_back(owner->name + ":" + std::to_string(types.size()) + "@" +
                      std::to_string(static_cast<int>(interval * 10)));
    return nullptr;
  });
  // A sprite's fields are its name, position, size, parent, axis and cone. "glow" leaves the
  // parent empty and fills all ten, while "flare" stops after a parent that does not exist.
  WriteRdf("lamp.rdf",
           "mesh=tri.msh\n"
           "lod=null,50\n"
           "[body]\n"
           "sprite=glow,1,2,3,0.5,,0,1,0,0.4\n"  // an object key inside a section
           "sprite=flare,0,0,0,2,nowhere\n"
           "light=lamp,body,x,0,0,5,1,0.5,0,0.1,30\n"
           "light=lost,base,x,0,0,5,1,1,1,0,10\n"
           "psystem=snow,body,0,0,0,0.5,flakes\n"
           "psystem=rain,body,0,0,0,0.2,drops,splash\n"
           "linekeypoint=1,2,3\n"
           "linecolor=ff102030\n");
  CPRefPtr<CPGameObject> root = Load("lamp.rdf");
  ASSERT_TRUE(root);
  // Entry 0 is the object itself, so one "lod" line makes two entries. "null" gives an entry
  // without an object, which means that nothing is drawn from distance 50 on.
  ASSERT_EQ(root->lodList.size(), 2u);
  EXPECT_EQ(root->lodList[0].object, root);
  EXPECT_FALSE(root->lodList[1].object);
  EXPECT_EQ(root->lodList[1].switchDistance, 50);
  EXPECT_EQ(root->lineKeyPoints, std::vector<D3DXVECTOR3>{D3DXVECTOR3(1, 2, 3)});
  EXPECT_EQ(root->lineColour, 0xFF102030u);

  CPRefPtr<CPGameObject> glow = root->FindObject("glow");
  ASSERT_TRUE(glow);
  EXPECT_EQ(glow->parent, root.Get());
  EXPECT_EQ(glow->position, D3DXVECTOR3(1, 2, 3));
  EXPECT_FALSE(glow->isStatic);
  EXPECT_FALSE(glow->castsShadow);
  auto* sprite = dynamic_cast<CPSprite*>(glow->VisualOfKind(VISUAL_SPRITE));
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->axis, D3DXVECTOR3(0, 1, 0));
  EXPECT_FLOAT_EQ(sprite->cone, 0.4f);
  EXPECT_FLOAT_EQ(sprite->size, 0.5f);
  // Without the tenth field the cone stays off; a lost parent means the root.
  CPRefPtr<CPGameObject> flare = root->FindObject("flare");
  ASSERT_TRUE(flare);
  EXPECT_EQ(flare->parent, root.Get());
  EXPECT_EQ(dynamic_cast<CPSprite*>(flare->VisualOfKind(VISUAL_SPRITE))->cone, 0.0f);

  CPRefPtr<CPGameObject> lamp = root->FindObject("lamp");
  ASSERT_TRUE(lamp);  // "body" is the root itself
  const D3DLIGHT9& light = dynamic_cast<CPLight*>(lamp->VisualOfKind(VISUAL_LIGHT))->lightRecord;
  EXPECT_EQ(light.Type, D3DLIGHT_POINT);
  EXPECT_FLOAT_EQ(light.Diffuse.g, 0.5f);
  // The line gives three colour values, and alpha stays 0.
  EXPECT_EQ(light.Diffuse.a, 0.0f);
  EXPECT_FLOAT_EQ(light.Attenuation1, 0.1f);
  EXPECT_EQ(light.Range, 30.0f);
  EXPECT_EQ(lamp->position, D3DXVECTOR3(0, 0, 5));
  // A light with an unknown parent is dropped, whereas the sprite "flare" with an unknown parent
  // was hung on the root.
  EXPECT_FALSE(root->FindObject("lost"));  // no "base": left out

  EXPECT_EQ(systems, std::vector<std::string>{"rain:2@2"});
  // The node is made even though the factory returned null; it just carries no visual.
  ASSERT_TRUE(root->FindObject("rain"));
  EXPECT_EQ(root->FindObject("rain")->visualKind, VISUAL_NONE);  // the factory made none
}

TEST_F(LoaderTest, SurfaceSectionsChooseMaterialFlagsFireAndEffects) {
  // The fire texture's name is the first texture up to its first dot plus "_fire.tga", so
  // "car.body.tga" leads to "car_fire.tga".
  WriteFile("Data/Textures/car_fire.tga", SolidTga(2, 2, 0xFFFF0000));
  WriteMesh("parts.msh", PlainMeshFile({"Body", "glass", "wheel", "flag"}));
  // "body" sets nearly every surface key, "glass" has two valid vertex effects, "wheel" has a
  // malformed one, and "flag" has no section at all and shows the defaults. The mixed case in the
  // keys and values checks that they are compared in lower case.
  WriteRdf("car.rdf",
           "mesh=parts.msh\n"
           "[Body]\n"
           "EffectFile=Car.FX\n"
           "texturefile1=car.body.tga\n"
           "type=3\n"
           "shadow=0\n"
           "visible=0\n"
           "collision=0\n"
           "param=Heavy\n"
           "flametype=2\n"
           "[glass]\n"
           "effectfile=holey.fx\n"
           "vertexeffect=movingtex 0.1,0.2;fade 0.5\n"
           "[wheel]\n"
           "vertexeffect=movingtex 0.1, 0.2\n");
  CPRefPtr<CPGameObject> root = Load("car.rdf", 20);
  ASSERT_TRUE(root);
  CPRefPtr<CPGameObject> body = root->FindObject("body");
  CPRefPtr<CPGameObject> glass = root->FindObject("glass");
  CPRefPtr<CPGameObject> wheel = root->FindObject("wheel");
  CPRefPtr<CPGameObject> flag = root->FindObject("flag");
  ASSERT_TRUE(body && glass && wheel && flag);

  CPRefPtr<CPMaterial> bodyMaterial = MeshOf(body)->material;
  ASSERT_TRUE(bodyMaterial);
  // The layer is the one passed to Load plus the section's type: 20 + 3 = 23. "flag" has no type
  // and stays at 20.
  EXPECT_EQ(bodyMaterial->layer, 23);
  EXPECT_EQ(EffectOf(bodyMaterial), "car.fx");
  EXPECT_EQ(TexturesOf(bodyMaterial), std::vector<std::string>{"car.body.tga"});
  EXPECT_EQ(MeshOf(flag)->material->layer, 20);
  EXPECT_FALSE(body->castsShadow || body->isVisible || body->collides);
  EXPECT_EQ(body->paramText, "heavy");
  EXPECT_EQ(body->flameType, 2);
  // "shadow" is read after the shadow pass was chosen by the flag as it stood.
  EXPECT_EQ(body->shadowPassMaterial, render->shadowMaterial);
  EXPECT_EQ(EffectOf(glass->shadowPassMaterial), "holey_shadow.fx");
  EXPECT_EQ(glass->shadowPassMaterial->layer, CPRender::kShadowLayer);

  ASSERT_TRUE(body->fireMaterial);
  // The fire material uses the layer given to Load, without the type that moved the body's own
  // material to 23.
  EXPECT_EQ(body->fireMaterial->layer, 20);
  EXPECT_EQ(EffectOf(body->fireMaterial), "holey.fx");
  EXPECT_EQ(TexturesOf(body->fireMaterial), std::vector<std::string>{"car_fire.tga"});
  EXPECT_FALSE(flag->fireMaterial);  // no "_fire.tga" for an empty first texture

  // A semicolon separates the effects, and they are kept in the order written, so the moving
  // texture comes first.
  EXPECT_EQ(MeshOf(glass)->effects.size(), 2u);
  EXPECT_NE(dynamic_cast<MovingTexEffect*>(MeshOf(glass)->effects[0].get()), nullptr);
  EXPECT_FALSE(MeshOf(glass)->IsInstanced());
  EXPECT_FALSE(glass->isStatic);
  EXPECT_TRUE(MeshOf(wheel)->effects.empty());  // "0.1," is one field: refused
  // The refused effect still costs the wheel its shared mesh: having the key is enough to make it
  // a copied object.
  EXPECT_FALSE(MeshOf(wheel)->IsInstanced());
  EXPECT_TRUE(MeshOf(flag)->IsInstanced());
  EXPECT_EQ(MeshOf(flag)->meshName, "parts.mshflag");
}

TEST_F(LoaderTest, ShadowTexturesApplyOnlyWhenTextureAndEffectExist) {
  WriteMesh("parts.msh", PlainMeshFile({"hull", "deck"}));
  WriteEffect("car_sh.fx", PlainEffect());
  WriteFile("Data/Textures/shadows/hull_s.tga", SolidTga(2, 2, 0xFF000000));
  WriteFile("Data/Textures/shadows/deck_s.tga", SolidTga(2, 2, 0xFF000000));
  // The three fields are the texture folder, the ending added to the node name and the ending that
  // replaces the effect's ".fx". For the hull they give "shadows\hull_s.tga" and "car_sh.fx".
  WriteRdf("ship.rdf",
           "mesh=parts.msh\n"
           "shadowtextures=shadows,_s.tga,_sh.fx\n"
           "[hull]\neffectfile=car.fx\ntexturefile1=a.tga\n"
           "[deck]\neffectfile=holey.fx\ntexturefile1=a.tga\n");
  CPRefPtr<CPGameObject> root = Load("ship.rdf");
  ASSERT_TRUE(root);
  CPRefPtr<CPMaterial> hull = MeshOf(root->FindObject("hull"))->material;
  EXPECT_EQ(EffectOf(hull), "car_sh.fx");
  // The shadow texture goes after the surface's own textures, so the existing slots keep their
  // numbers.
  EXPECT_EQ(TexturesOf(hull), (std::vector<std::string>{"a.tga", "shadows\\hull_s.tga"}));
  // "holey_sh.fx" does not exist: the deck keeps its own effect and textures.
  CPRefPtr<CPMaterial> deck = MeshOf(root->FindObject("deck"))->material;
  EXPECT_EQ(EffectOf(deck), "holey.fx");
  EXPECT_EQ(TexturesOf(deck), std::vector<std::string>{"a.tga"});
  // The switch is off again once the load is over, so the next description does not inherit it.
  EXPECT_FALSE(loader->shadowTexturesOn);
}

TEST_F(LoaderTest, EmptyDescriptionHasSpritesWithBoxesAndADescription) {
  WriteFile("Data/Descriptions/beacon.xml", "<root><render glow=\"1\"/></root>");
  // "x=empty" asks for a root without a mesh, so the sprite and the description file are all that
  // the tree holds.
  WriteRdf("beacon.rdf", "x=empty\nsprite=glow,0,0,1,2,\ndescription=beacon.xml\n");
  CPRefPtr<CPGameObject> root = Load("beacon.rdf");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "empty");
  EXPECT_EQ(root->visualKind, VISUAL_NONE);
  EXPECT_EQ(root->descriptionName, "beacon.xml");
  EXPECT_NE(root->GetDescription().RootElement(), nullptr);
  CPRefPtr<CPGameObject> glow = root->FindObject("glow");
  ASSERT_TRUE(glow);
  // This sprite has neither axis nor cone and is static, while "glow" in the lamp test has both
  // and is not. Its box reaches the sprite's size, 2, in each direction.
  EXPECT_TRUE(glow->isStatic);
  EXPECT_EQ(glow->box.halfSize, D3DXVECTOR3(2, 2, 2));
}

TEST_F(LoaderTest, UnusableDescriptionsFallBackToWrongRdf) {
  WriteRdf("nomesh.rdf", "mesh=missing.msh\n");
  WriteRdf("self.rdf", "mesh=tri.msh\nlod=self.rdf,10\n");
  // The first name has no description at all; the second has one whose mesh file is missing. Both
  // must end at the same fallback.
  for (const char* name : {"absent.rdf", "nomesh.rdf"}) {
    CPRefPtr<CPGameObject> root = Load(name);
    ASSERT_TRUE(root) << name;
    EXPECT_EQ(root->name, "wrong") << name;
  }
  // Named once however often it is asked for.
  Load("absent.rdf");
  EXPECT_EQ(ReportsNaming("render object absent.rdf cannot be used, wrong.rdf stands in"), 1);
  // A description listing itself as its level of detail ends after a few nested loads.
  CPRefPtr<CPGameObject> self = Load("self.rdf");
  ASSERT_TRUE(self);
  // Starts at 1 for the root and follows entry 1 of each list, since entry 0 is the object itself.
  // The walk ends at the object whose own nested load was refused, so the count is the number of
  // loads.
  int depth = 1;
  for (CPGameObject* at = self.Get(); at->lodList.size() > 1 && at->lodList[1].object;
       at = at->lodList[1].object.Get())
    ++depth;
  EXPECT_EQ(depth, CPRenderObjectLoader::kMaxLoadDepth);

  // With the fallback broken too, the load gives null and callers have to check for it.
  ASSERT_TRUE(tree.WriteFile("Data/Meshes/wrong.rdf", "mesh=gone.msh\n"));
  EXPECT_FALSE(Load("absent.rdf"));
}

// Counts the object and all levels below it. The loop starts at 1 because entry 0 refers back to
// the object, and following it would recurse without end.
int CountLevelsOfDetail(const CPGameObject& object) {
  int count = 1;
  for (std::size_t i = 1; i < object.lodList.size(); ++i)
    if (object.lodList[i].object) count += CountLevelsOfDetail(*object.lodList[i].object);
  return count;
}

// The depth bound alone does not help when each level branches: four lines at each of seven steps
// make 16384 loads at the deepest level. A second limit on the loads of one tree has to stop it.
TEST_F(LoaderTest, LevelsOfDetailStopAtTheTreeBudget) {
  // Four levels of detail naming the description itself, nested eight deep, would be 4^7 loads.
  WriteRdf("fan.rdf",
           "mesh=tri.msh\nlod=fan.rdf,10\nlod=fan.rdf,20\nlod=fan.rdf,30\nlod=fan.rdf,40\n");
  CPRefPtr<CPGameObject> fan = Load("fan.rdf");
  ASSERT_TRUE(fan);
  // Equality is checked rather than an upper limit, so the budget is known to be used up and not
  // cut short by something else.
  EXPECT_EQ(CountLevelsOfDetail(*fan), CPRenderObjectLoader::kMaxLoadsPerTree);
  EXPECT_GE(ReportsNaming("too many levels of detail"), 1);
  // The next tree has a budget of its own.
  EXPECT_EQ(CountLevelsOfDetail(*Load("fan.rdf")), CPRenderObjectLoader::kMaxLoadsPerTree);
}

// An animated node record: the triangle moving up by one per frame over `frames` frames.
void AnimatedNode(CPMeshFileWriter& w, const std::string& name, std::int32_t frames,
                  std::int32_t children, bool withName = true) {
  if (withName) w.Name(name);
  CPMeshFileWriter::Primitive none;
  for (int i = 0; i < 7; ++i) w.Float(0);
  w.Record(none).Record(none);
  w.Int(frames).Float(240);
  // Frame k lies at height k, so four frames run from z 0 to 3. The animation's box can be worked
  // out from that.
  for (std::int32_t k = 0; k < frames; ++k) {
    std::vector<CPVertex> vertices = Triangle();
    for (CPVertex& v : vertices) v.z = static_cast<float>(k);
    w.Mesh(vertices, {0, 1, 2});
  }
  w.Int(0).Int(children);
}

TEST_F(LoaderTest, AnimatedDescriptionAddsTheFramesOfEveryFile) {
  CPMeshFileWriter walk;
  walk.Int(0).Int(0);
  AnimatedNode(walk, "Man", 4, 1);
  AnimatedNode(walk, "Arm", 4, 0);
  CPMeshFileWriter run;  // its child is unknown: read, then dropped
  run.Int(0).Int(0);
  AnimatedNode(run, "Man", 2, 1);
  AnimatedNode(run, "Tail", 2, 0);
  WriteMesh("walk.anm", walk.Bytes());
  WriteMesh("run.anm", run.Bytes());
  // Entries are separated by semicolons and each has an animation name and a file. The middle file
  // does not exist and is passed over without spoiling the load, and the sprite hangs on "arm", a
  // node that comes from the animation file.
  WriteRdf("man.rdf", "x=anim;walk,walk.anm;skip,absent.anm;run,run.anm\nsprite=eye,0,0,1,1,arm\n");
  CPRefPtr<CPGameObject> root = Load("man.rdf");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, "man");
  EXPECT_EQ(root->sourceDescription, "man.rdf");
  auto* animated = dynamic_cast<CPAnimatedObject*>(root->VisualOfKind(VISUAL_ANIMATED_OBJECT));
  ASSERT_NE(animated, nullptr);
  ASSERT_TRUE(animated->animations.Contains("walk") && animated->animations.Contains("run"));
  EXPECT_EQ((*animated->animations.Find("run"))->frameCount, 2);
  // The first animation listed becomes the current one.
  EXPECT_EQ(animated->current, *animated->animations.Find("walk"));
  // The cache key joins the node's name and the file's with "&", so each node of a file has its
  // own entry.
  EXPECT_EQ(cache->Find("man&run.anm"), *animated->animations.Find("run"));
  CPRefPtr<CPGameObject> arm = root->FindObject("arm");
  ASSERT_TRUE(arm);
  // Each node holds its own part of an animation, so the child must have "walk" as well as the
  // root.
  EXPECT_TRUE(dynamic_cast<CPAnimatedObject*>(arm->VisualOfKind(VISUAL_ANIMATED_OBJECT))
                  ->animations.Contains("walk"));
  EXPECT_FALSE(root->FindObject("tail"));
  ASSERT_TRUE(arm->FindObject("eye"));
  // Without a bounding block the box is the animation's: z from 0 to 3.
  EXPECT_EQ(root->box.halfSize.z, 1.5f);
}

}  // namespace
}  // namespace render_test

namespace render_test {
namespace {

// The demo tree's descriptions, as "make run" loads them.
class DemoMeshesTest : public RenderObjectFixture {
 protected:
  DemoMeshesTest() {
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    // An EXPECT because a constructor cannot use the ASSERT macros; the following test for null
    // keeps the string from being built from nothing.
    EXPECT_NE(source, nullptr);
    if (source) platform::SetDataRoot(std::string(source) + "/demo");
  }
};

TEST_F(DemoMeshesTest, EveryDemoDescriptionLoadsItsOwnTree) {
  CPRefPtr<CPGameObject> box = Load("box.rdf");
  ASSERT_TRUE(box);
  EXPECT_EQ(box->name, "box");
  EXPECT_TRUE(MeshOf(box)->IsInstanced());
  EXPECT_EQ(MeshOf(box)->GetVertexCount(), 24);
  EXPECT_EQ(box->collisionBoxes.size(), 1u);

  CPRefPtr<CPGameObject> car = Load("car.rdf", 20);
  ASSERT_TRUE(car);
  EXPECT_EQ(car->name, "body");
  for (const char* part :
       {"wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr", "door", "headlight", "lamp"})
    EXPECT_TRUE(car->FindObject(part)) << part;
  EXPECT_EQ(EffectOf(car->fireMaterial), "holey.fx");
  EXPECT_EQ(MeshOf(car)->material->layer, 20);
  // A part animation belongs to the node whose name it carries, the door, and not to the root of
  // the car.
  EXPECT_TRUE(car->FindObject("door")->partAnimations.Contains("idle"));
  EXPECT_FALSE(car->partAnimations.Contains("idle"));
  // This covers the box as well as the car, since the test does not clear the list between the two
  // loads.
  EXPECT_EQ(physics.size(), 6u);

  CPRefPtr<CPGameObject> windmill = Load("windmill.rdf");
  ASSERT_TRUE(windmill);
  auto* sails = dynamic_cast<CPAnimatedObject*>(windmill->VisualOfKind(VISUAL_ANIMATED_OBJECT));
  ASSERT_NE(sails, nullptr);
  EXPECT_EQ(sails->current->frameCount, 12);

  // The demo tree has to bring a fallback of its own, and that fallback is drawn with error.fx, so
  // it is easy to spot on screen.
  CPRefPtr<CPGameObject> wrong = Load("no such.rdf");
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->name, "wrong");
  EXPECT_EQ(EffectOf(MeshOf(wrong)->material), "error.fx");
}

// The weapons the demo shop sells: the second word of each "weapon" line of Data\items.txt.
std::vector<std::string> ShopWeapons(const std::string& demo) {
  // A file that cannot be opened gives an empty list, which the caller must refuse, or the weapon
  // checks would pass without checking anything.
  std::ifstream in(demo + "/Data/items.txt");
  std::vector<std::string> names;
  std::string kind, name;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    // A line with fewer than two words fails the extraction and is skipped, so blank lines do no
    // harm.
    if (words >> kind >> name && kind == "weapon") names.push_back(name);
  }
  return names;
}

// The weapon names come from the shop's own list, so a weapon added there without a matching part
// in each armed car fails here.
TEST_F(DemoMeshesTest, RaceCarsHoldEveryPartTheVehicleCodeLooksUp) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::vector<std::string> weapons = ShopWeapons(std::string(source) + "/demo");
  ASSERT_FALSE(weapons.empty());
  struct Car {
    const char* file;
    const char* description;  // "" for none
    // Cars that are not armed are checked without the weapon parts and their flashes.
    bool armed;
  };
  const Car cars[] = {
      {"democar.rdf", "democar.xml", true},        {"democar_.rdf", "", true},
      {"democar_enemy.rdf", "democar.xml", true},  {"subaru1_enemy.rdf", "subaru1.xml", false},
      {"subaru2_enemy.rdf", "subaru2.xml", false}, {"subaru3_enemy.rdf", "subaru3.xml", false},
      {"democar1_enemy.rdf", "subaru1.xml", true}, {"democar2_enemy.rdf", "subaru2.xml", true},
      {"democar3_enemy.rdf", "subaru3.xml", true}};
  for (const Car& car : cars) {
    SCOPED_TRACE(car.file);
    // Emptied before each load, so that the check below concerns this car alone.
    reports.clear();
    CPRefPtr<CPGameObject> root = Load(car.file, 20);
    ASSERT_TRUE(root);
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(reports.empty()) << reports.front();
    EXPECT_EQ(root->name, "body");
    EXPECT_EQ(root->descriptionName, car.description);
    if (*car.description) {
      EXPECT_TRUE(root->GetDescription().RootElement());
    }
    // Looked up among the root's own children (their positions are in the body's frame).
    std::vector<std::string> direct = {"w0",         "w1",          "w2",         "w3",
                                       "stoplights", "stoplights2", "backlights", "backlights2",
                                       "lflarerear", "rflarerear"};
    // Looked up anywhere below the root.
    std::vector<std::string> anywhere = {"car2", "cabin", "bike", "bike01",
                                         "w0_",  "w0_01", "w2_",  "w2_01"};
    if (car.armed) {
      for (const std::string& weapon : weapons) {
        direct.push_back(weapon);
        // Each weapon adds four flash names, the plain one and three numbered ones: "flare_x",
        // "flare_x_01" and so on for a weapon "x".
        for (const char* suffix : {"", "_01", "_02", "_03"})
          anywhere.push_back("flare_" + weapon + suffix);
      }
    }
    for (const std::string& part : direct) {
      // The child map is asked directly, because FindObject would also accept a part that sits
      // deeper in the tree, where its position is in another frame.
      EXPECT_TRUE(root->childrenByName.Find(part)) << part;
      // Nothing of the car stands in for a lost surface.
      if (CPRenderObject* mesh = MeshOf(root->FindObject(part))) {
        // Parts without a render object are passed over; for the others, error.fx would mean that
        // the surface's effect was not found.
        EXPECT_NE(EffectOf(mesh->material), "error.fx") << part;
      }
    }
    for (const std::string& part : anywhere) EXPECT_TRUE(root->FindObject(part)) << part;
    // Weapons and their flashes wait hidden until chosen and fired; the wheel anchors stay hidden.
    for (const std::string& weapon : car.armed ? weapons : std::vector<std::string>{}) {
      EXPECT_FALSE(root->FindObject(weapon)->isVisible) << weapon;
      EXPECT_FALSE(root->FindObject("flare_" + weapon)->isVisible) << weapon;
    }
    EXPECT_FALSE(root->FindObject("w0")->isVisible);
    EXPECT_TRUE(root->FindObject("car2")->isVisible);
  }
  // The car the level casts every shadow from, and the pickups the races drop.
  for (const char* model : {"shadow.rdf", "bonus_remont.rdf", "bonus_axel.rdf", "bonus_brake.rdf",
                            "bonus_sphera.rdf", "halo.rdf"}) {
    // Cleared again for each model, so that a report left by the previous one is not blamed on
    // this one.
    reports.clear();
    EXPECT_TRUE(Load(model, 20)) << model;
    EXPECT_TRUE(reports.empty()) << model << ": " << reports.front();
  }
}

}  // namespace
}  // namespace render_test
