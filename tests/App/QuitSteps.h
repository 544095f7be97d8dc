#pragma once
// The end of a timetable through the main menu's quit question, which opens on No: Escape asks,
// Left goes to Yes and Enter answers.

#include <string>

#include "App/Playtest/Playtest.h"
#include "App/ProgramRunner.h"

namespace apptest {

// From the shop: Escape to the menu, Escape, Left, Enter.
inline std::string ShopToQuitOnYes() {
  return playtest::Steps().Key("Esc").Text() +
         playtest::Steps("menu add_object").Key("Esc").Pause(6).Key("Left").Key("Enter").Text();
}

// A new profile's one race from the shop (playtest::RaceFromShop's arguments), then quit, at the
// fixed step.
inline Run RunOneRaceAndQuit(const platform::TempDataTree& tree, int level, int laps,
                             const std::string& carLines = "", int seed = 1, int startDelay = 0,
                             unsigned timeoutSeconds = 1500) {
  const std::string timetable = std::string(kIntroToNewProfileAnn) +
                                playtest::RaceFromShop(level, laps, 3, carLines, startDelay) +
                                ShopToQuitOnYes();
  return RunProgram(tree, {"--fixed-step=0.0166667", "--seed=" + std::to_string(seed)}, timetable,
                    "", /*logToStderr=*/true, /*onScreen=*/false, timeoutSeconds);
}

}  // namespace apptest
