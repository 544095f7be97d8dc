#pragma once
// Internal: the checked reads every binary mesh and animation reader shares. A stored count is
// refused when it is negative or when that many records cannot fit in the bytes left, before
// anything is allocated.

#include <cstdint>
#include <string>
#include <vector>

#include "Files/FileReader.h"
#include "Render/RenderBlock.h"

namespace meshread {

constexpr std::uint32_t kNameBytes = 260;
// Every index must address a vertex through 16 bits.
constexpr std::int32_t kMaxVertices = 65535;

// A count of records of recordSize bytes that fit in what is left; false otherwise.
bool ReadCount(CPFileReader& reader, std::int32_t& count, std::uint32_t recordSize);
// count vertices, each given the loader's default diffuse colour.
bool ReadVertices(CPFileReader& reader, std::int32_t count, std::vector<CPVertex>& vertices);
bool ReadIndices(CPFileReader& reader, std::int32_t count, std::vector<std::uint16_t>& indices);
// A vertex and index count and their records; false when the file is broken.
bool ReadMesh(CPFileReader& reader, std::vector<CPVertex>& vertices,
              std::vector<std::uint16_t>& indices);
// Geometry that 16-bit indices cannot address, or an index past the vertices, is dropped whole
// (with a log line naming what); true when it was kept.
bool CheckMesh(std::vector<CPVertex>& vertices, std::vector<std::uint16_t>& indices,
               const std::string& what);
// The 260-byte name field, up to its first zero, lower-cased.
std::string ReadName(CPFileReader& reader);
bool Skip(CPFileReader& reader, std::uint32_t bytes);

}  // namespace meshread
