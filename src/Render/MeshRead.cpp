/*
 * Turns counted records into vertex and index lists, checking sizes before memory is taken.
 * ReadMesh chains the steps: each count passes ReadCount, then its records are read in one block.
 * CheckMesh is separate, because a mesh can be complete in the file and still have indices that do
 * not fit its vertices.
 */
#include "Render/MeshRead.h"

#include <algorithm>

#include "Core/Log.h"
#include "Core/TextReader.h"
#include "Render/RenderObjectLoader.h"

namespace meshread {

bool ReadCount(CPFileReader& reader, std::int32_t& count, std::uint32_t recordSize) {
  if (reader.GetRemaining() < 4) return false;
  count = reader.ReadInt();
  if (count < 0) return false;
  // Multiplied in 64 bits: 100,000,000 records of 52 bytes are 5,200,000,000, which would wrap in
  // 32 bits and could pass.
  return static_cast<std::uint64_t>(count) * recordSize <= reader.GetRemaining();
}

bool ReadVertices(CPFileReader& reader, std::int32_t count, std::vector<CPVertex>& vertices) {
  vertices.resize(static_cast<std::size_t>(count));
  if (count > 0 &&
      FAILED(reader.Read(vertices.data(), static_cast<std::uint32_t>(count) * sizeof(CPVertex))))
    return false;
  const D3DCOLOR colour = DefaultVertexColour();
  // Overwrites whatever colour the file stored.
  for (CPVertex& v : vertices) v.diffuse = colour;
  return true;
}

bool ReadIndices(CPFileReader& reader, std::int32_t count, std::vector<std::uint16_t>& indices) {
  indices.resize(static_cast<std::size_t>(count));
  return count == 0 ||
         SUCCEEDED(reader.Read(indices.data(), static_cast<std::uint32_t>(count) * 2u));
}

bool ReadMesh(CPFileReader& reader, std::vector<CPVertex>& vertices,
              std::vector<std::uint16_t>& indices) {
  std::int32_t count = 0;
  if (!ReadCount(reader, count, sizeof(CPVertex)) || !ReadVertices(reader, count, vertices))
    return false;
  return ReadCount(reader, count, 2) && ReadIndices(reader, count, indices);
}

bool CheckMesh(std::vector<CPVertex>& vertices, std::vector<std::uint16_t>& indices,
               const std::string& what) {
  const bool tooMany = vertices.size() > static_cast<std::size_t>(kMaxVertices);
  // With 10 vertices the highest index allowed is 9; an empty vertex list allows none.
  const bool outOfRange =
      std::any_of(indices.begin(), indices.end(),
                  [&vertices](std::uint16_t index) { return index >= vertices.size(); });
  if (!tooMany && !outOfRange) return true;
  CPLog::Instance().Print(
      0, "mesh %s: %s, its geometry is dropped", what.c_str(),
      tooMany ? "more vertices than 16-bit indices reach" : "an index past its vertices");
  vertices.clear();
  indices.clear();
  return false;
}

std::string ReadName(CPFileReader& reader) {
  char field[kNameBytes + 1] = {};
  reader.Read(field, kNameBytes);
  std::string name(field);  // the extra zero ends a name without terminator
  return MakeLower(name);
}

bool Skip(CPFileReader& reader, std::uint32_t bytes) {
  // A refused skip leaves the reader where it was.
  if (reader.GetRemaining() < bytes) return false;
  std::vector<std::uint8_t> scratch(bytes);
  return SUCCEEDED(reader.Read(scratch.data(), bytes));
}

}  // namespace meshread
