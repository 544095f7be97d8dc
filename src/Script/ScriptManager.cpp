/*
 * Loads the listed scripts, indexes them by name and by category, and turns engine requests into
 * commands queued on script objects. LoadList fills both maps through RegisterScript, and the
 * senders then find their targets in those maps or are handed the object directly. Each sender
 * passes its target through Receives, and only an accepted script reaches Deliver, which queues
 * the command and tells the observer. A command for a script that is stopped or suspended is
 * dropped, not kept for later.
 */
#include "Script/ScriptManager.h"

#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"

CPScriptManager* GetScriptManager() { return CPScriptManager::Instance(); }

namespace {
// A suspended task keeps its running flag, but it is not running for senders.
CPCommandObserver* g_commandObserver = nullptr;

// Accepts null, so a failed name lookup needs no check of its own. Without a kernel the running
// flag alone decides.
bool Receives(const CPLuaScript* script) {
  if (!script || !script->running) return false;
  CPKernel* kernel = CPKernel::Instance();
  return !(kernel && kernel->IsSuspended(script));
}

// Expects a script that Receives has accepted. The observer is told after the push and gets the
// parameter text unsplit.
void Deliver(CPLuaScript& script, const CPScriptCommand& command, const std::string& params) {
  script.PushCommand(command);
  if (g_commandObserver) g_commandObserver->CommandDelivered(script.Name(), command.name, params);
}
}  // namespace

void SetCommandObserver(CPCommandObserver* observer) { g_commandObserver = observer; }

// The match is exact and LoadList does not lower-case this word, so "T_Level" gives TASK_NONE.
CPTaskType ScriptKindFromWord(const std::string& word) {
  if (word == "t_system") return TASK_SYSTEM;
  if (word == "t_level") return TASK_LEVEL;
  if (word == "t_interface") return TASK_INTERFACE;
  return TASK_NONE;
}

CPScriptManager::CPScriptManager() = default;

CPScriptManager::~CPScriptManager() {
  // Walking the name map tells a script once, however many categories it is in. This bypasses
  // Receives, so stopped and suspended scripts are told too.
  byName_.ForEach([](const std::string&, CPRefPtr<CPLuaScript>& script) {
    if (script) script->PostReleaseAll();
  });
  byName_.Clear();
  byCategory_.Clear();
}

bool CPScriptManager::LoadList() {
  CPFileReader reader("Data\\Scripts\\list.dat", false);
  if (reader.Load() < 0) return false;
  CPTextReader lines(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize());
  std::string line;
  while (lines.ReadLine(line)) {
    // A line "Menu t_interface Hud Shop" gives the name "menu", TASK_INTERFACE and the categories
    // "hud" and "shop".
    CPTokenizer tokens(line, " ", true);
    std::string name, kindWord, token;
    tokens.NextToken(name);
    TrimString(name);
    MakeLower(name);
    tokens.NextToken(kindWord);
    std::vector<std::string> categories;
    while (tokens.NextToken(token)) {
      TrimString(token);
      MakeLower(token);
      categories.push_back(token);
    }
    auto* script = new CPLuaScript();
    script->SetKind(ScriptKindFromWord(kindWord));
    if (script->Load(name) < 0) {
      // Deleting is possible only here, before KeepUntilExit and the maps hold the object. Scripts
      // from earlier lines stay registered.
      delete script;
      return false;
    }
    // Script objects live until the program ends: the kernel may still list them after the
    // manager is gone.
    KeepUntilExit(script);
    RegisterScript(script, categories);
  }
  return true;
}

void CPScriptManager::RegisterScript(const CPRefPtr<CPLuaScript>& script,
                                     const std::vector<std::string>& categories) {
  if (!script) return;
  // A later object of the same name replaces the earlier one in the name map only; the earlier
  // one stays in its categories and alive (objects are never deleted through references).
  byName_[script->Name()] = script;
  // Duplicates are not filtered: a category named twice on a line holds the script twice, and each
  // command to it is then delivered twice.
  for (const auto& category : categories) byCategory_[category].push_back(script);
}

CPRefPtr<CPLuaScript> CPScriptManager::GetScript(const std::string& name) const {
  const CPRefPtr<CPLuaScript>* found = byName_.Find(name);
  return found ? *found : CPRefPtr<CPLuaScript>();
}

// Null for an unknown category. The result points into the map, so a later RegisterScript can
// change the list while a caller walks it.
const std::vector<CPRefPtr<CPLuaScript>>* CPScriptManager::Category(
    const std::string& category) const {
  return byCategory_.Find(category);
}

// "10, fast" becomes "10" and "fast".
std::vector<std::string> CPScriptManager::SplitParams(const std::string& params) {
  std::vector<std::string> out;
  CPTokenizer tokens(params, ",", true);
  std::string token;
  while (tokens.NextToken(token)) {
    TrimString(token);
    out.push_back(token);
  }
  return out;
}

void CPScriptManager::SendCommandByName(const std::string& name, const std::string& command,
                                        const std::string& params) {
  CPRefPtr<CPLuaScript> script = GetScript(name);
  if (Receives(script.Get())) Deliver(*script, {command, SplitParams(params)}, params);
}

void CPScriptManager::SendCommandByCategory(const std::string& category, const std::string& command,
                                            const std::string& params) {
  const auto* members = byCategory_.Find(category);
  if (!members) return;
  // Split once and shared by all members; whether a member receives it is decided at its own turn
  // in the loop.
  CPScriptCommand built{command, SplitParams(params)};
  for (const auto& script : *members)
    if (Receives(script.Get())) Deliver(*script, built, params);
}

// Needs no name lookup, so it also reaches an object whose name a later one has taken over.
void CPScriptManager::SendCommandByObject(CPRefPtr<CPLuaScript> script, const std::string& command,
                                          const std::string& params) {
  if (Receives(script.Get())) Deliver(*script, {command, SplitParams(params)}, params);
}
