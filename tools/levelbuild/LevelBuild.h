#pragma once
// Writes level files (.lvl) from a readable description: the demo level and the test fixtures.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace levelbuild {

struct Vec3 {
  float x = 0, y = 0, z = 0;
};

struct Object {
  std::string name;
  Vec3 position;
  float rotation[4] = {0, 0, 0, 1};  // x, y, z, w as stored
  Vec3 scale{1, 1, 1};
};

// One cubic Bezier segment in curve order.
struct Segment {
  Vec3 start, control1, control2, end;
};

struct Path {
  std::string name;
  bool closed = false;
  std::vector<Segment> segments;
};

struct Level {
  float header[4] = {0, 0, 0, 0};
  // Light records are written as zeros; the game reads and skips them.
  std::uint32_t lightCount = 0;
  std::vector<Object> objects;
  std::vector<Path> paths;
};

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value);
void AppendF32(std::vector<std::uint8_t>& out, float value);
void AppendString(std::vector<std::uint8_t>& out, std::string_view text);
// One path record: name, closed flag, count, then per segment start, end, control1, control2.
void AppendPath(std::vector<std::uint8_t>& out, const Path& path);
std::vector<std::uint8_t> WriteLevel(const Level& level);

// The path driven the other way: segments end to start, each with its ends and controls swapped.
Path Reversed(const Path& path);
// Four cubic quarter arcs of a circle, counter-clockwise from angle `startAngle` (radians), or
// clockwise when `clockwise`.
std::vector<Segment> CircleArcs(float cx, float cy, float z, float radius, float startAngle,
                                bool clockwise);

// One cubic segment of a circular arc of at most a quarter turn (angles in radians, the sweep
// signed: positive counter-clockwise); longer sweeps are split into equal pieces.
std::vector<Segment> ArcSegments(float cx, float cy, float z, float radius, float startAngle,
                                 float sweep);
// The segments shifted sideways by `distance` (positive to the left of their direction): the ends
// move along their normals and the handles scale with the radius of the arc through both ends,
// so arcs stay concentric and lines straight.
std::vector<Segment> OffsetSegments(const std::vector<Segment>& segments, float distance);
// Points along the segments in order, `perUnit` points per unit of chord length (at least two
// per segment); a segment's first point is left out when it repeats the previous end.
std::vector<Vec3> SamplePath(const std::vector<Segment>& segments, float perUnit);

// Reads the text form (see README.md). The race path "c_path" is given in driving order and
// stored reversed, since the race runs along the ring's prev links. False with a message naming
// the line on an error.
bool ParseLevel(std::string_view text, Level& level, std::string& error);

}  // namespace levelbuild
