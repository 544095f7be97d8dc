/*
 * Reads cloud sets and their layers from text files, one line per step, and keeps the fade flags
 * that a weather change sets. A set's file gives its offset and then a record per layer;
 * CloudLayerSet::Load builds a CloudLayer from each record, has it read its own file and places it
 * at its start position plus the offset. A text that ends early stops the reading at that point,
 * and the layers and sprites finished by then stay.
 */
#include "DynamicSky/CloudLayer.h"

#include "Core/Log.h"
#include "DynamicSky/SkyText.h"
#include "Files/FileReader.h"

namespace {

constexpr int kSpriteLines = 5;

}  // namespace

void CloudLayer::Load(const std::string& fileName, float layerScale, float layerAngle) {
  CPFileReader file(SkyDataPath(fileName));
  if (FAILED(file.Load())) return;
  SkyLineReader lines(file.GetData(), file.GetSize());
  D3DXMATRIX turn;
  D3DXMatrixRotationZ(&turn, layerAngle);
  // Scales before turning and takes the point by value. Anchors and sprite positions both pass
  // through here, so they share one space and can be subtracted from each other.
  auto place = [&](D3DXVECTOR3 point) {
    point *= layerScale;
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &point, &turn);
    return out;
  };

  if (!lines.Next()) return;
  const std::int32_t anchorCount = lines.Count();
  std::vector<D3DXVECTOR3> anchors;
  for (std::int32_t i = 0; i < anchorCount; ++i) {
    if (!lines.Next()) return;
    anchors.push_back(place(lines.Vector()));
  }
  if (!lines.Next()) return;
  const std::int32_t spriteCount = lines.Count();
  for (std::int32_t i = 0; i < spriteCount; ++i) {
    CloudSprite sprite;
    std::int32_t anchor = 0;
    for (int line = 0; line < kSpriteLines; ++line) {
      if (!lines.Next()) return;  // a sprite cut by the end of the text is dropped
      switch (line) {
        case 0:
          sprite.position = place(lines.Vector());
          break;
        case 1:
          sprite.values[0] = lines.Int(0);
          sprite.values[1] = lines.Int(1);
          break;
        case 2:
          sprite.value = lines.Float();
          break;
        case 3:
          anchor = lines.Int();
          break;
        case 4:
          sprite.width = lines.Float(0) * layerScale;
          sprite.height = lines.Float(1) * layerScale;
          break;
      }
    }
    // The index comes from the file, so it is checked before use. The sprite's five lines are
    // already consumed, so skipping it leaves the reader at the start of the next sprite.
    if (anchor < 0 || static_cast<std::size_t>(anchor) >= anchors.size()) {
      CPLog::Instance().Print(0, "%s: sprite %d names anchor %d of %zu; skipped\n",
                              fileName.c_str(), i, anchor, anchors.size());
      continue;
    }
    const D3DXVECTOR3 fromAnchor = sprite.position - anchors[static_cast<std::size_t>(anchor)];
    D3DXVec3Normalize(&sprite.direction, &fromAnchor);
    sprites.push_back(sprite);
  }
  // Read into a local array first, so that params changes only when all eight values are there.
  float read[8];
  for (float& value : read) {
    if (!lines.Next()) return;  // a cut parameter block keeps the constructed params
    value = lines.Float();
  }
  std::copy(std::begin(read), std::end(read), params);
}

void CloudLayer::MarkFadingOut() {
  fadingOut = true;
  fadingIn = false;
  moved = true;
  active = true;
}

void CloudLayer::MarkFadingIn() {
  fadingOut = false;
  fadingIn = true;
  // The pair starts as the reverse of its constructed values, 0 and 255.
  fadeValues[0] = 255.0f;
  fadeValues[1] = 0.0f;
  moved = true;
  active = true;
}

void CloudLayerSet::Load(const std::string& fileName) {
  CPFileReader file(SkyDataPath(fileName));
  if (FAILED(file.Load())) return;
  SkyLineReader lines(file.GetData(), file.GetSize());
  if (!lines.Next()) return;
  offset = lines.Vector();
  if (!lines.Next()) return;
  unusedA = lines.Float();
  if (!lines.Next()) return;
  unusedB = lines.Int();
  if (!lines.Next()) return;
  unusedC = lines.Vector();
  if (!lines.Next()) return;
  unusedD = lines.Float();
  if (!lines.Next()) return;
  const std::int32_t layerCount = lines.Count();
  for (std::int32_t i = 0; i < layerCount; ++i) {
    std::string name;
    D3DXVECTOR3 start;
    float layerScale = 0, layerAngle = 0, value = 0;
    if (!lines.Next()) return;
    name = lines.Name();
    if (!lines.Next()) return;
    start = lines.Vector();
    if (!lines.Next()) return;
    layerScale = lines.Float();
    if (!lines.Next()) return;
    layerAngle = lines.Float();
    if (!lines.Next()) return;
    value = lines.Float();

    // The five lines of the record are read before the layer exists, so a cut record adds nothing.
    // A layer whose own file cannot be read is still added, without sprites.
    auto layer = std::make_unique<CloudLayer>();
    layer->scale = layerScale;
    layer->angle = layerAngle;
    layer->Load(name, layerScale, layerAngle);
    layer->startPosition = start;
    layer->position = start + offset;
    // A plain pointer into the object that `layers` owns. It is taken before the move below, which
    // hands over ownership but leaves the object at its address.
    layerList.push_back(layer.get());
    layers.emplace_back(std::move(layer), value);
  }
}

void CloudLayerSet::BeginFadeOut() {
  fadingIn = false;
  fadingOut = true;
  for (CloudLayer* layer : layerList) layer->MarkFadingOut();
}

void CloudLayerSet::BeginFadeIn() {
  stale = false;
  fadingIn = true;
  fadingOut = false;
  for (CloudLayer* layer : layerList) {
    // Back to the start, whatever position the layer had when the set was last current.
    layer->position = layer->startPosition + offset;
    layer->MarkFadingIn();
  }
}

VolumeCloud::VolumeCloud() {
  LoadTexture("data\\textures\\cloud.tga");
  LoadEffect("data\\effects\\volume_cloud.fx");
}
