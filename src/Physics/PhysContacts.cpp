// The two contact stages of the step (body pairs, terrain) and what a contact does: resolution,
// resting contacts, push-out, and the report to the contact callback.
#include <cmath>

#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"

namespace physics_internal {

namespace {

// Put in place of both material indices when a body pair is reported under
// kPhysResponseReportAnonymous; terrain reports keep their own indices.
constexpr int kOverriddenMaterial = 666;
// Bounds the recursion of the tree query. The root is depth 0, so nodes down to depth 64 are
// visited and deeper ones are dropped without a sign.
constexpr int kMaxTreeDepth = 64;

// Finite, and not the zero vector.
bool ValidNormal(const PhysVec& n) {
  if (!PhysIsFinite(n)) return false;
  // One component of at least 1e-6 is enough, so (0, 5e-7, 0) is rejected like a zero vector. Unit
  // length is not checked.
  return std::fabs(n.x) >= 1e-6f || std::fabs(n.y) >= 1e-6f || std::fabs(n.z) >= 1e-6f;
}

PhysVec PointVelocity(PhysBodyBase* body, const PhysVec& offset) {
  // A null body counts as standing still.
  return body ? body->GetPointVelocity(offset) : PhysVec{};
}

void MovePosition(PhysRigidBody* body, const PhysVec& delta) {
  PhysVec& p = body->pose.row[3];
  // Changes x, y and z and carries w over, so adding a delta leaves the fourth component of the
  // pose row as it was.
  p = PhysVec{p.x + delta.x, p.y + delta.y, p.z + delta.z, p.w};
}

// The resting-contact candidate of `body` lying on `support`; the normal points from the support
// toward the body and is kept in the support's frame.
PhysRestingContact MakeRestingCandidate(PhysRigidBody* body, PhysBodyBase* support,
                                        const PhysVec& pointOnBody, const PhysVec& pointOnSupport,
                                        const PhysVec& worldNormal, float depth, int materialOfBody,
                                        int materialOfSupport) {
  PhysRestingContact rc;
  rc.pointOnBody = pointOnBody;
  rc.pointOnSupport = pointOnSupport;
  // The dot products with the support's rows give the normal's components along the support's own
  // axes, so the stored normal follows the support when it turns.
  rc.normalInSupport = PhysDotRows(worldNormal, support->GetWorldTransform().row);
  rc.depth = depth;
  rc.materialOfBody = materialOfBody;
  rc.materialOfSupport = materialOfSupport;
  rc.support = support;
  rc.body = body;
  return rc;
}

}  // namespace

const PhysMaterial& PhysSimulator::MaterialAt(int index) const {
  // Out-of-range indices are clamped instead of refused: -1 reads material 0, and anything past
  // the end reads the last one.
  if (index < 0) index = 0;
  if (index >= kPhysMaterialCount) index = kPhysMaterialCount - 1;
  return materials_[index];
}

void PhysTriangleTree::Query(int node, const PhysVec& boxMin, const PhysVec& boxMax,
                             PhysArray<int>& results, int depth) const {
  if (!nodes || node < 0 || node >= nodeCount || depth > kMaxTreeDepth) return;
  const PhysTriangleTreeNode& n = nodes[node];
  // The comparisons are strict, so boxes that merely touch still meet: a query top of 2.0 against
  // a node bottom of 2.0 goes on.
  if (boxMin.y > n.boxMax.y || boxMax.y < n.boxMin.y) return;
  if (boxMin.x > n.boxMax.x || boxMax.x < n.boxMin.x) return;
  if (boxMin.z > n.boxMax.z || boxMax.z < n.boxMin.z) return;
  // A node without triangles is an inner node. One that has triangles is a leaf, and its children
  // are not visited.
  if (n.triangleCount <= 0) {
    for (int child : n.children)
      if (child != -1) Query(child, boxMin, boxMax, results, depth + 1);
    return;
  }
  // Results hold node indices, not triangle numbers; QueryOwnMesh turns them into triangles.
  results.Append(node);
}

// ---------------------------------------------------------------------------------------------
// Body pairs

void PhysSimulator::DetectBodyPairs() {
  // Contacts are resolved as they are found, so a pair later in the list is tested against poses
  // that earlier pairs may already have moved.
  for (PhysOverlapPair* pair = broadPhase_.ActivePairs().head; pair; pair = pair->next) {
    PhysBodyBase* a = pair->first;
    PhysBodyBase* b = pair->second;
    PhysRigidBody* ra = a->AsRigid();
    PhysRigidBody* rb = b->AsRigid();
    // Past this point at least one side is rigid, and the side that is not is cast to an animated
    // body below.
    if (!ra && !rb) continue;
    const int code = responseTable_.GetResponse(a->collisionId, b->collisionId);
    if (code == kPhysResponseNone) continue;
    // The contact row is shared by all pairs and SetContact only ever raises this flag, so without
    // the reset a miss would reuse the previous pair's contact.
    contact.hasContact = 0;
    if (ra && !rb) {
      PhysAnimatedBody* animated = static_cast<PhysAnimatedBody*>(b);
      // Nothing has changed between a resting, unpushed body and an animated body that did not
      // move. The skip leaves out the sensor probe as well.
      if (ra->restState == kPhysResting && !ra->pushed && !animated->moved) continue;
      PhysNarrowPhase::TestBodies(contact, narrowScratch, PhysShapeSet::Of(*a), ra->pose,
                                  PhysShapeSet::Of(*b), animated->transform);
      if (a->sensors.count > 0)
        PhysSensor::Probe(a->sensors.head, ra->pose, PhysShapeSet::Of(*b), animated->transform, b);
    } else if (!ra && rb) {
      PhysAnimatedBody* animated = static_cast<PhysAnimatedBody*>(a);
      if (rb->restState == kPhysResting && !rb->pushed && !animated->moved) continue;
      PhysNarrowPhase::TestBodies(contact, narrowScratch, PhysShapeSet::Of(*a), animated->transform,
                                  PhysShapeSet::Of(*b), rb->pose);
      if (b->sensors.count > 0)
        PhysSensor::Probe(b->sensors.head, rb->pose, PhysShapeSet::Of(*a), animated->transform, a);
    } else {
      // Bodies of one joint set do not collide. The null check matters: without it two bodies that
      // have no set would compare equal and be skipped.
      if (ra->jointSet && ra->jointSet == rb->jointSet) continue;
      if (ra->restState == kPhysResting && rb->restState == kPhysResting && !ra->pushed &&
          !rb->pushed)
        continue;
      PhysNarrowPhase::TestBodies(contact, narrowScratch, PhysShapeSet::Of(*a), ra->pose,
                                  PhysShapeSet::Of(*b), rb->pose);
    }
    if (!contact.hasContact) continue;
    // Set here because ResolveContact, which also sets them, may not run, while ReportContact
    // reads both.
    contact.bodyA = a;
    contact.bodyB = b;
    // The report carries the approach velocity, before the contact changes it.
    contact.relativeVelocity =
        PointVelocity(a, contact.offsetA) - PointVelocity(b, contact.offsetB);
    PhysVec approach = contact.relativeVelocity;
    // Resolving and reporting are separate bits of the code. A bad normal stops only the
    // resolution; the contact can still be reported.
    if ((code & kPhysResponseResolve) && ValidNormal(contact.normal)) ResolveContact(a, b, contact);
    contact.relativeVelocity = approach;
    if ((code & kPhysResponseReport) && contactCallback_) ReportContact(contact, code, false);
  }
}

// ---------------------------------------------------------------------------------------------
// Terrain

bool PhysSimulator::QueryOwnMesh(const PhysVec& boxMin, const PhysVec& boxMax) {
  // Appends to terrainLeaves and terrainIndices, so the caller must clear both first. Returns
  // false when no leaf meets the box.
  const PhysTriangleTree& tree = broadPhase_.staticMesh;
  tree.Query(tree.root, boxMin, boxMax, terrainLeaves);
  if (terrainLeaves.Count() == 0) return false;
  for (int i = 0; i < terrainLeaves.Count(); ++i) {
    const PhysTriangleTreeNode& leaf = tree.nodes[terrainLeaves[i]];
    for (int t = 0; t < leaf.triangleCount; ++t) {
      int number = leaf.triangles[t];
      bool seen = false;
      // A triangle may be listed by several leaves and must be tested once. Leaves holding {4, 7}
      // and {7, 9} give 4, 7, 9, in order of first appearance.
      for (int k = 0; k < terrainIndices.Count() && !seen; ++k) seen = terrainIndices[k] == number;
      if (!seen) terrainIndices.Append(number);
    }
  }
  return true;
}

void PhysSimulator::DetectTerrain() {
  PhysGeometry& mesh = terrainBody_.bound;
  // The terrain body's bound serves as a temporary mesh, refilled for each body. Its identity
  // transform means the triangles are taken in world space.
  mesh.localTransform = PhysTransform{};
  const PhysShapeSet terrainShapes = PhysShapeSet::Single(mesh);
  const PhysTransform identity;
  PhysList<PhysRigidBody>* lists[2] = {&activeRigid, &activeParticles};
  for (PhysList<PhysRigidBody>* list : lists) {
    for (PhysRigidBody* body = list->head; body; body = body->next) {
      if (body->restState == kPhysResting && !body->pushed) continue;
      terrainLeaves.Clear();
      terrainIndices.Clear();
      if (terrainQueryCallback_) {
        // Starting from null and zero makes a callback that writes nothing yield an empty mesh.
        int* indices = nullptr;
        PhysTerrainTriangle* triangles = nullptr;
        PhysVec* vertices = nullptr;
        int indexCount = 0;
        int triangleCount = 0;
        terrainQueryCallback_(&body->worldMin, &body->worldMax, &indices, &triangles, &vertices,
                              &indexCount, &triangleCount, PhysFace(body), terrainQueryUserData_);
        if (report_) profiler.Record(kPhysPhaseTerrainQuery);
        // What the caller hands back is checked: no arrays or a negative count mean no triangles,
        // and every triangle number is checked against the triangle count by the tests.
        if (!indices || !triangles || !vertices || indexCount < 0 || triangleCount < 0) {
          indexCount = 0;
          triangleCount = 0;
        }
        mesh.InitTriangleMesh(indices, indices ? indices + indexCount : nullptr, triangles,
                              vertices, triangleCount);
      } else {
        if (!QueryOwnMesh(body->worldMin, body->worldMax)) continue;
        if (report_) profiler.Record(kPhysPhaseTerrainQuery);
        const PhysTriangleTree& tree = broadPhase_.staticMesh;
        // The mesh points into terrainIndices, so that array must stay unchanged until the mesh is
        // emptied after the tests.
        mesh.InitTriangleMesh(terrainIndices.Data(), terrainIndices.Data() + terrainIndices.Count(),
                              tree.triangles, tree.vertices, -1);
      }
      // One set of bounds serves every shape and sensor of the body; without it they walk the list.
      // A few triangles under a body without sensors cost less to test than to bound.
      const bool worthBounds = body->sensors.count > 0 ||
                               mesh.meshIndexEnd - mesh.meshIndexBegin >= kPhysMeshBoundsMinimum;
      // If the bounds cannot be built, the tests still run without them.
      if (PhysMeshBoundsEnabled() && worthBounds && terrainBounds.Build(mesh))
        mesh.meshBounds = &terrainBounds;
      contact.hasContact = 0;
      PhysNarrowPhase::TestBodies(contact, narrowScratch, PhysShapeSet::Of(*body), body->pose,
                                  terrainShapes, identity);
      if (body->sensors.count > 0)
        PhysSensor::Probe(body->sensors.head, body->pose, terrainShapes, identity, nullptr);
      // Drops the pointers to the callback's arrays or the scratch indices before anything else
      // can use them. A terrain report therefore hands out the mesh already emptied.
      mesh.InitTriangleMesh(nullptr, nullptr, nullptr, nullptr, 0);
      if (!contact.hasContact) continue;
      contact.bodyA = body;
      contact.bodyB = &terrainBody_;
      // Terrain stands still, so the body's point velocity is the whole relative velocity.
      contact.relativeVelocity = PointVelocity(body, contact.offsetA);
      PhysVec approach = contact.relativeVelocity;
      // Terrain has no collision id of its own and is looked up as -1.
      const int code = responseTable_.GetResponse(body->collisionId, -1);
      // A terrain contact gets the same normal check as a body pair before it acts.
      if ((code & kPhysResponseResolve) && ValidNormal(contact.normal))
        ResolveContact(body, &terrainBody_, contact);
      contact.relativeVelocity = approach;
      if ((code & kPhysResponseReport) && contactCallback_) ReportContact(contact, code, true);
    }
  }
  // Turns the push flags over once both lists are done. A push made during this step thus keeps a
  // resting body from being skipped in the next step, and lapses after that unless it is pushed
  // again.
  for (PhysList<PhysRigidBody>* list : lists) {
    for (PhysRigidBody* r = list->head; r; r = r->next) {
      r->pushed = r->pushedThisStep;
      r->pushedThisStep = 0;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Resolution

void PhysSimulator::ApplyContactNow(PhysConstraintRow& c) {
  // The type has to be set before SetUp, which builds the contact frame for contact rows.
  c.type = kPhysRowContact;
  c.SetUp(false, false);
  c.Apply(*this, kPhysApplyImmediate, 1.0f);
}

void PhysSimulator::PushApart(PhysBodyBase* a, PhysBodyBase* b, const PhysConstraintRow& c) {
  PhysRigidBody* ra = a->AsRigid();
  PhysRigidBody* rb = b->AsRigid();
  // The normal points from B toward A, so A moves along the push and B against it.
  const PhysVec push = c.normal * c.depth;
  if (ra) {
    ra->pushedThisStep = 1;
    if (rb) {
      float total = ra->mass + rb->mass;
      // Each body moves by the other's share of the mass, so the lighter one gives way more. With
      // masses 1 and 3 and depth 0.4, A moves 0.3 and B 0.1, which together make up the depth.
      MovePosition(ra, push * (rb->mass / total));
      MovePosition(rb, -push * (ra->mass / total));
    } else {
      MovePosition(ra, push);
    }
  } else if (rb) {
    rb->pushedThisStep = 1;
    MovePosition(rb, -push);
  }
}

void PhysSimulator::ResolveContact(PhysBodyBase* a, PhysBodyBase* b, PhysConstraintRow& c) {
  PhysRigidBody* ra = a->AsRigid();
  PhysRigidBody* rb = b->AsRigid();
  // Jointed bodies are left unresolved, but the caller may still report their contact.
  if (ra && ra->SharesJointWith(b)) return;
  if (!ra && rb && rb->SharesJointWith(a)) return;
  c.bodyA = a;
  c.bodyB = b;
  // A particle as B against a full body is moved out by the whole depth, while the body keeps its
  // position. Neither joins a stack.
  if (ra && !ra->isParticle && rb && rb->isParticle) {
    ApplyContactNow(c);
    MovePosition(rb, -(c.normal * c.depth));
    return;
  }
  c.relativeVelocity = PointVelocity(a, c.offsetA) - PointVelocity(b, c.offsetB);
  const PhysVec n = c.normal;
  // With gravity (0, -1, 0), a normal of (0, -1, 0) gives 1: A is on the lower side and B may rest
  // on it. A normal of (0, 1, 0) gives -1 and swaps the roles. A sideways contact gives 0 and
  // counts as A below.
  if (PhysDot(n, gravityDirection_) >= 0.0f) {
    // A lies below B.
    if (rb) {
      ApplyContactNow(c);
      // The candidate is written from the resting body's side, so points and materials are swapped
      // and the normal is negated to point from A toward B.
      rb->JoinStack(MakeRestingCandidate(rb, a, c.localPointB, c.localPointA, -n, c.depth,
                                         c.materialB, c.materialA));
    } else {
      // The upper body is not rigid and cannot be stacked, so the rigid one below is pushed out by
      // the full depth before the impulse.
      PushApart(a, b, c);
      ApplyContactNow(c);
    }
  } else if (ra) {
    ApplyContactNow(c);
    ra->JoinStack(MakeRestingCandidate(ra, b, c.localPointA, c.localPointB, n, c.depth, c.materialA,
                                       c.materialB));
  } else {
    // The mirrored case: A is above and not rigid, so B is pushed down and out.
    PushApart(a, b, c);
    ApplyContactNow(c);
  }
}

void PhysSimulator::ReportContact(const PhysConstraintRow& c, int code, bool terrain) {
  // One record is reused for every report, so a callback that needs the data later must copy it.
  PhysContactInfo& info = contactInfo_;
  info.bodyA = PhysFace(c.bodyA);
  info.bodyB = terrain ? nullptr : PhysFace(c.bodyB);
  info.kindA = c.bodyA->isRigid ? kPhysKindRigid : kPhysKindAnimated;
  info.kindB = terrain ? kPhysKindTerrain : (c.bodyB->isRigid ? kPhysKindRigid : kPhysKindAnimated);
  info.geometryA = c.geometryA;
  info.geometryB = terrain ? &terrainBody_.bound : c.geometryB;
  // Compares the whole code rather than testing a bit, so a code with further bits set keeps the
  // real materials.
  const bool override = !terrain && code == kPhysResponseReportAnonymous;
  info.materialA = override ? kOverriddenMaterial : c.materialA;
  info.materialB = override ? kOverriddenMaterial : c.materialB;
  info.localPointA = c.localPointA;
  info.localPointB = c.localPointB;
  info.worldPointA = c.worldPointA;
  info.worldPointB = c.worldPointB;
  info.relativeVelocity = c.relativeVelocity;
  info.normal = c.normal;
  // Both detection stages check that a callback is set before they call this method; it makes no
  // check itself.
  contactCallback_(&info, contactUserData_);
}

}  // namespace physics_internal
