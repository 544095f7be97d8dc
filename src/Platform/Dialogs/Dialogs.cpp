/*
 * Keeps the options dialog's working copies until OK hands them over, answers launcher requests
 * with a preset result, and turns command-line flags into the same launcher codes.
 */
#include "Platform/Dialogs/Dialogs.h"

#include <cstring>

namespace platform {

OptionsDialogModel::OptionsDialogModel(const OptionsValues& settings, Confirm confirm)
    : confirm_(std::move(confirm)),
      bloom_(settings.bloom),
      blur_(settings.blur),
      lensFlare_(settings.lensFlare),
      smoke_(settings.smoke) {}

void OptionsDialogModel::SetMotionBlur(bool ticked) {
  if (MotionBlurEnabled()) blur_ = ticked;
}

int OptionsDialogModel::Ok() {
  // Without a confirm callback OK counts as saved; each OK replaces the previous outcome.
  saveFailed_ = confirm_ && !confirm_(bloom_, blur_);
  return kOptionsOk;
}

std::optional<int> HeadlessDialogSystem::RunLauncher(const LauncherRequest& request) {
  // The request is recorded before the availability check, so failed runs count too.
  ++runs_;
  lastPage_ = request.pageAddress;
  lastTitle_ = request.title;
  if (unavailable_) return std::nullopt;
  return answer_;
}

std::optional<int> LauncherAnswerFromCommandLine(int argc, const char* const* argv) {
  struct Flag {
    const char* text;
    int answer;
  };
  static constexpr Flag kFlags[] = {
      {"--fullscreen", kLauncherFullScreen},
      {"--windowed", kLauncherWindowed},
      {"--exit", kLauncherExit},
  };
  std::optional<int> answer;
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    for (const Flag& flag : kFlags)
      if (std::strcmp(argv[i], flag.text) == 0) answer = flag.answer;
  }
  return answer;
}

}  // namespace platform
