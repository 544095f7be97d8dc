#pragma once
// A script object: a kernel task that owns one Lua state whose chunk runs as a coroutine, resumed
// once per pass, and the queue of commands the engine sends it.

#include <deque>
#include <string>
#include <vector>

#include "Core/KernelTask.h"
#include "Script/ScriptCommand.h"

struct lua_State;

// The value the host function Update yields: the script continues in the next pass.
constexpr int kScriptContinueValue = 7;

class CPLuaScript : public CPKernelTask {
 public:
  CPLuaScript();
  ~CPLuaScript() override;

  // Reads "Data\Scripts\<name>.lua" and builds a fresh state around it. Negative when the file
  // cannot be read (nothing changes then); 0 or more otherwise, also when the text does not
  // compile (the object then stops at its first pass).
  int Load(const std::string& name);

  bool Start() override;
  void Update() override;
  CPTaskType GetTaskType() const override { return kind_; }
  CP_OBJECT_SIZE(CPLuaScript)
  std::string TypeName() const override { return "CPLuaScript-" + name_; }

  void SetKind(CPTaskType kind) { kind_ = kind; }
  void SetName(const std::string& name) { name_ = name; }
  const std::string& Name() const { return name_; }
  bool Done() const { return done_; }
  bool HasChunk() const { return hasChunk_; }
  lua_State* State() const { return state_; }

  // Queue protocol: senders push at the front, the script takes from the back.
  void PushCommand(const CPScriptCommand& command) { queue_.push_front(command); }
  void PostReleaseAll() { queue_.push_front({"release_all", {}}); }
  // Drops the current command and makes the oldest waiting one current; false when none is left.
  bool SetNextCommand();
  const CPScriptCommand* CurrentCommand() const { return hasCurrent_ ? &queue_.back() : nullptr; }
  const std::deque<CPScriptCommand>& Commands() const { return queue_; }
  // Waiting commands, oldest first (the current one included).
  std::vector<CPScriptCommand> PendingInOrder() const { return {queue_.rbegin(), queue_.rend()}; }

 private:
  void CloseState();
  bool CreateState();
  void FinishWithError();
  // Logs the failure; for the script "main" also one line on standard error.
  void ReportError(const char* message) const;

  CPTaskType kind_ = TASK_NONE;
  std::string name_;
  lua_State* state_ = nullptr;
  lua_State* thread_ = nullptr;
  int threadRef_ = -1;
  std::string source_;
  bool done_ = true;
  bool hasChunk_ = false;
  // The chunk has returned or failed: Lua 5.1 would not refuse to resume it, so we track it.
  bool finished_ = false;
  std::deque<CPScriptCommand> queue_;
  bool hasCurrent_ = false;
};
