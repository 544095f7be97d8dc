#pragma once
// The level's spatial tree of placed objects: every node holds all objects of its subtree and is
// split at the middle of its objects' centres along the axis whose two children use the fewest
// distinct static materials. Only leaves are drawn and tested. Built once per load, never changed.

#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "Core/Geometry/Bounds.h"
#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"
#include "Render/GameObject.h"

class CPLevelTreeTarget;
class CPPerspectiveCamera;
struct CPHitQuery;

class CPLevelBranch : public CPRefObject {
 public:
  using ObjectList = std::vector<CPRefPtr<CPGameObject>>;

  CPLevelBranch() = default;
  ~CPLevelBranch() override;
  CP_OBJECT_SIZE(CPLevelBranch)
  std::string TypeName() const override { return "CPLevelBranch"; }

  // The node's objects (copied in order), their drawing bounds, static materials and the split by
  // the static flag; static objects also go to the static block when the setting "static" is on.
  void SetObjects(const ObjectList& list);
  // Splits recursively (without recursion on the call stack).
  void Build();
  // Hands the objects of the leaves the camera sees to the target: dynamic objects always,
  // static ones by their level of detail and the setting "distance". The eye is the current game
  // camera's when there is one, else the given camera's.
  void Collect(const CPPerspectiveCamera& camera, CPLevelTreeTarget& target) const;
  // The segment against the objects of the leaves it reaches; the query ends with the nearest hit.
  bool HitTest(CPHitQuery& query) const;
  // Appends the leaves' objects whose collision bounds meet the sphere.
  void CollectInSphere(const D3DXVECTOR3& centre, float radius, ObjectList& result) const;
  // Deactivates this node's dynamic objects (the root holds them all).
  void DeactivateObjects();

  bool IsLeaf() const { return !front; }
  std::size_t MaterialCount() const { return materials.size(); }

  std::unordered_set<const void*> materials;
  CPBounds bounds;
  std::unique_ptr<CPLevelBranch> front;
  std::unique_ptr<CPLevelBranch> back;
  ObjectList objects;
  ObjectList dynamicObjects;
  ObjectList staticObjects;

 private:
  void CollectMaterials(const ObjectList& flattened);
  void SortObjects(const ObjectList& list);
  void CollectLeaf(const D3DXVECTOR3& eye, CPLevelTreeTarget& target) const;
  // One split level: the chosen children, or none.
  void Split();

  // Collect's walk, kept between frames.
  mutable std::vector<const CPLevelBranch*> collectStack_;
};
