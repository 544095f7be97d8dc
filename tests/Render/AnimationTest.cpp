/*
 * Checks two kinds of animation against game time: whole-mesh frames shown by an animated object,
 * and keyed matrices that move a part. Test data carries its own index as an x coordinate, so a
 * vertex or the door's position tells directly which frame or key is in effect. The mesh tests set
 * GameTime and advance FrameNumber before asking for geometry; the part tests set FrameDeltaTime
 * and call Update. Script listeners are inspected through their pending commands, and a last test
 * loads part animations from files.
 */
#include "Render/PartAnimation.h"
#include "Render/RenderObjectTestUtil.h"

namespace render_test {
namespace {

class AnimationTest : public RenderObjectFixture {
 protected:
  AnimationTest() {
    owner = Own<CPGameObject>("man");
    animated = Own<CPAnimatedObject>();
    animated->owner = owner;
    owner->SetVisual(animated, VISUAL_ANIMATED_OBJECT);
  }
  // The listener script is a member here and is destroyed before the base fixture, so the animated
  // object must let go of its pointer first.
  ~AnimationTest() override { animated->listener = nullptr; }
  // F frames of T ticks; frame k's vertices all have x = k.
  CPAnimation* MakeAnimation(std::int32_t frames, float ticks) {
    CPMeshFileWriter w;
    w.Int(frames).Float(ticks);
    for (std::int32_t k = 0; k < frames; ++k) {
      std::vector<CPVertex> vertices = Triangle();
      for (CPVertex& v : vertices) v.x = static_cast<float>(k);
      w.Mesh(vertices, {0, 1, 2});
    }
    WriteFile("Data/Meshes/a.anm", w.Bytes());
    CPFileReader reader("Data\\Meshes\\a.anm");
    EXPECT_TRUE(SUCCEEDED(reader.Load()));
    return cache->GetAnimation("man&a.anm", reader);
  }
  // The frame shown at the game time, as the next drawn frame sees it.
  int ShownAt(double seconds) {
    GameTime = seconds;
    // The frame is chosen once per frame number; without this step a second call could still see
    // the frame chosen for the earlier time.
    ++FrameNumber;
    const std::int32_t count = animated->GetVertexCount();
    std::vector<CPVertex> vertices(static_cast<std::size_t>(count));
    std::vector<std::uint16_t> indices(static_cast<std::size_t>(animated->GetIndexCount()));
    animated->FillVertices(vertices.data(), indices.data(), 0, 0);
    // An animation without vertices gives -1, which also avoids reading the first element of an
    // empty vector.
    return count ? static_cast<int>(vertices[0].x) : -1;
  }
  CPLuaScript* Listener() {
    EXPECT_TRUE(tree.WriteFile("Data/Scripts/ear.lua", "while true do Update() end"));
    listener = std::make_unique<CPLuaScript>();
    EXPECT_GE(listener->Load("ear"), 0);
    listener->running = true;  // as if the kernel ran it: only running scripts hear commands
    return listener.get();
  }
  std::vector<std::string> Heard() const {
    std::vector<std::string> names;
    // Reading leaves the commands pending, so a later call returns the earlier names again,
    // followed by the new ones.
    for (const CPScriptCommand& command : listener->PendingInOrder()) names.push_back(command.name);
    return names;
  }

  CPGameObject* owner = nullptr;
  CPAnimatedObject* animated = nullptr;
  std::unique_ptr<CPLuaScript> listener;
};

TEST_F(AnimationTest, FramesFollowTheGameTimeScaledBySpeed) {
  CPAnimation* animation = MakeAnimation(10, 240);
  ASSERT_NE(animation, nullptr);
  EXPECT_FLOAT_EQ(animation->frameTime, 0.1f);
  EXPECT_FLOAT_EQ(animation->duration, 1.0f);
  animated->AddAnimation("walk", animation);
  // Time wraps at the duration: 1.25 s is 0.25 s into the second pass, and 0.25 / 0.1 gives frame
  // 2.
  EXPECT_EQ(ShownAt(1.25), 2);
  CPAnimationRequest request;
  request.name = "walk";
  request.speed = 2.0f;
  // Play starts from the current game time, so the clock goes back to 0 first. At speed 2, 0.25 s
  // then counts as 0.5 s, which is frame 5.
  GameTime = 0;
  animated->Play(request, true);
  EXPECT_EQ(ShownAt(0.25), 5);
  // Counts and writes come from the one frame chosen this frame.
  EXPECT_EQ(animated->GetVertexCount(), 3);
  EXPECT_EQ(animated->currentFrame, 5);
}

TEST_F(AnimationTest, LoopLimitFreezesOnTheSecondToLastFrameAndTellsTheListenerOnce) {
  animated->AddAnimation("walk", MakeAnimation(10, 240));
  CPAnimationRequest request;
  request.name = "walk";
  request.loopLimit = 2;
  request.reportFrame = 3;
  request.listener = Listener();
  GameTime = 0;
  animated->Play(request, true);
  // None of these times shows frame 3, yet each pass reports it once: going past the report frame
  // is enough. The step from 0.9 to 1.1 is the first wrap, which the limit of 2 still allows.
  for (double t : {0.1, 0.5, 0.9, 1.1, 1.5, 1.9}) ShownAt(t);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"animation_report", "animation_report"}));
  EXPECT_EQ(ShownAt(2.1), 8);  // the second wrap stops it on frame F - 2
  EXPECT_EQ(animated->currentName, "");
  EXPECT_EQ(ShownAt(2.5), 8);
  EXPECT_EQ(Heard(), (std::vector<std::string>{"animation_report", "animation_report",
                                               "animation_stopped"}));
  const std::string handle = HandleToText(listener.get(), HANDLE_SCRIPT);
  // The stop command carries one parameter, the listener's own handle as text.
  EXPECT_EQ(listener->PendingInOrder().back().params, std::vector<std::string>{handle});
}

TEST_F(AnimationTest, MirroringPlacementFlipsTheWinding) {
  animated->AddAnimation("walk", MakeAnimation(1, 240));
  // A negative scale on one axis reverses handedness, so the triangle's last two indices must swap
  // to keep its facing. With base vertex 4, indices 0, 1, 2 become 4, 6, 5 instead of 4, 5, 6.
  D3DXMatrixScaling(&owner->worldMatrix, -1, 1, 1);
  ++FrameNumber;
  CPVertex vertices[3];
  std::uint16_t indices[3];
  animated->FillVertices(vertices, indices, 4, 0);
  EXPECT_EQ(std::vector<std::uint16_t>(indices, indices + 3),
            (std::vector<std::uint16_t>{4, 6, 5}));
  // Frame 0 has x = 0 throughout, so mirroring cannot change this value; the flip shows in the
  // indices alone.
  EXPECT_EQ(vertices[1].x, 0.0f);
  EXPECT_EQ(vertices[2].y, 1.0f);
}

TEST_F(AnimationTest, DegenerateAnimationsStayInsideTheirFrames) {
  animated->AddAnimation("one", MakeAnimation(1, 240));
  for (double t : {0.0, 0.5, 1e9}) EXPECT_EQ(ShownAt(t), 0) << t;

  CPAnimatedObject* empty = Own<CPAnimatedObject>();
  empty->AddAnimation("none", MakeAnimation(0, 240));
  EXPECT_EQ(empty->GetVertexCount(), 0);
  CPAnimatedObject* still = Own<CPAnimatedObject>();
  still->owner = owner;
  // Zero ticks give a duration of 0, so there is no length to wrap the time by. Even with a loop
  // limit set, the object must still settle on a real frame, which has three vertices.
  still->AddAnimation("still", MakeAnimation(3, 0));
  still->loopLimit = 1;
  GameTime = 5;
  ++FrameNumber;
  EXPECT_EQ(still->GetVertexCount(), 3);
}

// Keys 0..3 moving the part along x by their number.
class PartAnimationTest : public RenderObjectFixture {
 protected:
  PartAnimationTest() {
    for (int k = 0; k < 4; ++k) {
      D3DXMATRIX key;
      D3DXMatrixTranslation(&key, static_cast<float>(k), 0, 0);
      keys.push_back(key);
    }
    door = Own<CPGameObject>("door");
    animation = Own<CPPartAnimation>();
    animation->target = door;
    // One second per key, so elapsed seconds and the door's x agree while a pass runs.
    animation->SetKeys(keys, {1, 1, 1, 1});
  }
  void Run(float seconds, float step = 0.5f) {
    FrameDeltaTime = step;
    // The small tolerance keeps float rounding from adding a step: 1.5 s at 0.5 makes three
    // updates. An animation that has ended gets no further updates.
    for (float t = 0; t < seconds - 1e-6f; t += step)
      if (animation->running) animation->Update();
  }
  // D3DX matrices hold the translation in the fourth row, so _41 is x.
  float DoorX() const { return door->worldMatrix._41; }

  std::vector<D3DXMATRIX> keys;
  CPGameObject* door = nullptr;
  CPPartAnimation* animation = nullptr;
};

TEST_F(PartAnimationTest, PlaysToTheSecondToLastKeyAndEndsOnce) {
  std::vector<std::string> heard;
  EXPECT_TRUE(animation->Start());
  Run(1.5f);
  EXPECT_FLOAT_EQ(DoorX(), 1.5f);  // halfway between keys 1 and 2
  EXPECT_EQ(animation->keyIndex, 1);
  // The first of these two steps reaches 2 s and key 2, which ends the pass; the second is
  // skipped. Key 3 is not played to.
  Run(1.0f);
  EXPECT_EQ(animation->keyIndex, 2);
  EXPECT_FALSE(animation->running);
}

TEST_F(PartAnimationTest, EndIsSentToTheTargetsScript) {
  EXPECT_TRUE(tree.WriteFile("Data/Scripts/door.lua", "while true do Update() end"));
  CPLuaScript script;
  ASSERT_GE(script.Load("door"), 0);
  script.running = true;
  door->scriptHandler = &script;
  animation->Start();
  Run(3.0f);
  std::vector<std::string> names;
  for (const CPScriptCommand& command : script.PendingInOrder()) names.push_back(command.name);
  EXPECT_EQ(names, std::vector<std::string>{"animation_end"});
  // The script is local to this test and dies before the fixture's door, which must not keep
  // pointing at it.
  door->scriptHandler = nullptr;
}

TEST_F(PartAnimationTest, LoopingRestartsWithTheTimeLeftOver) {
  // A looping pass also ends at the second-to-last key, so its period is 2 s, not 4.
  animation->looping = true;
  animation->Start();
  Run(2.5f);  // 2 s end the pass, 0.5 s into key 0 again
  EXPECT_EQ(animation->keyIndex, 0);
  EXPECT_FLOAT_EQ(DoorX(), 0.5f);
  EXPECT_TRUE(animation->running);
  // One long step crosses several keys.
  FrameDeltaTime = 1.75f;
  animation->Update();
  EXPECT_EQ(animation->keyIndex, 0);  // 0.5 + 1.75 = 2.25: past the end, looped
  EXPECT_FLOAT_EQ(DoorX(), 0.25f);
}

TEST_F(PartAnimationTest, ShortAndZeroLengthKeyListsEnd) {
  // With two keys the second-to-last is key 0, where a pass would end at once; instead it plays
  // through to key 1 and ends after 1 s.
  animation->SetKeys({keys[0], keys[1]}, {1, 1});
  animation->Start();
  Run(1.5f);
  EXPECT_FALSE(animation->running);
  EXPECT_FLOAT_EQ(DoorX(), 1.0f);  // ended on its last key

  animation->SetKeys(keys, {0, 0, 0, 0});
  // The two-key run moved the position on, so key and segment time are cleared before the
  // zero-length keys start.
  animation->keyIndex = 0;
  animation->segmentTime = 0;
  animation->looping = true;
  animation->Start();
  Run(1.0f);  // zero durations loop without end within one pass: bounded
  // Zero-length keys use up no time, so an unbounded Update would not return; getting here is part
  // of the check.
  EXPECT_TRUE(animation->running);
}

TEST_F(PartAnimationTest, SurfaceSectionGivesPartsTheirAnimations) {
  CPMeshFileWriter w;
  w.Int(2).String("Lid").Int(3);
  for (int k = 0; k < 3; ++k) w.Key(1.0f, keys[static_cast<std::size_t>(k)]);
  // No mesh node is called "ghost", so this entry has no part to attach to and must not stop the
  // load.
  w.String("ghost").Int(2).Key(1.0f, keys[0]).Key(1.0f, keys[1]);
  WriteFile("Data/Animations/box.pan", w.Bytes());
  WriteRdf("box.rdf", "mesh=box.msh\n[root]\nanimation=idle,box.pan;open,absent.pan\n");
  CPMeshFileWriter mesh;
  mesh.Int(0).Int(1);
  PlainNode(mesh, "Root", 1);
  PlainNode(mesh, "lid");
  WriteMesh("box.msh", mesh.Bytes());
  CPRefPtr<CPGameObject> root = Load("box.rdf");
  ASSERT_TRUE(root);
  // The file says "Lid" and the mesh "lid": parts are matched without regard to case.
  CPRefPtr<CPGameObject> lid = root->FindObject("lid");
  ASSERT_TRUE(lid);
  CPRefPtr<CPObjectAnimation>* idle = lid->partAnimations.Find("idle");
  ASSERT_TRUE(idle && *idle);
  EXPECT_EQ((*idle)->target, lid.Get());
  EXPECT_TRUE((*idle)->looping);
  EXPECT_EQ(static_cast<CPPartAnimation*>(idle->Get())->keys.size(), 3u);
  // The file for "open" does not exist, so the part gets no entry under that name rather than an
  // empty one.
  EXPECT_FALSE(lid->partAnimations.Contains("open"));
  // The root has no keys in the file, so it gets no animation although its section lists them.
  EXPECT_TRUE(root->partAnimations.Empty());
}

}  // namespace
}  // namespace render_test
