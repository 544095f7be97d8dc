// Convex polytopes (boxes, convex meshes, terrain triangles): face climbing and Gauss-map edge
// search.
#include "Physics/PhysPolytope.h"

#include <cmath>
#include <initializer_list>

#include "Physics/PhysMath.h"
#include "Physics/PhysNarrowPhase.h"

namespace physics_internal {

namespace {

// Box tables shared by every box, independent of its size. A corner index holds one sign bit per
// axis: 4 for x, 2 for y, 1 for z. Face f has normal kBoxNormals[f], so face 0 (+y) lists corners
// 2, 3, 6 and 7, the ones with bit 2 set. The tables refer to each other by index and must be
// changed together.
const PhysVec kBoxNormals[6] = {{0, 1, 0, 0},  {0, -1, 0, 0}, {1, 0, 0, 0},
                                {-1, 0, 0, 0}, {0, 0, 1, 0},  {0, 0, -1, 0}};
const PhysPolyFace kBoxFaces[6] = {
    {{2, 3, 4, 5}, {2, 3, 6, 7}, {0, 1, 2, 3}},  {{2, 3, 4, 5}, {0, 1, 4, 5}, {4, 5, 6, 7}},
    {{0, 1, 4, 5}, {4, 5, 6, 7}, {0, 4, 8, 9}},  {{0, 1, 4, 5}, {0, 1, 2, 3}, {1, 5, 10, 11}},
    {{0, 1, 2, 3}, {1, 3, 5, 7}, {2, 6, 8, 10}}, {{0, 1, 2, 3}, {0, 2, 4, 6}, {3, 7, 9, 11}},
};
// Each entry is face0, face1, vertex0, vertex1. Edge 0 joins faces 0 (+y) and 2 (+x) and runs from
// corner 6 to corner 7, which differ only in the z bit.
const PhysPolyEdge kBoxEdges[12] = {{0, 2, 6, 7}, {0, 3, 2, 3}, {0, 4, 3, 7}, {0, 5, 2, 6},
                                    {1, 2, 4, 5}, {1, 3, 0, 1}, {1, 4, 1, 5}, {1, 5, 0, 4},
                                    {2, 4, 5, 7}, {2, 5, 4, 6}, {3, 4, 1, 3}, {3, 5, 0, 2}};
const uint8_t kBoxVertexEdgeLists[8][4] = {{5, 7, 11, 255}, {5, 6, 10, 255}, {1, 3, 11, 255},
                                           {1, 2, 10, 255}, {4, 7, 9, 255},  {4, 6, 8, 255},
                                           {0, 3, 9, 255},  {0, 2, 8, 255}};
const uint8_t* const kBoxVertexEdges[8] = {
    kBoxVertexEdgeLists[0], kBoxVertexEdgeLists[1], kBoxVertexEdgeLists[2], kBoxVertexEdgeLists[3],
    kBoxVertexEdgeLists[4], kBoxVertexEdgeLists[5], kBoxVertexEdgeLists[6], kBoxVertexEdgeLists[7]};

// A triangle is treated as a flat solid with two faces, front and back, over the same three
// vertices and edges. Every edge therefore lies between face 0 and face 1, whose normals are
// opposite.
const PhysPolyFace kTriangleFaces[2] = {{{0, 1, 0, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}},
                                        {{1, 0, 0, 0}, {0, 1, 2, 0}, {0, 1, 2, 0}}};
const PhysPolyEdge kTriangleEdges[3] = {{0, 1, 0, 1}, {0, 1, 1, 2}, {0, 1, 2, 0}};
const uint8_t kTriangleVertexEdgeLists[3][3] = {{0, 2, 255}, {0, 1, 255}, {1, 2, 255}};
const uint8_t* const kTriangleVertexEdges[3] = {
    kTriangleVertexEdgeLists[0], kTriangleVertexEdgeLists[1], kTriangleVertexEdgeLists[2]};

enum Side { kSideFaceA = 0, kSideFaceB = 1, kSideEdges = 2 };

// Best separating-axis candidate so far. Scores of overlapping axes are negative and the one
// nearest zero wins, so best starts far below them. For a face, planeNormal points out of the
// operand named by side; for an edge pair its sign is arbitrary and planeS carries the matching
// sign.
struct SearchState {
  float best = -1000000.0f;
  PhysVec planeNormal;
  float planeS = 0.0f;
  int side = kSideFaceA;
  int face = 0;     // the best face, on `side`
  int support = 0;  // the other operand's support vertex for that face
  int edgeA = 0;
  int edgeB = 0;
  bool found = false;
};

// Fills p with borrowed pointers, so boxVertices or the convex mesh must outlive p, and two box
// operands need separate corner arrays. Returns false for other shape types and for a missing or
// empty mesh.
bool InitOperand(PhysPolytope& p, const PhysGeometry& g, const PhysTransform& pose,
                 PhysVec* boxVertices) {
  p.pose = pose;
  if (g.shapeType == kPhysShapeBox) {
    // The sign bits match the static box tables. With dims (1, 2, 3), corner 5 (binary 101) is (1,
    // -2, 3).
    for (int i = 0; i < 8; ++i)
      boxVertices[i] = PhysV((i & 4) ? g.dims[0] : -g.dims[0], (i & 2) ? g.dims[1] : -g.dims[1],
                             (i & 1) ? g.dims[2] : -g.dims[2]);
    p.faceCount = 6;
    p.vertexCount = 8;
    p.edgeCount = 12;
    p.edgesPerFace = 4;
    p.normals = kBoxNormals;
    p.vertices = boxVertices;
    p.faces = kBoxFaces;
    p.vertexEdges = kBoxVertexEdges;
    p.edges = kBoxEdges;
    p.isBox = true;
    return true;
  }
  if (g.shapeType == kPhysShapeConvexMesh && g.convexMesh) {
    const PhysConvexMesh& m = *g.convexMesh;
    // Face indices are stored as uint8_t and 255 is the end marker, so at most 255 faces (0 to
    // 254) can be addressed.
    if (m.faceCount <= 0 || m.vertexCount <= 0 || m.edgeCount <= 0 || m.faceCount > 255)
      return false;
    p.faceCount = m.faceCount;
    p.vertexCount = m.vertexCount;
    p.edgeCount = m.edgeCount;
    p.edgesPerFace = 3;
    p.normals = m.planes;
    p.vertices = m.vertices;
    p.faces = m.faces;
    p.vertexEdges = m.vertexEdges;
    p.edges = m.edges;
    p.isBox = false;
    return true;
  }
  return false;
}

PhysVec WorldVertex(const PhysPolytope& p, int v) {
  return PhysTransformPoint(p.vertices[v], p.pose);
}
// Only x, y and z are rotated: the normals of a convex mesh are its planes, which carry the plane
// offset in w.
PhysVec WorldNormal(const PhysPolytope& p, int f) {
  return PhysMulRows(PhysV(p.normals[f].x, p.normals[f].y, p.normals[f].z), p.pose.row);
}

// The vertex of y deepest along minus the world direction n.
int Support(const PhysPolytope& y, const PhysVec& n) {
  // The direction is taken into y's local space once, so vertices can be compared there without
  // transforming each one.
  PhysVec l = -PhysDotRows(n, y.pose.row);
  // A box needs no search: each sign of l picks one bit. For l = (1, -1, 1) the result is 4 + 0 +
  // 1 = 5.
  if (y.isBox) return (l.x >= 0.0f ? 4 : 0) + (l.y >= 0.0f ? 2 : 0) + (l.z >= 0.0f ? 1 : 0);
  // Hill climb along edges, taking the first neighbour that is strictly better. Vertex 0's own
  // projection is not entered in best, so the first step leaves it for a neighbour, and the climb
  // comes back if vertex 0 is the deepest. On a convex hull a vertex with no better neighbour is
  // the overall extreme.
  int current = 0;
  float best = -1000000.0f;
  for (int guard = 0; guard < 4 * y.vertexCount + 4; ++guard) {
    int moveTo = -1;
    for (const uint8_t* e = y.vertexEdges[current]; *e != kPhysPolyListEnd; ++e) {
      const PhysPolyEdge& edge = y.edges[*e];
      int other = edge.vertex0 == current ? edge.vertex1 : edge.vertex0;
      float d = PhysDot(PhysV(y.vertices[other].x, y.vertices[other].y, y.vertices[other].z), l);
      if (d > best) {
        best = d;
        moveTo = other;
        break;
      }
    }
    if (moveTo < 0) break;
    current = moveTo;
  }
  return current;
}

float Score(const PhysNarrowScratch& s, PhysVec n, float sep) {
  float x = sep;
  if (x < 0.0f) {
    x = -x;
    n = -n;
  }
  float den = (x - PhysDot(s.scale, n)) * s.scaleLength;
  // A zero denominator with overlap scores too low to replace any best; without overlap it counts
  // as separation.
  if (den == 0.0f) return x > 0.0f ? -1e30f : 0.0f;
  return -(x / den);
}

// One face of x against y; false when it separates them.
bool EvaluateFace(const PhysNarrowScratch& scratch, const PhysPolytope& x, const PhysPolytope& y,
                  int side, int f, SearchState& state, bool& improved, float* scoreOut = nullptr) {
  PhysVec nw = WorldNormal(x, f);
  PhysVec p = WorldVertex(x, x.faces[f].vertices[0]);
  int v = Support(y, nw);
  PhysVec q = WorldVertex(y, v);
  // Depth of y's support vertex below the face plane: positive when it lies inside, negative when
  // the whole of y is beyond the face.
  float sep = PhysDot(nw, p) - PhysDot(nw, q);
  float score = Score(scratch, nw, sep);
  if (scoreOut) *scoreOut = score;
  if (score >= 0.0f) return false;
  // A strict comparison keeps the earlier feature on ties. The flag improved is only ever set
  // here, so the caller has to clear it.
  if (score > state.best) {
    state.best = score;
    state.planeNormal = nw;
    state.planeS = sep;
    state.side = side;
    state.face = f;
    state.support = v;
    state.found = true;
    improved = true;
  }
  return true;
}

// Climbs from the start face over neighbours. The climb follows this operand's own best face and
// walks across coplanar neighbours, so it neither stops on a plateau nor at a start face that does
// not beat the other operand's best; the shared best improves only on strictly better scores. (A
// climb that went on only while the shared best improved stopped at the coplanar twin of a
// triangulated box's first face: one such hull resting 0.1 deep on another got a contact 2 deep
// along a side.)
bool SearchFaces(PhysNarrowScratch& scratch, const PhysPolytope& x, const PhysPolytope& y, int side,
                 int start, SearchState& state) {
  // The flags are shared scratch, so those of this operand's faces are cleared before each climb.
  for (int f = 0; f < x.faceCount; ++f) scratch.faceVisited[f] = false;
  if (start < 0 || start >= x.faceCount) start = 0;
  scratch.faceVisited[start] = true;
  bool improved = false;
  float localBest = 0.0f;
  if (!EvaluateFace(scratch, x, y, side, start, state, improved, &localBest)) return false;
  int current = start;
  for (int guard = 0; guard <= x.faceCount; ++guard) {
    int next = -1;
    float nextScore = localBest;
    int level = -1;
    for (int k = 0; k < x.edgesPerFace; ++k) {
      int nb = x.faces[current].neighbours[k];
      // A face is marked as soon as it is scored, even if the climb does not move there, so each
      // face is evaluated at most once and the walk over level faces cannot cycle.
      if (nb >= x.faceCount || scratch.faceVisited[nb]) continue;
      scratch.faceVisited[nb] = true;
      bool better = false;
      float score = 0.0f;
      // One separating face settles the whole test, so the climb stops without looking further.
      if (!EvaluateFace(scratch, x, y, side, nb, state, better, &score)) return false;
      if (score > nextScore) {
        next = nb;
        nextScore = score;
      } else if (level < 0 && score >= localBest - 1e-6f * std::fabs(localBest)) {
        // Remembers the first neighbour that is level within a relative tolerance: with localBest
        // -0.05, scores down to about -0.05000005 count. It is used only if no neighbour is
        // strictly better.
        level = nb;
      }
    }
    if (next >= 0) {
      localBest = nextScore;
      current = next;
    } else if (level >= 0) {
      // localBest stays unchanged on a level move, so a run of almost equal faces cannot drift
      // downhill.
      current = level;
    } else {
      break;
    }
  }
  return true;
}

// The sign tells on which side of the plane through the origin, v and w the vector u lies; the arc
// test in SearchEdges relies on it.
float Det(const PhysVec& u, const PhysVec& v, const PhysVec& w) {
  return PhysDot(u, PhysCross(v, w));
}

// Queues an edge pair once per search. The history keeps pairs after they are popped, so a pair
// already tested is not queued again, which also makes the search end. When either list is full
// the pair is counted as dropped and the search goes on with those already queued.
void PushPair(PhysNarrowScratch& s, int ex, int ey) {
  for (int i = 0; i < s.edgeHistoryCount; ++i)
    if (s.edgeHistory[i].edgeX == ex && s.edgeHistory[i].edgeY == ey) return;
  if (s.edgeHistoryCount >= PhysNarrowScratch::kEdgeHistoryCapacity ||
      s.edgePairCount >= PhysNarrowScratch::kEdgePairCapacity) {
    ++s.droppedEdgePairs;
    s.ReportOnce("Edge pair list full; further edge pairs are not tested.\n", s.edgeDropReported);
    return;
  }
  PhysEdgePair pair{static_cast<uint8_t>(ex), static_cast<uint8_t>(ey)};
  s.edgeHistory[s.edgeHistoryCount++] = pair;
  s.edgePairs[s.edgePairCount++] = pair;
}

// Edge pairs of a and b; a triangle operand b bends its edge normals inward by `inward`. False on
// separation.
bool SearchEdges(PhysNarrowScratch& s, const PhysPolytope& a, const PhysPolytope& b,
                 SearchState& state, const PhysVec* inward) {
  // Scale must point from b to a here, as it does for a's faces, because Score compares it with
  // the direction of each edge axis.
  s.edgePairCount = 0;
  s.edgeHistoryCount = 0;
  s.edgeDropReported = false;
  // Seeds come from the best face: each of its edges is paired with each edge meeting at the other
  // operand's support vertex. The first index of a pair belongs to a and the second to b,
  // whichever side owns the face.
  if (state.side == kSideFaceA) {
    for (int k = 0; k < a.edgesPerFace; ++k)
      for (const uint8_t* e = b.vertexEdges[state.support]; *e != kPhysPolyListEnd; ++e)
        PushPair(s, a.faces[state.face].edges[k], *e);
  } else if (state.side == kSideFaceB) {
    for (const uint8_t* e = a.vertexEdges[state.support]; *e != kPhysPolyListEnd; ++e)
      for (int k = 0; k < b.edgesPerFace; ++k) PushPair(s, *e, b.faces[state.face].edges[k]);
  }
  while (s.edgePairCount > 0) {
    PhysEdgePair pair = s.edgePairs[--s.edgePairCount];
    const PhysPolyEdge& ea = a.edges[pair.edgeX];
    const PhysPolyEdge& eb = b.edges[pair.edgeY];
    // On the unit sphere an edge is the arc between its two face normals. Negating b's normals
    // makes two edges a candidate axis exactly when their arcs cross.
    PhysVec a0 = WorldNormal(a, ea.face0), a1 = WorldNormal(a, ea.face1);
    PhysVec b0 = -WorldNormal(b, eb.face0), b1 = -WorldNormal(b, eb.face1);
    // A triangle's two normals are exactly opposite, so they define no single arc and the
    // determinants built on b1 and b0 would vanish. Adding 0.01 of the edge's inward direction
    // tilts both the same way and fixes which half circle the arc follows.
    if (inward) {
      b0 = PhysNormalize(b0 + inward[pair.edgeY] * 0.01f);
      b1 = PhysNormalize(b1 + inward[pair.edgeY] * 0.01f);
    }
    float c1 = Det(b0, a1, a0), c2 = Det(b1, a1, a0), c3 = Det(a0, b1, b0), c4 = Det(a1, b1, b0);
    // The first product requires b's normals on opposite sides of a's arc plane, the second
    // requires the reverse, and the third rejects arcs on opposite sides of the sphere. A zero
    // determinant fails the test as well.
    if (!(c1 * c2 < 0.0f && c3 * c4 < 0.0f && c4 * c1 > 0.0f)) continue;
    PhysVec pa0 = WorldVertex(a, ea.vertex0), pa1 = WorldVertex(a, ea.vertex1);
    PhysVec pb0 = WorldVertex(b, eb.vertex0), pb1 = WorldVertex(b, eb.vertex1);
    PhysVec n = PhysNormalize(PhysCross(pa1 - pa0, pb1 - pb0));
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) continue;
    // Any point of each edge would do, since n is perpendicular to both edges. The sign depends on
    // the order of the edge vertices; Score and FeatureContact both allow for either.
    float sep = PhysDot(n, pa0 - pb0);
    float score = Score(s, n, sep);
    if (score >= 0.0f) return false;
    // Only a pair that improves the best spreads to its neighbours, so the search climbs instead
    // of testing all pairs.
    if (score <= state.best) continue;
    state.best = score;
    state.side = kSideEdges;
    state.edgeA = pair.edgeX;
    state.edgeB = pair.edgeY;
    state.planeNormal = n;
    state.planeS = sep;
    state.found = true;
    // The neighbours keep one edge of the pair and replace the other by an edge sharing one of its
    // end vertices.
    for (int vb : {eb.vertex0, eb.vertex1})
      for (const uint8_t* e = b.vertexEdges[vb]; *e != kPhysPolyListEnd; ++e)
        if (*e != pair.edgeY) PushPair(s, pair.edgeX, *e);
    for (int va : {ea.vertex0, ea.vertex1})
      for (const uint8_t* e = a.vertexEdges[va]; *e != kPhysPolyListEnd; ++e)
        if (*e != pair.edgeX) PushPair(s, *e, pair.edgeY);
  }
  return true;
}

void SetScale(PhysNarrowScratch& s, const PhysVec& d) {
  s.scale = d;
  s.scaleLength = PhysLength(d);
}

// Faces of b point towards a, so they are scored with scale running from a to b. Callers flip it
// before testing them and flip it back before the edge search.
void NegateScale(PhysNarrowScratch& s) { s.scale = -s.scale; }

// The contact of the best feature; false when an edge pair's closest points fall outside the edges.
bool FeatureContact(const PhysPolytope& a, const PhysPolytope& b, const SearchState& st,
                    PhysSatResult& out) {
  if (st.side == kSideEdges) {
    const PhysPolyEdge& ea = a.edges[st.edgeA];
    const PhysPolyEdge& eb = b.edges[st.edgeB];
    PhysVec onA, onB;
    if (!PhysNarrowPhase::ClosestSegmentPoints(
            WorldVertex(a, ea.vertex0), WorldVertex(a, ea.vertex1), WorldVertex(b, eb.vertex0),
            WorldVertex(b, eb.vertex1), onA, onB))
      return false;
    out.pointA = onA;
    out.pointB = onB;
    // Every branch yields a normal pointing from b towards a. A positive planeS means the axis
    // points from a to b, so it is negated; otherwise the axis is kept and the depth changes sign.
    if (st.planeS > 0.0f) {
      out.normal = -st.planeNormal;
      out.depth = st.planeS;
    } else {
      out.normal = st.planeNormal;
      out.depth = -st.planeS;
    }
  } else if (st.side == kSideFaceA) {
    out.normal = -st.planeNormal;
    out.depth = st.planeS;
    // The support vertex is the contact on b, and moving it out by the depth along a's face normal
    // gives the point on a's face plane.
    out.pointB = WorldVertex(b, st.support);
    out.pointA = out.pointB - out.normal * out.depth;
  } else {
    out.normal = st.planeNormal;
    out.depth = st.planeS;
    // The same with the roles swapped. If b's top face is at y = 1 and a's vertex at y = 0.9, the
    // depth is 0.1, pointA is at 0.9 and pointB at 1.0.
    out.pointA = WorldVertex(a, st.support);
    out.pointB = out.pointA + out.normal * out.depth;
  }
  out.found = true;
  return true;
}

// A box or convex mesh against the triangle operand in scratch; the deepest feature's contact.
bool PolytopeTriangle(PhysNarrowScratch& s, const PhysPolytope& a, const PhysPolytope& tri,
                      const PhysVec& centroid, PhysSatResult& out) {
  // The centroid stands for the triangle's centre. The scale is set afresh on each call, so an
  // early return that leaves it negated does no harm to the next triangle.
  SetScale(s, PhysPosition(a.pose) + PhysV(0.1f, 0.1f, 0.1f) - centroid);
  SearchState st;
  if (!SearchFaces(s, a, tri, kSideFaceA, 0, st)) return false;
  NegateScale(s);
  // With only two faces there is nothing to climb; both sides are scored directly.
  for (int f = 0; f < 2; ++f) {
    bool improved = false;
    if (!EvaluateFace(s, tri, a, kSideFaceB, f, st, improved)) return false;
  }
  NegateScale(s);
  // Kept from before the edge search, so a face contact is still at hand if the winning edge pair
  // has no closest points within its edges.
  SearchState faces = st;
  if (!SearchEdges(s, a, tri, st, s.triangleInward)) return false;
  if (FeatureContact(a, tri, st, out)) return true;
  ++s.edgeContactsMissed;
  return FeatureContact(a, tri, faces, out);
}

}  // namespace

namespace PhysNarrowPhase {

// Tests a's faces, then b's faces, then edge pairs, all improving one SearchState; any separating
// axis ends the test. The contact is cleared first, so every early return leaves none.
void PolytopePair(PhysConstraintRow& c, PhysNarrowScratch& s, const PhysGeometry& ga,
                  const PhysTransform& pa, const PhysGeometry& gb, const PhysTransform& pb) {
  c.hasContact = 0;
  PhysPolytope a, b;
  if (!InitOperand(a, ga, pa, s.boxVertices[0]) || !InitOperand(b, gb, pb, s.boxVertices[1]))
    return;
  // The unequal offsets keep the scale from being zero when both positions coincide. A zero scale
  // would make every denominator in Score zero, and no axis could then beat the starting best.
  SetScale(
      s, PhysPosition(pa) + PhysV(0.1f, 0.1f, 0.1f) - (PhysPosition(pb) + PhysV(0.2f, 0.2f, 0.2f)));
  SearchState st;
  if (!SearchFaces(s, a, b, kSideFaceA, 0, st)) return;
  NegateScale(s);
  // st.support is still a vertex of b here, since only a's faces have been scored. A face next to
  // that vertex lies near the contact and gives the climb a good start.
  int start = b.edges[*b.vertexEdges[st.support]].face0;
  if (!SearchFaces(s, b, a, kSideFaceB, start, st)) return;
  NegateScale(s);
  SearchState faces = st;
  if (!SearchEdges(s, a, b, st, nullptr)) return;
  // An edge pair whose closest points miss the edges does not touch there: the best face gives the
  // contact, as in the triangle test. No contact at all would let overlapping hulls pass through
  // each other.
  PhysSatResult r;
  if (!FeatureContact(a, b, st, r)) {
    ++s.edgeContactsMissed;
    if (!FeatureContact(a, b, faces, r)) return;
  }
  c.SetContact(r.depth, r.normal, r.pointA, r.pointB);
}

// Tests the convex operand against each listed triangle and keeps a single contact, the deepest
// one, together with that triangle's material.
void ConvexMesh(PhysConstraintRow& c, PhysNarrowScratch& s, const PhysGeometry& convex,
                const PhysTransform& pa, const PhysGeometry& mesh) {
  c.hasContact = 0;
  PhysPolytope a;
  if (!InitOperand(a, convex, pa, s.boxVertices[0])) return;
  if (!mesh.meshIndexBegin || !mesh.meshTriangles || !mesh.meshVertices) return;
  PhysPolytope tri;
  tri.faceCount = 2;
  tri.vertexCount = 3;
  tri.edgeCount = 3;
  tri.edgesPerFace = 3;
  // These point into scratch, so refilling the arrays in the loop changes the operand without
  // setting it up again.
  tri.normals = s.triangleNormals;
  tri.vertices = s.triangleVertices;
  tri.faces = kTriangleFaces;
  tri.vertexEdges = kTriangleVertexEdges;
  tri.edges = kTriangleEdges;
  tri.isBox = false;
  tri.pose = PhysTransform{};
  PhysSatResult best;
  best.depth = -1000000.0f;
  int material = 0;
  for (const int* it = mesh.meshIndexBegin; it < mesh.meshIndexEnd; ++it) {
    const PhysTerrainTriangle* found = PhysMeshTriangle(mesh, *it);
    if (!found) continue;
    const PhysTerrainTriangle& t = *found;
    PhysWorldTriangle world;
    world.Init(mesh.meshVertices[t.vertex0], mesh.meshVertices[t.vertex1],
               mesh.meshVertices[t.vertex2]);
    if (world.IsDegenerate()) continue;
    for (int k = 0; k < 3; ++k) {
      s.triangleVertices[k] = world.v[k];
      // Indexed by triangle edge, as SearchEdges looks it up by the edge's number.
      s.triangleInward[k] = PhysNormalize(PhysCross(world.normal, world.e[k]));
    }
    s.triangleNormals[0] = world.normal;
    s.triangleNormals[1] = -world.normal;
    PhysVec centroid = (world.v[0] + world.v[1] + world.v[2]) * (1.0f / 3.0f);
    PhysSatResult current;
    if (!PolytopeTriangle(s, a, tri, centroid, current)) continue;
    // The strict comparison keeps the first of equally deep triangles.
    if (current.depth > best.depth) {
      best = current;
      material = t.material;
    }
  }
  if (!best.found) return;
  c.SetContact(best.depth, best.normal, best.pointA, best.pointB);
  c.materialB = material;
}

}  // namespace PhysNarrowPhase

// Builds the adjacency tables from a triangle list. Triangles must be wound counterclockwise seen
// from outside, because the face tests take the normals as outward. The mesh is reset first, so
// after a failure it has no faces and InitOperand refuses it.
bool PhysConvexMeshStorage::Build(const PhysVec* vertexArray, int vertexCount,
                                  const int (*triangles)[3], int triangleCount) {
  mesh = PhysConvexMesh{};
  if (vertexCount <= 0 || vertexCount > kMaxVertices || triangleCount <= 0 ||
      triangleCount > kMaxFaces)
    return false;
  int edgeCount = 0;
  int vertexEdgeCounts[kMaxVertices] = {};
  for (int v = 0; v < vertexCount; ++v)
    vertices[v] = PhysV(vertexArray[v].x, vertexArray[v].y, vertexArray[v].z);
  for (int f = 0; f < triangleCount; ++f) {
    const int* t = triangles[f];
    for (int k = 0; k < 3; ++k)
      if (t[k] < 0 || t[k] >= vertexCount) return false;
    PhysVec n =
        PhysNormalize(PhysCross(vertices[t[1]] - vertices[t[0]], vertices[t[2]] - vertices[t[1]]));
    // Rejects triangles without area, including those that repeat a vertex index.
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return false;
    // For a triangle in the plane z = 2 facing up, this stores (0, 0, 1, -2).
    planes[f] = PhysVec{n.x, n.y, n.z, -PhysDot(n, vertices[t[0]])};
    PhysPolyFace& face = faces[f];
    for (int k = 0; k < 3; ++k) {
      face.vertices[k] = static_cast<uint8_t>(t[k]);
      int v0 = t[k], v1 = t[(k + 1) % 3];
      int found = -1;
      // With consistent winding, the neighbouring triangle runs along a shared edge in the
      // opposite direction. So the match looks for the reversed vertex pair whose second face is
      // still open.
      for (int e = 0; e < edgeCount; ++e)
        if (edges[e].vertex0 == v1 && edges[e].vertex1 == v0 && edges[e].face1 == kPhysPolyListEnd)
          found = e;
      if (found < 0) {
        if (edgeCount >= kMaxEdges) return false;
        found = edgeCount++;
        edges[found] = PhysPolyEdge{static_cast<uint8_t>(f), kPhysPolyListEnd,
                                    static_cast<uint8_t>(v0), static_cast<uint8_t>(v1)};
        for (int v : {v0, v1}) {
          // At most 15 edges per vertex, as the end marker is still to be written after them.
          if (vertexEdgeCounts[v] >= 15) return false;
          vertexEdgeLists[v][vertexEdgeCounts[v]++] = static_cast<uint8_t>(found);
        }
      } else {
        edges[found].face1 = static_cast<uint8_t>(f);
      }
      face.edges[k] = static_cast<uint8_t>(found);
    }
    // The fourth slots serve the four-sided box faces; with edgesPerFace at 3 they are not read
    // for a mesh.
    face.vertices[3] = face.edges[3] = face.neighbours[3] = 0;
  }
  for (int e = 0; e < edgeCount; ++e)
    if (edges[e].face1 == kPhysPolyListEnd) return false;  // not closed
  for (int f = 0; f < triangleCount; ++f)
    for (int k = 0; k < 3; ++k) {
      // This needs a second pass, because an edge knows both of its faces only after all triangles
      // are read. Neighbour k is the face across edge k.
      const PhysPolyEdge& e = edges[faces[f].edges[k]];
      faces[f].neighbours[k] = e.face0 == f ? e.face1 : e.face0;
    }
  for (int v = 0; v < vertexCount; ++v) {
    // A vertex in no triangle would have an empty edge list, while PolytopePair reads the first
    // edge of a support vertex without checking for the end marker.
    if (vertexEdgeCounts[v] == 0) return false;
    vertexEdgeLists[v][vertexEdgeCounts[v]] = kPhysPolyListEnd;
    vertexEdges[v] = vertexEdgeLists[v];
  }
  // Filled in only after every check has passed. The mesh points at the arrays written above, so
  // they must stay in place while it is used, and another Build rewrites them under any operand
  // still using them.
  mesh.faceCount = triangleCount;
  mesh.vertexCount = vertexCount;
  mesh.edgeCount = edgeCount;
  mesh.planes = planes;
  mesh.vertices = vertices;
  mesh.faces = faces;
  mesh.vertexEdges = vertexEdges;
  mesh.edges = edges;
  return true;
}

}  // namespace physics_internal
