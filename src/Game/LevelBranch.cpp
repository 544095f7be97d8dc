/*
 * Sorts a level's objects into a binary tree and answers drawing, hit and sphere queries from it.
 * SetObjects must fill the root before Build runs, because Split works on the node's own list and
 * does nothing when it is empty. Build then splits node after node until no axis separates the
 * centres. The three queries share one walk: pop a node, drop its whole subtree when its bounds
 * miss, otherwise handle a leaf's objects or push both children. Explicit stacks replace recursion
 * throughout, so a deep tree cannot exhaust the call stack.
 */
#include "Game/LevelBranch.h"

#include "Core/Settings.h"
#include "Game/LevelRenderLink.h"
#include "Render/Camera.h"
#include "Render/HitQuery.h"

namespace {
float Component(const D3DXVECTOR3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
}  // namespace

CPLevelBranch::~CPLevelBranch() {
  // Children go first so a deep tree is taken down without deep recursion.
  std::vector<std::unique_ptr<CPLevelBranch>> doomed;
  if (front) doomed.push_back(std::move(front));
  if (back) doomed.push_back(std::move(back));
  while (!doomed.empty()) {
    // The node's children are moved out before it dies at the end of this pass, so its own
    // destructor finds both pointers null and goes no deeper.
    std::unique_ptr<CPLevelBranch> node = std::move(doomed.back());
    doomed.pop_back();
    if (node->front) doomed.push_back(std::move(node->front));
    if (node->back) doomed.push_back(std::move(node->back));
  }
}

// Call it once on a fresh node: materials, staticObjects and dynamicObjects are only added to,
// never cleared.
void CPLevelBranch::SetObjects(const ObjectList& list) {
  objects = list;
  if (objects.empty()) return;
  // Seeded from the first object so that the default box does not enter the union. An empty node
  // returns before this, which is why the walks check objects before they read bounds.
  bounds = objects[0]->visualBounds;
  for (std::size_t i = 1; i < objects.size(); ++i) bounds.Merge(objects[i]->visualBounds);
  ObjectList flattened;
  for (const auto& object : objects) object->CollectObjects(flattened);
  CollectMaterials(flattened);
  SortObjects(objects);
}

void CPLevelBranch::CollectMaterials(const ObjectList& flattened) {
  CPLevelRenderLink& link = LevelRenderLink();
  for (const auto& object : flattened) {
    if (!object || !object->isStatic || !object->VisualOfKind(VISUAL_RENDER_OBJECT)) continue;
    // The set counts distinct pointers, so all visuals without a material identity share a single
    // null entry.
    materials.insert(link.VisualMaterial(object.Get()));
    if (object->castsShadow) materials.insert(object->shadowPassMaterial.Get());
  }
}

void CPLevelBranch::SortObjects(const ObjectList& list) {
  for (const auto& object : list) {
    if (object->isStatic) {
      staticObjects.push_back(object);
      if (SettingStatic != 0) LevelRenderLink().AddStaticTree(object.Get());
    } else {
      dynamicObjects.push_back(object);
    }
  }
}

void CPLevelBranch::Split() {
  if (objects.empty()) return;
  float low[3], high[3];
  for (int axis = 0; axis < 3; ++axis)
    low[axis] = high[axis] = Component(objects[0]->visualBounds.centre, axis);
  for (const auto& object : objects)
    for (int axis = 0; axis < 3; ++axis) {
      float c = Component(object->visualBounds.centre, axis);
      if (c < low[axis]) low[axis] = c;
      if (c > high[axis]) high[axis] = c;
    }
  for (int axis = 0; axis < 3; ++axis) {
    // The middle of the extremes, not the median: centres at 0, 2 and 10 split at 5, giving front
    // {10} and back {0, 2}. A centre exactly on the split goes to the back.
    float split = (low[axis] + high[axis]) * 0.5f;
    ObjectList frontList, backList;
    for (const auto& object : objects)
      (Component(object->visualBounds.centre, axis) > split ? frontList : backList)
          .push_back(object);
    // An axis on which all centres coincide leaves the front list empty and is skipped; if that
    // holds for all three, the node stays a leaf. Requiring both lists to be filled also makes
    // each child smaller than its parent, so Build must end.
    if (frontList.empty() || backList.empty()) continue;
    auto candidateFront = std::make_unique<CPLevelBranch>();
    auto candidateBack = std::make_unique<CPLevelBranch>();
    candidateFront->SetObjects(frontList);
    candidateBack->SetObjects(backList);
    // Equal totals keep the earlier axis.
    if (!front || candidateFront->MaterialCount() + candidateBack->MaterialCount() <
                      front->MaterialCount() + back->MaterialCount()) {
      // A material found in both children counts twice, which favours splits that keep equal
      // materials together: totals of 3 + 4 lose to 5 + 1. Both children are set together, so a
      // non-null front implies a back.
      front = std::move(candidateFront);
      back = std::move(candidateBack);
    }
  }
}

void CPLevelBranch::Build() {
  std::vector<CPLevelBranch*> pending{this};
  while (!pending.empty()) {
    // The raw pointer stays valid because a node's children are final once its Split has returned,
    // and only final children are queued.
    CPLevelBranch* node = pending.back();
    pending.pop_back();
    node->Split();
    // Front before back, as the recursion would.
    if (node->front) {
      pending.push_back(node->back.get());
      pending.push_back(node->front.get());
    }
  }
}

void CPLevelBranch::Collect(const CPPerspectiveCamera& camera, CPLevelTreeTarget& target) const {
  // Only the distances for the level of detail use this eye; visibility is still tested with the
  // camera passed in.
  const CPPerspectiveCamera* eyeCamera =
      CPPerspectiveCamera::Current ? CPPerspectiveCamera::Current : &camera;
  const D3DXVECTOR3 eye = eyeCamera->eye;
  // The walk's stack is kept between frames: the tree is walked every frame.
  std::vector<const CPLevelBranch*>& pending = collectStack_;
  // Clearing keeps the capacity. As the stack belongs to the node Collect is called on, two walks
  // from the same node must not overlap.
  pending.clear();
  pending.push_back(this);
  while (!pending.empty()) {
    const CPLevelBranch* node = pending.back();
    pending.pop_back();
    if (node->objects.empty() || !camera.IsBoxVisible(node->bounds.minimum, node->bounds.maximum))
      continue;
    if (node->IsLeaf()) {
      node->CollectLeaf(eye, target);
    } else {
      pending.push_back(node->back.get());
      pending.push_back(node->front.get());
    }
  }
}

void CPLevelBranch::CollectLeaf(const D3DXVECTOR3& eye, CPLevelTreeTarget& target) const {
  for (const auto& object : dynamicObjects) target.AddObjectTree(object.Get());
  // Squared in 64 bits, as a distance of 50000 already gives 2500000000, more than a 32-bit int
  // holds.
  const float cutOff =
      static_cast<float>(static_cast<std::int64_t>(SettingDistance) * SettingDistance);
  for (const auto& object : staticObjects) {
    const auto& lods = object->lodList;
    // Objects without alternative levels are added at any distance; the cut-off applies only to
    // those with at least two entries. This also keeps lods.size() - 1 below from reaching 0 or
    // wrapping.
    if (lods.size() <= 1) {
      target.AddObjectTree(object.Get());
      continue;
    }
    D3DXVECTOR3 offset = object->position - eye;
    float d2 = D3DXVec3LengthSq(&offset);
    if (d2 > cutOff) continue;
    float bound = cutOff;
    const CPGameObject::LodEntry* chosen = nullptr;
    // Goes from the farthest level inwards, each covering the span above its switch distance up to
    // the next one. With switch distances 50 and 100 for entries 1 and 2 and a cut-off of 200,
    // distance 120 picks entry 2, 70 and exactly 100 pick entry 1, and 30 picks none, so the
    // object itself is drawn. Entry 0 is never read.
    for (std::size_t i = lods.size() - 1; i >= 1; --i) {
      float s2 =
          static_cast<float>(lods[i].switchDistance) * static_cast<float>(lods[i].switchDistance);
      if (d2 <= bound && d2 > s2) {
        chosen = &lods[i];
        break;
      }
      bound = s2;
    }
    if (!chosen) {
      target.AddObjectTree(object.Get());
    } else if (chosen->object) {
      target.AddObjectTree(chosen->object.Get());
    }
  }
}

bool CPLevelBranch::HitTest(CPHitQuery& query) const {
  bool hit = false;
  std::vector<const CPLevelBranch*> pending{this};
  while (!pending.empty()) {
    const CPLevelBranch* node = pending.back();
    pending.pop_back();
    if (node->objects.empty() ||
        !node->bounds.IntersectSegment(query.start, query.direction, query.distance))
      continue;
    if (node->IsLeaf()) {
      // No early exit on a hit, since a nearer one may lie in a leaf not yet visited.
      for (const auto& object : node->objects)
        if (object->HitTest(query)) hit = true;
    } else {
      pending.push_back(node->back.get());
      pending.push_back(node->front.get());
    }
  }
  return hit;
}

void CPLevelBranch::CollectInSphere(const D3DXVECTOR3& centre, float radius,
                                    ObjectList& result) const {
  std::vector<const CPLevelBranch*> pending{this};
  while (!pending.empty()) {
    const CPLevelBranch* node = pending.back();
    pending.pop_back();
    if (node->objects.empty() || !node->bounds.IntersectSphere(centre, radius)) continue;
    if (node->IsLeaf()) {
      // Nodes are rejected by their merged visual bounds, objects by their collision bounds. Split
      // puts each list entry into exactly one child, so none is appended twice.
      for (const auto& object : node->objects)
        if (object->collisionBounds.IntersectSphere(centre, radius)) result.push_back(object);
    } else {
      pending.push_back(node->back.get());
      pending.push_back(node->front.get());
    }
  }
}

void CPLevelBranch::DeactivateObjects() {
  for (const auto& object : dynamicObjects) object->Deactivate();
}
