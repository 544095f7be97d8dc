// The node records of mesh files: plain nodes, physics nodes and vertex-animated nodes. Every
// node becomes a game object named after it, dressed by the surface section of that name.

#include <algorithm>
#include <vector>

#include "Core/KeepAlive.h"
#include "Core/Log.h"
#include "Render/Animation.h"
#include "Render/MeshRead.h"
#include "Render/RenderObject.h"
#include "Render/RenderObjectHooks.h"
#include "Render/RenderObjectLoader.h"

namespace {

// Twenty-four floats. ReadPlainNode takes 0 to 2 as the centre and 4 to 6 as the half size, and
// reads the rest only to stay in step.
constexpr std::uint32_t kBoxBytes = 96;
// Thirteen four-byte fields: the type, three sizes, three position and four rotation floats, the
// radius and the mass.
constexpr std::uint32_t kPrimitiveBytes = 52;
// The smallest records, counted before a child list is allocated.
constexpr std::uint32_t kPlainNodeBytes = 4 + meshread::kNameBytes + 4 * 4;
// Adds up to 360 bytes. The closing 16 are the vertex, index, primitive and child counts, which
// are zero in the smallest record.
constexpr std::uint32_t kPhysicsNodeBytes =
    4 + meshread::kNameBytes + 12 + 16 + kPrimitiveBytes + 4 * 4;
// Adds up to 408 bytes. AddAnimatedNodeFrames spells out the same total for its own child count,
// so the two must change together.
constexpr std::uint32_t kAnimatedNodeBytes =
    meshread::kNameBytes + 28 + 2 * kPrimitiveBytes + 8 + 4 * 2;
// Placement and the two blocks of an animated node.
constexpr std::uint32_t kAnimatedHeaderBytes = 28 + 2 * kPrimitiveBytes;

// A primitive of another type is read and passed over; it does not break the file.
enum PrimitiveType : std::int32_t { PRIMITIVE_BOX = 0, PRIMITIVE_CYLINDER = 1 };

struct Primitive {
  std::int32_t type = -1;
  float s1 = 0, s2 = 0, s3 = 0;
  D3DXVECTOR3 position{0, 0, 0};
  D3DXQUATERNION rotation{0, 0, 0, 1};
  float radius = 0;
  float mass = 0;

  // For a unit quaternion this is the inverse turn. The stored value is not normalised first.
  D3DXQUATERNION Conjugate() const {
    return D3DXQUATERNION(-rotation.x, -rotation.y, -rotation.z, rotation.w);
  }
  // Sizes are stored x, z, y.
  D3DXVECTOR3 HalfSize() const { return D3DXVECTOR3(s1 / 2, s3 / 2, s2 / 2); }
  // A box stands on its base point.
  D3DXVECTOR3 BoxCentre() const { return position + D3DXVECTOR3(0, 0, s2 / 2); }
  // R(q̄) · T(box centre).
  CPBox PlacedBox() const {
    // With sizes s1 = 2, s2 = 4, s3 = 6 and a base point at the origin, the half size is (1, 3, 2)
    // and the centre (0, 0, 2), so the box spans z from 0 to 4.
    CPBox box(D3DXVECTOR3(0, 0, 0), HalfSize());
    const D3DXQUATERNION turn = Conjugate();
    const D3DXVECTOR3 centre = BoxCentre();
    D3DXMATRIX rotate, move;
    D3DXMatrixRotationQuaternion(&rotate, &turn);
    D3DXMatrixTranslation(&move, centre.x, centre.y, centre.z);
    // D3DX transforms row vectors, so the left matrix acts first: the box turns about its own
    // centre and is then moved. Swapped, it would swing around the origin.
    D3DXMatrixMultiply(&box.placementMatrix, &rotate, &move);
    return box;
  }
};

// Consumes nothing when fewer than 52 bytes are left. The node readers ignore the result for their
// header blocks because their own size check has already covered them.
bool ReadPrimitive(CPFileReader& reader, Primitive& p) {
  if (reader.GetRemaining() < kPrimitiveBytes) return false;
  p.type = reader.ReadInt();
  // The comma operator runs left to right, which keeps the reads in file order. As arguments of
  // one call their order would be unspecified.
  p.s1 = reader.ReadFloat(), p.s2 = reader.ReadFloat(), p.s3 = reader.ReadFloat();
  p.position.x = reader.ReadFloat(), p.position.y = reader.ReadFloat();
  p.position.z = reader.ReadFloat();
  p.rotation.x = reader.ReadFloat(), p.rotation.y = reader.ReadFloat();
  p.rotation.z = reader.ReadFloat(), p.rotation.w = reader.ReadFloat();
  p.radius = reader.ReadFloat();
  p.mass = reader.ReadFloat();
  return true;
}

// Collision primitives: boxes go to the physics description with the stored rotation and to the
// collision boxes with its conjugate; cylinders to the physics description with the conjugate.
bool ReadPrimitives(CPFileReader& reader, CPGameObject& object, CPPhysicDescription* physics) {
  std::int32_t count = 0;
  if (!meshread::ReadCount(reader, count, kPrimitiveBytes)) return false;
  for (std::int32_t i = 0; i < count; ++i) {
    Primitive p;
    if (!ReadPrimitive(reader, p)) return false;
    if (p.type == PRIMITIVE_BOX) {
      // The physics description takes full sizes, while PlacedBox halves them. Without physics the
      // box still becomes a collision box.
      if (physics) physics->AddBox(p.BoxCentre(), p.rotation, p.s1, p.s2, p.s3, p.mass);
      object.collisionBoxes.push_back(p.PlacedBox());
    } else if (p.type == PRIMITIVE_CYLINDER && physics) {
      // The position goes in as stored, without the half-s2 lift a box gets. A cylinder adds no
      // collision box, so without physics it leaves nothing behind.
      physics->AddCylinder(p.position, p.Conjugate(), p.radius, p.s2, p.mass);
    }
  }
  return true;
}

// The object is handed to KeepWithCurrentOwner before any later read can fail, so the early
// returns of the node readers delete nothing.
CPGameObject* NewObject(const std::string& name) {
  auto* object = new CPGameObject(name);
  KeepWithCurrentOwner(object);
  return object;
}

// Null when no factory is set or the factory makes nothing. The object's physicData is then left
// alone, and ReadPrimitives accepts the null.
CPPhysicDescription* NewPhysics(CPGameObject* object, const Primitive& block) {
  const CPPhysicDataFactory& factory = GetPhysicDataFactory();
  CPPhysicDescription* physics = factory ? factory(object) : nullptr;
  if (!physics) return nullptr;
  KeepWithCurrentOwner(physics);
  object->physicData = physics;
  physics->SetMassProperties(block.s1, block.s2, block.s3, block.mass);
  return physics;
}

// A render object with the node's mesh; false when the file is broken.
bool ReadRenderObject(CPFileReader& reader, CPGameObject* object, const std::string& meshName,
                      CPRenderObject*& made) {
  // The render object is attached before its mesh is read, so after a failure the object still
  // carries a visual with incomplete geometry; the callers then give up the node.
  auto* renderObject = new CPRenderObject(object);
  KeepWithCurrentOwner(renderObject);
  object->SetVisual(renderObject, VISUAL_RENDER_OBJECT);
  made = renderObject;
  if (!meshread::ReadMesh(reader, renderObject->sourceVertices, renderObject->indices))
    return false;
  // The result is ignored on purpose of loading on: dropped geometry leaves an empty mesh, but the
  // node, its boxes and its children are still read.
  meshread::CheckMesh(renderObject->sourceVertices, renderObject->indices, meshName);
  // Copied after the check, so geometry that was dropped is empty in both lists.
  renderObject->worldVertices = renderObject->sourceVertices;
  return true;
}

// The bounds of a physics node's vertices; a node without vertices gets a zero box at the origin.
CPBox VertexBox(const std::vector<CPVertex>& vertices) {
  if (vertices.empty()) return CPBox(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
  D3DXVECTOR3 low(5000000.0f, 5000000.0f, 5000000.0f);
  D3DXVECTOR3 high(-500000.0f, -5000000.0f, -500000.0f);
  for (const CPVertex& v : vertices) {
    low.x = std::min(low.x, v.x), low.y = std::min(low.y, v.y), low.z = std::min(low.z, v.z);
    high.x = std::max(high.x, v.x), high.y = std::max(high.y, v.y), high.z = std::max(high.z, v.z);
  }
  // Vertices reaching from x = 2 to x = 6 give a centre of 4 and a half size of 2.
  return CPBox((low + high) * 0.5f, (high - low) * 0.5f);
}

// The reference points into sections or to the static empty section, so it stays valid after the
// call, and a node without a section is dressed with an empty one. The lookup is exact, with names
// that ReadName has lower-cased.
const CPRdfSection& SectionOf(const CPRdfSections& sections, const std::string& name) {
  static const CPRdfSection empty;
  auto found = sections.find(name);
  return found == sections.end() ? empty : found->second;
}

}  // namespace

// Reads one record depth first: an integer, the name, the mesh, the boxes, then the children by
// recursion. The surface is applied last, when the object has its whole subtree.
CPRefPtr<CPGameObject> CPRenderObjectLoader::ReadPlainNode(CPFileReader& reader,
                                                           const CPRdfSections& sections,
                                                           std::int32_t layerOffset,
                                                           std::int32_t depth) {
  // The depth limit bounds the recursion a file can cause. The size check covers the fixed fields,
  // which are then read without further tests.
  if (depth > kMaxNodeDepth || reader.GetRemaining() < kPlainNodeBytes) return {};
  // The value is not used, but it has to be consumed for the name to start at the right byte.
  reader.ReadInt();
  CPGameObject* object = NewObject(meshread::ReadName(reader));
  CPRenderObject* renderObject = nullptr;
  if (!ReadRenderObject(reader, object, meshFileName + object->name, renderObject)) return {};

  std::int32_t boxes = 0;
  // Three boxes need 288 bytes left. Once that holds, the reads in the loop need no check of their
  // own.
  if (!meshread::ReadCount(reader, boxes, kBoxBytes)) return {};
  for (std::int32_t i = 0; i < boxes; ++i) {
    float record[kBoxBytes / 4];
    reader.Read(record, kBoxBytes);
    object->collisionBoxes.emplace_back(D3DXVECTOR3(record[0], record[1], record[2]),
                                        D3DXVECTOR3(record[4], record[5], record[6]));
  }

  std::int32_t children = 0;
  // A lower bound only: ten children need at least 2800 bytes left, and each child tests its own
  // size again.
  if (!meshread::ReadCount(reader, children, kPlainNodeBytes)) return {};
  for (std::int32_t i = 0; i < children; ++i) {
    CPRefPtr<CPGameObject> child = ReadPlainNode(reader, sections, layerOffset, depth + 1);
    // One broken child fails its parent too, and so on up to the outermost call, because the start
    // of the next record is then unknown.
    if (!child) return {};
    object->AddChild(child);
  }
  ApplySurface(*object, SectionOf(sections, object->name), layerOffset);
  return object;
}

// Unlike a plain node, this one stores a placement and a physics block before its mesh, and
// primitives in place of box records.
CPRefPtr<CPGameObject> CPRenderObjectLoader::ReadPhysicsNode(CPFileReader& reader,
                                                             const CPRdfSections& sections,
                                                             std::int32_t layerOffset,
                                                             std::int32_t depth) {
  if (depth > kMaxNodeDepth || reader.GetRemaining() < kPhysicsNodeBytes) return {};
  reader.ReadInt();
  CPGameObject* object = NewObject(meshread::ReadName(reader));
  D3DXVECTOR3 position;
  position.x = reader.ReadFloat(), position.y = reader.ReadFloat(), position.z = reader.ReadFloat();
  D3DXQUATERNION rotation;
  rotation.x = reader.ReadFloat(), rotation.y = reader.ReadFloat();
  rotation.z = reader.ReadFloat(), rotation.w = reader.ReadFloat();
  Primitive block;
  ReadPrimitive(reader, block);

  CPPhysicDescription* physics = NewPhysics(object, block);
  object->SetPosition(position);
  // The object gets the conjugate of the stored rotation, as PlacedBox does for collision boxes.
  object->SetOrientation(D3DXQUATERNION(-rotation.x, -rotation.y, -rotation.z, rotation.w));

  CPRenderObject* renderObject = nullptr;
  if (!ReadRenderObject(reader, object, meshFileName + object->name, renderObject)) return {};
  // Must follow the mesh read. If CheckMesh dropped the geometry, this is the zero box.
  object->SetBox(VertexBox(renderObject->sourceVertices));

  if (!ReadPrimitives(reader, *object, physics)) return {};
  std::int32_t children = 0;
  if (!meshread::ReadCount(reader, children, kPhysicsNodeBytes)) return {};
  for (std::int32_t i = 0; i < children; ++i) {
    CPRefPtr<CPGameObject> child = ReadPhysicsNode(reader, sections, layerOffset, depth + 1);
    if (!child) return {};
    object->AddChild(child);
  }
  ApplySurface(*object, SectionOf(sections, object->name), layerOffset);
  return object;
}

// Builds a node whose shape comes from an animation record rather than a mesh. The animation name
// is handed down unchanged, so the whole subtree files its frames under one name.
CPRefPtr<CPGameObject> CPRenderObjectLoader::ReadAnimatedNode(CPFileReader& reader,
                                                              const CPRdfSections& sections,
                                                              std::int32_t layerOffset,
                                                              const std::string& animationName,
                                                              std::int32_t depth) {
  if (depth > kMaxNodeDepth || reader.GetRemaining() < kAnimatedNodeBytes) return {};
  CPGameObject* object = NewObject(meshread::ReadName(reader));
  // As many bytes as the position and rotation of a physics node, but dropped here: the object's
  // placement is not set from them.
  meshread::Skip(reader, 28);
  Primitive physicsBlock, boundingBlock;
  ReadPrimitive(reader, physicsBlock);
  ReadPrimitive(reader, boundingBlock);
  // Without mass the node's primitives are still read, with nowhere for their physics to go.
  CPPhysicDescription* physics = physicsBlock.mass > 0 ? NewPhysics(object, physicsBlock) : nullptr;

  auto* animated = new CPAnimatedObject();
  KeepWithCurrentOwner(animated);
  animated->owner = object;
  object->SetVisual(animated, VISUAL_ANIMATED_OBJECT);

  // A node named door gets the key "door&" followed by the animation file, so equal node names in
  // different files do not share an entry.
  const std::string key = object->name + "&" + currentAnimationFile;
  CPAnimation* animation = nullptr;
  if (CPAnimationCache* cache = CPAnimationCache::Instance()) {
    // The animation record starts at the reader's present position, and the primitives below are
    // read from wherever this call leaves it.
    animation = cache->GetAnimation(key, reader);
  } else {
    auto* uncached = new CPAnimation(key);
    KeepWithCurrentOwner(uncached);
    // A failed load leaves animation null, which ends the node below; the object itself stays with
    // its owner.
    if (uncached->Load(reader)) animation = uncached;
  }
  if (!animation) return {};
  animated->AddAnimation(animationName, animation);
  // A positive mass in the bounding block marks it as usable; otherwise the animation supplies its
  // own bounds.
  object->SetBox(boundingBlock.mass > 0 ? boundingBlock.PlacedBox() : animation->bounds);

  if (!ReadPrimitives(reader, *object, physics)) return {};
  std::int32_t children = 0;
  if (!meshread::ReadCount(reader, children, kAnimatedNodeBytes)) return {};
  for (std::int32_t i = 0; i < children; ++i) {
    CPRefPtr<CPGameObject> child =
        ReadAnimatedNode(reader, sections, layerOffset, animationName, depth + 1);
    if (!child) return {};
    object->AddChild(child);
  }
  ApplySurface(*object, SectionOf(sections, object->name), layerOffset);
  return object;
}

// Walks a further animation file over a tree that already exists. The caller has read the node's
// name, so the record continues at the placement. A false return undoes nothing: nodes visited
// earlier keep the animation they were given.
bool CPRenderObjectLoader::AddAnimatedNodeFrames(CPGameObject* object, CPFileReader& reader,
                                                 const CPRdfSections& sections,
                                                 std::int32_t layerOffset,
                                                 const std::string& animationName,
                                                 std::int32_t depth) {
  if (depth > kMaxNodeDepth || !meshread::Skip(reader, kAnimatedHeaderBytes)) return false;
  if (object) {
    CPAnimationCache* cache = CPAnimationCache::Instance();
    const std::string key = object->name + "&" + currentAnimationFile;
    CPAnimation* animation = nullptr;
    if (cache) {
      animation = cache->GetAnimation(key, reader);
    } else {
      auto* uncached = new CPAnimation(key);
      KeepWithCurrentOwner(uncached);
      if (uncached->Load(reader)) animation = uncached;
    }
    if (!animation) return false;
    // An object without an animated visual gets no frames, yet its record has been read and the
    // walk goes on.
    if (CPGameObjectVisual* visual = object->VisualOfKind(VISUAL_ANIMATED_OBJECT))
      if (auto* animated = dynamic_cast<CPAnimatedObject*>(visual))
        animated->AddAnimation(animationName, animation);
  } else {
    // A node the first file did not have: read to stay in step, then dropped.
    CPAnimation discarded("");
    if (!discarded.Load(reader)) return false;
  }
  std::int32_t primitives = 0;
  // The primitives are stepped over, not added again; three of them take 156 bytes.
  if (!meshread::ReadCount(reader, primitives, kPrimitiveBytes) ||
      !meshread::Skip(reader, static_cast<std::uint32_t>(primitives) * kPrimitiveBytes))
    return false;
  std::int32_t children = 0;
  if (!meshread::ReadCount(reader, children, meshread::kNameBytes + kAnimatedHeaderBytes + 16))
    return false;
  for (std::int32_t i = 0; i < children; ++i) {
    // The count check only covered children of the smallest size. A larger sibling may have used
    // up the bytes since.
    if (reader.GetRemaining() < meshread::kNameBytes) return false;
    const std::string childName = meshread::ReadName(reader);
    CPGameObject* child = nullptr;
    if (object)
      if (const CPRefPtr<CPGameObject>* found = object->childrenByName.Find(childName))
        child = found->Get();
    // Logged once, for the topmost part that is not found. Below it object is null, so its
    // descendants stay silent.
    if (!child && object)
      CPLog::Instance().Print(0, "animated mesh %s: no part %s to add frames to",
                              currentAnimationFile.c_str(), childName.c_str());
    // A null child is passed on so that its whole subtree is still consumed and the next sibling
    // starts at the right byte.
    if (!AddAnimatedNodeFrames(child, reader, sections, layerOffset, animationName, depth + 1))
      return false;
  }
  return true;
}
