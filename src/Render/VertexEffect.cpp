/*
 * Creates vertex effects from a name and text parameters, and applies them to arrays of vertices.
 * An effect copies the records from source to destination and then rewrites just the fields it
 * governs: texture coordinates or the diffuse colour. Effects that change over time first advance
 * their own state by the frame's duration inside Apply, so their speed depends on Apply running
 * once per frame. In a chain, later effects work on the results of earlier ones, which makes their
 * order matter.
 */
#include "Render/VertexEffect.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Core/FrameValues.h"
#include "Core/Random.h"
#include "Core/TextReader.h"

namespace {

// Does nothing when working in place or for a count of zero or less; memmove also allows the two
// ranges to overlap.
void CopyRecords(CPVertex* destination, const CPVertex* source, std::int32_t count) {
  if (destination != source && count > 0)
    std::memmove(destination, source, static_cast<std::size_t>(count) * sizeof(CPVertex));
}

// Alpha in the top byte over a white colour.
D3DCOLOR WhiteWithAlpha(std::int64_t alpha) {
  // Just the low byte is kept, so 256 would become fully transparent. Callers limit the value
  // beforehand.
  return (static_cast<D3DCOLOR>(alpha & 0xFF) << 24) | 0x00FFFFFFu;
}

// Into [0, 1]; exactly 1 stays, as the stepwise reduction leaves it.
float WrapOffset(float offset) {
  // Infinity or NaN would otherwise stay in the offset for good, since each step adds to the
  // previous value.
  if (!std::isfinite(offset)) return 0.0f;
  // 2.3 loses ceil(1.3) = 2 and becomes 0.3, while 2.0 loses 1 and becomes exactly 1.
  if (offset > 1.0f) offset -= std::ceil(offset - 1.0f);
  // -0.25 gains 1 and becomes 0.75.
  if (offset < 0.0f) offset += std::ceil(-offset);
  return offset;
}

// The maker indexes its parameters without checking, so the count must be tested before it is
// called.
struct EffectKind {
  const char* name;
  std::size_t parameterCount;
  std::unique_ptr<CPVertexEffect> (*make)(const std::vector<double>& p);
};

const EffectKind kEffectKinds[] = {
    {"environment", 1,
     [](const std::vector<double>& p) -> std::unique_ptr<CPVertexEffect> {
       // A zero scale would divide every position by zero.
       if (p[0] == 0.0) return nullptr;
       return std::make_unique<EnvironmentEffect>(static_cast<float>(p[0]));
     }},
    {"fade", 1,
     [](const std::vector<double>& p) -> std::unique_ptr<CPVertexEffect> {
       return std::make_unique<FadeEffect>(static_cast<float>(p[0]));
     }},
    {"movingtex", 2,
     [](const std::vector<double>& p) -> std::unique_ptr<CPVertexEffect> {
       return std::make_unique<MovingTexEffect>(static_cast<float>(p[0]), static_cast<float>(p[1]));
     }},
    {"flick", 3,
     [](const std::vector<double>& p) -> std::unique_ptr<CPVertexEffect> {
       // The cast to a byte keeps the low eight bits, so 300 becomes 44 rather than 255.
       return std::make_unique<FlickEffect>(
           static_cast<float>(p[0]), static_cast<std::uint8_t>(static_cast<std::int64_t>(p[1])),
           static_cast<std::uint8_t>(static_cast<std::int64_t>(p[2])));
     }},
    {"anim", 3,
     [](const std::vector<double>& p) -> std::unique_ptr<CPVertexEffect> {
       // At least one column and one row are required, because the effect divides by both and
       // takes a remainder by their product. The check comes before the casts to integers.
       if (p[0] < 1 || p[0] > AnimEffect::kMaxCells || p[1] < 1 || p[1] > AnimEffect::kMaxCells)
         return nullptr;
       return std::make_unique<AnimEffect>(static_cast<std::int32_t>(p[0]),
                                           static_cast<std::int32_t>(p[1]),
                                           static_cast<float>(p[2]));
     }},
};

}  // namespace

// Returns null for an unknown name, a wrong number of parameters, text that is not a number, a
// value that is not finite, or values the maker refuses. Callers must be ready for that;
// CPSprite::AddEffect ignores a null effect.
std::unique_ptr<CPVertexEffect> CreateVertexEffect(std::string name,
                                                   const std::vector<std::string>& parameters) {
  MakeLower(name);
  for (const EffectKind& kind : kEffectKinds) {
    if (name != kind.name) continue;
    if (parameters.size() != kind.parameterCount) return nullptr;
    std::vector<double> values;
    for (const std::string& text : parameters) {
      if (!IsFloatString(text)) return nullptr;
      // Whole-number fields (columns, rows, low, high) read as atoi would: the integer prefix.
      const double value = std::atof(text.c_str());
      if (!std::isfinite(value)) return nullptr;
      values.push_back(value);
    }
    // Reads the two whole-number fields again, which are the first two for "anim" and the last two
    // for "flick". "2.9" becomes 2, and "1e1" becomes 1 although atof reads 10. The rate or
    // frequency keeps its fraction.
    if (name == "anim" || name == "flick") {
      const std::size_t first = name == "anim" ? 0 : 1;
      for (std::size_t i = first; i < first + 2; ++i)
        values[i] = static_cast<double>(std::atoi(parameters[i].c_str()));
    }
    return kind.make(values);
  }
  return nullptr;
}

void ApplyVertexEffects(const CPVertexEffectChain& effects, CPVertex* destination,
                        const CPVertex* source, std::int32_t count) {
  // The destination must be filled even when there is no effect to do the copying.
  if (effects.empty()) {
    CopyRecords(destination, source, count);
    return;
  }
  bool first = true;
  for (const auto& effect : effects) {
    // Reading the source again after the first effect would discard what the earlier effects
    // wrote.
    effect->Apply(destination, first ? source : destination, count);
    first = false;
  }
}

CPVertexEffectChain CloneVertexEffects(const CPVertexEffectChain& effects) {
  CPVertexEffectChain copies;
  copies.reserve(effects.size());
  for (const auto& effect : effects) copies.emplace_back(effect->Clone());
  return copies;
}

// --- environment

void EnvironmentEffect::Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) {
  CopyRecords(destination, source, count);
  for (std::int32_t i = 0; i < count; ++i) {
    CPVertex& v = destination[i];
    // Mixes position and normal: x = 5 with a scale of 10 and a normal x of 1 gives 0.5 + 0.5 = 1.
    v.u2 = v.x / scale + v.nx * 0.5f;
    v.v2 = v.y / scale + v.ny * 0.5f;
  }
}

// --- fade

void FadeEffect::Step(float seconds) {
  // The rate is in alpha units per second: from 255 at a rate of 51, zero is reached after five
  // seconds and then held.
  level -= seconds * rate;
  if (level < 0.0f) level = 0.0f;
}

void FadeEffect::Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) {
  Step(FrameDeltaTime);
  CopyRecords(destination, source, count);
  // The cap matters when a negative rate raises the level, because the alpha byte would wrap past
  // 255.
  const D3DCOLOR colour = WhiteWithAlpha(static_cast<std::int64_t>(std::fmin(level, 255.0f)));
  for (std::int32_t i = 0; i < count; ++i) destination[i].diffuse = colour;
}

// --- movingtex

MovingTexEffect::MovingTexEffect(float uSpeed, float vSpeed) : speeds{uSpeed, vSpeed} {
  // Acts as if the texture had already been moving for a random number of seconds, so effects with
  // equal speeds need not start in step. The first Step wraps the large offsets.
  const float start = static_cast<float>(EngineRand());
  offsets[0] = start * uSpeed;
  offsets[1] = start * vSpeed;
}

void MovingTexEffect::Step(float seconds) {
  // Wrapping on each step keeps the offsets small, so small movements are not lost to float
  // rounding over a long run.
  for (int i = 0; i < 2; ++i) offsets[i] = WrapOffset(offsets[i] + seconds * speeds[i]);
}

void MovingTexEffect::Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) {
  Step(FrameDeltaTime);
  CopyRecords(destination, source, count);
  for (std::int32_t i = 0; i < count; ++i) {
    destination[i].u += offsets[0];
    destination[i].v += offsets[1];
  }
}

// --- flick

FlickEffect::FlickEffect(float frequency_, std::uint8_t low, std::uint8_t high_)
    : frequency(frequency_), high(high_) {
  // Low 100 and high 200 give an amplitude of 50 around a base of 150. If low exceeds high, the
  // amplitude is negative and the wave is merely inverted.
  amplitude = (static_cast<float>(high_) - static_cast<float>(low)) * 0.5f;
  base = static_cast<std::uint8_t>(static_cast<std::int32_t>(static_cast<float>(low) + amplitude));
  // A random phase keeps effects with the same settings from flickering together.
  phase = static_cast<float>(EngineRand());
}

void FlickEffect::Step(float seconds) {
  phase += seconds;
  const float wave = std::sin(phase * frequency) * amplitude + static_cast<float>(base);
  // Clamped before the conversion to an integer; a wave that is not finite falls back to the
  // middle brightness.
  value = std::isfinite(wave) ? static_cast<std::int32_t>(std::fmax(std::fmin(wave, 255.0f), 0.0f))
                              : static_cast<std::int32_t>(base);
}

void FlickEffect::Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) {
  Step(FrameDeltaTime);
  CopyRecords(destination, source, count);
  for (std::int32_t i = 0; i < count; ++i) {
    // The incoming alpha is scaled, not replaced, so an earlier fade still counts. The factor is
    // 1/255: alpha 128 with value 200 gives 100. The colour channels become white.
    const float alpha = static_cast<float>(destination[i].diffuse >> 24);
    destination[i].diffuse =
        WhiteWithAlpha(static_cast<std::int64_t>(alpha * static_cast<float>(value) * 0.003921569f));
  }
}

// --- anim

AnimEffect::AnimEffect(std::int32_t columns_, std::int32_t rows_, float rate_)
    : columns(columns_), rows(rows_), rate(rate_) {
  cellWidth = 1.0f / static_cast<float>(columns);
  cellHeight = 1.0f / static_cast<float>(rows);
  cellCount = columns * rows;
  uTable.resize(static_cast<std::size_t>(cellCount));
  vTable.resize(static_cast<std::size_t>(cellCount));
  for (std::int32_t j = 0; j < rows; ++j)
    for (std::int32_t k = 0; k < columns; ++k) {
      // Cells run along each row, then on to the next. In a grid of 4 columns and 2 rows, cell 6
      // is column 2 of row 1 and starts at u = 0.5, v = 0.5.
      const auto cell = static_cast<std::size_t>(j * columns + k);
      uTable[cell] = static_cast<float>(k) * cellWidth;
      vTable[cell] = static_cast<float>(j) * cellHeight;
    }
}

void AnimEffect::Step(float seconds) {
  time += seconds;
  // At a rate of 10, a time of 1.25 gives frame 12, which is cell 4 of 8. The remainder is taken
  // in double, so a large frame number cannot overflow an integer.
  const double frames = std::trunc(static_cast<double>(time) * static_cast<double>(rate));
  if (!std::isfinite(frames)) {
    frame = 0;
    return;
  }
  double cell = std::fmod(frames, static_cast<double>(cellCount));
  // A negative rate plays backwards: frame -1 of 8 becomes cell 7.
  if (cell < 0) cell += cellCount;
  frame = static_cast<std::int32_t>(cell) % cellCount;
}

void AnimEffect::Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) {
  Step(FrameDeltaTime);
  CopyRecords(destination, source, count);
  const auto cell = static_cast<std::size_t>(frame);
  for (std::int32_t i = 0; i < count; ++i) {
    // Squeezes the incoming 0 to 1 range into the current cell: with 4 columns and a cell starting
    // at 0.5, u = 1 becomes 0.75.
    destination[i].u = uTable[cell] + destination[i].u * cellWidth;
    destination[i].v = vTable[cell] + destination[i].v * cellHeight;
  }
}
