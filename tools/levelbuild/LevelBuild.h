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

// Reads the text form (see README.md). The race path "c_path" is given in driving order and
// stored reversed, since the race runs along the ring's prev links. False with a message naming
// the line on an error.
bool ParseLevel(std::string_view text, Level& level, std::string& error);

}  // namespace levelbuild
