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

#include "Render/MeshFileWriter.h"

namespace {

constexpr float kPi = 3.14159265358979f;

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
  for (const auto& n : faces) {
    const D3DXVECTOR3 normal(n[0], n[1], n[2]);
    // Two axes across the face, so that (a x b) points along the normal.
    D3DXVECTOR3 a = std::fabs(n[2]) > 0 ? D3DXVECTOR3(1, 0, 0) : D3DXVECTOR3(0, 0, 1);
    D3DXVECTOR3 b;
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

// A flat convex polygon at height z facing up (+z), readable from above: its corners in order,
// fanned from the first; the texture spans the polygon's bounds.
void AddFlat(Node& node, float z, const std::vector<std::pair<float, float>>& corners) {
  if (corners.size() < 3) return;
  float minX = corners[0].first, maxX = minX, minY = corners[0].second, maxY = minY;
  for (const auto& [x, y] : corners) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  const float spanX = maxX > minX ? maxX - minX : 1.0f;
  const float spanY = maxY > minY ? maxY - minY : 1.0f;
  // Counter-clockwise seen from above, whatever order the description gives.
  float area = 0;
  for (std::size_t i = 0; i < corners.size(); ++i) {
    const auto& [x0, y0] = corners[i];
    const auto& [x1, y1] = corners[(i + 1) % corners.size()];
    area += x0 * y1 - x1 * y0;
  }
  const auto base = static_cast<std::uint16_t>(node.vertices.size());
  for (const auto& [x, y] : corners) {
    CPVertex v;
    v.x = x, v.y = y, v.z = z;
    v.nx = 0, v.ny = 0, v.nz = 1;
    v.diffuse = 0xFFFFFFFF;
    v.u = (x - minX) / spanX, v.v = (maxY - y) / spanY;
    node.vertices.push_back(v);
  }
  for (std::size_t i = 1; i + 1 < corners.size(); ++i) {
    const auto b = static_cast<std::uint16_t>(base + i);
    const auto c = static_cast<std::uint16_t>(base + i + 1);
    if (area >= 0)
      node.indices.insert(node.indices.end(), {base, b, c});
    else
      node.indices.insert(node.indices.end(), {base, c, b});
  }
}

void WritePlain(CPMeshFileWriter& w, const Node& node) {
  w.Int(0).Name(node.name).Mesh(node.vertices, node.indices);
  w.Int(static_cast<std::int32_t>(node.boxes.size()));
  for (const auto& [centre, half] : node.boxes) w.Box(centre, half);
  w.Int(static_cast<std::int32_t>(node.children.size()));
  for (const Node* child : node.children) WritePlain(w, *child);
}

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

void WriteAnimated(CPMeshFileWriter& w, const Output& out, const Node& node) {
  w.Name(node.name);
  for (int i = 0; i < 7; ++i) w.Float(0);
  w.Record(node.body).Record(CPMeshFileWriter::Primitive{});
  w.Int(out.frames).Float(out.ticks);
  for (std::int32_t k = 0; k < out.frames; ++k) {
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, 2 * kPi * static_cast<float>(k) / static_cast<float>(out.frames));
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
      if (!out.roots.empty()) WriteAnimated(w, out, *out.roots.front());
      break;
    case Output::PART_ANIMATION:
      w.Int(static_cast<std::int32_t>(out.partOrder.size()));
      for (const std::string& part : out.partOrder) {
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
  auto fail = [&](const std::string& why) {
    std::cerr << argv[1] << ":" << number << ": " << why << "\n";
    return 1;
  };
  while (std::getline(description, line)) {
    ++number;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) continue;
    Output* out = outputs.empty() ? nullptr : &outputs.back();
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
      current = nullptr;
      if (word == "mesh") {
        in >> kind;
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
      D3DXMatrixMultiply(&key, &turn, &move);
      if (!out->keys.count(part)) out->partOrder.push_back(part);
      out->keys[part].emplace_back(duration, key);
    } else if (!current) {
      return fail(word + " outside a node");
    } else if (word == "cube") {
      D3DXVECTOR3 half, centre(0, 0, 0);
      in >> half.x >> half.y >> half.z;
      in >> centre.x >> centre.y >> centre.z;
      AddCube(*current, half, centre);
    } else if (word == "flat") {
      float z = 0;
      std::size_t count = 0;
      in >> z >> count;
      std::vector<std::pair<float, float>> corners(count);
      for (auto& [x, y] : corners) in >> x >> y;
      if (!in || count < 3)
        return fail("flat needs a height, a count of 3 or more and the corners");
      AddFlat(*current, z, corners);
    } else if (word == "collide") {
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
        p.type = 1;
        in >> p.radius >> p.s2;
      }
      in >> p.position.x >> p.position.y >> p.position.z >> p.mass;
      current->primitives.push_back(p);
    } else {
      return fail("unknown line " + word);
    }
  }
  for (const Output& out : outputs)
    if (!Save(out)) {
      std::cerr << "cannot write " << out.path << "\n";
      return 1;
    }
  return 0;
}
