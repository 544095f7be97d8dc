#pragma once
// Writes the packed little-endian records that mesh, animated-mesh and part-animation files hold,
// for the mesh builder in tools/ and for tests that need hand-made or broken files.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Render/RenderBlock.h"

class CPMeshFileWriter {
 public:
  struct Primitive {
    std::int32_t type = 0;
    float s1 = 0, s2 = 0, s3 = 0;
    D3DXVECTOR3 position{0, 0, 0};
    D3DXQUATERNION rotation{0, 0, 0, 1};
    float radius = 0;
    float mass = 0;
  };

  CPMeshFileWriter& Int(std::int32_t value) { return Raw(&value, 4); }
  CPMeshFileWriter& Float(float value) { return Raw(&value, 4); }
  // The 260-byte name field; a longer name fills it without terminator.
  CPMeshFileWriter& Name(const std::string& name) {
    char field[260] = {};
    std::memcpy(field, name.data(), name.size() < 260 ? name.size() : 260);
    return Raw(field, 260);
  }
  // A 32-bit length and the bytes.
  CPMeshFileWriter& String(const std::string& text) {
    Int(static_cast<std::int32_t>(text.size()));
    return Raw(text.data(), text.size());
  }
  CPMeshFileWriter& Vertices(const std::vector<CPVertex>& vertices) {
    Int(static_cast<std::int32_t>(vertices.size()));
    for (const CPVertex& v : vertices) Raw(&v, sizeof v);
    return *this;
  }
  CPMeshFileWriter& Indices(const std::vector<std::uint16_t>& indices) {
    Int(static_cast<std::int32_t>(indices.size()));
    for (std::uint16_t i : indices) Raw(&i, 2);
    return *this;
  }
  CPMeshFileWriter& Mesh(const std::vector<CPVertex>& vertices,
                         const std::vector<std::uint16_t>& indices) {
    return Vertices(vertices).Indices(indices);
  }
  CPMeshFileWriter& Record(const Primitive& p) {
    Int(p.type).Float(p.s1).Float(p.s2).Float(p.s3);
    Float(p.position.x).Float(p.position.y).Float(p.position.z);
    Float(p.rotation.x).Float(p.rotation.y).Float(p.rotation.z).Float(p.rotation.w);
    return Float(p.radius).Float(p.mass);
  }
  // A 96-byte box record.
  CPMeshFileWriter& Box(const D3DXVECTOR3& centre, const D3DXVECTOR3& halfSize) {
    float record[24] = {centre.x, centre.y, centre.z, 0, halfSize.x, halfSize.y, halfSize.z};
    return Raw(record, sizeof record);
  }
  // A key: its duration and the 4x3 part of the matrix, column by column.
  CPMeshFileWriter& Key(float duration, const D3DXMATRIX& m) {
    Float(duration);
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 4; ++row) Float(m.m[row][column]);
    return *this;
  }
  CPMeshFileWriter& Raw(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
  }

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }
  std::size_t Size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};
