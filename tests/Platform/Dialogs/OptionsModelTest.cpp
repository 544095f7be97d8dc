/*
 * Tests the dialogs' logic without a window: the options model, the launcher answer taken from the
 * command line, and the headless dialog system. A model is built from starting values and a
 * confirm callback; the setters change the ticks, and Ok passes bloom and motion blur to the
 * callback. The callbacks record or count their calls, so the tests can tell when a save took
 * place and when none did.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Dialogs/Dialogs.h"

namespace {

using platform::OptionsDialogModel;
using platform::OptionsValues;

// One call of the confirm callback, kept so that a test can check both the number of saves and
// their values.
struct Confirmed {
  bool bloom;
  bool blur;
};

TEST(OptionsDialogModel, ShowsTheSettingsAndGreysMotionBlurWithoutBloom) {
  std::vector<Confirmed> saves;
  // The starting values are bloom, motion blur, lens flare and smoke, in that order. Here motion
  // blur is ticked while bloom is off, so its tick and its greyed state can be told apart.
  OptionsDialogModel model({false, true, true, false}, [&](bool b, bool m) {
    saves.push_back({b, m});
    return true;
  });
  EXPECT_FALSE(model.BloomChecked());
  EXPECT_TRUE(model.MotionBlurChecked());
  EXPECT_FALSE(model.MotionBlurEnabled());
  EXPECT_TRUE(model.LensFlareChecked());
  EXPECT_FALSE(model.SmokeChecked());

  // A greyed-out box cannot be changed.
  model.SetMotionBlur(false);
  EXPECT_TRUE(model.MotionBlurChecked());

  model.SetBloom(true);
  EXPECT_TRUE(model.MotionBlurEnabled());
  model.SetMotionBlur(false);
  EXPECT_FALSE(model.MotionBlurChecked());
  EXPECT_TRUE(saves.empty());
}

// Clearing bloom greys motion blur out but keeps its tick, and OK saves what the box shows.
TEST(OptionsDialogModel, OkWritesBothAtOnceWithTheGreyedTick) {
  std::vector<Confirmed> saves;
  OptionsDialogModel model({true, true, false, false}, [&](bool b, bool m) {
    saves.push_back({b, m});
    return true;
  });
  model.SetBloom(false);
  EXPECT_FALSE(model.MotionBlurEnabled());
  EXPECT_TRUE(model.MotionBlurChecked());
  EXPECT_EQ(model.Ok(), platform::kOptionsOk);
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_FALSE(saves[0].bloom);
  EXPECT_TRUE(saves[0].blur);
}

TEST(OptionsDialogModel, AFailedSaveIsKeptForTheDialogToTell) {
  bool saves = false;
  // The callback reads the flag by reference, so changing it between the two Ok calls turns a
  // failing save into a working one. The second Ok must clear the failure left by the first.
  OptionsDialogModel model({true, true, true, true}, [&](bool, bool) { return saves; });
  EXPECT_FALSE(model.SaveFailed());
  model.Ok();
  EXPECT_TRUE(model.SaveFailed());
  saves = true;
  model.Ok();
  EXPECT_FALSE(model.SaveFailed());
}

TEST(OptionsDialogModel, CancelAndCloseWriteNothing) {
  int saves = 0;
  OptionsDialogModel model({true, true, true, true}, [&](bool, bool) {
    ++saves;
    return true;
  });
  // Changes a setting first, so there is something that Cancel or Close could wrongly write.
  model.SetBloom(false);
  EXPECT_EQ(model.Cancel(), platform::kOptionsCancel);
  EXPECT_EQ(model.Close(), platform::kOptionsClosed);
  EXPECT_EQ(saves, 0);
}

TEST(LauncherAnswer, CommandLineFlags) {
  struct Case {
    std::vector<const char*> args;
    std::optional<int> answer;
  };
  // The last recognised flag wins: "--exit --fullscreen" answers full screen. Other arguments are
  // passed over, and a flag needs both dashes, so "-exit" and "exit" give no answer.
  const Case cases[] = {
      {{"kelvane"}, std::nullopt},
      {{"kelvane", "--headless"}, std::nullopt},
      {{"kelvane", "--windowed"}, platform::kLauncherWindowed},
      {{"kelvane", "--fullscreen"}, platform::kLauncherFullScreen},
      {{"kelvane", "--exit"}, platform::kLauncherExit},
      {{"kelvane", "--exit", "--fullscreen"}, platform::kLauncherFullScreen},
      {{"kelvane", "-exit", "exit"}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(
        platform::LauncherAnswerFromCommandLine(static_cast<int>(c.args.size()), c.args.data()),
        c.answer)
        << c.args.back();
}

TEST(HeadlessDialogSystem, AnswersAndRecordsTheRequest) {
  platform::HeadlessDialogSystem dialogs(platform::kLauncherExit);
  platform::LauncherRequest request;
  request.title = "Kelvane";
  request.pageAddress = "http://example.org";
  EXPECT_EQ(dialogs.RunLauncher(request), platform::kLauncherExit);
  EXPECT_EQ(dialogs.LastTitle(), "Kelvane");
  EXPECT_EQ(dialogs.LastPageAddress(), "http://example.org");
  // An unavailable system answers with nothing instead of the preset value, yet the request still
  // counts as a run, which makes two.
  dialogs.SetUnavailable(true);
  EXPECT_EQ(dialogs.RunLauncher(request), std::nullopt);
  EXPECT_EQ(dialogs.Runs(), 2);
}

}  // namespace
