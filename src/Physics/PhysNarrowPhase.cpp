/*
 * Finds the deepest contact between two bodies by testing their shapes in pairs. When either body
 * has several shapes, TestBodies first tests the two bounds and stops if they miss; two
 * single-shape bodies go straight to one pair test. TestShapes picks the routine for two shape
 * types and writes its result into one of two records in the scratch. The winning record is then
 * copied to the caller's contact, with its world points also expressed relative to each body. The
 * records and candidate lists are shared working storage, so a scratch serves one call at a time.
 */
#include "Physics/PhysNarrowPhase.h"

#include <cmath>
#include <utility>

#include "Physics/PhysBody.h"
#include "Physics/PhysMath.h"

namespace physics_internal {

namespace {

constexpr int kCandidateCapacity = 100;

// A mesh or triangle-mesh operand has no world pose: its vertices are world points.
bool HasPose(const PhysGeometry& g) { return g.shapeType != kPhysShapeTriangleMesh; }

// A triangle mesh gets a default transform and bodyPose is ignored, since composing a pose would
// move points that are already in world space.
PhysTransform WorldPose(const PhysGeometry& g, const PhysTransform& bodyPose) {
  return HasPose(g) ? PhysCompose(g.localTransform, bodyPose) : PhysTransform{};
}

// Restores the caller's order after a pair test ran with its operands exchanged: the normal is
// reversed and the A and B points trade places. Depth is the same either way round, so it stays.
void SwapResult(PhysConstraintRow& c) {
  c.normal = PhysVec{-c.normal.x, -c.normal.y, -c.normal.z, -c.normal.w};
  std::swap(c.offsetA, c.offsetB);
  std::swap(c.geometryA, c.geometryB);
}

}  // namespace

// The set only borrows the body's pointers, so it must not outlive the body or a change to its
// geometry list.
PhysShapeSet PhysShapeSet::Of(const PhysBodyBase& body) {
  return PhysShapeSet{&body.bound, body.geometries.head, body.geometries.count};
}

PhysNarrowScratch::PhysNarrowScratch() {
  // No block yet: the lists take one on first use, or from Init.
  candidatesA.Init(&allocator_, 0, kCandidateCapacity);
  candidatesB.Init(&allocator_, 0, kCandidateCapacity);
  for (bool& v : faceVisited) v = false;
}

// Members are destroyed in reverse order of declaration, so allocator_ goes before the lists.
// Releasing them here happens while it still exists.
PhysNarrowScratch::~PhysNarrowScratch() { Release(); }

// Releasing first lets Init be called again, replacing the lists set up by the constructor. If the
// first list fails, the second is not attempted.
bool PhysNarrowScratch::Init(PhysAllocator* allocator) {
  Release();
  return candidatesA.Init(allocator, kCandidateCapacity, kCandidateCapacity) &&
         candidatesB.Init(allocator, kCandidateCapacity, kCandidateCapacity);
}

void PhysNarrowScratch::Release() {
  candidatesA.Release();
  candidatesB.Release();
}

void PhysMakeSphereShape(PhysGeometry& g, float radius) {
  g.shapeType = kPhysShapeSphere;
  g.dims[0] = radius;
  // The squared radius is stored beside the radius: a radius of 3 gives dims 3, 9, 0.
  g.dims[1] = radius * radius;
  g.dims[2] = 0.0f;
}

void PhysMakeTriangleShape(PhysGeometry& g, const PhysVec* vertices, int i0, int i1, int i2) {
  g.shapeType = kPhysShapeTriangle;
  // Only the pointer and the three indices are kept, so the vertex array must stay valid while the
  // geometry is in use.
  g.meshVertices = vertices;
  g.triangleVertices[0] = i0;
  g.triangleVertices[1] = i1;
  g.triangleVertices[2] = i2;
}

void PhysMakeConvexShape(PhysGeometry& g, const PhysConvexMesh* mesh) {
  g.shapeType = kPhysShapeConvexMesh;
  g.convexMesh = mesh;
}

void PhysMakeVertexListShape(PhysGeometry& g, const PhysVec* vertices, int count, float scale) {
  g.shapeType = kPhysShapeVertexList;
  g.meshVertices = vertices;
  g.vertexCount = count;
  g.vertexScale = scale;
}

namespace PhysNarrowPhase {

// Mixed pairs have a routine for one operand order only, so the opposite order exchanges the
// arguments and sets swapped. For a sphere against a box, BoxSphere runs with the box first and
// leaves the box's point in offsetA; SwapResult then moves it to offsetB, where the caller's b
// belongs.
void TestShapes(PhysConstraintRow& c, PhysNarrowScratch& scratch, const PhysGeometry& a,
                const PhysTransform& pa, const PhysGeometry& b, const PhysTransform& pb) {
  // Cleared first so that a pair without a case reports no contact. The other fields may still
  // hold an earlier result, so read them only when hasContact is set.
  c.hasContact = 0;
  const int sa = a.shapeType;
  const int sb = b.shapeType;
  bool swapped = false;
  switch (sa) {
    case kPhysShapeBox:
      switch (sb) {
        case kPhysShapeTriangle:
          BoxTriangle(c, a, pa, b, pb);
          break;
        case kPhysShapeBox:
          BoxBox(c, a, pa, b, pb);
          break;
        case kPhysShapeSphere:
          BoxSphere(c, a, pa, b, pb);
          break;
        case kPhysShapeCylinder:
          BoxCylinder(c, a, pa, b, pb);
          break;
        case kPhysShapeTriangleMesh:
          BoxMesh(c, a, pa, b);
          break;
        case kPhysShapeConvexMesh:
          PolytopePair(c, scratch, a, pa, b, pb);
          break;
        default:
          break;
      }
      break;
    case kPhysShapeSphere:
      switch (sb) {
        case kPhysShapeBox:
          BoxSphere(c, b, pb, a, pa);
          swapped = true;
          break;
        case kPhysShapeSphere:
          SphereSphere(c, a, pa, b, pb);
          break;
        case kPhysShapeCylinder:
          CylinderSphere(c, b, pb, a, pa);
          swapped = true;
          break;
        case kPhysShapeTriangleMesh:
          SphereMesh(c, a, pa, b);
          break;
        default:
          break;
      }
      break;
    case kPhysShapeCylinder:
      switch (sb) {
        case kPhysShapeBox:
          BoxCylinder(c, b, pb, a, pa);
          swapped = true;
          break;
        case kPhysShapeSphere:
          CylinderSphere(c, a, pa, b, pb);
          break;
        case kPhysShapeCylinder:
          CylinderCylinder(c, a, pa, b, pb);
          break;
        case kPhysShapeTriangleMesh:
          CylinderMesh(c, a, pa, b);
          break;
        default:
          break;
      }
      break;
    case kPhysShapeConvexMesh:
      switch (sb) {
        case kPhysShapeBox:
          PolytopePair(c, scratch, b, pb, a, pa);
          swapped = true;
          break;
        case kPhysShapeTriangleMesh:
          ConvexMesh(c, scratch, a, pa, b);
          break;
        case kPhysShapeConvexMesh:
          PolytopePair(c, scratch, a, pa, b, pb);
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  if (swapped) SwapResult(c);
}

namespace {

// Keeps the shapes of one body that touch the other body's bound. With 10 shapes on each side, 20
// probes that leave 3 and 2 candidates cut the search from 100 pairs to 6.
void CollectCandidates(PhysArray<const PhysGeometry*>& out, PhysNarrowScratch& scratch,
                       const PhysShapeSet& own, const PhysTransform& ownPose,
                       const PhysGeometry& otherBound, const PhysTransform& otherBoundPose) {
  out.Clear();
  // The probe overwrites record 0, so the caller must not expect a result there to survive.
  PhysConstraintRow& probe = scratch.records[0];
  int n = 0;
  for (const PhysGeometry* g = own.first; g && n < own.count; g = g->next, ++n) {
    TestShapes(probe, scratch, *g, WorldPose(*g, ownPose), otherBound, otherBoundPose);
    if (probe.hasContact && !out.Append(g)) {
      // A failed append loses only this geometry from the search; the loop goes on, and the count
      // grows with each loss while the message is sent once.
      ++scratch.droppedCandidates;
      scratch.ReportOnce("Candidate list full; further geometries are not tested.\n",
                         scratch.candidateDropReported);
    }
  }
}

}  // namespace

bool TestBodies(PhysConstraintRow& contact, PhysNarrowScratch& scratch, const PhysShapeSet& a,
                const PhysTransform& poseA, const PhysShapeSet& b, const PhysTransform& poseB) {
  // Cleared before any early return, so contact.hasContact agrees with a false result.
  contact.hasContact = 0;
  if (a.count <= 0 || b.count <= 0 || !a.first || !b.first) return false;
  int bestIndex = 0;
  PhysConstraintRow* best = &scratch.records[0];

  if (a.count == 1 && b.count == 1) {
    TestShapes(*best, scratch, *a.first, WorldPose(*a.first, poseA), *b.first,
               WorldPose(*b.first, poseB));
    if (!best->hasContact) return false;
    best->geometryA = const_cast<PhysGeometry*>(a.first);
    best->geometryB = const_cast<PhysGeometry*>(b.first);
  } else {
    const PhysTransform boundPoseA = WorldPose(*a.bound, poseA);
    const PhysTransform boundPoseB = WorldPose(*b.bound, poseB);
    TestShapes(*best, scratch, *a.bound, boundPoseA, *b.bound, boundPoseB);
    if (!best->hasContact) return false;

    // Tests into the record that does not hold the best result, then flips the index instead of
    // copying. If record 0 holds depth 0.1 and record 1 comes back with 0.3, record 1 becomes the
    // best and the next pair writes to record 0. The comparison is strict, so on equal depths the
    // earlier pair stays.
    auto consider = [&](const PhysGeometry* ga, const PhysGeometry* gb) {
      PhysConstraintRow* current = &scratch.records[1 - bestIndex];
      TestShapes(*current, scratch, *ga, WorldPose(*ga, poseA), *gb, WorldPose(*gb, poseB));
      best = &scratch.records[bestIndex];
      if (current->hasContact && current->depth > best->depth) {
        bestIndex = 1 - bestIndex;
        best = current;
        best->geometryA = const_cast<PhysGeometry*>(ga);
        best->geometryB = const_cast<PhysGeometry*>(gb);
      }
    };

    if (a.count == 1 || b.count == 1) {
      // Record 0 still holds the bounds' contact. Left there, its depth would be the value to beat
      // and it could be returned as if real shapes had touched.
      best->depth = 0.0f;
      best->hasContact = 0;
      if (a.count == 1) {
        int n = 0;
        for (const PhysGeometry* g = b.first; g && n < b.count; g = g->next, ++n)
          consider(a.first, g);
      } else {
        int n = 0;
        for (const PhysGeometry* g = a.first; g && n < a.count; g = g->next, ++n)
          consider(g, b.first);
      }
    } else {
      CollectCandidates(scratch.candidatesA, scratch, a, poseA, *b.bound, boundPoseB);
      CollectCandidates(scratch.candidatesB, scratch, b, poseB, *a.bound, boundPoseA);
      // The candidate probes used record 0: reset both records for the search.
      bestIndex = 0;
      best = &scratch.records[0];
      // Record 1 needs no reset, because TestShapes clears its hasContact before each use.
      best->depth = 0.0f;
      best->hasContact = 0;
      for (int i = 0; i < scratch.candidatesA.Count(); ++i)
        for (int j = 0; j < scratch.candidatesB.Count(); ++j)
          consider(scratch.candidatesA[i], scratch.candidatesB[j]);
    }
    best = &scratch.records[bestIndex];
    if (!best->hasContact) return false;
  }

  contact.hasContact = 1;
  contact.depth = best->depth;
  // Both paths above store the geometry pair in the winning record after its test, so the two
  // pointers copied below are non-null.
  contact.normal = best->normal;
  contact.geometryA = best->geometryA;
  contact.geometryB = best->geometryB;
  contact.materialB = best->materialB;
  contact.worldPointA = best->offsetA;
  contact.worldPointB = best->offsetB;
  // The pair tests leave world points in the offset fields; here the offsets become relative to
  // the body's position in row 3. With body A at (10, 0, 0) and a contact at (12, 0, 0), offsetA
  // is (2, 0, 0).
  contact.offsetA = contact.worldPointA - poseA.row[3];
  contact.offsetB = contact.worldPointB - poseB.row[3];
  // Dotting the offset with the pose's rows turns it into the body's own frame, so this must
  // follow the subtraction above.
  contact.localPointA = PhysDotRows(contact.offsetA, poseA.row);
  contact.localPointB = PhysDotRows(contact.offsetB, poseB.row);
  contact.materialA = contact.geometryA->materialId;
  // The choice depends on B's bound, not on the geometry that was hit. For a mesh or triangle
  // bound, the material copied from the winning record stands; otherwise the geometry's own
  // material replaces it.
  const int boundShapeB = b.bound->shapeType;
  if (boundShapeB != kPhysShapeTriangleMesh && boundShapeB != kPhysShapeTriangle)
    contact.materialB = contact.geometryB->materialId;
  return true;
}

}  // namespace PhysNarrowPhase

}  // namespace physics_internal
