#pragma once
// The weather list of a sky: one record is current at a time for a random time, then another is
// drawn at random by each record's chance. Overcast records blend the sky toward grey-blue.

#include <cstdint>
#include <string>
#include <vector>

struct WeatherRecord {
  float fadeLength = 0;    // sky seconds of the fade in and of the fade out
  float meanDuration = 0;  // sky seconds until the next change, on average
  float variation = 0;     // relative spread of that time
  std::string setName;     // the record's cloud layer set
  std::int32_t unusedA = 0;
  std::int32_t unusedB = 0;
  float unusedC = 0;
  float unusedD = 0;
  std::int32_t unusedE = 0;
  float unusedF = 0;
  std::int32_t unusedG = 0;
  std::int32_t logFlag = 0;
  std::int32_t overcastFlag = 0;
  float probability = 0;  // the chance of being accepted when drawn
  std::int32_t unusedH = 0;
};

class SkyWeatherList {
 public:
  // Reads "Data\Clouds\" + name; an unreadable file leaves the list empty and a record cut by the
  // end of the text is dropped.
  void Load(const std::string& fileName);

  std::vector<WeatherRecord> records;
};

// When the record's weather ends, from the engine's random generator: in steps of 0.1 from
// mean − t up to below mean + t, t = mean × variation (t below 0 reads 0). A spread too small for
// one step (t × 20 below 1) ends at mean − t.
float NewSwitchTime(const WeatherRecord& record);

// Draws the next record: a different one, accepted by its probability, at most kMaxWeatherDraws
// tries; -1 when none was accepted or the list cannot change.
constexpr int kMaxWeatherDraws = 1000;
std::int32_t DrawNextWeather(const std::vector<WeatherRecord>& records, std::int32_t current);
