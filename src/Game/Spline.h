#pragma once
// A level path: a chain of cubic Bezier segments from the level file, sampled at load into a ring
// of straight lines 10.5 units long. The race, the AI drivers and the scripts find the nearest
// line to a position and read the track direction and the lateral offset there.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Math/D3DMath.h"
#include "Render/GameObject.h"
#include "Render/Material.h"

class CPFileReader;

class CPLine {
 public:
  virtual ~CPLine() = default;
  virtual std::string TypeName() const { return "CPLine"; }

  D3DXVECTOR3 from;
  D3DXVECTOR3 to;
  D3DXVECTOR3 minCorner;  // x and y only
  D3DXVECTOR3 maxCorner;
  D3DXVECTOR3 centre;
  // Direction in x and y, in [0, 2 pi].
  float angle = 0.0f;
  // normal . p + offset = 0 in x and y.
  float normal[2] = {0.0f, 0.0f};
  float offset = 0.0f;
  CPLine* prev = nullptr;
  CPLine* next = nullptr;
};

struct CPSplineSegment {
  D3DXVECTOR3 start;
  D3DXVECTOR3 control1;
  D3DXVECTOR3 control2;
  D3DXVECTOR3 end;
  // The chord from start to the point at t = 0.9 (not the arc length).
  float length = 0.0f;

  D3DXVECTOR3 Evaluate(float t) const;
  // t = d / length; the direction is Evaluate(t + 0.1) - point, not normalised.
  void PointAtDistance(float d, D3DXVECTOR3& point, D3DXVECTOR3& direction) const;
};

// One vertex of the path's line visual.
struct CPSplineVertex {
  D3DXVECTOR3 position;
  D3DCOLOR diffuse = 0xFFFFFFFF;
};

class CPSpline : public CPGameObject {
 public:
  static constexpr float kLineLength = 10.5f;
  // A broken file can claim a path of any length: sampling stops after this many lines (about
  // 688 000 units of path).
  static constexpr std::uint32_t kMaxLineSteps = 65536;

  CPSpline();
  ~CPSpline() override;
  CP_OBJECT_SIZE(CPSpline)
  std::string TypeName() const override { return "CPSpline"; }

  // A path does nothing when activated or deactivated.
  void Activate(std::int32_t) override {}
  void Deactivate() override {}

  // Reads one path record and builds segments, lines and the visual. False when the record is
  // incomplete (counts are checked against the bytes left); the path then keeps what was whole.
  bool Read(CPFileReader& reader);
  // The z of every line's ends and centre from the physics ground (nothing without physics).
  void FitToGround();
  // The nearest line to the position, searched outward from the cursor while lines stay within
  // the square of half-size radius. On return radius holds the signed lateral offset from the line
  // count steps along prev of the nearest one, whose angle is returned; cursor keeps the nearest.
  // An empty path, or a degenerate line, gives 0.
  float FindNearestPoint(const D3DXVECTOR3& position, float& radius, std::int32_t count,
                         CPLine*& cursor);
  static bool IsNearSquare(const D3DXVECTOR3& position, float halfSize, const D3DXVECTOR3& point);

  const std::string& GetName() const { return pathName; }
  CPLine* FirstLine() const { return firstLine; }
  // Lines in the ring (0 for a path without lines).
  std::size_t RingSize() const { return ringSize_; }
  // Horizontal distance from the point to the nearest line of the ring; 0 for an empty ring.
  float DistanceTo(const D3DXVECTOR3& point) const;

  std::string pathName;
  bool closed = false;
  float totalLength = 0.0f;
  std::vector<CPSplineSegment> segments;
  std::vector<std::unique_ptr<CPLine>> lines;
  CPLine* firstLine = nullptr;
  CPLine* cursor = nullptr;
  // The line visual: one triangle (from, to, to) per line, 16-bit indices; material "test.fx"
  // with "error.tga" on layer 10 when the material manager exists.
  std::vector<CPSplineVertex> visualVertices;
  std::vector<std::uint16_t> visualIndices;
  CPRefPtr<CPMaterial> visualMaterial;

 private:
  // The point at distance d; false when there is none (point left as it was).
  bool PathPoint(float d, D3DXVECTOR3& point) const;
  void BuildLines();
  std::size_t ringSize_ = 0;
};
