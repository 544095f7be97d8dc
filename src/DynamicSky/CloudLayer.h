#pragma once
// Cloud layer sets and their layers: data the sky keeps for its weather (which set is fading in
// and which out). Nothing draws or moves them. The volume cloud loads its resources and is never
// drawn.

#include "DynamicSky/VertexObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct CloudSprite {
  D3DXVECTOR3 position;
  std::int32_t values[2] = {0, 0};
  float value = 0;
  D3DXVECTOR3 direction;  // unit, from the sprite's anchor point to its position
  float width = 0;
  float height = 0;
};

class CloudLayer {
 public:
  virtual ~CloudLayer() = default;

  // Reads "Data\Clouds\" + name; every point is scaled, then turned about Z by `angle`. An
  // unreadable file leaves no sprites and the constructed params.
  void Load(const std::string& fileName, float scale, float angle);
  // Weather changes.
  void MarkFadingOut();
  void MarkFadingIn();

  std::vector<CloudSprite> sprites;
  float fadeValues[2] = {0.0f, 255.0f};
  bool fadingOut = false;
  bool fadingIn = false;
  float params[8] = {20.0f, 20.0f, 128.0f, 128.0f, 128.0f, 128.0f, 128.0f, 128.0f};
  D3DXVECTOR3 position;
  bool moved = false;
  float scale = 1.0f;
  float angle = 0.0f;
  D3DXVECTOR3 startPosition;
  bool active = false;
};

class CloudLayerSet {
 public:
  virtual ~CloudLayerSet() = default;

  // Reads "Data\Clouds\" + name and loads its layers; an unreadable file leaves the set empty.
  void Load(const std::string& fileName);
  // Weather changes: the set that was current fades out, the new one starts again and fades in.
  void BeginFadeOut();
  void BeginFadeIn();

  std::vector<std::pair<std::unique_ptr<CloudLayer>, float>> layers;
  std::vector<CloudLayer*> layerList;
  D3DXVECTOR3 offset;
  float unusedA = 0;
  std::int32_t unusedB = 0;
  D3DXVECTOR3 unusedC;
  float unusedD = 0;
  bool fadingIn = false;
  bool fadingOut = false;
  bool stale = false;  // cleared when the set becomes current
};

class VolumeCloud : public VertexObject {
 public:
  // Loads "data\textures\cloud.tga" and "data\effects\volume_cloud.fx"; no geometry.
  VolumeCloud();

 private:
  std::map<std::string, int> unused_;
};
