#pragma once
// Level fixtures: level files written by the level builder into a temporary data tree, read back
// through the file layer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/KeepAlive.h"
#include "Files/FileReader.h"
#include "LevelBuild.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace level_test {

using levelbuild::Vec3;

// A straight segment whose chord to t = 0.9 is `length` along +x from `from` (controls on the
// line, so the curve is linear in t and reaches from + length / 0.9).
inline levelbuild::Segment StraightSegment(Vec3 from, Vec3 direction, float length) {
  float reach = length / 0.9f;
  auto at = [&](float f) {
    return Vec3{from.x + direction.x * reach * f, from.y + direction.y * reach * f,
                from.z + direction.z * reach * f};
  };
  return {from, at(1.0f / 3.0f), at(2.0f / 3.0f), at(1.0f)};
}

// Loads the bytes through the file layer from a temporary tree.
inline std::unique_ptr<CPFileReader> ReaderFor(platform::TempDataTree& tree,
                                               const std::vector<std::uint8_t>& bytes,
                                               const std::string& name = "fixture.bin") {
  tree.WriteFile(name, bytes);
  auto reader = std::make_unique<CPFileReader>(name);
  reader->Load();
  return reader;
}

}  // namespace level_test
