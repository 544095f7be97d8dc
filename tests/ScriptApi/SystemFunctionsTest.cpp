/*
 * Checks the Lua functions for named sounds, music, settings, files and links. Calls go in through
 * Run and Eval, and the effects are read from the other side: the headless sound device's buffers
 * and call list, the setting variables, and the recorder of opened links. Sound time moves when a
 * test advances it, which makes play positions predictable. The file test also builds an archive,
 * to tell files on disk from packed ones.
 */
#include "Files/FileReader.h"
#include "Files/FilesTestSupport.h"
#include "ScriptApiWorld.h"

namespace scriptapi_test {
namespace {

class SystemFunctions : public ScriptApiWorld {
 protected:
  // Goes from the sound's name to its buffer id and on to the device's buffer. If either step
  // finds nothing, the test fails but goes on with an empty buffer, which is static so that the
  // returned reference stays valid.
  const platform::HeadlessBuffer& Buffer(const char* name) {
    CPRefPtr<CNSound> named = audio->GetSound(name);
    const platform::HeadlessBuffer* buffer = named ? sound->Buffer(named->BufferId()) : nullptr;
    EXPECT_NE(buffer, nullptr) << name;
    static const platform::HeadlessBuffer none;
    return buffer ? *buffer : none;
  }
};

TEST_F(SystemFunctions, NamedSoundsPlayRestartStopAndReport) {
  EXPECT_EQ(Run("PlaySpecialSound('click')"), "");
  EXPECT_TRUE(Buffer("click").playing);
  EXPECT_FALSE(Buffer("click").looping);
  EXPECT_EQ(Eval("IsSpecialSoundPlaying('click')"), "true");

  // Moves the cursor off the start; without this the check for a restart would pass even if
  // nothing restarted.
  sound->AdvanceTime(0.25);
  EXPECT_GT(Buffer("click").positionFrames, 0.0);
  EXPECT_EQ(Run("PlaySpecialSound('click')"), "");  // from the start again
  EXPECT_EQ(Buffer("click").positionFrames, 0.0);
  EXPECT_TRUE(Buffer("click").playing);

  EXPECT_EQ(Run("StopSpecialSound('click')"), "");
  EXPECT_EQ(Eval("IsSpecialSoundPlaying('click')"), "false");

  // Unknown names do nothing and touch no device; numbers are names.
  sound->ClearCalls();
  // An unknown name still returns true.
  EXPECT_EQ(Eval("PlaySpecialSound3D('nope', 1, 2, 3)"), "true");
  EXPECT_EQ(
      Run("PlaySpecialSound('nope') StopSpecialSound(42) UpdateSoundPosition('nope', 1, 2, 3)"),
      "");
  EXPECT_EQ(Eval("IsSpecialSoundPlaying('nope')"), "false");
  EXPECT_TRUE(sound->Calls().empty());

  // The checked names raise the argument error for anything but text.
  for (const char* call : {"PlaySpecialSound()", "PlaySpecialSound3D({}, 1, 2, 3)",
                           "StopSpecialSound(nil)", "IsSpecialSoundPlaying(true)"})
    EXPECT_NE(Run(call), "") << call;
}

TEST_F(SystemFunctions, PlaySpecialSound3DTakesLoopAndKeepOnlyAsBooleans) {
  struct Case {
    const char* setup;  // run first
    const char* call;
    const char* result;
    bool looping;
    bool restarted;  // the play cursor is back at the start
  };
  // A loop or keep argument of 1 is a number, not a boolean, and counts as false. With keep true
  // and the sound already playing, the call returns false and the cursor runs on; otherwise it
  // returns true and the sound starts again from 0.
  const Case cases[] = {
      {"", "PlaySpecialSound3D('engine', 1, 2, 3, 1)", "true", false, true},
      {"", "PlaySpecialSound3D('engine', 1, 2, 3, true)", "true", true, true},
      {"PlaySpecialSound3D('engine', 0, 0, 0)",
       "PlaySpecialSound3D('engine', 1, 2, 3, false, true)", "false", false, false},
      {"PlaySpecialSound3D('engine', 0, 0, 0)",
       "PlaySpecialSound3D('engine', 1, 2, 3, false, false)", "true", false, true},
      {"PlaySpecialSound3D('engine', 0, 0, 0)", "PlaySpecialSound3D('engine', 1, 2, 3, false, 1)",
       "true", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Silences the sound left by the previous row, so that it plays beforehand just in the rows
    // whose setup starts it.
    ASSERT_EQ(Run("StopSpecialSound('engine')"), "");
    ASSERT_EQ(Run(c.setup), "");
    sound->AdvanceTime(0.1);
    const double before = Buffer("engine").positionFrames;
    EXPECT_EQ(Eval(c.call), c.result);
    const platform::HeadlessBuffer& engine = Buffer("engine");
    EXPECT_TRUE(engine.playing);
    EXPECT_EQ(engine.looping, c.looping);
    // This holds for the kept sound too: it moves to the new place although it is not restarted.
    EXPECT_EQ(engine.positionFrames == 0.0, c.restarted) << before;
    // The position is set before the playing test, with no velocity.
    EXPECT_EQ(engine.params.position.x, 1.0f);
    EXPECT_EQ(engine.params.position.z, 3.0f);
    EXPECT_EQ(engine.params.velocity.x, 0.0f);
  }
}

TEST_F(SystemFunctions, UpdateSoundPositionTakesVelocityOnlyWhenAllThreeAreNumbers) {
  struct Case {
    const char* call;
    float vx, vy, vz;
  };
  // Numeric strings count as numbers. One missing or unusable part drops the whole velocity: 1, 2
  // and a table give 0, 0, 0 and not 1, 2, 0.
  const Case cases[] = {
      {"UpdateSoundPosition('engine', 4, 5, 6, 1, 2, 3)", 1, 2, 3},
      {"UpdateSoundPosition('engine', 4, 5, 6, '1', '2', '3')", 1, 2, 3},
      {"UpdateSoundPosition('engine', 4, 5, 6, 1, 2)", 0, 0, 0},
      {"UpdateSoundPosition('engine', 4, 5, 6, 1, 2, {})", 0, 0, 0},
      {"UpdateSoundPosition('engine', 4, 5, 6, 1, 'x', 3)", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    // Starts from a velocity of 9, so a 0 afterwards was written by the call and not left over.
    ASSERT_EQ(Run("UpdateSoundPosition('engine', 0, 0, 0, 9, 9, 9)"), "");
    ASSERT_EQ(Run(c.call), "");
    const platform::Sound3DParams& params = Buffer("engine").params;
    EXPECT_EQ(params.position.y, 5.0f);
    EXPECT_EQ(params.velocity.x, c.vx);
    EXPECT_EQ(params.velocity.y, c.vy);
    EXPECT_EQ(params.velocity.z, c.vz);
  }
}

TEST_F(SystemFunctions, SettingsAndMusicReadBackWhatWasGiven) {
  // Set directly, because the rows below just read these three back.
  SettingScreenWidth = 1024;
  SettingPlane = 0.75f;
  SettingWeather = 0;
  struct Case {
    const char* run;
    const char* expression;
    const char* value;
  };
  // The rows share their state and depend on their order: the empty music name must be read before
  // anything plays. A file called missing still becomes the current name. SetTemp ignores NaN,
  // infinities, -1 and 1e300, so 0.5 survives them, while 0 is accepted.
  const Case cases[] = {
      {"SetSoundVolume(2)", "GetSoundVolume()", "2"},  // stored as given, clamped when applied
      {"SetMusicVolume(0.25)", "GetMusicVolume()", "0.25"},
      {"SetMouse(3.5)", "GetMouse()", "3.5"},
      {"", "GetCurrentResolution()", "1024"},
      {"", "GetBrightness()", "0.75"},
      {"", "IsWeather()", "false"},
      {"", "GetMusicName()", ""},
      {"PlayMusic('theme.ogg')", "GetMusicName()", "theme.ogg"},
      {"PlayMusicNoLoop('missing.ogg')", "GetMusicName()", "missing.ogg"},
      {"", "select('#', SetBrightness(1)) + select('#', DumpAIInfo())", "0"},
      {"", "SetBrightness == DumpAIInfo and StopMusic == StopPlayingMusic", "true"},
      {"SetTemp(0.5)", "GetTemp()", "0.5"},
      {"SetTemp(0/0) SetTemp(-1) SetTemp(1/0) SetTemp(-1/0) SetTemp(1e300)", "GetTemp()", "0.5"},
      {"SetTemp(0)", "GetTemp()", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    ASSERT_EQ(Run(c.run), "");
    EXPECT_EQ(Eval(c.expression), c.value);
  }
  EXPECT_EQ(SettingSoundVolume, 2.0f);
}

TEST_F(SystemFunctions, FilesAreTestedAndOpenedThroughTheResolver) {
  ASSERT_TRUE(tree.WriteFile("data/docs/read.txt", "hello"));
  ASSERT_TRUE(tree.MakeFolder("data/folder"));
  using files_test::RawArchive;
  // An archive with one packed file inside a folder entry; it has to be scanned before the file
  // layer can find that file.
  ASSERT_TRUE(tree.WriteFile("data/game1.dat",
                             RawArchive({{"Data", -1, 0, 1}, {"packed.txt", 0, 4, 0}}, {"good"})));
  ASSERT_EQ(CPPackArchive::ScanAll(), S_OK);
  CPFileReader packed("Data\\packed.txt");
  ASSERT_TRUE(SUCCEEDED(packed.Load()));  // the file layer finds it in the archive

  // The script's backslashes and mixed case still find the lower-case file on disk.
  EXPECT_EQ(Eval("IsFileExists('Data\\\\Docs\\\\Read.TXT')"), "true");
  // The packed file counts as absent although the reader just loaded it, and so does a folder. The
  // last entry has a zero byte after an existing file's name; cutting the text there would wrongly
  // give true.
  for (const char* absent : {"'Data\\\\packed.txt'", "'data\\\\folder'", "'nope.txt'", "''",
                             "'Data\\\\Docs\\\\Read.TXT\\0x'"})
    EXPECT_EQ(Eval(std::string("IsFileExists(") + absent + ")"), "false") << absent;

  EXPECT_EQ(Run("GoURL('Data\\\\missing.htm') GoURL('data/folder') GoURL('Data\\\\packed.txt')"),
            "");
  EXPECT_TRUE(links.Opened().empty());
  EXPECT_EQ(Run("GoURL('Data\\\\Docs\\\\Read.TXT')"), "");
  // The opener receives the real path on disk, not the script's spelling.
  EXPECT_EQ(links.Opened(), std::vector<std::string>{tree.NativePath("data/docs/read.txt")});

  // A leading dash, an empty text and an embedded zero byte are each dropped without an error, so
  // the count stays at 1.
  EXPECT_EQ(Run("GoURLlink('-x') GoURLlink('') GoURLlink('http://a\\0-b')"), "");
  EXPECT_EQ(links.Opened().size(), 1u);
  EXPECT_EQ(Run("GoURLlink('http://x')"), "");
  EXPECT_EQ(links.Opened().back(), "http://x");

  for (const char* call : {"GoURL()", "GoURLlink({})", "IsFileExists(nil)"})
    EXPECT_NE(Run(call), "") << call;
  EXPECT_EQ(Run("GoURLlink(42)"), "");  // numbers are text
  EXPECT_EQ(links.Opened().back(), "42");

  // Without an opener nothing is handed over.
  SetScriptLinkOpener(nullptr);
  EXPECT_EQ(Run("GoURLlink('http://y')"), "");
  EXPECT_EQ(links.Opened().back(), "42");
  // Drops the scanned archives, which are held outside the fixture, so that they do not reach
  // later tests.
  CPPackArchive::ResetAll();
}

}  // namespace
}  // namespace scriptapi_test
