#pragma once
// Convex polytope descriptions: faces, vertices and edges with adjacency.
#include "Physics/PhysForward.h"
#include <cstdint>

#include "Physics/Physics.h"

namespace physics_internal {

struct PhysPolyFace {
  uint8_t neighbours[4];  // neighbour faces, one per edge entry
  uint8_t vertices[4];    // the first one lies on the face
  uint8_t edges[4];
};

struct PhysPolyEdge {
  uint8_t face0, face1, vertex0, vertex1;
};

inline constexpr uint8_t kPhysPolyListEnd = 255;

// A convex mesh whose faces are triangles; the arrays belong to its owner.
struct PhysConvexMesh {
  int32_t faceCount = 0;
  int32_t vertexCount = 0;
  int32_t edgeCount = 0;
  const PhysVec* planes = nullptr;  // per face: normal x, y, z and the offset d in w (n.x + d = 0)
  const PhysVec* vertices = nullptr;
  const PhysPolyFace* faces = nullptr;
  const uint8_t* const* vertexEdges = nullptr;  // per vertex: incident edges ended by 255
  const PhysPolyEdge* edges = nullptr;
};

}  // namespace physics_internal
