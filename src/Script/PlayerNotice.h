#pragma once
// Failures the player has to hear of instead of finding out later: a file the game could not
// write, a level it could not load. Each goes to the log and, as a command, to the script "main",
// which shows it on the screen on show:
//   "write_failed"      the file's name ("config.cfg", "Data\Saves\save0.sav", ...)
//   "level_not_loaded"  the level's name
// Without a script manager (start-up, shutdown, tests) only the log hears of it.

#include <string>

void TellPlayerWriteFailed(const std::string& fileName);
void TellPlayerLevelNotLoaded(const std::string& levelName);
