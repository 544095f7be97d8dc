/*
 * Holds the collision shape attached to a body: sizes are checked and stored in the form the
 * contact code reads, and a body-space box can be derived from them. The shape type decides what
 * the three dims mean, so a setter writes type and dims together, and GetBodyBox branches on that
 * type to read them back. A setter given bad sizes leaves the previous shape whole and reports
 * through the simulator. Mesh data is held by pointer only, so the arrays have to outlive the
 * geometry.
 */
#include "Physics/PhysGeometry.h"

#include <cmath>

#include "Physics/PhysMath.h"
#include "Physics/PhysPolytope.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

namespace {

// Zero is allowed, so flat boxes and cylinders without length are valid; NaN, infinity and
// negative sizes are not.
bool SizeAcceptable(float size) { return std::isfinite(size) && size >= 0.0f; }

}  // namespace

void PhysGeometry::Refuse(const char* message) const {
  // A geometry without a simulator refuses silently; the previous shape is kept all the same.
  if (simulator) simulator->Report(message);
}

// Returns to a box of side 1, as dims are half sizes. The simulator pointer is left as it is, so a
// reset geometry can still report.
void PhysGeometry::Reset() {
  dims[0] = dims[1] = dims[2] = 0.5f;
  localTransform = PhysTransform{};
  vertexScale = 0.0f;
  shapeType = kPhysShapeBox;
  materialId = 0;
  meshVertices = nullptr;
  meshIndexBegin = meshIndexEnd = nullptr;
  meshTriangles = nullptr;
  meshTriangleCount = -1;
  triangleVertices[0] = triangleVertices[1] = triangleVertices[2] = 0;
  vertexCount = 0;
  convexMesh = nullptr;
  meshBounds = nullptr;
}

void PhysGeometry::MakeBox(float sizeX, float sizeY, float sizeZ) {
  if (!SizeAcceptable(sizeX) || !SizeAcceptable(sizeY) || !SizeAcceptable(sizeZ)) {
    Refuse("MakeBox: sizes must be finite and not negative; kept the previous shape.\n");
    return;
  }
  shapeType = kPhysShapeBox;
  // Half sizes are stored: a box of 2, 4, 6 becomes dims 1, 2, 3.
  dims[0] = sizeX * 0.5f;
  dims[1] = sizeY * 0.5f;
  dims[2] = sizeZ * 0.5f;
  vertexScale = 0.0f;
}

void PhysGeometry::MakeBoxFromVec(const PhysVec& sizes) { MakeBox(sizes.x, sizes.y, sizes.z); }

void PhysGeometry::MakeCylinder(float diameter, float height) {
  // The squared radius is stored too: it must stay finite.
  if (!SizeAcceptable(diameter) || !SizeAcceptable(height) ||
      !std::isfinite(0.25f * diameter * diameter)) {
    Refuse("MakeCylinder: sizes must be finite and not negative; kept the previous shape.\n");
    return;
  }
  shapeType = kPhysShapeCylinder;
  float r = diameter * 0.5f;
  // The dims are radius, squared radius and half height: diameter 1 and height 2 give 0.5, 0.25
  // and 1. The contact code puts round caps beyond that half height.
  dims[0] = r;
  dims[1] = r * r;
  dims[2] = height * 0.5f;
}

void PhysGeometry::SetLocalTransform(const PhysTransform& transform) { localTransform = transform; }

void PhysGeometry::SetMaterialId(int material) {
  // Ids index the 256-entry material table; others are refused.
  if (material < 0 || material > 255) return;
  materialId = material;
}

// Stores the pointers without copying or checking them, and leaves dims and vertexCount as they
// were.
void PhysGeometry::InitTriangleMesh(const int* indexBegin, const int* indexEnd,
                                    const PhysTerrainTriangle* triangles, const PhysVec* vertices,
                                    int triangleCount) {
  shapeType = kPhysShapeTriangleMesh;
  meshTriangleCount = triangleCount;
  meshIndexBegin = indexBegin;
  meshIndexEnd = indexEnd;
  meshTriangles = triangles;
  meshVertices = vertices;
  meshBounds = nullptr;  // bounds belong to one list; the caller attaches new ones
}

// Computes an axis-aligned box in the body's space. It returns false, with both outputs untouched,
// for a shape type without a box and for vertex data that is missing or empty.
bool PhysGeometry::GetBodyBox(PhysVec& boxMin, PhysVec& boxMax) const {
  const PhysVec* r = localTransform.row;
  const PhysVec p = PhysPosition(localTransform);
  switch (shapeType) {
    case kPhysShapeBox:
    case kPhysShapeCylinder: {
      for (int k = 0; k < 3; ++k) {
        float extent;
        if (shapeType == kPhysShapeBox) {
          // Each half size adds its share along axis k, whatever its sign. A box with half sizes
          // of 1 turned 45 degrees about z reaches 0.707 + 0.707 = 1.414 in x.
          extent = std::fabs(PhysComp(r[0], k)) * dims[0] + std::fabs(PhysComp(r[1], k)) * dims[1] +
                   std::fabs(PhysComp(r[2], k)) * dims[2];
        } else {
          // The half length along row 1 includes a cap, matching the capsule of the contact code:
          // radius 0.5 and half height 1 reach 1.5 along the axis.
          extent = (std::fabs(PhysComp(r[0], k)) + std::fabs(PhysComp(r[2], k))) * dims[0] +
                   std::fabs(PhysComp(r[1], k)) * (dims[0] + dims[2]);
        }
        PhysSetComp(boxMin, k, PhysComp(p, k) - extent);
        PhysSetComp(boxMax, k, PhysComp(p, k) + extent);
      }
      return true;
    }
    case kPhysShapeSphere:
      boxMin = PhysV(p.x - dims[0], p.y - dims[0], p.z - dims[0]);
      boxMax = PhysV(p.x + dims[0], p.y + dims[0], p.z + dims[0]);
      return true;
    case kPhysShapeVertexList:
    case kPhysShapeConvexMesh: {
      const PhysVec* v = meshVertices;
      int n = vertexCount;
      // The factor is vertexScale plus 2, so a vertexScale of 0 doubles the vertices; a convex
      // mesh uses 2 whatever vertexScale holds.
      float scale = vertexScale + 2.0f;
      if (shapeType == kPhysShapeConvexMesh) {
        if (!convexMesh) return false;
        v = convexMesh->vertices;
        n = convexMesh->vertexCount;
        scale = 2.0f;
      }
      if (!v || n <= 0) return false;
      // Starting from the first vertex rather than from zero keeps the box tight when the points
      // all lie to one side of the origin.
      PhysVec lo = v[0], hi = v[0];
      for (int i = 1; i < n; ++i) {
        lo = PhysV(std::fmin(lo.x, v[i].x), std::fmin(lo.y, v[i].y), std::fmin(lo.z, v[i].z));
        hi = PhysV(std::fmax(hi.x, v[i].x), std::fmax(hi.y, v[i].y), std::fmax(hi.z, v[i].z));
      }
      boxMin = lo * scale;
      boxMax = hi * scale;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace physics_internal
