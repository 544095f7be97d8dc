#pragma once
// One collision shape of a body, placed in the body's frame.
#include "Physics/PhysForward.h"
#include "Physics/PhysMeshBounds.h"
#include "Physics/Physics.h"

namespace physics_internal {

struct PhysConvexMesh;
class PhysSimulator;

class PhysGeometry : public ::PhysGeometry {
 public:
  PhysGeometry() = default;
  void Reset();  // unit box at the body's origin, material 0
  // Negative or non-finite sizes are refused and reported; the previous shape stays.
  void MakeBox(float sizeX, float sizeY, float sizeZ);
  void MakeBoxFromVec(const PhysVec& sizes);
  void MakeCylinder(float diameter, float height);  // axis along local y
  void SetLocalTransform(const PhysTransform& transform);
  void SetMaterialId(int material);  // 0 to 255; other ids are refused
  int GetMaterialId() const { return materialId; }
  int GetShapeType() const { return shapeType; }
  // A terrain mesh over caller-owned arrays (indices [indexBegin, indexEnd) into triangles).
  // A triangle count of -1 leaves the triangle numbers unchecked.
  void InitTriangleMesh(const int* indexBegin, const int* indexEnd,
                        const PhysTerrainTriangle* triangles, const PhysVec* vertices,
                        int triangleCount = -1);
  // The shape's axis-aligned box in the body frame; false (box untouched) for shapes without one.
  bool GetBodyBox(PhysVec& boxMin, PhysVec& boxMax) const;
  void Refuse(const char* message) const;

  // Box: half sizes; sphere: radius, radius squared; cylinder: radius, radius squared, half height.
  float dims[3] = {0.5f, 0.5f, 0.5f};
  PhysTransform localTransform;
  float vertexScale = 0.0f;
  int32_t shapeType = kPhysShapeBox;
  int32_t materialId = 0;
  const PhysVec* meshVertices = nullptr;  // triangle, mesh and vertex-list shapes
  const int* meshIndexBegin = nullptr;    // triangle mesh
  const int* meshIndexEnd = nullptr;
  const PhysTerrainTriangle* meshTriangles = nullptr;
  int32_t meshTriangleCount = -1;
  int32_t triangleVertices[3] = {0, 0, 0};     // triangle shape
  int32_t vertexCount = 0;                     // vertex list
  const PhysConvexMesh* convexMesh = nullptr;  // convex mesh
  const PhysMeshBounds* meshBounds = nullptr;  // triangle mesh: null walks the whole list

  PhysSimulator* simulator = nullptr;  // set when a body takes it; reports go there

  PhysGeometry* next = nullptr;
  PhysGeometry* prev = nullptr;
  void* ownerList = nullptr;
  bool used = false;
};

// The triangle that an entry of a mesh's index list names; null when the entry or the triangle's
// vertex indices are out of range (callers skip it).
inline const PhysTerrainTriangle* PhysMeshTriangle(const PhysGeometry& mesh, int number) {
  if (number < 0 || (mesh.meshTriangleCount >= 0 && number >= mesh.meshTriangleCount))
    return nullptr;
  const PhysTerrainTriangle& tri = mesh.meshTriangles[number];
  if (tri.vertex0 < 0 || tri.vertex1 < 0 || tri.vertex2 < 0) return nullptr;
  return &tri;
}

// Calls visit(entry) for the entries of a mesh's index list whose triangles can meet the query
// box, in list order: through the mesh's bounds (each triangle's first entry) when it has them,
// else every entry. For tests where the deepest result wins and the earlier on ties.
template <class Visit>
void PhysForEachMeshEntry(const PhysGeometry& mesh, const PhysBounds& query, Visit&& visit) {
  if (mesh.meshBounds) {
    mesh.meshBounds->ForEachFirst(query, visit);
    return;
  }
  const int count = static_cast<int>(mesh.meshIndexEnd - mesh.meshIndexBegin);
  for (int i = 0; i < count; ++i) visit(i);
}

// Calls found(entry) for the entries whose triangles can meet the query box, from the end of the
// list back, until it returns true: the last entry found in list order, as for tests where the
// last result wins.
template <class Found>
void PhysFindLastMeshEntry(const PhysGeometry& mesh, const PhysBounds& query, Found&& found) {
  if (mesh.meshBounds) {
    mesh.meshBounds->FindLast(query, found);
    return;
  }
  for (int i = static_cast<int>(mesh.meshIndexEnd - mesh.meshIndexBegin) - 1; i >= 0; --i)
    if (found(i)) return;
}

}  // namespace physics_internal
