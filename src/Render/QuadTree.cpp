/*
 * Builds a tree of boxes over the placed objects and walks it each frame to pick what gets drawn.
 * Build splits a node's box in four, shares the objects out by position and recurses; on the way
 * back up each box is replaced by the union of what lies below it. Collect relies on those unions:
 * a child whose box the camera cannot see is skipped with its whole subtree, and leaves pass a
 * distance test before their objects reach the render block. The root's own box is not tested
 * against the view.
 */
#include "Render/QuadTree.h"

#include <algorithm>

#include "Core/Settings.h"
#include "Render/Camera.h"
#include "Render/GameObject.h"
#include "Render/RenderBlock.h"

namespace {

// Faces included, unlike CPBounds::ContainsPoint: an object on a split line still has a leaf.
bool ClosedContains(const CPBounds& box, const D3DXVECTOR3& p) {
  return p.x >= box.minimum.x && p.x <= box.maximum.x && p.y >= box.minimum.y &&
         p.y <= box.maximum.y && p.z >= box.minimum.z && p.z <= box.maximum.z;
}

}  // namespace

CPQuadTreeNode::~CPQuadTreeNode() = default;

void CPQuadTreeNode::SetBounds(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize) {
  bounds = std::make_unique<CPBounds>();
  bounds->minimum = centre - halfSize;
  bounds->maximum = centre + halfSize;
  bounds->centre = centre;
  bounds->halfSize = halfSize;
}

// Takes ownership of the node in every case: an index outside 0 to 3 deletes it, so the caller
// must not use the pointer afterwards.
void CPQuadTreeNode::SetChild(std::int32_t index, CPQuadTreeNode* node) {
  if (index < 0 || index >= 4) {
    delete node;
    return;
  }
  children[static_cast<std::size_t>(index)].reset(node);
}

void CPQuadTreeNode::AddObject(const CPRefPtr<CPGameObject>& object) { objects.push_back(object); }

void CPQuadTreeNode::Build(const std::vector<CPRefPtr<CPGameObject>>& list, std::int32_t depth) {
  if (!bounds) SetBounds(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0));
  // A Build started at depth 0 ends in 4^levels leaves: 3 levels give 64, and 0 levels make the
  // root itself the one leaf.
  const std::int32_t levels = std::clamp(SettingQuadLevels, 0, kMaxLevels);
  if (depth >= levels) {
    CPBounds unionBounds;
    bool first = true;
    for (const CPRefPtr<CPGameObject>& object : list) {
      if (!object) continue;
      AddObject(object);
      if (first)
        unionBounds = object->visualBounds;
      else
        unionBounds.Merge(object->visualBounds);
      first = false;
    }
    // A leaf without objects keeps the box its parent gave it, and that box still counts in the
    // parent's union.
    if (!first) SetBounds(unionBounds.centre, unionBounds.halfSize);
    return;
  }

  const D3DXVECTOR3 c = bounds->centre;
  const D3DXVECTOR3 h = bounds->halfSize;
  // Only x and y are halved; each child keeps the full height. With centre (0, 0) and half-size
  // 100, child 0 is centred on (-50, -50) and spans -100 to 0 on both axes.
  const D3DXVECTOR3 half(h.x / 2, h.y / 2, h.z);
  const float offsets[4][2] = {{-1, -1}, {1, 1}, {1, -1}, {-1, 1}};
  std::array<std::vector<CPRefPtr<CPGameObject>>, 4> shares;
  for (int i = 0; i < 4; ++i) {
    auto child = std::make_unique<CPQuadTreeNode>();
    child->SetBounds(D3DXVECTOR3(c.x + offsets[i][0] * half.x, c.y + offsets[i][1] * half.y, c.z),
                     half);
    children[static_cast<std::size_t>(i)] = std::move(child);
  }
  // The sharing must be finished before any child is built, because Build replaces the child's
  // split box with the union box.
  for (const CPRefPtr<CPGameObject>& object : list) {
    if (!object) continue;
    for (std::size_t i = 0; i < 4; ++i)
      if (ClosedContains(*children[i]->bounds, object->position)) {
        shares[i].push_back(object);
        break;
      }
  }
  CPBounds unionBounds;
  for (std::size_t i = 0; i < 4; ++i) {
    children[i]->Build(shares[i], depth + 1);
    if (i == 0)
      unionBounds = *children[i]->bounds;
    else
      unionBounds.Merge(*children[i]->bounds);
  }
  SetBounds(unionBounds.centre, unionBounds.halfSize);
}

void CPQuadTreeNode::Collect(CPPerspectiveCamera& camera, CPRenderBlock& block) {
  bool split = false;
  for (auto& child : children) {
    if (!child) continue;
    split = true;
    if (child->bounds && camera.IsBoxVisible(child->bounds->minimum, child->bounds->maximum))
      child->Collect(camera, block);
  }
  if (split || objects.empty() || !bounds) return;
  // The distance is measured to the centre of the leaf's box, not to its nearest face. With a
  // limit of 100, an offset of (60, 80, 0) gives 10,000 against 10,000 and the leaf is left out.
  const D3DXVECTOR3 d = camera.eye - bounds->centre;
  const double distance = static_cast<double>(SettingDistance);
  const double squared = static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                         static_cast<double>(d.z) * d.z;
  if (!(squared < distance * distance)) return;
  for (const CPRefPtr<CPGameObject>& object : objects) block.AddObjectTree(object);
  for (const CPRefPtr<CPGameObject>& object : singleObjects) block.AddObject(object);
}
