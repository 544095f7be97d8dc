/*
 * Turns a text description of a level into the bytes of a level file, with helpers for its cubic
 * Bezier paths. ParseLevel reads the text line by line into a Level, and WriteLevel lays that out
 * as little-endian numbers and length-prefixed strings. Circles, arcs, lines and offsets exist
 * only in the text: the parser turns them into plain segments through CircleArcs, ArcSegments and
 * OffsetSegments, so the writer knows one kind of curve. The path functions work in the xy plane
 * and carry z along. SamplePath gives points along segments and is not used by the parser or the
 * writer.
 */
#include "LevelBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

namespace levelbuild {

// Lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendF32(std::vector<std::uint8_t>& out, float value) {
  // Copies the bit pattern; a cast would convert the number to an integer instead.
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  AppendU32(out, bits);
}

// The length comes first and no zero byte ends the text: "box" becomes 03 00 00 00 62 6F 78.
void AppendString(std::vector<std::uint8_t>& out, std::string_view text) {
  AppendU32(out, static_cast<std::uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

namespace {
void AppendVec3(std::vector<std::uint8_t>& out, const Vec3& v) {
  AppendF32(out, v.x);
  AppendF32(out, v.y);
  AppendF32(out, v.z);
}
}  // namespace

void AppendPath(std::vector<std::uint8_t>& out, const Path& path) {
  AppendString(out, path.name);
  AppendU32(out, path.closed ? 1 : 0);
  AppendU32(out, static_cast<std::uint32_t>(path.segments.size()));
  // The file holds both ends before the controls, whereas a "segment" line and the braces used to
  // build a Segment go start, control1, control2, end.
  for (const Segment& s : path.segments) {
    AppendVec3(out, s.start);
    AppendVec3(out, s.end);
    AppendVec3(out, s.control1);
    AppendVec3(out, s.control2);
  }
}

// Writes the header floats, the lights, the objects and the paths, in that order. Nothing in the
// output marks where a part begins, so a change in the size of one shifts all that follow.
std::vector<std::uint8_t> WriteLevel(const Level& level) {
  std::vector<std::uint8_t> out;
  for (float h : level.header) AppendF32(out, h);
  AppendU32(out, level.lightCount);
  // The light data is written as zeros, only its size depending on the count: 1 light gives 52
  // bytes, 3 give 4 + 48 + 56 = 108. With no lights nothing follows the count.
  if (level.lightCount >= 1) out.insert(out.end(), 4 + 48 + 28 * (level.lightCount - 1), 0);
  AppendU32(out, static_cast<std::uint32_t>(level.objects.size()));
  for (const Object& o : level.objects) {
    AppendString(out, o.name);
    AppendVec3(out, o.position);
    for (float q : o.rotation) AppendF32(out, q);
    AppendVec3(out, o.scale);
  }
  AppendU32(out, static_cast<std::uint32_t>(level.paths.size()));
  for (const Path& p : level.paths) AppendPath(out, p);
  return out;
}

// Gives the same curve travelled the other way. Both the order of the segments and the points
// within them must turn round: A to B, B to C becomes C to B, B to A, with control2 now the first
// handle.
Path Reversed(const Path& path) {
  Path result{path.name, path.closed, {}};
  for (auto it = path.segments.rbegin(); it != path.segments.rend(); ++it)
    result.segments.push_back({it->end, it->control2, it->control1, it->start});
  return result;
}

std::vector<Segment> CircleArcs(float cx, float cy, float z, float radius, float startAngle,
                                bool clockwise) {
  // The usual cubic approximation of a quarter circle: controls at 4/3 tan(pi/8) of the radius
  // along the tangents.
  const double k = 4.0 / 3.0 * std::tan(M_PI / 8.0) * radius;
  // With clockwise set and a start angle of 0, the first arc runs from (cx + radius, cy) to (cx,
  // cy - radius).
  const double step = clockwise ? -M_PI / 2 : M_PI / 2;
  // The handle length k is positive here, so the direction of travel has to be put into the
  // tangents by this sign.
  const double sign = clockwise ? -1.0 : 1.0;
  std::vector<Segment> arcs;
  for (int i = 0; i < 4; ++i) {
    double a0 = startAngle + step * i;
    double a1 = a0 + step;
    Vec3 p0{static_cast<float>(cx + radius * std::cos(a0)),
            static_cast<float>(cy + radius * std::sin(a0)), z};
    Vec3 p3{static_cast<float>(cx + radius * std::cos(a1)),
            static_cast<float>(cy + radius * std::sin(a1)), z};
    // Tangent of travel at angle a: sign * (-sin a, cos a).
    Vec3 c1{static_cast<float>(p0.x - sign * k * std::sin(a0)),
            static_cast<float>(p0.y + sign * k * std::cos(a0)), z};
    Vec3 c2{static_cast<float>(p3.x + sign * k * std::sin(a1)),
            static_cast<float>(p3.y - sign * k * std::cos(a1)), z};
    arcs.push_back({p0, c1, c2, p3});
  }
  return arcs;
}

// Like CircleArcs but for any sweep. A negative sweep makes step and with it k negative, which
// turns the handles round, so no separate sign is needed.
std::vector<Segment> ArcSegments(float cx, float cy, float z, float radius, float startAngle,
                                 float sweep) {
  // No piece spans more than a quarter turn, where the approximation is still close: 200 degrees
  // gives 3 pieces. The 1e-6 absorbs rounding, as 90 degrees stored as a float is slightly more
  // than pi / 2 and would otherwise give 2. At least one piece keeps the division below valid for
  // a sweep of 0.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 2) - 1e-6)));
  const double step = static_cast<double>(sweep) / pieces;
  // Controls at 4/3 tan(step / 4) of the radius along the tangents.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0) * radius;
  std::vector<Segment> arcs;
  for (int i = 0; i < pieces; ++i) {
    const double a0 = startAngle + step * i, a1 = a0 + step;
    const Vec3 p0{static_cast<float>(cx + radius * std::cos(a0)),
                  static_cast<float>(cy + radius * std::sin(a0)), z};
    const Vec3 p3{static_cast<float>(cx + radius * std::cos(a1)),
                  static_cast<float>(cy + radius * std::sin(a1)), z};
    const Vec3 c1{static_cast<float>(p0.x - k * std::sin(a0)),
                  static_cast<float>(p0.y + k * std::cos(a0)), z};
    const Vec3 c2{static_cast<float>(p3.x + k * std::sin(a1)),
                  static_cast<float>(p3.y - k * std::cos(a1)), z};
    arcs.push_back({p0, c1, c2, p3});
  }
  return arcs;
}

namespace {

// The point at t from 0 to 1; the weights add up to 1, and t = 0 and t = 1 give the start and the
// end.
Vec3 Bezier(const Segment& s, float t) {
  const float u = 1 - t, a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
  return {a * s.start.x + b * s.control1.x + c * s.control2.x + d * s.end.x,
          a * s.start.y + b * s.control1.y + c * s.control2.y + d * s.end.y,
          a * s.start.z + b * s.control1.z + c * s.control2.z + d * s.end.z};
}

}  // namespace

// Moves segments sideways in xy, to the left of travel for a positive distance and to the right
// for a negative one; heights stay. Each segment is moved on its own, so ends that met at a corner
// no longer meet afterwards.
std::vector<Segment> OffsetSegments(const std::vector<Segment>& segments, float distance) {
  std::vector<Segment> result;
  for (const Segment& s : segments) {
    const double cx = s.end.x - s.start.x, cy = s.end.y - s.start.y, chord = std::hypot(cx, cy);
    // Ends that coincide in xy give no chord to divide by, so such a segment is copied unmoved.
    if (chord < 1e-6) {
      result.push_back(s);
      continue;
    }
    // A direction of unit length; the chord's for a control on its end point.
    auto unit = [&](double x, double y, double& ux, double& uy) {
      const double length = std::hypot(x, y);
      ux = length < 1e-6 ? cx / chord : x / length;
      uy = length < 1e-6 ? cy / chord : y / length;
    };
    double t0x, t0y, t3x, t3y;
    unit(s.control1.x - s.start.x, s.control1.y - s.start.y, t0x, t0y);
    unit(s.end.x - s.control2.x, s.end.y - s.control2.y, t3x, t3y);
    // The curvature of the circle through both ends that has the end's tangent (signed, positive
    // turning left): the arc's own for an arc, 0 for a line. The handles shrink or grow with the
    // radius, so the offset of an arc is the concentric arc.
    const double k0 = 2 * (t0x * cy - t0y * cx) / (chord * chord);
    // A left quarter circle of radius 10 from (10, 0) to (0, 10) has chord (-10, 10) and end
    // tangents (0, 1) and (-1, 0), so both curvatures are 2 * 10 / 200 = 0.1.
    const double k3 = 2 * (cx * t3y - cy * t3x) / (chord * chord);
    // In that example a distance of 2 gives a scale of 0.8 and moves the start to (8, 0): the arc
    // of radius 8. The distance has to stay below the radius on the inner side, as the handles
    // shrink to nothing at 1 / k0 and point backwards beyond it.
    const double d = distance, s0 = 1 - d * k0, s3 = 1 - d * k3;
    Segment o;
    // (-t0y, t0x) is the tangent turned a quarter to the left.
    o.start = {static_cast<float>(s.start.x - t0y * d), static_cast<float>(s.start.y + t0x * d),
               s.start.z};
    o.end = {static_cast<float>(s.end.x - t3y * d), static_cast<float>(s.end.y + t3x * d), s.end.z};
    o.control1 = {static_cast<float>(o.start.x + (s.control1.x - s.start.x) * s0),
                  static_cast<float>(o.start.y + (s.control1.y - s.start.y) * s0), s.control1.z};
    o.control2 = {static_cast<float>(o.end.x + (s.control2.x - s.end.x) * s3),
                  static_cast<float>(o.end.y + (s.control2.y - s.end.y) * s3), s.control2.z};
    result.push_back(o);
  }
  return result;
}

// Samples are evenly spaced in t, not in length, and their number follows from the chord in xy,
// not from the curve: a chord of 2.5 at 4 per unit gives 10 steps and 11 points.
std::vector<Vec3> SamplePath(const std::vector<Segment>& segments, float perUnit) {
  std::vector<Vec3> points;
  for (const Segment& s : segments) {
    const float chord = std::hypot(s.end.x - s.start.x, s.end.y - s.start.y);
    const int steps = std::max(1, static_cast<int>(std::ceil(chord * perUnit)));
    for (int i = 0; i <= steps; ++i) {
      const Vec3 p = Bezier(s, static_cast<float>(i) / static_cast<float>(steps));
      // Where a segment starts at the end of the one before, the shared point is kept once. Across
      // a gap both points stay, and a closed path still ends with a repeat of its first point.
      if (i == 0 && !points.empty() &&
          std::hypot(points.back().x - p.x, points.back().y - p.y) < 1e-3f)
        continue;
      points.push_back(p);
    }
  }
  return points;
}

namespace {

// Values read before a failure stay overwritten.
bool ReadFloats(std::istringstream& in, float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!(in >> values[i])) return false;
  return true;
}

// Reads into a local array first, so v is unchanged on failure.
bool ReadVec3(std::istringstream& in, Vec3& v) {
  float f[3];
  if (!ReadFloats(in, f, 3)) return false;
  v = {f[0], f[1], f[2]};
  return true;
}

}  // namespace

// Replaces level with what the text describes. The first bad line stops the parse with false and a
// message in error, and level then holds only what came before it; error is not touched on
// success.
bool ParseLevel(std::string_view text, Level& level, std::string& error) {
  level = Level();
  std::istringstream lines{std::string(text)};
  lines.imbue(std::locale::classic());
  std::string line;
  int number = 0;
  // The path that segment, circle, arc, line and offset lines add to; null until the first "path"
  // line.
  Path* path = nullptr;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    // Counted before blank and comment lines are skipped, so messages give the line number of the
    // text itself.
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
    // A new stream starts with the global locale, which could expect a decimal comma, so it is set
    // for every line.
    in.imbue(std::locale::classic());
    std::string keyword;
    if (!(in >> keyword)) continue;
    if (keyword == "header") {
      if (!ReadFloats(in, level.header, 4)) return fail("header takes 4 numbers");
    } else if (keyword == "lights") {
      if (!(in >> level.lightCount)) return fail("lights takes a count");
    } else if (keyword == "object") {
      // object <name> <px py pz> [rot qx qy qz qw] [scale sx sy sz]
      Object o;
      if (!(in >> o.name) || !ReadVec3(in, o.position)) return fail("object <name> <x y z>");
      std::string option;
      // The options may come in either order; one that is left out keeps the Object's default, and
      // a repeated one takes the last values.
      while (in >> option) {
        if (option == "rot") {
          if (!ReadFloats(in, o.rotation, 4)) return fail("rot takes 4 numbers");
        } else if (option == "scale") {
          if (!ReadVec3(in, o.scale)) return fail("scale takes 3 numbers");
        } else {
          return fail("unknown object option " + option);
        }
      }
      level.objects.push_back(o);
    } else if (keyword == "path") {
      // path <name> [closed]
      Path p;
      std::string flag;
      if (!(in >> p.name)) return fail("path <name> [closed]");
      if (in >> flag) {
        if (flag != "closed") return fail("unknown path flag " + flag);
        p.closed = true;
      }
      level.paths.push_back(p);
      // Taken anew after each push_back, which may move the vector's elements and leave the old
      // pointer dangling.
      path = &level.paths.back();
    } else if (keyword == "segment") {
      // segment <start> <control1> <control2> <end>
      Segment s;
      if (!path) return fail("segment outside a path");
      if (!ReadVec3(in, s.start) || !ReadVec3(in, s.control1) || !ReadVec3(in, s.control2) ||
          !ReadVec3(in, s.end))
        return fail("segment takes 12 numbers");
      path->segments.push_back(s);
    } else if (keyword == "circle") {
      // circle <cx cy z> <radius> <start angle, degrees> ccw|cw
      float f[5];
      std::string turn;
      if (!path) return fail("circle outside a path");
      if (!ReadFloats(in, f, 5) || !(in >> turn) || (turn != "ccw" && turn != "cw"))
        return fail("circle <cx cy z> <radius> <start degrees> ccw|cw");
      for (const Segment& s : CircleArcs(f[0], f[1], f[2], f[3],
                                         static_cast<float>(f[4] * M_PI / 180.0), turn == "cw"))
        path->segments.push_back(s);
    } else if (keyword == "arc") {
      // arc <cx cy z> <radius> <start angle, degrees> <sweep, degrees; negative clockwise>
      float f[6];
      if (!path) return fail("arc outside a path");
      if (!ReadFloats(in, f, 6))
        return fail("arc <cx cy z> <radius> <start degrees> <sweep degrees>");
      for (const Segment& s :
           ArcSegments(f[0], f[1], f[2], f[3], static_cast<float>(f[4] * M_PI / 180.0),
                       static_cast<float>(f[5] * M_PI / 180.0)))
        path->segments.push_back(s);
    } else if (keyword == "line") {
      // line <start> <end>: a straight segment, its controls at the thirds
      Segment s;
      if (!path) return fail("line outside a path");
      if (!ReadVec3(in, s.start) || !ReadVec3(in, s.end)) return fail("line takes 6 numbers");
      auto third = [&](float f) {
        return Vec3{s.start.x + (s.end.x - s.start.x) * f, s.start.y + (s.end.y - s.start.y) * f,
                    s.start.z + (s.end.z - s.start.z) * f};
      };
      // With the controls at the thirds the curve moves evenly along the line as t grows; from 0
      // to 9 they lie at 3 and 6.
      s.control1 = third(1.0f / 3.0f);
      s.control2 = third(2.0f / 3.0f);
      path->segments.push_back(s);
    } else if (keyword == "offset") {
      // offset <path> <distance>: the segments of an earlier path (as written) moved sideways
      std::string source;
      float distance = 0;
      if (!path) return fail("offset outside a path");
      if (!(in >> source >> distance)) return fail("offset <path> <distance>");
      const Path* from = nullptr;
      // There is no early exit, so of several earlier paths with the same name the latest is used.
      // The path being written is left out, even when it has that name.
      for (const Path& p : level.paths)
        if (p.name == source && &p != path) from = &p;
      if (!from) return fail("no earlier path " + source);
      for (const Segment& s : OffsetSegments(from->segments, distance)) path->segments.push_back(s);
    } else {
      return fail("unknown keyword " + keyword);
    }
  }
  // Done only after the last line, so that an offset from "c_path" follows the direction in which
  // it was written, and left and right mean what the text shows.
  for (Path& p : level.paths)
    if (p.name == "c_path") p = Reversed(p);
  return true;
}

}  // namespace levelbuild
