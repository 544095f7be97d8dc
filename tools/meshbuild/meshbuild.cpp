// Builds mesh, animated-mesh and part-animation files from a readable description (README.md).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LevelBuild.h"
#include "Render/MeshFileWriter.h"

namespace {

// Turns a line-based description into binary mesh and animation files. main reads the description
// word by word: a file line starts an Output, node lines build its tree, and shape lines append
// vertices and indices to the node started last. Nothing is written until the last line has been
// read; then Save walks each Output and picks the record layout by its kind. The order of lines
// therefore matters: a file comes before its nodes, a parent before its children and a node before
// its shapes.
constexpr float kPi = 3.14159265358979f;

// Holds what the lines gathered for one part of the tree; which fields reach the file depends on
// the writer. WritePlain uses the boxes, while WritePhysics uses position, rotation, body and
// primitives instead. The children are plain pointers to nodes owned by Output::nodes.
struct Node {
  std::string name;
  std::vector<CPVertex> vertices;
  std::vector<std::uint16_t> indices;
  std::vector<std::pair<D3DXVECTOR3, D3DXVECTOR3>> boxes;
  D3DXVECTOR3 position{0, 0, 0};
  D3DXQUATERNION rotation{0, 0, 0, 1};
  CPMeshFileWriter::Primitive body;
  std::vector<CPMeshFileWriter::Primitive> primitives;
  std::vector<Node*> children;
};

// Owns its nodes through unique_ptr, so the pointers in roots, in Node::children and in main's
// `current` stay valid while the vectors grow. Only WriteAnimated uses frames and ticks, and only
// the part animation uses partOrder and keys. The map sorts parts by name, so partOrder keeps the
// order in which they first appeared.
struct Output {
  enum Kind { PLAIN, PHYSICS, ANIMATED, PART_ANIMATION } kind = PLAIN;
  std::string path;
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> roots;
  std::int32_t frames = 1;
  float ticks = 240;
  std::vector<std::string> partOrder;
  std::map<std::string, std::vector<std::pair<float, D3DXMATRIX>>> keys;
};

// Six faces, each four corners with the face's normal and the whole texture.
void AddCube(Node& node, const D3DXVECTOR3& half, const D3DXVECTOR3& centre) {
  static const float faces[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
  // Corners are not shared between faces, since each face needs its own normal and texture
  // corners: a cube adds 24 vertices and 36 indices.
  for (const auto& n : faces) {
    const D3DXVECTOR3 normal(n[0], n[1], n[2]);
    // Two axes across the face, so that (a x b) points along the normal.
    D3DXVECTOR3 a = std::fabs(n[2]) > 0 ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 0, 1);
    D3DXVECTOR3 b;
    // For the normal (1, 0, 0), a is (0, 0, 1) and b becomes (0, -1, 0), and a x b gives (1, 0, 0)
    // again. This keeps the corner order below counter-clockwise seen from outside on all six
    // faces; swapping the operands would turn them inwards.
    D3DXVec3Cross(&b, &normal, &a);
    const auto base = static_cast<std::uint16_t>(node.vertices.size());
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& c : corners) {
      D3DXVECTOR3 p = normal + a * c[0] + b * c[1];
      CPVertex v;
      v.x = centre.x + p.x * half.x, v.y = centre.y + p.y * half.y, v.z = centre.z + p.z * half.z;
      v.nx = normal.x, v.ny = normal.y, v.nz = normal.z;
      v.diffuse = 0xFFFFFFFF;
      v.u = (c[0] + 1) / 2, v.v = (c[1] + 1) / 2;
      node.vertices.push_back(v);
    }
    for (int i : {0, 1, 2, 0, 2, 3}) node.indices.push_back(static_cast<std::uint16_t>(base + i));
  }
}

// An ellipsoid of the given radii: rings from pole to pole, each of `kSphereSegments` quads, with
// unit normals and the texture wrapped once around.
void AddSphere(Node& node, const D3DXVECTOR3& radii, const D3DXVECTOR3& centre) {
  // With 16 segments and 8 rings a sphere adds 17 * 9 = 153 vertices and 768 indices.
  constexpr int kSphereSegments = 16;
  constexpr int kSphereRings = 8;
  const auto base = static_cast<std::uint16_t>(node.vertices.size());
  for (int ring = 0; ring <= kSphereRings; ++ring) {
    const float polar = kPi * static_cast<float>(ring) / kSphereRings;
    // The loop runs to kSphereSegments inclusive: the last column repeats the first one's position
    // but has u = 1 instead of 0, so the last quads don't squeeze the whole texture backwards into
    // one segment.
    for (int segment = 0; segment <= kSphereSegments; ++segment) {
      const float around = 2 * kPi * static_cast<float>(segment) / kSphereSegments;
      const D3DXVECTOR3 unit(std::sin(polar) * std::cos(around), std::sin(polar) * std::sin(around),
                             std::cos(polar));
      // Dividing by the radii gives the direction of the ellipsoid's surface normal, which differs
      // from `unit` as soon as the radii differ. All three radii must be non-zero.
      D3DXVECTOR3 normal(unit.x / radii.x, unit.y / radii.y, unit.z / radii.z);
      D3DXVec3Normalize(&normal, &normal);
      CPVertex v;
      v.x = centre.x + unit.x * radii.x, v.y = centre.y + unit.y * radii.y;
      v.z = centre.z + unit.z * radii.z;
      v.nx = normal.x, v.ny = normal.y, v.nz = normal.z;
      v.diffuse = 0xFFFFFFFF;
      v.u = static_cast<float>(segment) / kSphereSegments;
      v.v = static_cast<float>(ring) / kSphereRings;
      node.vertices.push_back(v);
    }
  }
  constexpr int kRow = kSphereSegments + 1;
  for (int ring = 0; ring < kSphereRings; ++ring) {
    for (int segment = 0; segment < kSphereSegments; ++segment) {
      const int a = ring * kRow + segment, b = a + kRow;
      // For ring 0 and segment 0, a is 0 and b is 17, giving 0, 17, 18 and 0, 18, 1,
      // counter-clockwise from outside. At the poles a row's points fall together, so one triangle
      // of each quad there has practically no area.
      for (int i : {a, b, b + 1, a, b + 1, a + 1})
        node.indices.push_back(static_cast<std::uint16_t>(base + i));
    }
  }
}

// One point of a road's cross-section: its distance to the left of the path, height and u.
struct ProfilePoint {
  float offset = 0, z = 0, u = 0;
};

// The path's points as written in the level description (the builder keeps the race path
// reversed, so it is turned back here).
bool ReadLevelPath(const std::string& file, const std::string& name,
                   std::vector<levelbuild::Segment>& segments, std::string& error) {
  // `segments` must come in empty, because an empty list after the search is what signals a
  // missing path. A path that exists but has no segments gives the same error, and of several
  // paths with one name the last is taken. The file name is used as given, not looked up below the
  // data folder.
  std::ifstream in(file);
  if (!in) return error = "cannot read " + file, false;
  std::stringstream text;
  text << in.rdbuf();
  levelbuild::Level level;
  if (!levelbuild::ParseLevel(text.str(), level, error)) return false;
  for (const levelbuild::Path& path : level.paths)
    if (path.name == name)
      segments = name == "c_path" ? levelbuild::Reversed(path).segments : path.segments;
  if (segments.empty()) return error = "no path " + name + " in " + file, false;
  return true;
}

// A strip along the path: a row of the profile's points at every sample, the rows joined by
// quads wound counter-clockwise seen from above; v runs with the distance along the path.
bool AddRoad(Node& node, const std::vector<levelbuild::Segment>& segments, float perUnit,
             float vPerUnit, std::vector<ProfilePoint> profile) {
  // Everything that can fail is checked before the first vertex is added, so a false return leaves
  // the node unchanged.
  const std::vector<levelbuild::Vec3> points = levelbuild::SamplePath(segments, perUnit);
  if (points.size() < 2 || profile.size() < 2) return false;
  // Sorting from right to left fixes the winding: the quads below assume that the next column lies
  // further to the left, whatever order the description lists the points in.
  std::sort(profile.begin(), profile.end(),
            [](const ProfilePoint& a, const ProfilePoint& b) { return a.offset < b.offset; });
  // Vertices already in the node count too, since the indices are relative to the whole node. At
  // the limit of 65535 vertices the highest index is 65534, so the narrowing to 16 bits below
  // loses nothing.
  if (node.vertices.size() + points.size() * profile.size() > 65535) return false;
  const auto base = static_cast<std::uint32_t>(node.vertices.size());
  const auto columns = static_cast<std::uint32_t>(profile.size());
  float along = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // The direction across the neighbours (one-sided at the ends).
    const levelbuild::Vec3& a = points[i == 0 ? 0 : i - 1];
    const levelbuild::Vec3& b = points[i + 1 < points.size() ? i + 1 : i];
    float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::hypot(dx, dy);
    // Neighbours at the same x and y give no direction; dx and dy then stay zero, which puts the
    // whole row on the path point instead of dividing by zero.
    if (length > 0) dx /= length, dy /= length;
    // The distance is the sum of the straight steps between samples in the ground plane, so slopes
    // don't add to it. With vPerUnit 0.1, a row 25 units along gets v = 2.5.
    if (i > 0) along += std::hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
    for (const ProfilePoint& p : profile) {
      CPVertex v;
      // (-dy, dx) is the direction turned a quarter to the left. Driving along +x, dx is 1 and dy
      // is 0, so an offset of 2 adds 2 to y.
      v.x = points[i].x - dy * p.offset, v.y = points[i].y + dx * p.offset;
      v.z = points[i].z + p.z;
      v.nz = 1;
      v.diffuse = 0xFFFFFFFF;
      v.u = p.u, v.v = along * vPerUnit;
      node.vertices.push_back(v);
    }
  }
  for (std::uint32_t i = 0; i + 1 < points.size(); ++i)
    for (std::uint32_t j = 0; j + 1 < columns; ++j) {
      // With two columns and base 0, the first quad has a = 0, b = 2, c = 3 and d = 1. The last
      // row isn't joined to the first, so a loop closes only if its last sample lands on its
      // start.
      const std::uint32_t a = base + i * columns + j, b = a + columns, c = b + 1, d = a + 1;
      for (std::uint32_t index : {a, b, c, a, c, d})
        node.indices.push_back(static_cast<std::uint16_t>(index));
    }
  return true;
}

// A flat rectangle facing up, the whole texture repeated `repeat` times across it.
void AddQuad(Node& node, float hx, float hy, float z, float repeat) {
  const auto base = static_cast<std::uint16_t>(node.vertices.size());
  const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    CPVertex v;
    v.x = c[0] * hx, v.y = c[1] * hy, v.z = z;
    v.nz = 1;
    v.diffuse = 0xFFFFFFFF;
    // u and v run from 0 to `repeat`, so a value above 1 relies on the texture being drawn with
    // wrapping.
    v.u = (c[0] + 1) / 2 * repeat, v.v = (c[1] + 1) / 2 * repeat;
    node.vertices.push_back(v);
  }
  for (int i : {0, 1, 2, 0, 2, 3}) node.indices.push_back(static_cast<std::uint16_t>(base + i));
}

// Writes a node and then its subtree depth first, each list preceded by its count. The recursion
// ends because main links a node only to a parent that existed before it, so no cycle can form.
// Position, rotation, body and primitives are not part of this layout.
void WritePlain(CPMeshFileWriter& w, const Node& node) {
  w.Int(0).Name(node.name).Mesh(node.vertices, node.indices);
  w.Int(static_cast<std::int32_t>(node.boxes.size()));
  for (const auto& [centre, half] : node.boxes) w.Box(centre, half);
  w.Int(static_cast<std::int32_t>(node.children.size()));
  for (const Node* child : node.children) WritePlain(w, *child);
}

// Follows the same depth-first scheme as WritePlain, but adds the placement, the body record and
// the primitives. Boxes from collide lines are not written here.
void WritePhysics(CPMeshFileWriter& w, const Node& node) {
  w.Int(0).Name(node.name);
  w.Float(node.position.x).Float(node.position.y).Float(node.position.z);
  w.Float(node.rotation.x).Float(node.rotation.y).Float(node.rotation.z).Float(node.rotation.w);
  w.Record(node.body).Mesh(node.vertices, node.indices);
  w.Int(static_cast<std::int32_t>(node.primitives.size()));
  for (const auto& p : node.primitives) w.Record(p);
  w.Int(static_cast<std::int32_t>(node.children.size()));
  for (const Node* child : node.children) WritePhysics(w, *child);
}

// Stores a complete mesh for every frame, made by turning the node's vertices about the z axis
// through the origin. Children get the same frame count and the same turn. The node's own position
// and rotation, boxes and primitives don't go into the file.
void WriteAnimated(CPMeshFileWriter& w, const Output& out, const Node& node) {
  w.Name(node.name);
  for (int i = 0; i < 7; ++i) w.Float(0);
  w.Record(node.body).Record(CPMeshFileWriter::Primitive{});
  w.Int(out.frames).Float(out.ticks);
  for (std::int32_t k = 0; k < out.frames; ++k) {
    D3DXMATRIX turn;
    // The full turn is divided by the number of frames, not by one less: 4 frames stand at 0, 90,
    // 180 and 270 degrees, so a loop doesn't show the starting pose twice.
    D3DXMatrixRotationZ(&turn, 2 * kPi * static_cast<float>(k) / static_cast<float>(out.frames));
    // Each frame starts again from the unturned vertices, so rounding errors don't build up from
    // frame to frame.
    std::vector<CPVertex> frame = node.vertices;
    for (CPVertex& v : frame) {
      D3DXVECTOR3 p(v.x, v.y, v.z), n(v.nx, v.ny, v.nz);
      D3DXVec3TransformCoord(&p, &p, &turn);
      D3DXVec3TransformNormal(&n, &n, &turn);
      v.x = p.x, v.y = p.y, v.z = p.z, v.nx = n.x, v.ny = n.y, v.nz = n.z;
    }
    w.Mesh(frame, node.indices);
  }
  w.Int(0).Int(static_cast<std::int32_t>(node.children.size()));
  for (const Node* child : node.children) WriteAnimated(w, out, *child);
}

// Builds the whole file in memory before opening the output. The target folder must already exist,
// since ofstream doesn't create it.
bool Save(const Output& out) {
  CPMeshFileWriter w;
  switch (out.kind) {
    case Output::PLAIN:
    case Output::PHYSICS:
      w.Int(0).Int(static_cast<std::int32_t>(out.roots.size()));
      for (const Node* root : out.roots)
        out.kind == Output::PLAIN ? WritePlain(w, *root) : WritePhysics(w, *root);
      break;
    case Output::ANIMATED:
      w.Int(0).Int(0);
      // This layout holds a single tree: the root is the node named on the anim line, and further
      // nodes get in only as its descendants.
      if (!out.roots.empty()) WriteAnimated(w, out, *out.roots.front());
      break;
    case Output::PART_ANIMATION:
      w.Int(static_cast<std::int32_t>(out.partOrder.size()));
      for (const std::string& part : out.partOrder) {
        // at() finds each part, because the key line adds to partOrder and keys together.
        const auto& list = out.keys.at(part);
        w.String(part).Int(static_cast<std::int32_t>(list.size()));
        for (const auto& [duration, matrix] : list) w.Key(duration, matrix);
      }
      break;
  }
  std::ofstream file(out.path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(w.Bytes().data()),
             static_cast<std::streamsize>(w.Size()));
  std::cout << out.path << ": " << w.Size() << " bytes\n";
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: meshbuild <description> <data folder>\n";
    return 2;
  }
  std::ifstream description(argv[1]);
  if (!description) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  const std::string data = argv[2];
  std::vector<Output> outputs;
  Node* current = nullptr;
  std::string line;
  int number = 0;
  // Captures `number` by reference, so the message names the line being read at the time of the
  // call. It only prints and returns the exit code; the caller has to return it.
  auto fail = [&](const std::string& why) {
    std::cerr << argv[1] << ":" << number << ": " << why << "\n";
    return 1;
  };
  while (std::getline(description, line)) {
    ++number;
    // The line is cut at the first '#', wherever it stands, so names and paths can't contain one.
    // Blank and comment lines still count in `number`.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    // Fetched anew for each line, because adding an Output may move the earlier ones in memory.
    Output* out = outputs.empty() ? nullptr : &outputs.back();
    // `out` is captured by reference, so after the anim branch has pointed it at the new Output,
    // the node goes there and not into the previous file.
    auto addNode = [&](const std::string& name) {
      out->nodes.push_back(std::make_unique<Node>());
      current = out->nodes.back().get();
      current->name = name;
    };
    if (word == "mesh" || word == "anim" || word == "partanim") {
      std::string file, kind;
      in >> file;
      outputs.emplace_back();
      out = &outputs.back();
      // Clearing this keeps shape lines that follow a new mesh line from landing in the previous
      // file's last node; they fail until a node line comes.
      current = nullptr;
      if (word == "mesh") {
        in >> kind;
        // Any kind other than "physics", a missing one included, gives a plain mesh.
        out->kind = kind == "physics" ? Output::PHYSICS : Output::PLAIN;
        out->path = data + "/Meshes/" + file;
      } else if (word == "anim") {
        std::string node;
        in >> node >> out->frames >> out->ticks;
        out->kind = Output::ANIMATED;
        out->path = data + "/Meshes/" + file;
        addNode(node);
        out->roots.push_back(current);
      } else {
        out->kind = Output::PART_ANIMATION;
        out->path = data + "/Animations/" + file;
      }
    } else if (!out) {
      return fail("no file started");
    } else if (word == "node") {
      std::string name, parent;
      in >> name >> parent;
      addNode(name);
      if (parent == "-") {
        out->roots.push_back(current);
      } else {
        Node* found = nullptr;
        // The new node is already in the list and must be skipped, or one that shares its parent's
        // name would become its own child. If several earlier nodes match, the latest one wins.
        for (auto& node : out->nodes)
          if (node->name == parent && node.get() != current) found = node.get();
        if (!found) return fail("no parent " + parent);
        found->children.push_back(current);
      }
    } else if (word == "key") {
      std::string part;
      float duration = 0, tx = 0, ty = 0, tz = 0, degrees = 0;
      in >> part >> duration >> tx >> ty >> tz >> degrees;
      D3DXMATRIX turn, move, key;
      D3DXMatrixRotationX(&turn, degrees * kPi / 180);
      D3DXMatrixTranslation(&move, tx, ty, tz);
      // D3DX multiplies row vectors, so the left matrix acts first: the part turns about its own x
      // axis and is then moved. In the other order the turn would also swing the offset around.
      D3DXMatrixMultiply(&key, &turn, &move);
      // The test has to come before keys[part], which creates the entry and would make every part
      // look known.
      if (!out->keys.count(part)) out->partOrder.push_back(part);
      out->keys[part].emplace_back(duration, key);
    } else if (!current) {
      // Lines that need no node, such as key, are handled above this check; everything below may
      // use `current` freely.
      return fail(word + " outside a node");
    } else if (word == "cube") {
      // The centre may be left out: reading at the end of the line leaves its zeros in place, so
      // "cube 1 1 1" sits at the origin. The sphere line works the same way.
      D3DXVECTOR3 half, centre(0, 0, 0);
      in >> half.x >> half.y >> half.z;
      in >> centre.x >> centre.y >> centre.z;
      AddCube(*current, half, centre);
    } else if (word == "sphere") {
      D3DXVECTOR3 radii, centre(0, 0, 0);
      in >> radii.x >> radii.y >> radii.z;
      in >> centre.x >> centre.y >> centre.z;
      AddSphere(*current, radii, centre);
    } else if (word == "road") {
      std::string level, path;
      float perUnit = 0, vPerUnit = 0;
      in >> level >> path >> perUnit >> vPerUnit;
      std::vector<ProfilePoint> profile;
      // Reads groups of three numbers up to the end of the line; an incomplete last group is
      // dropped. AddRoad refuses a profile of fewer than two points.
      for (ProfilePoint p; in >> p.offset >> p.z >> p.u;) profile.push_back(p);
      std::vector<levelbuild::Segment> segments;
      std::string error;
      if (!ReadLevelPath(level, path, segments, error)) return fail(error);
      if (!AddRoad(*current, segments, perUnit, vPerUnit, profile))
        return fail("road: too few points, or more vertices than 16-bit indices reach");
    } else if (word == "quad") {
      float hx = 0, hy = 0, z = 0, repeat = 1;
      in >> hx >> hy >> z >> repeat;
      AddQuad(*current, hx, hy, z, repeat);
    } else if (word == "collide") {
      // Here the centre comes first and the half size second, the reverse of the cube line.
      D3DXVECTOR3 centre, half;
      in >> centre.x >> centre.y >> centre.z >> half.x >> half.y >> half.z;
      current->boxes.emplace_back(centre, half);
    } else if (word == "place") {
      in >> current->position.x >> current->position.y >> current->position.z;
      in >> current->rotation.x >> current->rotation.y >> current->rotation.z >>
          current->rotation.w;
    } else if (word == "body") {
      in >> current->body.s1 >> current->body.s2 >> current->body.s3 >> current->body.mass;
    } else if (word == "prim") {
      std::string kind;
      CPMeshFileWriter::Primitive p;
      in >> kind;
      if (kind == "box") {
        in >> p.s1 >> p.s2 >> p.s3;
      } else {
        // Any word other than "box" ends up here and takes two sizes, radius and s2, where a box
        // takes three. Position and mass follow in both cases.
        p.type = 1;
        in >> p.radius >> p.s2;
      }
      in >> p.position.x >> p.position.y >> p.position.z >> p.mass;
      current->primitives.push_back(p);
    } else {
      return fail("unknown line " + word);
    }
  }
  // Files are saved in the order of the description, and the first failure stops the run, leaving
  // those already written in place.
  for (const Output& out : outputs)
    if (!Save(out)) {
      std::cerr << "cannot write " << out.path << "\n";
      return 1;
    }
  return 0;
}
