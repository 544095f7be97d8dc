#include "Script/PlayerNotice.h"

#include "Core/Log.h"
#include "Script/ScriptManager.h"

namespace {

// The parameter text is split at ","; a name holding one goes quoted to stay whole.
std::string AsOneParameter(const std::string& text) {
  return text.find(',') == std::string::npos ? text : "\"" + text + "\"";
}

void Tell(const char* command, const std::string& what) {
  if (CPScriptManager* scripts = GetScriptManager())
    scripts->SendCommandByName("main", command, AsOneParameter(what));
}

}  // namespace

void TellPlayerWriteFailed(const std::string& fileName) {
  CPLog::Instance().Print(0, "%s could not be written\n", fileName.c_str());
  Tell("write_failed", fileName);
}

void TellPlayerLevelNotLoaded(const std::string& levelName) {
  CPLog::Instance().Print(0, "Level %s could not be loaded\n", levelName.c_str());
  Tell("level_not_loaded", levelName);
}
