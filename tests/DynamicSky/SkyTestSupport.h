/*
 * Turns small descriptions with usable defaults into skyscape and weather files, loads a dome from
 * them and reads back what it drew. A test edits a SkyscapeSpec, LoadSky writes it as text into
 * the temporary tree and loads it, Frame renders once, and LastFrameDraws picks that frame's draws
 * from the device log. What the sky asks of its services lands in RecordingSkyServices, which also
 * passes ambient and lights on to the device. That device is shared through the static
 * VertexObject::Device, which SetUp sets before a sky is loaded and TearDown clears.
 */
#pragma once
// Test helpers of the sky: a headless device handed to the sky module, a temporary data tree,
// skyscape and weather files written from small descriptions, and a recording stand-in for the
// renderer and the level.

#include "Core/Log.h"
#include "DynamicSky/SkyDome.h"
#include "DynamicSky/SkyFrameServices.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Graphics/DrawLogReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace sky_test {

using platform::gfx::DrawRecord;
using platform::gfx::LogKind;
using platform::gfx::testing::DrawLogReader;
using platform::gfx::testing::HeadlessDevice;
using platform::gfx::testing::RenderState;
using platform::gfx::testing::VertexAt;

// Also serves as a plain triple of floats for the dome's centre and an object's axis.
struct Colour {
  float r = 0, g = 0, b = 0;
};

struct ObjectKeySpec {
  float angleDegrees = 0;
  // The loader clamps this to 0 or 1: 5 is read as 1 and −3 as 0.
  int effect = 0;
  float scale = 1;
  // With 1 the object moves to its next texture frame when the key begins. The first key begins
  // during loading, so three frames show index 1 after the load, then 2, 0, 1.
  int advance = 0;
};

struct KeySpec {
  float duration = 60;
  float domeAlpha = 255;
  // Degrees in the file, radians once loaded: 90 is read back as 1.5707964.
  float domeAngleDegrees = 0;
  // Counted from 1 in the file and from 0 once loaded, then clamped: 2 becomes 1, the default 3
  // becomes 2, and 7 also ends at 2.
  int overcastChannel = 3;
  std::vector<Colour> gradient;  // empty: colourCount entries of (100, 150, 200)
  Colour sun{255, 255, 255};
  Colour ambient{50, 60, 70};
  Colour spareA{1, 2, 3};
  Colour spareB{4, 5, 6};
  Colour fog{90, 100, 110};
  float fogStart = 10;
  float fogEnd = 500;
  float spareValue = 0;
  // A 1 doubles the sun and ambient colours as they are read, so a sun of (200, 10, 0) is stored
  // as (400, 20, 0); the upper limit of 255 is applied only when a frame is rendered.
  int boostLight = 0;
  std::vector<ObjectKeySpec> objects;  // missing entries are defaults
};

struct ObjectSpec {
  Colour axis{1, 0, 0};
  // Half the side of the square: 10 puts the corners at ±10 before scaling.
  float halfSize = 10;
  float distance = 100;
  float phaseDegrees = 0;
  std::vector<std::string> textures{"Data\\Textures\\sun.tga"};
};

struct SkyscapeSpec {
  // Sky seconds per second of frame time: a frame of 0.25 moves the sky by 4 × 0.25 = 1 sky
  // second.
  float timeScale = 4;
  int startKey = 0;
  float radius = 500;
  float heightFactor = 0.5f;
  int segments = 64;
  Colour centre;
  std::string texture = "Data\\Textures\\dome.tga";
  std::string effect = "Data\\Effects\\dome.fx";
  // Sets how many gradient lines each key gets, and with the segments the rings per band: 64 / (4
  // · 5 − 4) = 4.
  int colourCount = 5;
  // Two alike keys: nothing moves during the first 60 sky seconds.
  std::vector<KeySpec> keys{KeySpec{}, KeySpec{}};
  std::vector<ObjectSpec> objects;
  std::string firstEffect = "Data\\Effects\\object.fx";
  std::string secondEffect = "Data\\Effects\\object_add.fx";
  std::vector<std::string> sets;
  std::string weather = "weather.txt";
  // Counts written in place of the real ones when set.
  const char* keyCountText = nullptr;
  const char* objectCountText = nullptr;
  const char* setCountText = nullptr;
};

// Both keys alike, as the first one was edited.
inline void SameKeys(SkyscapeSpec& spec) { spec.keys.assign(2, spec.keys[0]); }

// Chosen over the template for a Colour, which has no stream operator of its own.
inline std::string Line(const char* label, const Colour& c) {
  std::ostringstream out;
  out << label << ' ' << c.r << ' ' << c.g << ' ' << c.b << '\n';
  return out.str();
}
template <class Value>
std::string Line(const char* label, const Value& value) {
  // Default stream formatting keeps six significant digits, so a float with more is rounded in the
  // file.
  std::ostringstream out;
  out << label << ' ' << value << '\n';
  return out.str();
}

// The order is fixed: header values, then every key with its object entries, then the objects,
// then the sets.
inline std::string SkyscapeText(const SkyscapeSpec& spec) {
  std::string text = "// skyscape written by the test\n";
  text += Line("timescale", spec.timeScale);
  text += Line("startkey", spec.startKey);
  text += Line("radius", spec.radius);
  text += Line("height", spec.heightFactor);
  text += Line("segments", spec.segments);
  text += Line("centre", spec.centre);
  text += Line("texture", spec.texture);
  text += Line("effect", spec.effect);
  text += Line("colours", spec.colourCount);
  // A replaced count changes only this number. The entries below still follow the vectors, so a
  // test can make the file contradict itself.
  text += spec.keyCountText ? Line("keys", spec.keyCountText) : Line("keys", spec.keys.size());
  text += spec.objectCountText ? Line("objects", spec.objectCountText)
                               : Line("objects", spec.objects.size());
  text += Line("effect1", spec.firstEffect);
  text += Line("effect2", spec.secondEffect);
  text += spec.setCountText ? Line("sets", spec.setCountText) : Line("sets", spec.sets.size());
  text += Line("weather", spec.weather);
  for (const KeySpec& key : spec.keys) {
    text += Line("duration", key.duration);
    text += Line("alpha", key.domeAlpha);
    text += Line("angle", key.domeAngleDegrees);
    text += Line("channel", key.overcastChannel);
    // The loop runs to colourCount whatever the gradient's size: with a count of 2, a third entry
    // is dropped and a missing second one becomes the default colour.
    for (int i = 0; i < spec.colourCount; ++i)
      text += Line("gradient", i < static_cast<int>(key.gradient.size())
                                   ? key.gradient[static_cast<std::size_t>(i)]
                                   : Colour{100, 150, 200});
    text += Line("sun", key.sun);
    text += Line("ambient", key.ambient);
    text += Line("spareA", key.spareA);
    text += Line("spareB", key.spareB);
    text += Line("fog", key.fog);
    text += Line("fogstart", key.fogStart);
    text += Line("fogend", key.fogEnd);
    text += Line("spare", key.spareValue);
    text += Line("boost", key.boostLight);
    // Bounded by the skyscape's objects, so extra entries in a key are not written and the file
    // stays aligned with its object count.
    for (std::size_t i = 0; i < spec.objects.size(); ++i) {
      const ObjectKeySpec o = i < key.objects.size() ? key.objects[i] : ObjectKeySpec{};
      text += Line("objangle", o.angleDegrees);
      text += Line("objeffect", o.effect);
      text += Line("objscale", o.scale);
      text += Line("objadvance", o.advance);
    }
  }
  for (const ObjectSpec& object : spec.objects) {
    text += Line("axis", object.axis);
    text += Line("size", object.halfSize);
    text += Line("distance", object.distance);
    text += Line("phase", object.phaseDegrees);
    text += Line("frames", object.textures.size());
    for (const std::string& name : object.textures) text += Line("frame", name);
  }
  for (const std::string& set : spec.sets) text += Line("set", set);
  return text;
}

struct WeatherSpec {
  float fadeLength = 10;
  float meanDuration = 100;
  float variation = 0;
  std::string setName = "none";
  int logFlag = 0;
  int overcast = 0;
  float probability = 1;
};

inline std::string WeatherText(const std::vector<WeatherSpec>& records) {
  std::string text = Line("count", records.size());
  for (const WeatherSpec& w : records) {
    text += Line("fade", w.fadeLength) + Line("mean", w.meanDuration) +
            Line("variation", w.variation) + Line("set", w.setName);
    // Fields that no test varies; they hold their places between the set name and the log flag.
    text += "a 0\nb 0\nc 0\nd 0\ne 0\nf 0\ng 0\n";
    text += Line("log", w.logFlag) + Line("overcast", w.overcast) +
            Line("probability", w.probability) + "h 0\n";
  }
  return text;
}

// Draws every pass once with the texture on stage 0.
constexpr const char* kPlainEffect = R"(
texture tex0;
technique Plain { pass P0 { Lighting = false; CullMode = None; Texture[0] = <tex0>; } }
)";

// A 2 × 2 white TGA (uncompressed, 32-bit, top-left origin).
inline std::string WhiteTga() {
  std::string tga(18, '\0');
  tga[2] = 2;
  tga[12] = 2;
  tga[14] = 2;
  tga[16] = 32;
  tga[17] = 0x28;
  // 2 × 2 pixels of 4 bytes make 16 bytes, all 0xFF: white and fully opaque.
  tga += std::string(16, '\xFF');
  return tga;
}

// The renderer and the level as the sky sees them, recording what it was asked. Ambient and
// lights reach the device as the renderer would set them, so that the draw log shows them.
class RecordingSkyServices : public SkyFrameServices {
 public:
  void StoreFogColour(D3DCOLOR colour) override { fogColours.push_back(colour); }
  void SetAmbient(D3DCOLOR colour, float red, float green, float blue) override {
    ambients.push_back(colour);
    ambientValues = {red, green, blue};
    if (VertexObject::Device) VertexObject::Device->SetRenderState(D3DRS_AMBIENT, colour);
  }
  // Hands out the member itself, so what the sky writes through the pointer is what AddSunLight
  // copies. Clearing levelExists plays a missing level.
  D3DLIGHT9* SunLight() override { return levelExists ? &sunLight : nullptr; }
  // Queues a copy, so later changes to sunLight leave the queued light as it was.
  void AddSunLight() override { queued.push_back(sunLight); }
  void ApplyLights() override {
    ++lightApplications;
    // Keeps the batch for the test before the queue is emptied. A call with nothing queued still
    // counts and leaves applied empty.
    applied = queued;
    for (std::size_t i = 0; i < queued.size() && VertexObject::Device; ++i) {
      VertexObject::Device->SetLight(static_cast<DWORD>(i), &queued[i]);
      VertexObject::Device->LightEnable(static_cast<DWORD>(i), TRUE);
    }
    queued.clear();
  }

  bool levelExists = true;
  D3DLIGHT9 sunLight;
  std::vector<D3DCOLOR> fogColours;
  std::vector<D3DCOLOR> ambients;
  Colour ambientValues;
  std::vector<D3DLIGHT9> queued;
  std::vector<D3DLIGHT9> applied;
  int lightApplications = 0;
};

// A headless device as the sky's device and a data tree with the fixture's effects and textures.
class SkyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gfx_.result, D3D_OK);
    ASSERT_TRUE(tree_.Valid());
    VertexObject::Device = gfx_.device;
    for (const char* effect : {"Data/Effects/dome.fx", "Data/Effects/object.fx",
                               "Data/Effects/object_add.fx", "data/effects/skyscape_light.fx"})
      tree_.WriteFile(effect, kPlainEffect);
    for (const char* texture :
         {"Data/Textures/dome.tga", "Data/Textures/sun.tga", "Data/Textures/moon1.tga",
          "Data/Textures/moon2.tga", "Data/Textures/moon3.tga"})
      tree_.WriteFile(texture, WhiteTga());
    // Written under the name SkyscapeSpec uses by default, so a test that ignores the weather
    // needs no file of its own.
    WriteWeather({WeatherSpec{}});
  }
  // The pointer is static and would otherwise outlive gfx_, which is destroyed with the fixture
  // after this call.
  void TearDown() override { VertexObject::Device = nullptr; }

  void WriteSkyscape(const SkyscapeSpec& spec, const char* name = "skyscape1.txt") {
    tree_.WriteFile(std::string("Data/Clouds/") + name, SkyscapeText(spec));
  }
  void WriteWeather(const std::vector<WeatherSpec>& records, const char* name = "weather.txt") {
    tree_.WriteFile(std::string("Data/Clouds/") + name, WeatherText(records));
  }
  std::unique_ptr<SkyDome> LoadSky(const SkyscapeSpec& spec) {
    // Overwrites skyscape1.txt, so a second call in the same test replaces the file of the first.
    WriteSkyscape(spec);
    auto sky = std::make_unique<SkyDome>();
    sky->SetFrameServices(&services_);
    sky->Load("skyscape1.txt");
    return sky;
  }
  // One frame inside a scene; the log keeps this frame and the one before.
  void Frame(SkyDome& sky, float frameTime) {
    gfx_.device->BeginScene();
    sky.Render(frameTime);
    gfx_.device->EndScene();
    gfx_.device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  // The draws of the last frame.
  std::vector<DrawRecord> LastFrameDraws() const {
    std::vector<DrawRecord> out;
    const DrawLogReader log(gfx_.device);
    const auto entries = log.Entries();
    // Present entries are passed over, so a frame holding nothing else is not taken for the last
    // one. A last frame that logged other work but no draw gives an empty result, not the draws of
    // an older frame.
    std::uint64_t last = 0;
    for (const auto& entry : entries)
      if (entry.kind != LogKind::Present && entry.frame > last) last = entry.frame;
    for (const auto& entry : entries)
      if (entry.kind == LogKind::Draw && entry.frame == last) out.push_back(entry.draw);
    return out;
  }

  HeadlessDevice gfx_;
  platform::TempDataTree tree_;
  RecordingSkyServices services_;
};

}  // namespace sky_test
