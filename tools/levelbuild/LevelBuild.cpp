#include "LevelBuild.h"

#include <cmath>
#include <cstring>
#include <sstream>

namespace levelbuild {

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void AppendF32(std::vector<std::uint8_t>& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  AppendU32(out, bits);
}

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
  for (const Segment& s : path.segments) {
    AppendVec3(out, s.start);
    AppendVec3(out, s.end);
    AppendVec3(out, s.control1);
    AppendVec3(out, s.control2);
  }
}

std::vector<std::uint8_t> WriteLevel(const Level& level) {
  std::vector<std::uint8_t> out;
  for (float h : level.header) AppendF32(out, h);
  AppendU32(out, level.lightCount);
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
  const double step = clockwise ? -M_PI / 2 : M_PI / 2;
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

namespace {

bool ReadFloats(std::istringstream& in, float* values, int count) {
  for (int i = 0; i < count; ++i)
    if (!(in >> values[i])) return false;
  return true;
}

bool ReadVec3(std::istringstream& in, Vec3& v) {
  float f[3];
  if (!ReadFloats(in, f, 3)) return false;
  v = {f[0], f[1], f[2]};
  return true;
}

}  // namespace

bool ParseLevel(std::string_view text, Level& level, std::string& error) {
  level = Level();
  std::istringstream lines{std::string(text)};
  lines.imbue(std::locale::classic());
  std::string line;
  int number = 0;
  Path* path = nullptr;
  auto fail = [&](const std::string& what) {
    error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  while (std::getline(lines, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream in(line);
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
    } else {
      return fail("unknown keyword " + keyword);
    }
  }
  for (Path& p : level.paths)
    if (p.name == "c_path") p = Reversed(p);
  return true;
}

}  // namespace levelbuild
