/*
 * Builds a sky from one text file and then runs it frame by frame. Loading fills the dome mesh,
 * the keys, the sky objects, the cloud sets and the weather list, then starts the first weather
 * and the first key transition. BeginTransition copies a key into current_ and stores rates of
 * change in rates_, and Render adds rate times step to current_. In overcast weather a second
 * palette, overcast_, is derived from current_, and fade_ decides how much of it shows. The steps
 * of Render build on each other, so their order matters.
 */
#include "DynamicSky/SkyDome.h"

#include "Core/Log.h"
#include "DynamicSky/SkyText.h"
#include "Files/FileReader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

D3DXVECTOR3 SkyDome::SunPosition;

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kFullTurn = 6.2831855f;
constexpr D3DCOLOR kDomeVertexColour = 0x80FFFFFFu;
constexpr float kSunGlow = 56.0f;
constexpr const char* kLightEffect = "data/effects/skyscape_light.fx";

float ClampChannel(float value) {
  if (!(value > 0.0f)) return 0.0f;  // NaN included
  return std::min(value, 255.0f);
}

D3DXVECTOR3 ClampColour(const D3DXVECTOR3& colour) {
  return {ClampChannel(colour.x), ClampChannel(colour.y), ClampChannel(colour.z)};
}

// The fraction is cut off, not rounded: 127.9 gives 127. Clamping first keeps the cast in range
// and the byte from spilling into a neighbouring channel when it is shifted.
unsigned ChannelByte(float value) { return static_cast<unsigned>(ClampChannel(value)); }

std::int32_t AlphaOf(float value) { return static_cast<std::int32_t>(ClampChannel(value)); }

D3DCOLOR PackColour(const D3DXVECTOR3& colour) {
  return 0xFF000000u | ChannelByte(colour.x) << 16 | ChannelByte(colour.y) << 8 |
         ChannelByte(colour.z);
}

// SetRenderState takes a DWORD, but Direct3D reads the fog distances as floats, so the bits must
// be passed unchanged; a numeric cast would give a different distance.
DWORD FloatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Change per sky second from `from` to `to` over `duration`; a key of no length (or a change too
// large to express) does not move.
float Rate(float from, float to, float duration) {
  if (!(duration > 0.0f)) return 0.0f;
  const float rate = (to - from) / duration;
  return std::isfinite(rate) ? rate : 0.0f;
}

D3DXVECTOR3 Rate(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float duration) {
  return {Rate(from.x, to.x, duration), Rate(from.y, to.y, duration), Rate(from.z, to.z, duration)};
}

}  // namespace

SkyDome::SkyDome() { SunPosition = D3DXVECTOR3(); }

SkyDome::~SkyDome() = default;

// The second effect is loaded even when the sky file cannot be read. In that case Read never runs
// and there are no keys, which makes Render return at once.
void SkyDome::Load(const std::string& fileName) {
  fileName_ = fileName;
  CPFileReader file(SkyDataPath(fileName));
  if (SUCCEEDED(file.Load())) Read(file.GetData(), file.GetSize());
  LoadAltEffect(kLightEffect);
}

void SkyDome::Read(const std::uint8_t* data, std::uint32_t size) {
  SkyLineReader lines(data, size);
  // The header stops at the first missing line; what was read stands.
  if (!lines.Next()) return;
  timeScale_ = lines.Float();
  if (!lines.Next()) return;
  const std::int32_t startKey = lines.Int();
  float radius = 0, heightFactor = 0;
  std::int32_t segments = 0;
  if (!lines.Next()) return;
  radius = lines.Float();
  if (!lines.Next()) return;
  heightFactor = lines.Float();
  if (!lines.Next()) return;
  segments = lines.Int();
  if (!lines.Next()) return;
  // The dome must be built before the colour count is read, because ringsPerBand_ below divides
  // segments_, which BuildDome caps at kMaxSegments.
  BuildDome(radius, segments, lines.Vector(), heightFactor);
  if (!lines.Next()) return;
  LoadTexture(lines.Name());
  if (!lines.Next()) return;
  LoadEffect(lines.Name());
  if (!lines.Next()) return;
  colourCount_ = lines.Count();
  // The rings from horizon to top number a quarter of the segments and are shared by one band
  // fewer than there are colours. With 200 segments and 6 colours that is 200 / 20 = 10 rings for
  // each of 5 bands. Fewer than two colours give 0, which also avoids a division by zero and makes
  // ColourDome do nothing.
  ringsPerBand_ = colourCount_ >= 2 ? segments_ / (4 * colourCount_ - 4) : 0;
  if (!lines.Next()) return;
  const std::int32_t keyCount = lines.Count();
  if (!lines.Next()) return;
  const std::int32_t objectCount = lines.Count();
  if (!lines.Next()) return;
  const std::string firstEffect = lines.Name();
  if (!lines.Next()) return;
  const std::string secondEffect = lines.Name();
  if (!lines.Next()) return;
  const std::int32_t setCount = lines.Count();
  if (!lines.Next()) return;
  const std::string weatherName = lines.Name();

  // A block cut by the end of the text is dropped, and so is everything after it.
  bool complete = true;
  for (std::int32_t k = 0; k < keyCount && complete; ++k) complete = ReadKey(lines, objectCount);
  // Checked against the keys really read, since a cut file may hold fewer than it announced. A
  // start key outside them falls back to 0.
  keyIndex_ = startKey >= 0 && static_cast<std::size_t>(startKey) < keys_.size() ? startKey : 0;
  for (std::int32_t m = 0; m < objectCount && complete; ++m)
    complete = ReadObject(lines, firstEffect, secondEffect);
  for (std::int32_t s = 0; s < setCount && complete; ++s) {
    complete = lines.Next();
    if (!complete) break;
    const std::string name = lines.Name();
    auto set = std::make_unique<CloudLayerSet>();
    set->Load(name);
    cloudSets_[name] = std::move(set);  // a repeated name replaces (and deletes) the earlier set
  }

  // Comes after the cloud sets, because StartFirstWeather looks its set up by name and keeps a
  // plain pointer to it. It runs even when a block above was cut.
  weatherList_.Load(weatherName);
  StartFirstWeather();
  if (!keys_.empty()) {
    // Gives rates_ the shape of a key; BeginTransition then overwrites the members that change
    // over time with their rates.
    rates_ = keys_[0];
    BeginTransition();
  }
}

// Reads one key in the fixed line order of the file: single values, the gradient, five colours,
// three more values, the boost flag and four lines per sky object. The key joins keys_ only at the
// very end, so keys_ never holds a partial one. colourCount_ must be set before the call, as it
// tells how many gradient lines follow.
bool SkyDome::ReadKey(SkyLineReader& lines, std::int32_t objectCount) {
  SkyKey key;
  if (!lines.Next()) return false;
  key.duration = lines.Float();
  if (!lines.Next()) return false;
  key.domeAlpha = lines.Float();
  if (!lines.Next()) return false;
  key.domeAngle = lines.Float() * kDegreesToRadians;
  if (!lines.Next()) return false;
  // The file counts channels from 1 to 3 and the code from 0 to 2. Values outside are pulled to
  // the nearest end, so 0 becomes red and 7 becomes blue.
  key.overcastChannel = std::clamp(lines.Int(), 1, 3) - 1;
  for (std::int32_t i = 0; i < colourCount_; ++i) {
    if (!lines.Next()) return false;
    key.gradient.push_back(lines.Vector());
  }
  D3DXVECTOR3* colours[] = {&key.sunColour, &key.ambientColour, &key.spareColourA,
                            &key.spareColourB, &key.fogColour};
  for (D3DXVECTOR3* colour : colours) {
    if (!lines.Next()) return false;
    *colour = lines.Vector();
  }
  float* values[] = {&key.fogStart, &key.fogEnd, &key.spareValue};
  for (float* value : values) {
    if (!lines.Next()) return false;
    *value = lines.Float();
  }
  if (!lines.Next()) return false;
  key.boostLight = lines.Int();
  // Doubled once at load, so the rates are worked out from the doubled colours too. A channel of
  // 150 is stored as 300, and Render's clamp holds it to 255.
  if (key.boostLight != 0) {
    key.sunColour *= 2.0f;
    key.ambientColour *= 2.0f;
  }
  // The four lists grow together and keep the same length, which lets later code check the size of
  // one and index another.
  for (std::int32_t i = 0; i < objectCount; ++i) {
    if (!lines.Next()) return false;
    key.objectAngles.push_back(lines.Float() * kDegreesToRadians);
    if (!lines.Next()) return false;
    key.objectEffects.push_back(std::clamp(lines.Int(), 0, 1));
    if (!lines.Next()) return false;
    key.objectScales.push_back(lines.Float());
    if (!lines.Next()) return false;
    key.objectAdvance.push_back(lines.Int());
  }
  keys_.push_back(std::move(key));
  return true;
}

bool SkyDome::ReadObject(SkyLineReader& lines, const std::string& firstEffect,
                         const std::string& secondEffect) {
  if (!lines.Next()) return false;
  const D3DXVECTOR3 axis = lines.Vector();
  if (!lines.Next()) return false;
  const float halfSize = lines.Float();
  if (!lines.Next()) return false;
  const float distance = lines.Float();
  if (!lines.Next()) return false;
  const float phase = lines.Float() * kDegreesToRadians;
  if (!lines.Next()) return false;
  const std::int32_t frameCount = lines.Count();
  // Names are collected before the object is created, so a block cut among its frames leaves no
  // half-built object behind.
  std::vector<std::string> frames;
  for (std::int32_t i = 0; i < frameCount; ++i) {
    if (!lines.Next()) return false;
    frames.push_back(lines.Name());
  }
  auto object = std::make_unique<SkyRenderObject>();
  object->SetEffectNames(firstEffect, secondEffect);
  object->SetAxis(axis);
  object->SetDistance(distance);
  object->SetPhase(phase);
  for (const std::string& frame : frames) object->AddTexture(frame);
  object->BuildQuad(halfSize);
  objects_.push_back(std::move(object));
  return true;
}

void SkyDome::BuildDome(float radius, std::int32_t segments, const D3DXVECTOR3& centre,
                        float heightFactor) {
  radius_ = radius;
  // 200 segments fill the buffers exactly (10251 vertices, 60000 indices).
  segments_ = std::min(segments, kMaxSegments);
  centre_ = centre;
  heightFactor_ = heightFactor;
  const std::int32_t n = segments_;
  // A count of zero or less builds no mesh and must stop here, before the division by n.
  if (n <= 0) return;
  const float step = (360.0f / static_cast<float>(n)) * kDegreesToRadians;
  // Rings run from the horizon to the top, both included. With n = 200 the step is 1.8 degrees and
  // there are 51 rings: ring 0 has the full radius at the centre's height, and ring 50 shrinks to
  // a point at heightFactor times the radius above it. The angle below is therefore measured from
  // the top, not from the horizon.
  const std::int32_t rings = n / 4 + 1;
  std::vector<CPSkyVertex> vertices;
  vertices.reserve(static_cast<std::size_t>(rings) * static_cast<std::size_t>(n + 1));
  for (std::int32_t i = 0; i < rings; ++i) {
    const float elevation = kHalfPi - static_cast<float>(i) * step;
    // One vertex more than there are segments: the last lies where the first does but carries u =
    // 2 instead of 0, so the texture closes at the seam without running backwards.
    for (std::int32_t j = 0; j <= n; ++j) {
      CPSkyVertex vertex;
      const float around = static_cast<float>(j) * step;
      vertex.position.x = std::cos(around) * radius * std::sin(elevation) + centre.x;
      vertex.position.y = std::sin(around) * radius * std::sin(elevation) + centre.y;
      vertex.position.z = std::cos(elevation) * heightFactor * radius + centre.z;
      // The normal points from the vertex to the origin. ColourDome counts on this direction: a
      // vertex on the sun's side gets a negative dot product with the sun's direction.
      const D3DXVECTOR3 inward = -vertex.position;
      D3DXVec3Normalize(&vertex.normal, &inward);
      vertex.diffuse = kDomeVertexColour;
      vertex.u0 = 2.0f * static_cast<float>(j) / static_cast<float>(n);
      vertex.v0 = 1.5f * static_cast<float>(i) / static_cast<float>(rings);
      vertices.push_back(vertex);
    }
  }
  std::vector<std::uint16_t> indices;
  indices.reserve(static_cast<std::size_t>(rings - 1) * static_cast<std::size_t>(n) * 6);
  for (std::int32_t i = 0; i + 1 < rings; ++i)
    for (std::int32_t j = 0; j < n; ++j) {
      // Each ring is a row of n + 1 vertices, so b lies straight above a. With n = 200, ring 1 and
      // j = 0 give a = 201 and b = 402. The segment cap keeps the highest index at 10250, well
      // within 16 bits.
      const auto a = static_cast<std::uint16_t>((n + 1) * i + j);
      const auto b = static_cast<std::uint16_t>(a + n + 1);
      const std::uint16_t triangles[6] = {a,
                                          b,
                                          static_cast<std::uint16_t>(b + 1),
                                          a,
                                          static_cast<std::uint16_t>(b + 1),
                                          static_cast<std::uint16_t>(a + 1)};
      indices.insert(indices.end(), triangles, triangles + 6);
    }
  SetGeometry(vertices, indices, false);
}

// Starts the way from key keyIndex_ to the one after it. Each rate is the difference divided by
// the key's duration: fog that starts at 100 and must reach 160 over 30 sky seconds moves by 2 a
// second.
void SkyDome::BeginTransition() {
  if (keys_.empty()) return;
  const std::size_t s = static_cast<std::size_t>(keyIndex_);
  // The cycle is closed: the last key leads back to key 0, and a single key leads to itself.
  const std::size_t next = s + 1 < keys_.size() ? s + 1 : 0;
  const SkyKey& from = keys_[s];
  const SkyKey& to = keys_[next];
  const float d = from.duration;
  // Starting again from the exact key discards the rounding and overshoot gathered during the last
  // transition. The copy into overcast_ also gives it a gradient of the right length, which Render
  // writes into by index.
  current_ = from;
  overcast_ = from;
  rates_.gradient.resize(from.gradient.size());
  for (std::size_t i = 0; i < from.gradient.size() && i < to.gradient.size(); ++i)
    rates_.gradient[i] = Rate(from.gradient[i], to.gradient[i], d);
  rates_.sunColour = Rate(from.sunColour, to.sunColour, d);
  rates_.ambientColour = Rate(from.ambientColour, to.ambientColour, d);
  rates_.spareColourA = Rate(from.spareColourA, to.spareColourA, d);
  rates_.spareColourB = Rate(from.spareColourB, to.spareColourB, d);
  rates_.fogColour = Rate(from.fogColour, to.fogColour, d);
  rates_.domeAlpha = Rate(from.domeAlpha, to.domeAlpha, d);
  rates_.domeAngle = Rate(from.domeAngle, to.domeAngle, d);
  rates_.fogStart = Rate(from.fogStart, to.fogStart, d);
  rates_.fogEnd = Rate(from.fogEnd, to.fogEnd, d);
  rates_.spareValue = Rate(from.spareValue, to.spareValue, d);
  // Across the end of the cycle the orbits go on forward: one extra full turn.
  const bool lastKey = s + 1 == keys_.size();
  const std::size_t objectValues = std::min(from.objectAngles.size(), to.objectAngles.size());
  rates_.objectAngles.resize(objectValues);
  rates_.objectScales.resize(objectValues);
  for (std::size_t i = 0; i < objectValues; ++i) {
    // From 350 degrees to 10 degrees, the start counts as -10, so the object moves 20 degrees
    // forward instead of 340 back. With a single key the two angles are equal and the object makes
    // one full turn per cycle.
    const float start = lastKey ? from.objectAngles[i] - kFullTurn : from.objectAngles[i];
    rates_.objectAngles[i] = Rate(start, to.objectAngles[i], d);
    rates_.objectScales[i] = Rate(from.objectScales[i], to.objectScales[i], d);
  }
  // Effect and texture frame are switched in one go as the key begins, not interpolated. The first
  // transition after loading does this too, so a 1 in the start key already steps the frame.
  for (std::size_t i = 0; i < objects_.size() && i < from.objectEffects.size(); ++i) {
    objects_[i]->SelectEffect(from.objectEffects[i]);
    if (from.objectAdvance[i] == 1) objects_[i]->NextTexture();
  }
}

// Render keeps fade_ between 0 and fadeLength, so the weight stays between 0 and 1; a fade of 2
// out of 8 gives 0.25.
float SkyDome::OvercastWeight() const {
  if (!weather_.overcastFlag) return 0.0f;
  if (!(weather_.fadeLength > 0.0f)) return 1.0f;
  return fade_ * (1.0f / weather_.fadeLength);
}

// In clear weather overcast_ is not kept up to date, so it must not be mixed in. Otherwise the mix
// is linear: 200 towards 100 with weight 0.25 gives 175.
D3DXVECTOR3 SkyDome::Blend(const D3DXVECTOR3& currentColour, const D3DXVECTOR3& overcastColour,
                           float weight) const {
  if (!weather_.overcastFlag) return currentColour;
  return currentColour + (overcastColour - currentColour) * weight;
}

// Takes the brightness from the one channel the key names and makes a bluish grey of it. A value
// of 120 gives (100, 100, 120); at 20 or less, red and green are 0 and just the blue is left.
D3DXVECTOR3 SkyDome::OvercastColour(const D3DXVECTOR3& colour) const {
  const float* channels = colour;
  const float c = channels[std::clamp(current_.overcastChannel, 0, 2)];
  if (c > 20.0f) return {c - 20.0f, c - 20.0f, c};
  return {0.0f, 0.0f, c};
}

void SkyDome::Render(float frameTime) {
  // Without a key there is nothing to show and nothing to set.
  if (keys_.empty()) return;
  // Sky seconds: everything the dome itself advances uses this scaled step, while the sky objects
  // are handed the plain frame time further down. A time scale of 4 and a frame of 0.02 seconds
  // give 0.08.
  const float step = frameTime * timeScale_;
  const bool overcast = weather_.overcastFlag != 0;

  // 1. Weather fade.
  if (fadeIn_)
    fade_ = std::min(fade_ + step, weather_.fadeLength);
  else
    fade_ = std::max(fade_ - step, 0.0f);

  // 2. to 4. The interpolated key; the gradient itself is never clamped.
  const std::size_t gradientCount =
      std::min({static_cast<std::size_t>(colourCount_), current_.gradient.size(),
                rates_.gradient.size(), overcast_.gradient.size()});
  // The overcast gradient is rebuilt from the colour just moved, so it follows the time of day
  // without rates of its own.
  for (std::size_t i = 0; i < gradientCount; ++i) {
    current_.gradient[i] += rates_.gradient[i] * step;
    if (overcast) overcast_.gradient[i] = OvercastColour(current_.gradient[i]);
  }
  D3DXVECTOR3 SkyKey::*colours[] = {&SkyKey::sunColour, &SkyKey::ambientColour,
                                    &SkyKey::spareColourA, &SkyKey::spareColourB,
                                    &SkyKey::fogColour};
  for (auto colour : colours) {
    // Clamped in every frame, so these colours never build up a value outside 0 to 255, whatever
    // the rate.
    current_.*colour = ClampColour(current_.*colour + rates_.*colour * step);
    if (overcast) overcast_.*colour = OvercastColour(current_.*colour);
  }
  current_.domeAlpha = ClampChannel(current_.domeAlpha + rates_.domeAlpha * step);
  current_.domeAngle += rates_.domeAngle * step;
  current_.fogStart += rates_.fogStart * step;
  current_.fogEnd += rates_.fogEnd * step;
  current_.spareValue += rates_.spareValue * step;

  // Taken once, after the fade has moved, so that fog, dome, ambient, sun and objects all use the
  // same weight within a frame.
  const float weight = OvercastWeight();
  // 5. Fog.
  SetSkyFog(Blend(current_.fogColour, overcast_.fogColour, weight), current_.fogStart,
            current_.fogEnd);

  // 6. Orbits.
  const std::size_t objectValues =
      std::min({objects_.size(), current_.objectAngles.size(), rates_.objectAngles.size()});
  for (std::size_t i = 0; i < objectValues; ++i) {
    current_.objectAngles[i] += rates_.objectAngles[i] * step;
    current_.objectScales[i] += rates_.objectScales[i] * step;
  }

  // 7. and 8. Dome colours; 9. the dome turned about Y around its centre.
  ColourDome(weight);
  // Copied after ColourDome, so the copy has this frame's colours. domeAngle is the whole angle
  // and not the frame's share, so the turn must start from unturned vertices each time.
  workVertices_ = sourceVertices_;
  D3DXMATRIX toCentre, turn, back, turnAboutCentre;
  D3DXMatrixTranslation(&toCentre, -centre_.x, -centre_.y, -centre_.z);
  D3DXMatrixRotationY(&turn, -current_.domeAngle);
  D3DXMatrixTranslation(&back, centre_.x, centre_.y, centre_.z);
  // D3DX transforms row vectors, so the leftmost matrix acts first: move the centre to the origin,
  // turn, move back.
  D3DXMatrixMultiply(&turnAboutCentre, &toCentre, &turn);
  D3DXMatrixMultiply(&turnAboutCentre, &turnAboutCentre, &back);
  TransformWork(turnAboutCentre);

  // 10. Clocks.
  elapsed_ += step;
  weatherTimer_ += step;

  // 11. Ambient; 12. the dome always draws with its own effect.
  SetSkyAmbient(Blend(current_.ambientColour, overcast_.ambientColour, weight));
  useAltEffect_ = false;
  SetGeometry(sourceVertices_, indices_, true);
  Draw();

  // 13. Sky objects; the first is the sun.
  const float sunAlpha = 255.0f - weight * 200.0f;
  const float otherAlpha = 255.0f - weight * 255.0f;
  for (std::size_t i = 0; i < objects_.size(); ++i) {
    SkyRenderObject& object = *objects_[i];
    if (i < objectValues) {
      object.SetScale(current_.objectScales[i]);
      object.SetOrbitAngle(current_.objectAngles[i]);
    }
    if (i == 0) {
      if (overcast) object.SetAlpha(AlphaOf(sunAlpha));
      // Written after the dome was coloured, so the dome's glow follows the sun position of the
      // frame before.
      SunPosition = object.Position() * 100.0f;
      const D3DXVECTOR3 sun = Blend(current_.sunColour, overcast_.sunColour, weight) / 255.0f;
      // The light shines from the sun towards the origin, hence the negated position. The colour
      // was divided by 255 above because SetSkySunLight expects channels from 0 to 1.
      SetSkySunLight(-object.Position(), D3DXCOLOR(sun.x, sun.y, sun.z, 1.0f));
    } else if (overcast) {
      object.SetAlpha(AlphaOf(otherAlpha));
    }
    object.Render(frameTime);
  }

  // 14. The scene draws over the sky.
  ClearSkyDepth();

  // 15. Key change; the excess of the last frame is dropped.
  if (elapsed_ > keys_[static_cast<std::size_t>(keyIndex_)].duration) {
    elapsed_ = 0.0f;
    // Wraps to 0 after the last key. BeginTransition reads keyIndex_, so the index must be moved
    // first.
    keyIndex_ = keyIndex_ + 1 < static_cast<std::int32_t>(keys_.size()) ? keyIndex_ + 1 : 0;
    BeginTransition();
  }

  // 16. Weather change.
  UpdateWeatherChange();
}

// Colours the dome ring by ring from the horizon up, each band running from one gradient colour to
// the next. The result goes into the diffuse colour of sourceVertices_, whose order must stay the
// one BuildDome used: rings of segments_ + 1 vertices.
void SkyDome::ColourDome(float weight) {
  const std::int32_t c = colourCount_;
  const std::int32_t b = ringsPerBand_;
  if (c < 2 || b < 1 || current_.gradient.size() < static_cast<std::size_t>(c) ||
      overcast_.gradient.size() < static_cast<std::size_t>(c))
    return;
  const std::size_t perRing = static_cast<std::size_t>(segments_) + 1;
  D3DXVECTOR3 sunDirection;
  D3DXVec3Normalize(&sunDirection, &SunPosition);
  const D3DCOLOR alpha = static_cast<D3DCOLOR>(ChannelByte(current_.domeAlpha)) << 24;
  for (std::int32_t band = 0; band + 1 < c; ++band) {
    const std::size_t i = static_cast<std::size_t>(band);
    const D3DXVECTOR3 low = Blend(current_.gradient[i], overcast_.gradient[i], weight);
    const D3DXVECTOR3 high = Blend(current_.gradient[i + 1], overcast_.gradient[i + 1], weight);
    const D3DXVECTOR3 bandStep = (high - low) / static_cast<float>(b);
    D3DXVECTOR3 running = low;
    const std::int32_t firstRing = band * b;
    // The last band also takes the top ring, which would otherwise be left over. With 5 bands of
    // 10 rings, the bands cover rings 0 to 9, 10 to 19 and so on, and the last covers 40 to 50.
    const std::int32_t lastRing = band + 2 == c ? (band + 1) * b : (band + 1) * b - 1;
    for (std::int32_t ring = firstRing; ring <= lastRing; ++ring) {
      // The step is added before use, so a band reaches its upper colour on its tenth ring when b
      // is 10: from 100 to 200 the rings get 110, 120 and on to 200.
      running = ClampColour(running + bandStep);
      const std::size_t first = static_cast<std::size_t>(ring) * perRing;
      for (std::size_t v = first; v < first + perRing && v < sourceVertices_.size(); ++v) {
        CPSkyVertex& vertex = sourceVertices_[v];
        const float facing = D3DXVec3Dot(&vertex.normal, &sunDirection);
        // Only vertices on the sun's side, where the dot product is negative, are lightened. A
        // value of -0.5 adds 28 to each of red, green and blue, and -1 adds the full 56;
        // ChannelByte stops the sum at 255.
        const float glow = facing < 0.0f ? -kSunGlow * facing : 0.0f;
        vertex.diffuse = alpha | ChannelByte(running.x + glow) << 16 |
                         ChannelByte(running.y + glow) << 8 | ChannelByte(running.z + glow);
      }
    }
  }
}

void SkyDome::SetSkyFog(const D3DXVECTOR3& colour, float start, float end) {
  const D3DCOLOR packed = PackColour(colour);
  // The colour goes to the services even when there is no device to set states on.
  if (services_) services_->StoreFogColour(packed);
  if (!Device) return;
  Device->SetRenderState(D3DRS_FOGCOLOR, packed);
  Device->SetRenderState(D3DRS_FOGSTART, FloatBits(start));
  Device->SetRenderState(D3DRS_FOGEND, FloatBits(end));
}

void SkyDome::SetSkyAmbient(const D3DXVECTOR3& colour) {
  if (!services_) return;
  // The packed colour is clamped inside PackColour; the three floats need their own clamp to end
  // up between 0 and 1.
  const D3DXVECTOR3 clamped = ClampColour(colour);
  services_->SetAmbient(PackColour(colour), clamped.x / 255.0f, clamped.y / 255.0f,
                        clamped.z / 255.0f);
}

void SkyDome::SetSkySunLight(const D3DXVECTOR3& direction, const D3DXCOLOR& colour) {
  if (!services_) return;
  D3DLIGHT9* light = services_->SunLight();
  if (!light) return;
  D3DXVECTOR3 unit;
  D3DXVec3Normalize(&unit, &direction);
  light->Direction = unit;
  // Rounds the channel to a whole byte and divides by 256, not 255, so full light is 255 / 256, a
  // little under 1. An input of 0.5 becomes byte 128 and so exactly 0.5.
  auto channel = [](float value) {
    float byte;
    if (value >= 1.0f)
      byte = 255.0f;
    else if (!(value > 0.0f))
      byte = 0.0f;
    else
      byte = static_cast<float>(static_cast<int>(value * 255.0f + 0.5f));
    return byte / 256.0f;
  };
  const D3DCOLORVALUE lit{channel(colour.r), channel(colour.g), channel(colour.b), 0.0f};
  light->Diffuse = lit;
  light->Specular = lit;
  // The light must be filled in completely before these two calls pass it on.
  services_->AddSunLight();
  services_->ApplyLights();
}

void SkyDome::ClearSkyDepth() {
  // Only the depth buffer is named in the flags, so the colour argument has no effect and the
  // picture stays. Depth 1 is the farthest value.
  if (Device) Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
}

// Null when no set has that name, which callers take as a weather without clouds. cloudSets_ keeps
// the ownership.
CloudLayerSet* SkyDome::FindSet(const std::string& name) const {
  const auto found = cloudSets_.find(name);
  return found == cloudSets_.end() ? nullptr : found->second.get();
}

void SkyDome::StartFirstWeather() {
  activeSets_.clear();
  currentSet_ = nullptr;
  const auto& records = weatherList_.records;
  // No record: an inert weather that is never overcast and never changes.
  if (records.empty()) return;
  weatherIndex_ = 0;
  weather_ = records[0];
  weatherTimer_ = 0.0f;
  fade_ = 0.0f;
  fadeIn_ = true;
  // The first set becomes current directly, without BeginFadeIn, so its layers keep the flags and
  // positions they were loaded with.
  currentSet_ = FindSet(weather_.setName);
  if (currentSet_) activeSets_.push_back(currentSet_);
  switchTime_ = NewSwitchTime(weather_);
}

// Expects weather_ and weatherIndex_ to hold the new weather already. Two weathers that share a
// cloud set leave it untouched; just the overcast fade starts again from 0.
void SkyDome::StartWeather() {
  fade_ = 0.0f;
  fadeIn_ = true;
  CloudLayerSet* next = FindSet(weather_.setName);
  if (next != currentSet_) {
    if (currentSet_) currentSet_->BeginFadeOut();
    if (next) next->BeginFadeIn();
    // Holds at most two sets, the one fading out first and the new one after it. Either may be
    // missing, and a set from an earlier change drops out here.
    activeSets_.clear();
    if (currentSet_) activeSets_.push_back(currentSet_);
    if (next) activeSets_.push_back(next);
    currentSet_ = next;
  }
  CPLog::Instance().Print(0, "weather %d: %d\n", weatherIndex_, weather_.logFlag);
}

void SkyDome::UpdateWeatherChange() {
  const auto& records = weatherList_.records;
  // A list that cannot change keeps its one weather, faded in.
  if (records.size() < 2) return;
  // The timer runs up to switchTime_, and the fade-out begins fadeLength before that. With a
  // switch at 60 and a fade of 10, fade_ starts falling at 50 and is back at about 0 when the
  // weather changes, so the next one takes over without a jump.
  if (weatherTimer_ > switchTime_) {
    const std::int32_t next = DrawNextWeather(records, weatherIndex_);
    if (next < 0) {
      // Nothing accepted: the current weather goes on and fades in again.
      fadeIn_ = true;
    } else {
      weatherIndex_ = next;
      weather_ = records[static_cast<std::size_t>(next)];
      StartWeather();
    }
    // Both outcomes begin a new wait. The switch time is drawn from weather_, so this must follow
    // the assignment above.
    weatherTimer_ = 0.0f;
    switchTime_ = NewSwitchTime(weather_);
  } else if (switchTime_ - weatherTimer_ <= weather_.fadeLength) {
    fadeIn_ = false;
  }
}
