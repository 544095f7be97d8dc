#pragma once
// Sorts a level's placed objects into boxes split in four across the ground (x and y; z is up),
// down to the "quadlevels" depth, and hands the leaves near the camera and inside its view to a
// render block each frame. Culling is by whole leaves.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Core/Geometry/Bounds.h"
#include "Core/RefObject.h"

class CPGameObject;
class CPPerspectiveCamera;
class CPRenderBlock;

class CPQuadTreeNode {
 public:
  // "quadlevels" is clamped to this.
  static constexpr std::int32_t kMaxLevels = 8;

  CPQuadTreeNode() = default;
  virtual ~CPQuadTreeNode();
  CPQuadTreeNode(const CPQuadTreeNode&) = delete;
  CPQuadTreeNode& operator=(const CPQuadTreeNode&) = delete;

  void SetBounds(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize);
  void SetChild(std::int32_t index, CPQuadTreeNode* node);
  void AddObject(const CPRefPtr<CPGameObject>& object);
  // Needs bounds. An object on a split line goes to the first child whose closed box holds it; an
  // object outside every child is left out.
  void Build(const std::vector<CPRefPtr<CPGameObject>>& objects, std::int32_t depth);
  // Files the objects of the visible leaves nearer than "distance" into the block.
  void Collect(CPPerspectiveCamera& camera, CPRenderBlock& block);

  std::array<std::unique_ptr<CPQuadTreeNode>, 4> children;
  std::vector<CPRefPtr<CPGameObject>> objects;
  std::vector<CPRefPtr<CPGameObject>> singleObjects;
  std::unique_ptr<CPBounds> bounds;
};
