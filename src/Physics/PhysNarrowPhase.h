#pragma once
// Narrow phase: the deepest contact of two bodies, found shape pair by shape pair.
// The pair tests write the leading contact fields of a PhysConstraintRow; while they run, offsetA
// and offsetB hold the world contact points on A and on B.
#include "Physics/PhysForward.h"
#include <cstdint>

#include "Physics/PhysConstraintRow.h"
#include "Physics/PhysGeometry.h"
#include "Physics/PhysPolytope.h"
#include "Physics/PhysPool.h"
#include "Physics/Physics.h"

namespace physics_internal {

class PhysBodyBase;

// A body's shapes as the narrow phase sees them: its bound geometry and its geometry list.
struct PhysShapeSet {
  const PhysGeometry* bound = nullptr;
  const PhysGeometry* first = nullptr;
  int count = 0;
  static PhysShapeSet Of(const PhysBodyBase& body);
  // The terrain mesh geometry is its own bound and its only geometry.
  static PhysShapeSet Single(const PhysGeometry& geometry) {
    return PhysShapeSet{&geometry, &geometry, 1};
  }
};

// Work record of the separating-axis and per-triangle tests.
struct PhysSatResult {
  PhysVec pointA;
  PhysVec pointB;
  PhysVec normal;
  PhysVec segment1[2];
  PhysVec segment2[2];
  float depth = 0.0f;
  bool found = false;
  bool edgeContact = false;
};

struct PhysOrientedBox {
  const PhysGeometry* geometry = nullptr;
  float h[3] = {0, 0, 0};
  PhysVec r[3];  // unit axes
  PhysVec centre;
  PhysVec a[3];  // half axes
  bool cornersValid = false;
  PhysVec corners[8];

  void Init(const PhysGeometry& g, const PhysTransform& pose);
  void ComputeCorners();
  bool Collide(PhysSatResult& result, const PhysOrientedBox& other) const;
  bool TestFaceAxis(PhysSatResult& result, const PhysOrientedBox& other, int k) const;
  bool TestEdgeAxis(PhysSatResult& result, const PhysOrientedBox& other, int i, int j) const;
};

struct PhysWorldTriangle {
  PhysVec v[3];
  PhysVec e[3];  // v1 - v0, v2 - v1, v0 - v2
  PhysVec normal;
  float planeOffset = 0.0f;

  void Init(const PhysVec& v0, const PhysVec& v1, const PhysVec& v2);
  bool IsDegenerate() const { return normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f; }
  // -1 when the point lies over the triangle, else the outside region 0..5.
  int Classify(const PhysVec& p) const;
};

// A convex polytope operand: its topology and vertices in its own frame, and its world pose.
struct PhysPolytope {
  int32_t faceCount = 0;
  int32_t vertexCount = 0;
  int32_t edgeCount = 0;
  int32_t edgesPerFace = 0;
  const PhysVec* normals = nullptr;  // face normals in the operand's frame
  const PhysVec* vertices = nullptr;
  const PhysPolyFace* faces = nullptr;
  const uint8_t* const* vertexEdges = nullptr;
  const PhysPolyEdge* edges = nullptr;
  bool isBox = false;
  PhysTransform pose;
};

struct PhysEdgePair {
  uint8_t edgeX;
  uint8_t edgeY;
};

// Scratch of the narrow phase, owned by each simulator (or by a caller running tests by hand).
struct PhysNarrowScratch {
  PhysNarrowScratch();
  ~PhysNarrowScratch();
  PhysNarrowScratch(const PhysNarrowScratch&) = delete;
  PhysNarrowScratch& operator=(const PhysNarrowScratch&) = delete;
  // Allocates the candidate lists through the owner's allocator (false when it refuses).
  bool Init(PhysAllocator* allocator);
  void Release();
  // Where the narrow phase reports lists that overflowed.
  void SetReporter(PhysLogCallback report, void* userData) {
    report_ = report;
    reportUserData_ = userData;
  }
  void ReportOnce(const char* message, bool& reported) {
    if (!reported && report_) report_(message, reportUserData_);
    reported = true;
  }

  PhysConstraintRow records[2];
  PhysArray<const PhysGeometry*> candidatesA;
  PhysArray<const PhysGeometry*> candidatesB;
  // Polytope search storage.
  PhysVec boxVertices[2][8];
  bool faceVisited[256];
  static constexpr int kEdgePairCapacity = 200;
  static constexpr int kEdgeHistoryCapacity = 1024;
  PhysEdgePair edgePairs[kEdgePairCapacity];
  int edgePairCount = 0;
  PhysEdgePair edgeHistory[kEdgeHistoryCapacity];
  int edgeHistoryCount = 0;
  int droppedEdgePairs = 0;    // pairs left out once the lists were full
  int edgeContactsMissed = 0;  // best edge pairs whose closest points missed an edge
  bool edgeDropReported = false;
  int droppedCandidates = 0;  // geometries left out when the candidate lists could not grow
  bool candidateDropReported = false;
  PhysVec scale;  // the shared scale vector D
  float scaleLength = 0.0f;
  // The triangle operand of the convex-mesh test.
  PhysVec triangleVertices[3];
  PhysVec triangleNormals[2];
  PhysVec triangleInward[3];

 private:
  PhysDefaultAllocator allocator_;
  PhysLogCallback report_ = nullptr;
  void* reportUserData_ = nullptr;
};

namespace PhysNarrowPhase {

// Deepest contact of two bodies; the result is contact.hasContact.
bool TestBodies(PhysConstraintRow& contact, PhysNarrowScratch& scratch, const PhysShapeSet& a,
                const PhysTransform& poseA, const PhysShapeSet& b, const PhysTransform& poseB);
void TestShapes(PhysConstraintRow& contact, PhysNarrowScratch& scratch, const PhysGeometry& a,
                const PhysTransform& poseA, const PhysGeometry& b, const PhysTransform& poseB);

void BoxBox(PhysConstraintRow& c, const PhysGeometry& a, const PhysTransform& pa,
            const PhysGeometry& b, const PhysTransform& pb);
void BoxSphere(PhysConstraintRow& c, const PhysGeometry& box, const PhysTransform& pa,
               const PhysGeometry& sphere, const PhysTransform& pb);
void BoxCylinder(PhysConstraintRow& c, const PhysGeometry& box, const PhysTransform& pa,
                 const PhysGeometry& cylinder, const PhysTransform& pb);
void BoxTriangle(PhysConstraintRow& c, const PhysGeometry& box, const PhysTransform& pa,
                 const PhysGeometry& triangle, const PhysTransform& pb);
void BoxMesh(PhysConstraintRow& c, const PhysGeometry& box, const PhysTransform& pa,
             const PhysGeometry& mesh);
void CylinderCylinder(PhysConstraintRow& c, const PhysGeometry& a, const PhysTransform& pa,
                      const PhysGeometry& b, const PhysTransform& pb);
void CylinderSphere(PhysConstraintRow& c, const PhysGeometry& cylinder, const PhysTransform& pa,
                    const PhysGeometry& sphere, const PhysTransform& pb);
void CylinderMesh(PhysConstraintRow& c, const PhysGeometry& cylinder, const PhysTransform& pa,
                  const PhysGeometry& mesh);
void SphereSphere(PhysConstraintRow& c, const PhysGeometry& a, const PhysTransform& pa,
                  const PhysGeometry& b, const PhysTransform& pb);
void SphereMesh(PhysConstraintRow& c, const PhysGeometry& sphere, const PhysTransform& pa,
                const PhysGeometry& mesh);
void PolytopePair(PhysConstraintRow& c, PhysNarrowScratch& scratch, const PhysGeometry& a,
                  const PhysTransform& pa, const PhysGeometry& b, const PhysTransform& pb);
void ConvexMesh(PhysConstraintRow& c, PhysNarrowScratch& scratch, const PhysGeometry& convex,
                const PhysTransform& pa, const PhysGeometry& mesh);

// Closest points of two segments; true only when both lie inside their segments (end 1 excluded).
bool ClosestSegmentPoints(const PhysVec& p1, const PhysVec& p2, const PhysVec& q1,
                          const PhysVec& q2, PhysVec& onP, PhysVec& onQ);
// Closest points of the lines through the two segments of the record (segment1, segment2): writes
// pointA, pointB, depth (their distance), t and u; false when degenerate or parallel.
bool ClosestLinePoints(PhysSatResult& result, float& t, float& u);
// Segment p0-p1 against a box of half sizes h at the origin with unit axes (box coordinates).
void SegmentBoxClosest(const PhysVec& p0, const PhysVec& p1, const float* h, PhysVec& onSegment,
                       PhysVec& onBox);

bool CylinderTriangle(const PhysGeometry& cylinder, const PhysTransform& pose,
                      PhysSatResult& result, const PhysWorldTriangle& triangle);
bool SphereTriangle(const PhysVec& centre, float radius, PhysSatResult& result,
                    const PhysWorldTriangle& triangle);
// The triangle normal axis alone: false when it separates the box and the triangle's plane.
bool BoxNormalAxisTriangle(const PhysOrientedBox& box, PhysSatResult& result,
                           const PhysWorldTriangle& triangle);
bool BoxCollideTriangle(const PhysOrientedBox& box, PhysSatResult& result,
                        const PhysWorldTriangle& triangle);
bool BoxCornersBelowTriangle(PhysOrientedBox& box, PhysSatResult& result,
                             const PhysWorldTriangle& triangle);

}  // namespace PhysNarrowPhase

// Shapes that no interface operation makes; the narrow phase still tests them.
void PhysMakeSphereShape(PhysGeometry& g, float radius);
void PhysMakeTriangleShape(PhysGeometry& g, const PhysVec* vertices, int i0, int i1, int i2);
void PhysMakeConvexShape(PhysGeometry& g, const PhysConvexMesh* mesh);
void PhysMakeVertexListShape(PhysGeometry& g, const PhysVec* vertices, int count, float scale);

// Builds a convex mesh (triangle faces, counter-clockwise seen from outside) into fixed storage.
struct PhysConvexMeshStorage {
  static constexpr int kMaxVertices = 64;
  static constexpr int kMaxFaces = 124;
  static constexpr int kMaxEdges = 186;
  PhysVec planes[kMaxFaces];
  PhysVec vertices[kMaxVertices];
  PhysPolyFace faces[kMaxFaces];
  uint8_t vertexEdgeLists[kMaxVertices][16];
  const uint8_t* vertexEdges[kMaxVertices];
  PhysPolyEdge edges[kMaxEdges];
  PhysConvexMesh mesh;
  // False when the input is too large or not a closed triangle mesh.
  bool Build(const PhysVec* vertexArray, int vertexCount, const int (*triangles)[3],
             int triangleCount);
};

}  // namespace physics_internal
