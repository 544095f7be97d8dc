#pragma once
// The launcher shown before the game window exists, and the options dialog it opens. The
// dialogs' rules live in toolkit-free models so that they can be tested without a display; the
// GTK backend (kelvane_platform_gtk) draws them, the headless backend answers from the command
// line.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class LinkOpener;

// What the launcher's buttons end it with.
enum LauncherResult : int {
  kLauncherFullScreen = 1000,
  kLauncherOptions = 1001,  // opens the options; the launcher stays
  kLauncherExit = 1002,     // also closing the launcher
  kLauncherWindowed = 1003,
};

// What the options dialog ends with.
enum OptionsResult : int {
  kOptionsOk = 1,
  kOptionsCancel = 2,
  kOptionsClosed = 1002,
};

// The settings the options dialog shows. Lens flare and smoke are shown in hidden, disabled
// boxes and never written back.
struct OptionsValues {
  bool bloom = false;
  bool blur = false;
  bool lensFlare = false;
  bool smoke = false;
};

class OptionsDialogModel {
 public:
  // OK hands the two working copies to confirm, which writes them and saves at once; false when
  // the settings could not be saved.
  using Confirm = std::function<bool(bool bloom, bool blur)>;
  OptionsDialogModel(const OptionsValues& settings, Confirm confirm);

  bool BloomChecked() const { return bloom_; }
  bool MotionBlurChecked() const { return blur_; }
  // Motion blur can be changed only while bloom is ticked; clearing bloom greys it out and keeps
  // its tick.
  bool MotionBlurEnabled() const { return bloom_; }
  bool LensFlareChecked() const { return lensFlare_; }
  bool SmokeChecked() const { return smoke_; }

  void SetBloom(bool ticked) { bloom_ = ticked; }
  // Ignored while the box is greyed out.
  void SetMotionBlur(bool ticked);

  int Ok();
  // The last OK could not save the settings: the dialog tells the player.
  bool SaveFailed() const { return saveFailed_; }
  int Cancel() { return kOptionsCancel; }
  int Close() { return kOptionsClosed; }

 private:
  Confirm confirm_;
  bool bloom_;
  bool blur_;
  bool lensFlare_;
  bool smoke_;
  bool saveFailed_ = false;
};

struct LauncherRequest {
  std::string title;
  // The page shown in the launcher's upper area, as a link.
  std::string pageAddress;
  // Read each time the options dialog opens.
  std::function<OptionsValues()> readOptions;
  OptionsDialogModel::Confirm confirmOptions;
  // Opens the page when its link is clicked; may be null.
  LinkOpener* links = nullptr;
};

class DialogSystem {
 public:
  virtual ~DialogSystem() = default;
  // Runs the launcher modally: kLauncherFullScreen, kLauncherWindowed or kLauncherExit, or
  // nullopt when it cannot be shown.
  virtual std::optional<int> RunLauncher(const LauncherRequest& request) = 0;
};

class HeadlessDialogSystem : public DialogSystem {
 public:
  explicit HeadlessDialogSystem(int answer = kLauncherWindowed) : answer_(answer) {}
  std::optional<int> RunLauncher(const LauncherRequest& request) override;

  // Fails the launcher as a dialog that cannot be shown.
  void SetUnavailable(bool unavailable) { unavailable_ = unavailable; }
  int Runs() const { return runs_; }
  const std::string& LastPageAddress() const { return lastPage_; }
  const std::string& LastTitle() const { return lastTitle_; }

 private:
  int answer_;
  bool unavailable_ = false;
  int runs_ = 0;
  std::string lastPage_;
  std::string lastTitle_;
};

// The launcher's answer given on the command line: --fullscreen, --windowed or --exit (the last
// one given counts); nullopt when none is given.
std::optional<int> LauncherAnswerFromCommandLine(int argc, const char* const* argv);

// The GTK 3 dialogs (kelvane_platform_gtk); null when GTK cannot open a display.
std::unique_ptr<DialogSystem> CreateGtkDialogSystem();

}  // namespace platform
