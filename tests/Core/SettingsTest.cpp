/*
 * Covers the settings from text line to global variable and back to the file: parsing, loading,
 * saving, range checks, log messages and independence from the locale. CPSettings finds a dator by
 * key, and the dator reads and writes the Setting variable it points to, so tests can check either
 * side. Those variables are global and the file lives in a temporary tree, which is why the
 * fixture resets the former and creates the latter for each test.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>
#include <string>
#include <vector>

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Platform/FileSystem/TempDataTree.h"

namespace {

// The expected file for untouched settings. Line order, CR LF ends and number format all count,
// since the tests compare it byte for byte; a new setting or a changed default has to be entered
// here too.
const char kDefaultConfig[] =
    "fullScreen = 0\r\n"
    "friction = 0.2\r\n"
    "restitution = 0\r\n"
    "blur = 1\r\n"
    "shadows = 1\r\n"
    "bloom = 1\r\n"
    "weight_div = 0\r\n"
    "cam_speed = 0\r\n"
    "rolling = 0\r\n"
    "psystems = 25\r\n"
    "screenBPP = 16\r\n"
    "musicVolume = 0.5\r\n"
    "weather = 1\r\n"
    "startmenu = 1\r\n"
    "texlod = -1\r\n"
    "dust = 1\r\n"
    "aniso = 0\r\n"
    "mouse = 0\r\n"
    "plane = 0.5\r\n"
    "contrast = 1\r\n"
    "bitrate = 8\r\n"
    "quadlevels = 0\r\n"
    "channels = 2\r\n"
    "distance = 200\r\n"
    "static = 0\r\n"
    "bboxes = 0\r\n"
    "soundVolume = 0.5\r\n"
    "screenWidth = 640\r\n"
    "frequency = 22050\r\n"
    "lensflare = 1\r\n"
    "wheel = 1\r\n"
    "screenHeight = 480\r\n";

// Resets the setting variables on both sides of a test, because they keep their values after a
// CPSettings object is destroyed.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree.Valid());
    ResetSettingVariables();
  }
  void TearDown() override { ResetSettingVariables(); }

  platform::TempDataTree tree;
};

TEST_F(SettingsTest, DefaultFileByteForByte) {
  CPSettings settings;
  ASSERT_EQ(settings.Save("config.cfg"), S_OK);
  EXPECT_EQ(tree.ReadFile("config.cfg"), std::string(kDefaultConfig));
}

// The rows run in order on one settings object, so a row can depend on those before it. "distance
// = far" expects 150 because "distance = +150" set it earlier, and moving rows would change the
// expected results.
TEST_F(SettingsTest, ParseLineForms) {
  CPSettings settings;
  // Without a value, + gives 1, - gives 0, and a bare name turns the 1 set before it into 0. With
  // a value the leading sign has no effect: "-soundVolume = 0.8" gives 0.8. Text behind a number
  // is dropped, so "300 metres" reads as 300.
  struct Case {
    const char* line;
    const char* key;
    const char* expected;
  } cases[] = {
      {"screenWidth=800", "screenWidth", "800"},
      {"  screenWidth \t=\t 1024 \r", "screenWidth", "1024"},
      {"+bloom", "bloom", "1"},
      {"-bloom", "bloom", "0"},
      {"+bloom", "bloom", "1"},
      {"bloom", "bloom", "0"},
      {"-soundVolume = 0.8", "soundVolume", "0.8"},
      {"+texlod = 2", "texlod", "2"},
      {"texlod = -3", "texlod", "-3"},
      {"distance = 300 metres", "distance", "300"},
      {"distance = +150", "distance", "150"},
      {"friction = .25", "friction", "0.25"},
      {"friction = 1e-5", "friction", "1e-05"},
      {"mouse = 2.5x", "mouse", "2.5"},
      {"frequency = 44100 = 3", "frequency", "44100"},
      // Not a number: the value stays.
      {"distance = far", "distance", "150"},
      {"distance =", "distance", "150"},
      {"distance = +-5", "distance", "150"},
      {"distance = 99999999999", "distance", "150"},
      {"friction = nan", "friction", "1e-05"},
      {"friction = inf", "friction", "1e-05"},
      {"", "distance", "150"},
      {"=5", "distance", "150"},
  };
  for (const Case& c : cases) {
    settings.ParseLine(c.line);
    ASSERT_NE(settings.Find(c.key), nullptr) << c.key;
    EXPECT_EQ(settings.Find(c.key)->ToString(), c.expected) << c.line;
  }
  // Parsing reaches the variables themselves, not just the text the dators return; 1024 comes from
  // the second row.
  EXPECT_EQ(SettingScreenWidth, 1024);
  EXPECT_FLOAT_EQ(SettingSoundVolume, 0.8f);
}

TEST_F(SettingsTest, UnknownKeysAreIgnoredAndNotWritten) {
  CPSettings settings;
  settings.ParseLine("nosuchkey = 5");
  settings.ParseLine("+otherkey");
  EXPECT_EQ(settings.Find("nosuchkey"), nullptr);
  // Saving shows that the unknown keys were not added to the map, since they would appear as extra
  // lines.
  ASSERT_EQ(settings.Save("config.cfg"), S_OK);
  EXPECT_EQ(tree.ReadFile("config.cfg"), std::string(kDefaultConfig));
}

TEST_F(SettingsTest, SaveThenLoadRestoresEveryValue) {
  CPSettings settings;
  const char* lines[] = {"screenWidth = 1280", "screenHeight = 1024", "fullScreen = 1",
                         "texlod = 2",         "soundVolume = 0.3",   "musicVolume = 0.125",
                         "mouse = 1.75",       "friction = 0.05",     "aniso = 8",
                         "cam_speed = 2",      "weather = 0",         "frequency = 44100"};
  for (const char* line : lines) settings.ParseLine(line);
  // Saved with a capital C but loaded and saved again in lower case: file names match regardless
  // of case, and the existing name is kept.
  ASSERT_EQ(settings.Save("Config.cfg"), S_OK);
  const std::string saved = *tree.ReadFile("Config.cfg");

  // Puts the defaults back, so that the values checked below can only come from the file.
  ResetSettingVariables();
  EXPECT_EQ(SettingScreenWidth, 640);
  ASSERT_EQ(settings.Load("config.cfg"), S_OK);
  EXPECT_EQ(SettingScreenWidth, 1280);
  EXPECT_EQ(SettingTexLod, 2);
  EXPECT_FLOAT_EQ(SettingSoundVolume, 0.3f);
  EXPECT_FLOAT_EQ(SettingMusicVolume, 0.125f);
  EXPECT_FLOAT_EQ(SettingFriction, 0.05f);
  EXPECT_EQ(SettingFrequency, 44100);
  ASSERT_EQ(settings.Save("config.cfg"), S_OK);
  // Saving what was loaded gives the same bytes, so no value drifts through its text form.
  EXPECT_EQ(tree.ReadFile("Config.cfg"), saved);
  EXPECT_EQ(tree.Names(), std::vector<std::string>{"Config.cfg"});
}

// A value that would break the game (a window one pixel wide, a volume of 7e30, no channel) is
// not taken from the file: the default stays, one log line each, and in-range neighbours apply.
TEST_F(SettingsTest, ValuesOutOfRangeKeepTheirDefaultsWithALogLine) {
  std::vector<std::string> logged;
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  CPSettings settings;
  ASSERT_TRUE(tree.WriteFile("config.cfg",
                             "screenWidth = -800\r\nscreenHeight = 1\r\nsoundVolume = 7e30\r\n"
                             "musicVolume = -0.5\r\nchannels = 0\r\npsystems = 99999\r\n"
                             "distance = 0\r\nfrequency = 44100\r\nmouse = 1.5\r\n"
                             "screenBPP = 32\r\n"));
  ASSERT_EQ(settings.Load("config.cfg"), S_OK);
  EXPECT_EQ(SettingScreenWidth, 640);
  EXPECT_EQ(SettingScreenHeight, 480);
  EXPECT_FLOAT_EQ(SettingSoundVolume, 0.5f);
  EXPECT_FLOAT_EQ(SettingMusicVolume, 0.5f);
  EXPECT_EQ(SettingChannels, 2);
  EXPECT_EQ(SettingPSystems, 25);
  EXPECT_EQ(SettingDistance, 200);
  EXPECT_EQ(SettingFrequency, 44100);
  EXPECT_FLOAT_EQ(SettingMouse, 1.5f);
  EXPECT_EQ(SettingScreenBPP, 32);
  // Ten lines minus the three accepted ones, frequency, mouse and screenBPP, leave seven refusals.
  ASSERT_EQ(logged.size(), 7u);
  EXPECT_EQ(logged[0], "Settings: screenWidth = -800 is out of range, the default 640 is used\n");

  // Set so while the game ran (a script, a NaN): the file gets the default, the game keeps
  // what it has until it ends.
  logged.clear();
  // A NaN fails ordinary comparisons with both ends of a range, so it needs to be covered apart
  // from values that are merely too large or too small.
  SettingMusicVolume = std::nanf("");
  SettingScreenWidth = 5;
  ASSERT_EQ(settings.Save("config.cfg"), S_OK);
  const std::string saved = tree.ReadFile("config.cfg").value_or("");
  EXPECT_NE(saved.find("musicVolume = 0.5\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("screenWidth = 640\r\n"), std::string::npos) << saved;
  // Save corrects what goes into the file and leaves the variable alone, with one log line for
  // each of the two values.
  EXPECT_EQ(SettingScreenWidth, 5);
  EXPECT_EQ(logged.size(), 2u);
  // The sink refers to the local vector and must be removed before that goes away.
  CPLog::Instance().Reset();
}

// Every value the file gives that is not taken says so in the log, whatever the reason: one line
// for each, naming the key, the text and the value the game goes on with.
TEST_F(SettingsTest, EveryRefusedValueIsLogged) {
  std::vector<std::string> logged;
  CPLog::Instance().SetSink([&](int, const std::string& text) { logged.push_back(text); });
  CPSettings settings;
  ASSERT_TRUE(tree.WriteFile("config.cfg",
                             "screenWidth = -800\r\nscreenHeight = banana\r\nmusicVolume = nan\r\n"
                             "psystems = 99999999999\r\nsoundVolume = 7e30\r\ndistance = 300\r\n"
                             "distance = far\r\nnosuchkey = 5\r\n" +
                                 std::string(1100, 'x') + "\r\n"));
  ASSERT_EQ(settings.Load("config.cfg"), S_OK);
  EXPECT_EQ(SettingScreenWidth, 640);
  EXPECT_EQ(SettingScreenHeight, 480);
  EXPECT_FLOAT_EQ(SettingMusicVolume, 0.5f);
  EXPECT_EQ(SettingPSystems, 25);
  EXPECT_FLOAT_EQ(SettingSoundVolume, 0.5f);
  EXPECT_EQ(SettingDistance, 300);  // a later unreadable line leaves the earlier value
  // The wording depends on where a value fails. -800 and 7e30 can be read but lie outside the
  // range, so the default is used. 99999999999 does not fit a 32-bit integer, so it is refused
  // while being read and the current value is kept, as with text that is not a number.
  EXPECT_EQ(logged, (std::vector<std::string>{
                        "Settings: screenWidth = -800 is out of range, the default 640 is used\n",
                        "Settings: screenHeight = banana is not a number, 480 is kept\n",
                        "Settings: musicVolume = nan is not a number, 0.5 is kept\n",
                        "Settings: psystems = 99999999999 is out of range, 25 is kept\n",
                        "Settings: soundVolume = 7e30 is out of range, the default 0.5 is used\n",
                        "Settings: distance = far is not a number, 300 is kept\n",
                        "Settings: nosuchkey is not a setting, ignored\n",
                        "Settings: a line of 1100 characters is too long, ignored\n",
                    }));
  CPLog::Instance().Reset();
}

TEST_F(SettingsTest, LoadLineRules) {
  CPSettings settings;
  // A missing file gives a negative result, the HRESULT form of failure, and leaves the defaults
  // in place.
  EXPECT_LT(settings.Load("config.cfg"), 0);
  EXPECT_EQ(SettingScreenWidth, 640);

  std::string text = "screenWidth = 800\n";
  // Too long: dropped whole, including a setting that would start past the limit.
  text += "screenHeight = 600" + std::string(1100, ' ') + "\r\n";
  // If the reader cut lines into pieces of 1023 characters, the second piece would be "bloom = 0"
  // and be applied. Bloom staying 1 shows that the whole line is dropped.
  text += std::string(1023, 'x') + "bloom = 0\r\n";
  // Exactly at the limit (the CR LF is not counted): applied.
  text += "distance = 123" + std::string(1023 - 14, ' ') + "\r\n";
  // The explicit length keeps the text behind the embedded zero byte, where a plain C string would
  // end. The 27 bytes are 12 + 1 + 12, the newline and the literal's closing zero. The line ends
  // at the first zero when parsed, so channels becomes 1 while bitrate keeps 8.
  text += std::string("channels = 1\0bitrate = 16\n", 27);
  text += "\n\r\n";
  // The last line has no line end and must still be applied.
  text += "psystems = 7";
  ASSERT_TRUE(tree.WriteFile("config.cfg", text));
  ASSERT_EQ(settings.Load("CONFIG.CFG"), S_OK);
  EXPECT_EQ(SettingScreenWidth, 800);
  EXPECT_EQ(SettingScreenHeight, 480);
  EXPECT_EQ(SettingBloom, 1);
  EXPECT_EQ(SettingDistance, 123);
  EXPECT_EQ(SettingChannels, 1);
  EXPECT_EQ(SettingBitrate, 8);
  EXPECT_EQ(SettingPSystems, 7);
}

TEST_F(SettingsTest, DatorOperations) {
  std::int32_t number = 640;
  float real = 0.5f;
  // A dator works on the variable it points to and owns no copy, so the variable must outlive it.
  // Here 640 + 10 gives 650, and subtracting 651 gives -1.
  CPIntDator integer(&number);
  CPFloatDator floating(&real);
  EXPECT_EQ(integer.TypeName(), "CPDator");
  EXPECT_FALSE(integer.IsList());
  EXPECT_TRUE(integer.Add("10"));
  EXPECT_EQ(number, 650);
  EXPECT_TRUE(integer.Subtract(" 651"));
  EXPECT_EQ(integer.ToString(), "-1");
  // Text that is not a number makes the operation return false and leaves the variable unchanged.
  EXPECT_FALSE(integer.Add("x"));
  EXPECT_EQ(number, -1);
  EXPECT_TRUE(integer.Equals("-1"));
  // "-1.0" has the same numeric value but does not count as equal to the integer -1.
  EXPECT_FALSE(integer.Equals("-1.0"));
  EXPECT_TRUE(integer.NotEquals("1"));

  // Floats are written with up to six significant digits and no trailing zeros: 1/3 becomes
  // 0.333333, and 123456789 switches to exponent form as 1.23457e+08.
  struct FloatCase {
    float value;
    const char* text;
  } floats[] = {{0.5f, "0.5"},          {0.2f, "0.2"},       {0.0f, "0"},
                {-0.25f, "-0.25"},      {22050.0f, "22050"}, {123456789.0f, "1.23457e+08"},
                {1.0f / 3, "0.333333"}, {0.0001f, "0.0001"}};
  for (const FloatCase& c : floats) {
    real = c.value;
    EXPECT_EQ(floating.ToString(), c.text) << c.value;
  }
  real = 0.5f;
  // 0.5 + 0.25 - 1 = -0.25 is exact in binary, so the text comparisons below are not upset by
  // rounding.
  EXPECT_TRUE(floating.Add("0.25"));
  EXPECT_TRUE(floating.Subtract("1"));
  EXPECT_EQ(floating.ToString(), "-0.25");
  EXPECT_TRUE(floating.Equals("-0.25"));
}

TEST_F(SettingsTest, DestructionClearsTheSingletonAndKeepsValues) {
  {
    CPSettings settings;
    EXPECT_EQ(CPSettings::Instance(), &settings);
    settings.ParseLine("screenWidth = 1600");
    settings.ReleaseKeys();
    // The map keeps the dators.
    ASSERT_NE(settings.Find("screenHeight"), nullptr);
    // Parsing still finds its key after ReleaseKeys, and the value has to reach the variable as
    // before.
    settings.ParseLine("screenHeight = 900");
  }
  EXPECT_EQ(CPSettings::Instance(), nullptr);
  EXPECT_EQ(SettingScreenWidth, 1600);
  EXPECT_EQ(SettingScreenHeight, 900);
}

// A locale whose decimal point is a comma, whatever locales the machine has installed.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
};

TEST_F(SettingsTest, CommaDecimalLocaleChangesNothing) {
  // The new locale takes ownership of the facet. It has no name, so it cannot be relied on to
  // switch the C locale as well, which the loop below does separately.
  std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
  // Copied into a string because a later setlocale call may overwrite the buffer it returns.
  std::string previousC = std::setlocale(LC_ALL, nullptr);
  bool commaC = false;
  for (const char* name :
       {"de_DE.UTF-8", "de_DE.utf8", "ru_RU.UTF-8", "ru_RU.utf8", "fr_FR.UTF-8", "de_DE"}) {
    // The first installed name wins. Whether it really uses a comma is read back from localeconv
    // instead of being assumed from the name.
    if (std::setlocale(LC_ALL, name)) {
      commaC = *std::localeconv()->decimal_point == ',';
      break;
    }
  }
  {
    CPSettings settings;
    ASSERT_EQ(settings.Save("config.cfg"), S_OK);
    EXPECT_EQ(tree.ReadFile("config.cfg"), std::string(kDefaultConfig));
    ASSERT_TRUE(tree.WriteFile("config.cfg", "soundVolume = 0.8\r\nfriction = 0,7\r\n"));
    ASSERT_EQ(settings.Load("config.cfg"), S_OK);
    EXPECT_FLOAT_EQ(SettingSoundVolume, 0.8f);
    // The default is 0.2, so 0 shows that the line was applied and reading stopped at the comma.
    EXPECT_FLOAT_EQ(SettingFriction, 0.0f);  // "0,7" reads as 0, as in the "C" locale
    EXPECT_EQ(settings.Find("soundVolume")->ToString(), "0.8");
  }
  // Both locales are global to the process and would otherwise affect the tests that follow.
  std::setlocale(LC_ALL, previousC.c_str());
  std::locale::global(previous);
  // Without such a C locale the test still passes but covers less, so the log says so.
  if (!commaC)
    GTEST_LOG_(INFO) << "no comma-decimal C locale installed; only the C++ locale was changed";
}

}  // namespace
