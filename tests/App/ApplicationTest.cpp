// The application in-process with recording doubles: the launcher's side of the start-up.

#include <gtest/gtest.h>

#include "Core/FrameValues.h"
#include "Core/Kernel.h"
#include "Core/Settings.h"
#include "Files/PackArchive.h"
#include "Files/Scramble.h"
#include "Game/AITask.h"
#include "Game/CarPhysics.h"
#include "Game/GameData.h"
#include "Game/ShotSpawner.h"
#include "Platform/Dialogs/Dialogs.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Platform/Link/Link.h"
#include "Platform/Window/Window.h"
#include "Script/ScriptManager.h"
#include "app/Application.h"
#include "App/RecordingSubsystems.h"

namespace {

// Takes the text by value and scrambles that copy in place, its length unchanged, so that a test
// can write a links file in the form the application reads.
std::string Scrambled(std::string text) {
  ScrambleBuffer(reinterpret_cast<std::uint8_t*>(text.data()), text.size());
  return text;
}

// A launcher that lets the test act while it is open.
class ScriptedDialogs : public platform::DialogSystem {
 public:
  // Set this before a run reaches the launcher: calling an empty std::function throws
  // std::bad_function_call. A number is the launcher's result, and nullopt means that the launcher
  // could not be shown.
  std::function<std::optional<int>(const platform::LauncherRequest&)> run;
  std::optional<int> RunLauncher(const platform::LauncherRequest& request) override {
    return run(request);
  }
};

// The settings, frame values and application state are globals, so they are reset on both sides of
// each test. env_ holds plain pointers to the doubles beside it; a test that needs another window
// copies env_ and replaces the pointer, as StartUpAndShutdownKeepTheirOrder does.
class Application : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameValues();
    ResetSettingVariables();
    ResetApplicationGlobals();
    CPPackArchive::ResetAll();
    env_.window = &window_;
    env_.dialogs = &dialogs_;
    env_.links = &links_;
    env_.factories = apptest::RecordingFactories({});
  }
  void TearDown() override {
    ResetFrameValues();
    ResetSettingVariables();
    ResetApplicationGlobals();
  }

  // What a test writes here is what the program reads, though env_ carries no path to it.
  platform::TempDataTree tree_;
  platform::HeadlessWindowSystem window_;
  ScriptedDialogs dialogs_;
  platform::HeadlessLinkOpener links_;
  CPAppEnvironment env_;
};

// "Exit" leaves config.cfg as it was unless the options were confirmed, which saved it at once.
TEST_F(Application, OptionsOkSavesAtOnceAndExitSavesNothingMore) {
  ASSERT_TRUE(tree_.WriteFile("config.cfg", "bloom = 1\r\nblur = 1\r\nlensflare = 0\r\n"));
  ASSERT_TRUE(
      tree_.WriteFile("Data/links.txt", Scrambled("www.a.example/page\nwww.a.example/bye\n")));
  std::string savedDuringDialog;
  platform::OptionsValues shown;
  dialogs_.run = [&](const platform::LauncherRequest& request) -> std::optional<int> {
    EXPECT_EQ(request.title, "Kelvane");
    EXPECT_EQ(request.pageAddress, "http://www.a.example/page");
    shown = request.readOptions();
    // The arguments are bloom and blur in that order: (false, true) must give the lines "bloom =
    // 0" and "blur = 1" checked below.
    EXPECT_TRUE(request.confirmOptions(false, true));
    savedDuringDialog = tree_.ReadFile("config.cfg").value_or("");
    // A save that fails is told back to the dialog, which shows it; the file stays.
    platform::InjectWriteFault(platform::WriteFault::RenameFails);
    EXPECT_FALSE(request.confirmOptions(false, true));
    SettingScreenWidth = 1024;  // changed after the save: must not reach the file
    return platform::kLauncherExit;
  };
  EXPECT_EQ(RunProgram(env_), 0);

  EXPECT_TRUE(shown.bloom);
  EXPECT_TRUE(shown.blur);
  EXPECT_FALSE(shown.lensFlare);
  // The file above has no smoke line, so true is the value the setting has when the file leaves it
  // out.
  EXPECT_TRUE(shown.smoke);
  EXPECT_NE(savedDuringDialog.find("bloom = 0\r\n"), std::string::npos);
  EXPECT_NE(savedDuringDialog.find("blur = 1\r\n"), std::string::npos);
  // The copy was read before the width became 1024, so a save on exit would show up as a
  // difference. A missing file reads as nullopt, which equals no string and fails as well.
  EXPECT_EQ(tree_.ReadFile("config.cfg"), savedDuringDialog);
  EXPECT_EQ(window_.WindowsCreated(), 0);
  // Comparing the whole list also proves that the exit page was opened once and the launcher's
  // page not at all.
  EXPECT_EQ(links_.Opened(), std::vector<std::string>{"http://www.a.example/bye"});
  EXPECT_TRUE(AppShuttingDown);
  EXPECT_EQ(GetScriptManager(), nullptr);
  EXPECT_EQ(GetGameData(), nullptr);
  EXPECT_EQ(GetShotSpawner(), nullptr);
}

TEST_F(Application, LinksFileGivesBothPagesOrJustThePrefix) {
  struct Case {
    const char* text;  // null: no file
    const char* page;
    const char* exit;
  };
  // The last case shows how a line is read: quotes keep the space in "quoted page" and drop the
  // tail, the line starting with // is passed over, and the unquoted second.example ends at its
  // space. A missing page leaves the bare prefix.
  const Case cases[] = {
      {nullptr, "http://", "http://"},
      {"", "http://", "http://"},
      {"only.example/one", "http://only.example/one", "http://"},
      {"  \"quoted page\" tail\r\n// dropped://\r\nsecond.example x", "http://quoted page",
       "http://second.example"},
  };
  for (const Case& c : cases) {
    // A new tree for each case keeps the links file of one case from being read in the next, which
    // matters most for a case that expects no file.
    platform::TempDataTree tree;
    if (c.text) {
      // The letter case differs from the "Data/links.txt" of the test above, yet the pages must
      // still be found, so this also checks that the lookup ignores case.
      ASSERT_TRUE(tree.WriteFile("data/LINKS.TXT", Scrambled(c.text)));
    }
    std::string page;
    dialogs_.run = [&](const platform::LauncherRequest& request) -> std::optional<int> {
      page = request.pageAddress;
      return platform::kLauncherExit;
    };
    CPApplication application(env_);
    application.Run();
    EXPECT_EQ(page, c.page) << (c.text ? c.text : "no file");
    EXPECT_EQ(ExitUrl, c.exit) << (c.text ? c.text : "no file");
  }
}

// The texts, the shop's catalogues and the score tables are read before the launcher opens.
TEST_F(Application, GameDataFilesAreReadBeforeTheLauncher) {
  ASSERT_TRUE(tree_.WriteFile("Data/strings.txt", "title~Kelvane\r\n"));
  ASSERT_TRUE(
      tree_.WriteFile("Data/items.txt", "weapon lgun w_lgun 100 1 5 200 5 0 0 0 0 t_lgun 0\r\n"));
  {
    // The block ends this object before RunProgram starts, so the record can reach the program's
    // own game data only through the saved score file.
    CPGameData written;
    ASSERT_TRUE(written.CheckRecord(1, {"Ann", 1, 2, 3}));
    ASSERT_TRUE(written.SaveScore());
  }
  // The checks sit inside the launcher callback. Without this flag the test would pass even if the
  // launcher never opened and nothing was checked.
  bool read = false;
  dialogs_.run = [&](const platform::LauncherRequest&) -> std::optional<int> {
    CPGameData* data = GetGameData();
    EXPECT_EQ(data->String("title"), "Kelvane");
    EXPECT_NE(data->weaponCatalog.Find("lgun"), nullptr);
    EXPECT_EQ(data->GetRecords(1).front().name, "Ann");
    read = true;
    return platform::kLauncherExit;
  };
  EXPECT_EQ(RunProgram(env_), 0);
  EXPECT_TRUE(read);
}

// A launcher that cannot be shown plays in a window, whatever the settings said.
TEST_F(Application, UnshownLauncherPlaysWindowed) {
  ASSERT_TRUE(tree_.WriteFile("config.cfg",
                              "fullScreen = 1\r\nscreenWidth = 320\r\nscreenHeight = 200\r\n"));
  dialogs_.run = [](const platform::LauncherRequest&) -> std::optional<int> {
    return std::nullopt;
  };
  // This launcher does not end the run, so the timetable has to close the window for Run to
  // return.
  ASSERT_TRUE(window_.LoadTimetable("2 close\n"));
  CPApplication application(env_);
  application.Run();
  EXPECT_EQ(application.LauncherResult(), platform::kLauncherWindowed);
  ASSERT_EQ(window_.WindowsCreated(), 1);
  EXPECT_FALSE(window_.Desc().fullScreen);
  EXPECT_EQ(window_.Desc().width, 320);
  EXPECT_EQ(window_.Desc().height, 200);
  EXPECT_EQ(window_.Desc().title, "Kelvane");
  // rfind with position 0 looks only at the start of the text, so this asks that the saved file
  // begins with the windowed setting. A missing file becomes "", gives npos and fails.
  EXPECT_EQ(tree_.ReadFile("config.cfg").value_or("").rfind("fullScreen = 0\r\n", 0), 0u);
}

// Each step of the start-up and the shutdown, with the engine singletons alive at that moment
// (S settings, K kernel, M script manager, G game data, X shot spawner, A AI task, P car physics,
// c "config.cfg" on disk).
TEST_F(Application, StartUpAndShutdownKeepTheirOrder) {
  struct Case {
    const char* failing;
    std::vector<std::string> steps;
  };
  // Read the letters from step to step to see what happened between two reports. In the first case
  // A and P appear between "loading 60" and "loading 85", M is gone before the named sounds are
  // released, and c appears after "sound cache cleared", so the settings are saved before the
  // first of the closing deletes.
  const Case cases[] = {
      {"",
       {"create CPMaterialManager SKM",
        "create CPRenderObjectLoader SKM",
        "create CNAudio SKM",
        "create CPAnimationCache SKM",
        "create CPAVIPlayer SKMG",
        "launcher 1003 SKMG",
        "window 640x480 windowed SKMG",
        "audio initialised SKMG",
        "listener placed SKMG",
        "loading 10 SKMGX",
        "loading 20 SKMGX",
        "loading 45 SKMGX",
        "loading 60 SKMGX",
        "loading 85 SKMGXAP",
        "create CPFontManager SKMGXAP",
        "loading 100 SKMGXAP",
        "first pass CPGlobalTimer CPMusic CNInput CPParticlesManager CPRender SKMGXAP",
        "loop ended SKMGXAP",
        "delete CPFontManager SKMGXAP",
        "named sounds released SKGXAP",
        "sound cache cleared SKGXAP",
        "delete CPRenderObjectLoader SKGXc",
        "delete CPAVIPlayer SKGXc",
        "delete CPAnimationCache SKc",
        "delete CPMaterialManager SKc",
        "delete CNAudio c"}},
      // No device: the material manager, the kernel, the settings and the sound manager go, nothing
      // is saved; what the shortened start-up left behind goes with the application.
      {"renderer",
       {"create CPMaterialManager SKM", "create CPRenderObjectLoader SKM", "create CNAudio SKM",
        "create CPAnimationCache SKM", "create CPAVIPlayer SKMG", "launcher 1003 SKMG",
        "window 640x480 windowed SKMG", "audio initialised SKMG", "listener placed SKMG",
        "delete CPMaterialManager SKMG", "delete CNAudio MG", "delete CPRenderObjectLoader G",
        "delete CPAVIPlayer G", "delete CPAnimationCache "}},
  };
  for (const Case& c : cases) {
    // Tree and window are new for each case: a config.cfg left by the first would put a c into the
    // steps of the second. They are declared before the application because its destructor still
    // reports steps, and each report looks into the tree.
    platform::TempDataTree tree;
    platform::HeadlessWindowSystem window;
    ASSERT_TRUE(window.LoadTimetable("2 close\n"));
    std::vector<std::string> steps;
    auto step = [&steps, &tree](const std::string& text) {
      // The space is there even when nothing is alive, which is why the last step of the renderer
      // case ends in a blank.
      std::string alive = " ";
      if (CPSettings::Instance()) alive += 'S';
      if (CPKernel::Instance()) alive += 'K';
      if (GetScriptManager()) alive += 'M';
      if (GetGameData()) alive += 'G';
      if (GetShotSpawner()) alive += 'X';
      if (AI_Task::Instance()) alive += 'A';
      if (GetPhysics()) alive += 'P';
      if (tree.ReadFile("config.cfg")) alive += 'c';
      steps.push_back(text + alive);
    };
    apptest::CPRecordingOptions options;
    options.note = step;
    // An empty name means that nothing fails, so it must not enter the set.
    if (*c.failing) options.failing.insert(c.failing);
    CPAppEnvironment env = env_;
    env.window = &window;
    env.factories = apptest::RecordingFactories(options);
    // The factories and the application report through the same function, whose copies all append
    // to the one vector by reference, so the list keeps the true order across both.
    env.trace = step;
    dialogs_.run = [](const platform::LauncherRequest&) -> std::optional<int> {
      return platform::kLauncherWindowed;
    };
    {
      // The inner block destroys the application before the comparison, since some of the expected
      // deletes happen only in its destructor.
      CPApplication application(env);
      application.Run();
    }
    EXPECT_EQ(steps, c.steps) << c.failing;
    ResetSettingVariables();
    ResetFrameValues();
  }
}

}  // namespace

namespace {

// The demo tree's link list is stored scrambled and names the launcher's page only: ending the
// game opens no page.
TEST(DemoData, LinksListGivesTheLauncherPageAndNoExitPage) {
  const char* source = std::getenv("KELVANE_TEST_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "KELVANE_TEST_SOURCE_DIR is not set";
  ResetApplicationGlobals();
  // The run uses the demo directory itself, not a copy. The launcher answers with exit, which
  // saves no settings; a played run would write config.cfg there.
  platform::SetDataRoot(std::string(source) + "/demo");
  ScriptedDialogs dialogs;
  std::string page;
  dialogs.run = [&](const platform::LauncherRequest& request) -> std::optional<int> {
    page = request.pageAddress;
    return platform::kLauncherExit;
  };
  platform::HeadlessWindowSystem window;
  CPAppEnvironment env;
  env.window = &window;
  env.dialogs = &dialogs;
  env.factories = apptest::RecordingFactories({});
  {
    CPApplication application(env);
    application.Run();
  }
  // There is no fixture to tidy up here, so the test restores the global state itself, once the
  // block above has destroyed the application.
  platform::ResetFileSystemForTests();
  CPPackArchive::ResetAll();
  ResetSettingVariables();
  EXPECT_EQ(page, "http://kelvane.example/play");
  EXPECT_EQ(ExitUrl, "http://");
  // This reset comes last because ExitUrl is one of the application's globals and has to be
  // checked first.
  ResetApplicationGlobals();
}

}  // namespace
