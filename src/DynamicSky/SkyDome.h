#pragma once
// The sky of a level: a hemisphere whose vertex colours follow a cycle of time-of-day keys, the
// sky objects on their orbits (the first is the sun), a random weather and the cloud layer sets,
// all read from one skyscape file. Each frame it sets the fog, the ambient light and the level's
// sun light, draws the dome and the objects, and clears the depth buffer.

#include "DynamicSky/CloudLayer.h"
#include "DynamicSky/SkyFrameServices.h"
#include "DynamicSky/SkyRenderObject.h"
#include "DynamicSky/SkyWeather.h"
#include "DynamicSky/VertexObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class SkyLineReader;

// One key of the time-of-day cycle; colours on the scale 0 to 255.
struct SkyKey {
  std::vector<D3DXVECTOR3> gradient;  // from the horizon upward
  float duration = 0;                 // sky seconds to the next key
  float domeAngle = 0;                // radians about Y through the dome centre
  float domeAlpha = 0;
  std::vector<float> objectAngles;  // radians
  std::vector<float> objectScales;
  std::vector<std::int32_t> objectEffects;  // 0 or 1
  std::vector<std::int32_t> objectAdvance;  // 1 steps the object's texture frame
  D3DXVECTOR3 ambientColour;
  D3DXVECTOR3 sunColour;
  D3DXVECTOR3 spareColourB;
  D3DXVECTOR3 spareColourA;
  D3DXVECTOR3 fogColour;
  float fogStart = 0;
  float fogEnd = 0;
  float spareValue = 0;
  std::int32_t boostLight = 0;
  std::int32_t overcastChannel = 0;  // 0 red, 1 green, 2 blue
};

class SkyDome : public VertexObject {
 public:
  // The sun object's position × 100, written every frame; read for the dome's glow and the lens
  // flare. Every new sky starts it at zero.
  static D3DXVECTOR3 SunPosition;
  static constexpr std::int32_t kMaxSegments = 200;

  SkyDome();
  ~SkyDome() override;

  // Where the frame's fog colour, ambient and sun light go; without it only the device states
  // are set.
  void SetFrameServices(SkyFrameServices* services) { services_ = services; }

  // Reads "Data\Clouds\" + name and builds the sky; a missing or cut file leaves a sky that
  // draws nothing.
  virtual void Load(const std::string& fileName);
  // The name of the last Load.
  const std::string& FileName() const { return fileName_; }
  void BuildDome(float radius, std::int32_t segments, const D3DXVECTOR3& centre,
                 float heightFactor);
  // One frame of `frameTime` seconds.
  virtual void Render(float frameTime);
  void BeginTransition();

  // State for the renderer's tests and tools.
  const std::vector<SkyKey>& Keys() const { return keys_; }
  const SkyKey& Current() const { return current_; }
  const SkyKey& Rates() const { return rates_; }
  const SkyKey& Overcast() const { return overcast_; }
  std::int32_t KeyIndex() const { return keyIndex_; }
  float Elapsed() const { return elapsed_; }
  float TimeScale() const { return timeScale_; }
  std::int32_t Segments() const { return segments_; }
  std::int32_t ColourCount() const { return colourCount_; }
  std::int32_t RingsPerBand() const { return ringsPerBand_; }
  float Radius() const { return radius_; }
  float HeightFactor() const { return heightFactor_; }
  const D3DXVECTOR3& Centre() const { return centre_; }
  const std::vector<std::unique_ptr<SkyRenderObject>>& Objects() const { return objects_; }
  const std::map<std::string, std::unique_ptr<CloudLayerSet>>& CloudSets() const {
    return cloudSets_;
  }
  const SkyWeatherList& WeatherList() const { return weatherList_; }
  const WeatherRecord& Weather() const { return weather_; }
  float WeatherTimer() const { return weatherTimer_; }
  float SwitchTime() const { return switchTime_; }
  std::int32_t WeatherIndex() const { return weatherIndex_; }
  float Fade() const { return fade_; }
  bool FadeIn() const { return fadeIn_; }
  const std::vector<CloudLayerSet*>& ActiveSets() const { return activeSets_; }
  const VolumeCloud& Volume() const { return volumeCloud_; }

 private:
  void Read(const std::uint8_t* data, std::uint32_t size);
  bool ReadKey(SkyLineReader& lines, std::int32_t objectCount);
  bool ReadObject(SkyLineReader& lines, const std::string& firstEffect,
                  const std::string& secondEffect);
  CloudLayerSet* FindSet(const std::string& name) const;
  void StartFirstWeather();
  void StartWeather();
  void UpdateWeatherChange();
  // 0 when the weather is clear, else fade / fadeLength (1 for a fade of no length).
  float OvercastWeight() const;
  D3DXVECTOR3 Blend(const D3DXVECTOR3& currentColour, const D3DXVECTOR3& overcastColour,
                    float weight) const;
  D3DXVECTOR3 OvercastColour(const D3DXVECTOR3& colour) const;
  void ColourDome(float weight);
  void SetSkyFog(const D3DXVECTOR3& colour, float start, float end);
  void SetSkyAmbient(const D3DXVECTOR3& colour);
  void SetSkySunLight(const D3DXVECTOR3& direction, const D3DXCOLOR& colour);
  void ClearSkyDepth();

  SkyFrameServices* services_ = nullptr;
  float radius_ = 0;
  std::int32_t segments_ = 0;
  float heightFactor_ = 0;
  D3DXVECTOR3 centre_;
  std::vector<SkyKey> keys_;
  std::int32_t colourCount_ = 0;
  std::int32_t ringsPerBand_ = 0;
  SkyKey rates_;
  SkyKey current_;
  SkyKey overcast_;
  std::int32_t keyIndex_ = 0;
  float elapsed_ = 0;
  float timeScale_ = 4.0f;
  std::vector<std::unique_ptr<SkyRenderObject>> objects_;
  std::map<std::string, std::unique_ptr<CloudLayerSet>> cloudSets_;
  std::string fileName_;
  SkyWeatherList weatherList_;
  WeatherRecord weather_;
  float weatherTimer_ = 0;
  float switchTime_ = 0;
  std::int32_t weatherIndex_ = 0;
  float fade_ = 0;
  bool fadeIn_ = false;
  std::vector<CloudLayerSet*> activeSets_;
  CloudLayerSet* currentSet_ = nullptr;
  VolumeCloud volumeCloud_;
};
