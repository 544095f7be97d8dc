// Broken and cut sky files, and the demo sky: each gives its defined sky, with no fault under the
// sanitizers and no hang.
#include "SkyTestSupport.h"

#include "DynamicSky/SkyText.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace sky_test {
namespace {

// Default length of one test frame in seconds, before the sky applies its own time scale.
constexpr float kFrameTime = 0.25f;

// The line feeds are dropped, and one at the very end of the text adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Puts a line feed after every line kept, so a cut text always ends on a whole line. A count of 0
// gives an empty text, and one past the end gives all lines.
std::string JoinLines(const std::vector<std::string>& lines, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) text += lines[i] + "\n";
  return text;
}

// A dome without vertices passes, as there is nothing to fail.
bool AllFinite(const SkyDome& sky) {
  for (const SkyVertex& v : sky.SourceVertices())
    if (!std::isfinite(v.position.x) || !std::isfinite(v.position.z)) return false;
  return true;
}

class SkyBrokenFileTest : public SkyTest {
 protected:
  // Overwrites the same file each time, so one test can load many variants. The sky is given the
  // address of the fixture's recorder before it loads, so the recorder has to outlive it.
  std::unique_ptr<SkyDome> LoadText(const std::string& text) {
    tree_.WriteFile("Data/Clouds/skyscape1.txt", text);
    auto sky = std::make_unique<SkyDome>();
    sky->SetFrameServices(&services_);
    sky->Load("skyscape1.txt");
    return sky;
  }
  void Frames(SkyDome& sky, int count, float frameTime = kFrameTime) {
    for (int i = 0; i < count; ++i) Frame(sky, frameTime);
  }
};

// Two keys, two objects (one and two frames) and two sets, cut after every line: the header
// stops where it is cut, and only whole key and object blocks are kept.
TEST_F(SkyBrokenFileTest, SkyscapeCutAtEveryLineKeepsOnlyWholeBlocks) {
  SkyscapeSpec spec;
  spec.colourCount = 2;
  ObjectSpec moon;
  moon.textures = {"Data\\Textures\\moon1.tga", "Data\\Textures\\moon2.tga"};
  spec.objects = {ObjectSpec{}, moon};
  spec.sets = {"a.txt", "b.txt"};
  auto lines = SplitLines(SkyscapeText(spec));
  // Without it, the index of a line equals the number of sky values before it, which the sums
  // below rely on.
  lines.erase(lines.begin());  // the comment line
  const std::size_t header = 15;
  const std::size_t keyLines = 4 + 2 + 9 + 4 * 2;
  const std::size_t keysEnd = header + 2 * keyLines;
  const std::size_t objectEnds[] = {keysEnd + 6, keysEnd + 6 + 7};
  for (std::size_t cut = 0; cut <= lines.size(); ++cut) {
    SCOPED_TRACE("cut after " + std::to_string(cut) + " lines");
    // The recorder is emptied for every cut, so the counts below belong to this sky's three frames
    // alone.
    services_ = RecordingSkyServices{};
    auto sky = LoadText(JoinLines(lines, cut));
    // Integer division drops a partly read key: a cut at 37 gives 22 / 23 = 0 keys, one at 38
    // gives 1. Testing against the header first keeps the unsigned subtraction from wrapping.
    const std::size_t keys = cut < header ? 0 : std::min<std::size_t>(2, (cut - header) / keyLines);
    ASSERT_EQ(sky->Keys().size(), keys);
    const std::size_t objects = cut >= objectEnds[1] ? 2 : cut >= objectEnds[0] ? 1 : 0;
    EXPECT_EQ(sky->Objects().size(), objects);
    // A cut at 75 leaves one set and one at 76 leaves two, though neither set file was written by
    // this test.
    EXPECT_EQ(sky->CloudSets().size(), cut > objectEnds[1] ? cut - objectEnds[1] : 0);
    // The dome needs just the first six header lines, so it has vertices even when no key could be
    // read.
    EXPECT_EQ(sky->SourceVertices().empty(), cut < 6);
    EXPECT_NE(sky->AltEffect(), nullptr);
    Frames(*sky, 3);
    // Fog is sent on every frame once there is a key; the light needs an object as well, because
    // the first one serves as the sun.
    EXPECT_EQ(services_.fogColours.size(), keys ? 3u : 0u);
    EXPECT_EQ(services_.lightApplications, keys && objects ? 3 : 0);
  }
}

// Counts below 0 read 0, huge ones are capped and read what the text holds.
TEST_F(SkyBrokenFileTest, NegativeAndHugeCountsGiveDefinedSkies) {
  // A null leaves that count text unset. The last row breaks all three at once, with a key count
  // too large even for 64 bits.
  const struct {
    const char* keys;
    const char* objects;
    const char* sets;
  } cases[] = {{"-5", nullptr, nullptr},         {"1000000000", nullptr, nullptr},
               {nullptr, "-5", nullptr},         {nullptr, "1000000000", nullptr},
               {nullptr, nullptr, "1000000000"}, {"99999999999999999999", "-1", "-1"}};
  for (const auto& c : cases) {
    SkyscapeSpec spec;
    spec.objects = {ObjectSpec{}};
    spec.sets = {"a.txt"};
    spec.keyCountText = c.keys;
    spec.objectCountText = c.objects;
    spec.setCountText = c.sets;
    auto sky = LoadText(SkyscapeText(spec));
    // Only upper bounds are checked here, since a wrong count also shifts how the text after it is
    // read.
    EXPECT_LE(sky->Keys().size(), static_cast<std::size_t>(kSkyCountCap));
    EXPECT_LE(sky->Objects().size(), 1u);
    Frames(*sky, 3);
    EXPECT_TRUE(AllFinite(*sky));
  }
  // The bounds in the loop would accept other key counts too, so the exact result for a negative
  // count is checked on its own.
  SkyscapeSpec negative;
  negative.keyCountText = "-5";
  EXPECT_TRUE(LoadText(SkyscapeText(negative))->Keys().empty());
}

// Values outside what the design expects, one row per mend: each sky draws (or not) as stated.
TEST_F(SkyBrokenFileTest, ValuesOutsideTheDesignGiveDefinedFrames) {
  // Each row spoils a fresh spec with edit, and check looks at the sky after three frames.
  const struct {
    const char* name;
    std::function<void(SkyscapeSpec&)> edit;
    std::function<void(const SkyDome&)> check;
  } rows[] = {
      {"one gradient colour skips the bands", [](SkyscapeSpec& s) { s.colourCount = 1; },
       [](const SkyDome& sky) { EXPECT_EQ(sky.SourceVertices()[0].diffuse, 0x80FFFFFFu); }},
      {"no gradient colour", [](SkyscapeSpec& s) { s.colourCount = -3; },
       [](const SkyDome& sky) {
         // The count -3 reads as 0, and the vertices stay at half-transparent white because no
         // band colours them.
         EXPECT_EQ(sky.ColourCount(), 0);
         EXPECT_EQ(sky.SourceVertices()[0].diffuse, 0x80FFFFFFu);
       }},
      {"no ring per band", [](SkyscapeSpec& s) { s.segments = 8; },
       [](const SkyDome& sky) {
         // Eight segments are too few to give every band a ring, so the colouring is skipped here
         // too.
         EXPECT_EQ(sky.RingsPerBand(), 0);
         EXPECT_EQ(sky.SourceVertices()[0].diffuse, 0x80FFFFFFu);
       }},
      {"no segments", [](SkyscapeSpec& s) { s.segments = -4; },
       [](const SkyDome& sky) { EXPECT_TRUE(sky.SourceVertices().empty()); }},
      {"duration 0 moves nothing and changes key every frame",
       [](SkyscapeSpec& s) {
         // The fog starts differ between the keys, so dividing that difference by the duration 0
         // would give an infinite rate; the rate has to stay 0 instead.
         s.keys[0].duration = 0;
         s.keys[1].duration = 0;
         s.keys[1].fogStart = 99;
       },
       [](const SkyDome& sky) { EXPECT_EQ(sky.Rates().fogStart, 0.0f); }},
      {"negative duration", [](SkyscapeSpec& s) { s.keys[0].duration = -5; },
       [](const SkyDome& sky) { EXPECT_EQ(sky.Rates().domeAlpha, 0.0f); }},
      {"rates beyond a float do not move",
       [](SkyscapeSpec& s) {
         s.keys[0].gradient.assign(5, Colour{1e30f, -1e30f, 0});
         s.keys[1].gradient.assign(5, Colour{-1e30f, 1e30f, 0});
         s.keys[1].duration = 1e-30f;
       },
       [](const SkyDome& sky) {
         EXPECT_TRUE(AllFinite(sky));
         // The mask drops the alpha byte. Red at 1e30 is shown as 255 and green at -1e30 as 0.
         EXPECT_EQ(sky.SourceVertices()[0].diffuse & 0xFFFFFFu, 0xFF0000u);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    SkyscapeSpec spec;
    spec.objects = {ObjectSpec{}};
    row.edit(spec);
    auto sky = LoadText(SkyscapeText(spec));
    Frames(*sky, 3);
    row.check(*sky);
  }
}

// Copies of the demo tree's sky files.
class DemoSkyTest : public SkyBrokenFileTest {
 protected:
  void SetUp() override {
    SkyBrokenFileTest::SetUp();
    // The demo files are read from the source tree named by this variable; without it the setup
    // fails and the test body does not run.
    const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    for (const char* name :
         {"Clouds/skyscape1.txt", "Clouds/skyscape2.txt", "Clouds/weather1.txt",
          "Clouds/clouds_clear.txt", "Clouds/clouds_grey.txt", "Clouds/cloudlayer1.txt",
          "Clouds/cloudlayer2.txt", "Effects/sky_dome.fx", "Effects/sky_object.fx",
          "Effects/sky_object_add.fx", "Effects/skyscape_light.fx", "Effects/volume_cloud.fx",
          "Textures/sky_dome.tga", "Textures/sky_sun.tga", "Textures/sky_moon1.tga",
          "Textures/sky_moon2.tga", "Textures/cloud.tga"}) {
      // Binary mode matters for the textures, whose bytes must arrive unchanged.
      std::ifstream in(std::string(source) + "/demo/Data/" + name, std::ios::binary);
      ASSERT_TRUE(in) << name;
      std::ostringstream bytes;
      bytes << in.rdbuf();
      // Kept as the unspoiled original, from which the mutation test starts and to which it
      // returns.
      files_[name] = bytes.str();
      tree_.WriteFile(std::string("Data/") + name, files_[name]);
    }
  }
  std::map<std::string, std::string> files_;
};

TEST_F(DemoSkyTest, DemoSkyLoadsWholeAndCyclesThroughItsKeys) {
  SkyDome sky;
  sky.SetFrameServices(&services_);
  sky.Load("skyscape1.txt");
  ASSERT_EQ(sky.Keys().size(), 4u);
  ASSERT_EQ(sky.Objects().size(), 2u);
  EXPECT_EQ(sky.CloudSets().size(), 2u);
  EXPECT_EQ(sky.WeatherList().records.size(), 2u);
  EXPECT_EQ(sky.ActiveSets().size(), 1u);
  EXPECT_EQ(sky.CloudSets().at("clouds_grey.txt")->layers.size(), 2u);
  // Every effect and texture of the sky was made.
  EXPECT_NE(sky.Effect(), nullptr);
  EXPECT_NE(sky.AltEffect(), nullptr);
  EXPECT_NE(sky.Texture(), nullptr);
  EXPECT_NE(sky.Volume().Effect(), nullptr);
  EXPECT_NE(sky.Volume().Texture(), nullptr);
  for (const auto& object : sky.Objects()) {
    EXPECT_NE(object->Effect(), nullptr);
    EXPECT_NE(object->Texture(), nullptr);
  }
  // One cycle is 600 sky seconds: 4 keys of 150, here 80 frames of 7.5. The moon turns its frame
  // at the night key.
  const float step = 7.5f / sky.TimeScale();
  const std::int32_t moonFrame = sky.Objects()[1]->TextureIndex();
  Frames(sky, 80, step);
  EXPECT_EQ(sky.KeyIndex(), 3);
  Frames(sky, 1, step);
  EXPECT_NE(sky.Objects()[1]->TextureIndex(), moonFrame);
  // One draw for the dome and one for each of the two objects.
  EXPECT_EQ(LastFrameDraws().size(), 3u);
}

// Level 2's sky: two dusk keys with the same sun, moon, clouds and weather as the first.
TEST_F(DemoSkyTest, DuskSkyOfTheSecondLevelLoadsWhole) {
  SkyDome sky;
  sky.SetFrameServices(&services_);
  sky.Load("skyscape2.txt");
  ASSERT_EQ(sky.Keys().size(), 2u);
  ASSERT_EQ(sky.Objects().size(), 2u);
  EXPECT_EQ(sky.CloudSets().size(), 2u);
  EXPECT_NE(sky.Effect(), nullptr);
  EXPECT_NE(sky.Texture(), nullptr);
  for (const auto& object : sky.Objects()) EXPECT_NE(object->Texture(), nullptr);
}

// Seeded mutations of every demo sky file: bytes changed, lines dropped or repeated, digits
// swapped, the text cut. Each sky loads and runs some frames of several lengths.
TEST_F(DemoSkyTest, MutatedDemoFilesGiveDefinedSkies) {
  const char* targets[] = {"Clouds/skyscape1.txt",    "Clouds/weather1.txt",
                           "Clouds/clouds_clear.txt", "Clouds/clouds_grey.txt",
                           "Clouds/cloudlayer1.txt",  "Clouds/cloudlayer2.txt"};
  // The seed also picks the file, so each of the six targets gets 20 of the 120 runs.
  for (std::uint32_t seed = 0; seed < 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    // The standard fixes the sequence of std::mt19937, so a seed shown in a failure trace repeats
    // the same edits.
    std::mt19937 random(seed);
    const std::string target = targets[seed % std::size(targets)];
    auto lines = SplitLines(files_[target]);
    const int edits = 1 + static_cast<int>(random() % 4);
    // An earlier edit may have removed every line, and the modulo below must not divide by zero.
    for (int e = 0; e < edits && !lines.empty(); ++e) {
      const std::size_t at = random() % lines.size();
      switch (random() % 5) {
        case 0:
          lines.erase(lines.begin() + static_cast<long>(at));
          break;
        case 1:
          // Passing an element of the same vector is allowed; insert has to cope with it.
          lines.insert(lines.begin() + static_cast<long>(at), lines[at]);
          break;
        case 2: {
          const char* numbers[] = {"-1", "0", "4096", "1e38", "-1e38", "nan", "x", ""};
          // The last entry is empty and leaves a label with no value.
          lines[at] = "v " + std::string(numbers[random() % std::size(numbers)]);
          break;
        }
        case 3:
          // The new character can break a number, split it in two or change its sign; an empty
          // line has no place to put it.
          if (!lines[at].empty()) lines[at][random() % lines[at].size()] = "0- .9"[random() % 5];
          break;
        case 4:
          // The index is below the size, so this can only shorten the text, down to nothing at
          // index 0.
          lines.resize(at);
          break;
      }
    }
    tree_.WriteFile("Data/" + target, JoinLines(lines, lines.size()));
    {
      SkyDome sky;
      sky.SetFrameServices(&services_);
      sky.Load("skyscape1.txt");
      EXPECT_LE(sky.Keys().size(), static_cast<std::size_t>(kSkyCountCap));
      // The lengths go from a frame in which no time passes to one of 30 seconds.
      for (float frameTime : {0.0f, 0.25f, 30.0f, 0.016f}) Frame(sky, frameTime);
    }
    // Restored so that the next seed spoils one file while the others are whole.
    tree_.WriteFile("Data/" + target, files_[target]);
  }
}

}  // namespace
}  // namespace sky_test
