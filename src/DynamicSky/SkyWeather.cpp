/*
 * Reads weather records by line position, picks the time at which one ends and chooses its
 * successor. Load turns each run of kRecordLines lines into one record, whatever their labels say.
 * DrawNextWeather returns an index into such a list, and NewSwitchTime works on a single record;
 * both take their random numbers from EngineRand.
 */
#include "DynamicSky/SkyWeather.h"

#include "Core/Random.h"
#include "DynamicSky/SkyText.h"
#include "Files/FileReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int kRecordLines = 15;

}  // namespace

void SkyWeatherList::Load(const std::string& fileName) {
  CPFileReader file(SkyDataPath(fileName));
  if (FAILED(file.Load())) return;
  SkyLineReader lines(file.GetData(), file.GetSize());
  if (!lines.Next()) return;
  const std::int32_t count = lines.Count();
  for (std::int32_t i = 0; i < count; ++i) {
    WeatherRecord record;
    for (int line = 0; line < kRecordLines; ++line) {
      if (!lines.Next()) return;
      switch (line) {
        case 0:
          record.fadeLength = lines.Float();
          break;
        case 1:
          record.meanDuration = lines.Float();
          break;
        case 2:
          record.variation = lines.Float();
          break;
        case 3:
          record.setName = lines.Name();
          break;
        case 4:
          record.unusedA = lines.Int();
          break;
        case 5:
          record.unusedB = lines.Int();
          break;
        case 6:
          record.unusedC = lines.Float();
          break;
        case 7:
          record.unusedD = lines.Float();
          break;
        case 8:
          record.unusedE = lines.Int();
          break;
        case 9:
          record.unusedF = lines.Float();
          break;
        case 10:
          record.unusedG = lines.Int();
          break;
        case 11:
          record.logFlag = lines.Int();
          break;
        case 12:
          record.overcastFlag = lines.Int();
          break;
        case 13:
          record.probability = lines.Float();
          break;
        case 14:
          record.unusedH = lines.Int();
          break;
      }
    }
    // Records are appended, so a second Load adds to those already in the list.
    records.push_back(record);
  }
}

float NewSwitchTime(const WeatherRecord& record) {
  const double spread = std::max(0.0, static_cast<double>(record.meanDuration) * record.variation);
  // rand() never exceeds 32767, so a larger modulus gives the same values and cannot overflow.
  const double steps = std::min(std::trunc(spread * 20.0), 32768.0);
  const double start = record.meanDuration - spread;
  // A mean of 100 with variation 0.25 gives spread 25 and 500 steps: a remainder of 0 to 499 adds
  // 0 to 49.9 to the start of 75. With less than one step the modulus would be 0, hence the plain
  // start.
  const double time = steps >= 1.0 ? EngineRand() % static_cast<int>(steps) * 0.1 + start : start;
  constexpr double kLargest = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(time, -kLargest, kLargest));
}

std::int32_t DrawNextWeather(const std::vector<WeatherRecord>& records, std::int32_t current) {
  if (records.size() < 2) return -1;
  const int count = static_cast<int>(records.size());
  // The limit ends the loop when no other record gets accepted; drawing the current one uses up a
  // try as well.
  for (int draw = 0; draw < kMaxWeatherDraws; ++draw) {
    const int r = EngineRand() % count;
    if (r == current) continue;
    // For probability 0.5 a roll of 50 passes and 51 is rejected; probability 1 accepts every
    // roll.
    if ((EngineRand() % 100) * 0.01 > records[static_cast<std::size_t>(r)].probability) continue;
    return r;
  }
  return -1;
}
