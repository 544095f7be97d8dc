#pragma once
// Vertex effects change a renderable's vertices on their way to the frame's buffer: scrolling or
// animated texture coordinates, environment-map coordinates, a fading or flickering alpha. Each
// effect runs its own clock, advanced by the frame's time step whenever it is applied, so an effect
// only moves while its object is drawn.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Render/RenderBlock.h"

class CPVertexEffect {
 public:
  virtual void Step(float seconds) = 0;
  virtual ~CPVertexEffect() = default;
  // Copies each source record to the destination, then changes it; the two may be one array.
  virtual void Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) = 0;
  virtual CPVertexEffect* Clone() const = 0;
  virtual void Reset() {}
};

using CPVertexEffectChain = std::vector<std::unique_ptr<CPVertexEffect>>;

// "environment", "fade", "movingtex", "flick" or "anim" (any case) with exactly its parameters,
// each a plain finite number; null otherwise.
std::unique_ptr<CPVertexEffect> CreateVertexEffect(std::string name,
                                                   const std::vector<std::string>& parameters);

// The chain applied to count records: the first effect reads the source, the rest work in place.
// Without effects the source is copied.
void ApplyVertexEffects(const CPVertexEffectChain& effects, CPVertex* destination,
                        const CPVertex* source, std::int32_t count);
CPVertexEffectChain CloneVertexEffects(const CPVertexEffectChain& effects);

class EnvironmentEffect : public CPVertexEffect {
 public:
  explicit EnvironmentEffect(float scale_) : scale(scale_) {}
  void Step(float) override {}
  void Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) override;
  CPVertexEffect* Clone() const override { return new EnvironmentEffect(*this); }
  float scale;
};

class FadeEffect : public CPVertexEffect {
 public:
  explicit FadeEffect(float rate_) : rate(rate_) {}
  void Step(float seconds) override;
  void Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) override;
  CPVertexEffect* Clone() const override { return new FadeEffect(*this); }
  void Reset() override { level = 255.0f; }
  float rate;
  float level = 255.0f;
};

class MovingTexEffect : public CPVertexEffect {
 public:
  // The offsets start at one random draw times the speeds.
  MovingTexEffect(float uSpeed, float vSpeed);
  void Step(float seconds) override;
  void Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) override;
  CPVertexEffect* Clone() const override { return new MovingTexEffect(*this); }
  float speeds[2];
  float offsets[2];
};

class FlickEffect : public CPVertexEffect {
 public:
  FlickEffect(float frequency_, std::uint8_t low, std::uint8_t high_);
  void Step(float seconds) override;
  void Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) override;
  CPVertexEffect* Clone() const override { return new FlickEffect(*this); }
  float frequency;
  std::uint8_t base;
  std::uint8_t high;
  std::int32_t value = 0x00FFFFFF;
  float amplitude;
  float phase;
};

class AnimEffect : public CPVertexEffect {
 public:
  static constexpr std::int32_t kMaxCells = 256;
  // Columns and rows must lie in 1..kMaxCells.
  AnimEffect(std::int32_t columns_, std::int32_t rows_, float rate_);
  void Step(float seconds) override;
  void Apply(CPVertex* destination, const CPVertex* source, std::int32_t count) override;
  CPVertexEffect* Clone() const override { return new AnimEffect(*this); }
  std::int32_t columns;
  std::int32_t rows;
  float rate;
  float time = 0.0f;
  std::int32_t frame = 0;
  float cellWidth;
  float cellHeight;
  std::int32_t cellCount;
  std::vector<float> uTable;
  std::vector<float> vTable;
};
