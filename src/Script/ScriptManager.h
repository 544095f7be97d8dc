#pragma once
// The script manager owns every script object, finds them by name and by category, and is the
// only way engine code talks to scripts: it queues commands, it never calls script functions.

#include <string>
#include <vector>

#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Script/LuaScript.h"

class CPScriptManager : public CPSingleton<CPScriptManager> {
 public:
  CPScriptManager();
  // Queues "release_all" on every script object, then empties both maps.
  virtual ~CPScriptManager();

  // Reads "Data\Scripts\list.dat" and loads each script it names. False when the list cannot be
  // read or a script file is missing (the list stops at that line).
  bool LoadList();

  CPRefPtr<CPLuaScript> GetScript(const std::string& name) const;

  void SendCommandByName(const std::string& name, const std::string& command,
                         const std::string& params);
  void SendCommandByCategory(const std::string& category, const std::string& command,
                             const std::string& params);
  void SendCommandByObject(CPRefPtr<CPLuaScript> script, const std::string& command,
                           const std::string& params);

  // Registers an object under its name (replacing an earlier one) and appends it to each category.
  void RegisterScript(const CPRefPtr<CPLuaScript>& script,
                      const std::vector<std::string>& categories);
  const std::vector<CPRefPtr<CPLuaScript>>* Category(const std::string& category) const;

  // The parameter text of a command split at "," with double quotes grouping, each trimmed.
  static std::vector<std::string> SplitParams(const std::string& params);

 private:
  CPHashMap<CPRefPtr<CPLuaScript>> byName_{100};
  CPHashMap<std::vector<CPRefPtr<CPLuaScript>>> byCategory_{100};
};

CPScriptManager* GetScriptManager();

// Sees every command a running script is given, in the order given (a run's record, say).
class CPCommandObserver {
 public:
  virtual ~CPCommandObserver() = default;
  virtual void CommandDelivered(const std::string& script, const std::string& command,
                                const std::string& params) = 0;
};
// Null removes it (also the reset for tests). The observer must outlive its setting.
void SetCommandObserver(CPCommandObserver* observer);

// The script kind of a list word ("t_system" 3, "t_level" 1, "t_interface" 2; others 0).
CPTaskType ScriptKindFromWord(const std::string& word);
