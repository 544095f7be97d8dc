#pragma once
// The level file (.lvl): header, light records, object records and path records, all
// little-endian, with no magic number. Every count and length is checked against the bytes left;
// reading stops at the first incomplete record and keeps the records before it.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/RefObject.h"
#include "Game/Spline.h"
#include "Platform/Math/D3DMath.h"

class CPFileReader;

struct CPLevelObjectRecord {
  std::string name;
  D3DXVECTOR3 position;
  D3DXQUATERNION rotation{0, 0, 0, 1};  // as stored
  D3DXVECTOR3 scale{1, 1, 1};
};

struct CPLevelFileContents {
  float header[4] = {0, 0, 0, 0};
  std::uint32_t lightCount = 0;
  std::vector<CPLevelObjectRecord> objects;
  std::vector<CPRefPtr<CPSpline>> paths;
  // Every section was read whole.
  bool complete = false;
};

// Reads from the reader's current position to the end of the path section. False when a record
// was incomplete; the contents then hold what came before it. The paths are kept until exit.
bool ReadLevelFile(CPFileReader& reader, CPLevelFileContents& contents);

// The name with its trailing decimal digits removed ("tree12" -> "tree").
std::string LevelNamePrefix(const std::string& name);
