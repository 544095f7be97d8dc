/*
 * Reads a path of cubic curves and turns it into a ring of straight ground-plane lines for
 * position queries. Read loads the segments and calls BuildLines, which samples them through
 * PathPoint at even steps; FitToGround can then set the lines' heights from the physics.
 * DistanceTo and FindNearestPoint work on the ring in x and y only, so they need it built first.
 * The ring is linked in a circle even for an open path, so walks are bounded by ringSize_ and not
 * by a null link.
 */
#include "Game/Spline.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "Core/Geometry/GeometryFunctions.h"
#include "Files/FileReader.h"
#include "Game/CarPhysics.h"
#include "Render/MaterialManager.h"

namespace {

constexpr std::uint32_t kSegmentBytes = 12 * 4;
// As many vertices as 16-bit indices can address.
constexpr std::size_t kMaxVisualVertices = 65536;

float Distance2D2(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  float dx = a.x - b.x;
  float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

// The points must differ in x or y, because the direction is divided by their distance; BuildLines
// skips pairs that don't. The angle lies from 0 up to 2 pi: a line along +x gets pi, one along +y
// gets 1.5 pi and one along -x gets 0.
void FillLine(CPLine& line, const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  line.from = a;
  line.to = b;
  float dx = b.x - a.x;
  float dy = b.y - a.y;
  float length = std::sqrt(dx * dx + dy * dy);
  float ux = dx / length;
  float uy = dy / length;
  float angle = (uy > 0.0f ? ClampedAcos(ux) : -ClampedAcos(ux)) + std::numbers::pi_v<float>;
  line.angle = std::isnan(angle) ? 0.0f : angle;
  line.normal[0] = uy;
  line.normal[1] = -ux;
  // With this offset, normal · p + offset is the signed distance of p from the line, positive to
  // the right of travel.
  line.offset = ux * a.y - uy * a.x;
  line.minCorner = D3DXVECTOR3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), 0.0f);
  line.maxCorner = D3DXVECTOR3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), 0.0f);
  line.centre = D3DXVECTOR3((line.minCorner.x + line.maxCorner.x) * 0.5f,
                            (line.minCorner.y + line.maxCorner.y) * 0.5f, (a.z + b.z) * 0.5f);
}

}  // namespace

// Cubic Bezier: t = 0 gives start and t = 1 gives end, while the two controls only pull the curve
// towards them.
D3DXVECTOR3 CPSplineSegment::Evaluate(float t) const {
  float s = 1.0f - t;
  float b0 = s * s * s;
  float b1 = 3.0f * t * s * s;
  float b2 = 3.0f * t * t * s;
  float b3 = t * t * t;
  return D3DXVECTOR3(b0 * start.x + b1 * control1.x + b2 * control2.x + b3 * end.x,
                     b0 * start.y + b1 * control1.y + b2 * control2.y + b3 * end.y,
                     b0 * start.z + b1 * control1.z + b2 * control2.z + b3 * end.z);
}

void CPSplineSegment::PointAtDistance(float d, D3DXVECTOR3& point, D3DXVECTOR3& direction) const {
  float t = d / length;
  point = Evaluate(t);
  D3DXVECTOR3 ahead = Evaluate(t + 0.1f);
  direction = D3DXVECTOR3(ahead.x - point.x, ahead.y - point.y, ahead.z - point.z);
}

CPSpline::CPSpline() : CPGameObject("CPSpline") {}

CPSpline::~CPSpline() = default;

bool CPSpline::IsNearSquare(const D3DXVECTOR3& position, float halfSize, const D3DXVECTOR3& point) {
  return point.x >= position.x - halfSize && point.x <= position.x + halfSize &&
         point.y >= position.y - halfSize && point.y <= position.y + halfSize;
}

bool CPSpline::Read(CPFileReader& reader) {
  totalLength = 0.0f;
  segments.clear();
  bool whole = true;
  if (reader.GetRemaining() < 4) return false;
  std::uint32_t nameLength = static_cast<std::uint32_t>(reader.ReadInt());
  if (nameLength > reader.GetRemaining()) return false;
  std::string text(nameLength, '\0');
  reader.Read(text.data(), nameLength);
  // The stored length may include a terminator, so the name is cut at the first zero byte.
  pathName = text.substr(0, text.find('\0'));
  if (reader.GetRemaining() < 8) return false;
  closed = reader.ReadInt() != 0;
  std::uint32_t count = static_cast<std::uint32_t>(reader.ReadInt());
  // Dividing the remaining bytes, instead of multiplying the count, keeps a huge count from
  // overflowing the check.
  if (count > reader.GetRemaining() / kSegmentBytes) {
    // Keep the whole segments there are; the caller stops the load.
    count = reader.GetRemaining() / kSegmentBytes;
    whole = false;
  }
  auto readPoint = [&reader](D3DXVECTOR3& p) {
    p.x = reader.ReadFloat();
    p.y = reader.ReadFloat();
    p.z = reader.ReadFloat();
  };
  segments.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    CPSplineSegment segment;
    // Both end points come before the controls in the file, which is not their order along the
    // curve.
    readPoint(segment.start);
    readPoint(segment.end);
    readPoint(segment.control1);
    readPoint(segment.control2);
    for (float t = 0.1f; t <= 1.0f; t += 0.1f) {
      D3DXVECTOR3 p = segment.Evaluate(t);
      D3DXVECTOR3 d(p.x - segment.start.x, p.y - segment.start.y, p.z - segment.start.z);
      segment.length = D3DXVec3Length(&d);
    }
    totalLength += segment.length;
    segments.push_back(segment);
  }
  BuildLines();
  if (CPMaterialManager* manager = CPMaterialManager::Instance())
    visualMaterial = manager->GetMaterial(10, "test.fx", {"error.tga"});
  return whole;
}

// Walks the segments, taking each length off d until the rest fits. On a closed path with segments
// of 10 and 20, d = 35 wraps to 5 in the first, and d = 15 leaves 5 in the second, at t = 0.25. On
// failure the point is left untouched.
bool CPSpline::PathPoint(float d, D3DXVECTOR3& point) const {
  if (!closed && d > totalLength) return false;
  if (closed && d > totalLength && totalLength > 0.0f) d = std::fmod(d, totalLength);
  for (const CPSplineSegment& segment : segments) {
    // A segment without length has no points of its own (and would divide by zero).
    if (!(segment.length > 0.0f)) continue;
    if (d <= segment.length) {
      D3DXVECTOR3 direction;
      segment.PointAtDistance(d, point, direction);
      return true;
    }
    d -= segment.length;
  }
  return false;
}

void CPSpline::BuildLines() {
  lines.clear();
  visualVertices.clear();
  visualIndices.clear();
  ringSize_ = 0;
  // One line exists even for an empty path, so firstLine and cursor are never null after a build;
  // a ringSize_ of 0 tells that it holds nothing.
  lines.push_back(std::make_unique<CPLine>());
  firstLine = lines.back().get();
  CPLine* current = firstLine;
  CPLine* lastFilled = nullptr;
  D3DXVECTOR3 a;
  D3DXVECTOR3 b;
  // Counted in whole steps: adding 10.5 to a large float distance no longer moves it.
  for (std::uint32_t step = 0; step < kMaxLineSteps; ++step) {
    const float d = static_cast<float>(step) * kLineLength;
    if (!(d < totalLength)) break;
    PathPoint(d, a);
    // If the next point lies past the end of an open path, PathPoint leaves b equal to a and the
    // pair is dropped. With steps of 10.5 on a path of 30, the line starting at 21 is dropped when
    // open; when closed it wraps and ends at 1.5.
    b = a;
    PathPoint(d + kLineLength, b);
    if (a.x == b.x && a.y == b.y) continue;
    // A new line is linked only once the current one is filled, so skipped pairs leave no blank
    // line in the ring.
    if (lastFilled == current) {
      lines.push_back(std::make_unique<CPLine>());
      CPLine* added = lines.back().get();
      current->next = added;
      added->prev = current;
      current = added;
    }
    FillLine(*current, a, b);
    lastFilled = current;
    ++ringSize_;
    // Only the visual stops at the limit, after 21845 triangles; the lines go on.
    if (visualVertices.size() + 3 <= kMaxVisualVertices) {
      std::uint16_t n = static_cast<std::uint16_t>(visualVertices.size());
      visualVertices.push_back({a});
      visualVertices.push_back({b});
      visualVertices.push_back({b});
      visualIndices.insert(visualIndices.end(), {n, static_cast<std::uint16_t>(n + 1),
                                                 static_cast<std::uint16_t>(n + 2)});
    }
  }
  CPLine* last = lastFilled ? lastFilled : firstLine;
  firstLine->prev = last;
  last->next = firstLine;
  cursor = firstLine;
}

void CPSpline::FitToGround() {
  CPPhysics* physics = GetPhysics();
  if (!physics || ringSize_ == 0) return;
  CPLine* line = firstLine;
  // Neighbouring lines keep their own copies of a shared point, so both ends of each are set.
  // Since x and y stay, angles, normals and offsets remain valid.
  for (std::size_t i = 0; i < ringSize_; ++i, line = line->next) {
    line->from.z = physics->GetGroundHeight(line->from.x, line->from.y, 0.0f);
    line->to.z = physics->GetGroundHeight(line->to.x, line->to.y, 0.0f);
    line->centre.z = physics->GetGroundHeight(line->centre.x, line->centre.y, 0.0f);
  }
}

float CPSpline::DistanceTo(const D3DXVECTOR3& point) const {
  if (ringSize_ == 0) return 0.0f;
  float best = std::numeric_limits<float>::max();
  const CPLine* line = firstLine;
  for (std::size_t i = 0; i < ringSize_; ++i, line = line->next) {
    const float dx = line->to.x - line->from.x, dy = line->to.y - line->from.y;
    const float length2 = dx * dx + dy * dy;
    float t = length2 > 0.0f
                  ? ((point.x - line->from.x) * dx + (point.y - line->from.y) * dy) / length2
                  : 0.0f;
    // Clamping keeps the nearest point on the line itself: from (0, 0) to (10, 0), the point (13,
    // 4) gives t = 1.3, cut to 1, and a distance of 5.
    t = std::clamp(t, 0.0f, 1.0f);
    best = std::min(
        best, std::hypot(point.x - (line->from.x + t * dx), point.y - (line->from.y + t * dy)));
  }
  return best;
}

// On entry radius is half the side of the search square; on return it is the signed sideways
// distance from the chosen line, whose angle is the result. cursorLine is where the search starts,
// null meaning the first line, and receives the line found, so a caller that passes it back
// resumes nearby.
float CPSpline::FindNearestPoint(const D3DXVECTOR3& position, float& radius, std::int32_t count,
                                 CPLine*& cursorLine) {
  if (ringSize_ == 0) {
    radius = 0.0f;
    return 0.0f;
  }
  CPLine* q = cursorLine ? cursorLine : firstLine;
  cursor = q;
  const float halfSize = radius;
  auto near = [&](const D3DXVECTOR3& p) { return IsNearSquare(position, halfSize, p); };
  CPLine* forward = q->next;
  CPLine* backward = q->prev;
  float backwardBest = radius * 100.0f;
  float forwardBest = 1.0e9f;
  // Each walker's state: 0 is still looking for the square, 1 is inside it, 2 has left it again
  // and is done.
  int backwardState = 0;
  int forwardState = 0;
  if (near(q->from)) backwardState = 1;
  if (near(q->to)) forwardState = 1;
  if (backwardState == 1 || forwardState == 1) {
    float d = Distance2D2(position, q->centre);
    if (d < backwardBest) backwardBest = d;
  }
  // Each pass moves both walkers one line, so one ring length bounds the walk.
  for (std::size_t pass = 0; pass < ringSize_; ++pass) {
    // In a ring of six the walkers meet on the line opposite the start; in a ring of five they
    // pass each other and meet back at the start.
    if ((backwardState == 2 && forwardState == 2) || backward == forward) break;
    if (backwardState == 0 && (near(backward->from) || near(backward->to))) backwardState = 1;
    if (backwardState == 1) {
      if (near(backward->to) || near(backward->from)) {
        float d = Distance2D2(position, backward->centre);
        if (d < backwardBest) {
          backwardBest = d;
          q = backward;
        }
      } else {
        backwardState = 2;
      }
    }
    if (forwardState == 0) {
      if (near(forward->from) || near(forward->to)) {
        forwardState = 1;
      } else {
        backward = backward->prev;
        forward = forward->next;
        continue;
      }
    }
    if (forwardState == 1) {
      if (near(forward->to) || near(forward->from)) {
        float d = Distance2D2(position, forward->centre);
        if (d < forwardBest) {
          forwardBest = d;
          q = forward;
        }
      } else {
        forwardState = 2;
      }
    }
    backward = backward->prev;
    forward = forward->next;
  }
  // Stored before the steps back below, so the next search starts from the line found, not from
  // the one count lines behind it.
  cursorLine = q;
  cursor = q;
  // Whole laps are dropped: a count of 25 in a ring of 10 steps back 5 lines. Zero or a negative
  // count stays put.
  for (std::size_t i = 0; count > 0 && i < static_cast<std::size_t>(count) % ringSize_; ++i)
    q = q->prev;
  float dx = q->to.x - q->from.x;
  float dy = q->to.y - q->from.y;
  float length = std::sqrt(dx * dx + dy * dy);
  if (!(length > 0.0f)) {
    radius = 0.0f;
    return 0.0f;
  }
  // Measured to the endless line through q, without clamping to its ends. For a line along +x from
  // the origin, the point (5, 2) gives -2: left of travel is negative.
  radius = (dy * (position.x - q->from.x) - dx * (position.y - q->from.y)) / length;
  return q->angle;
}
