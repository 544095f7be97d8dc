#pragma once
// A data tree, a kernel and a script manager for script tests.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Core/FrameValues.h"
#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Core/Log.h"
#include "Platform/FileSystem/TempDataTree.h"
#include "Script/HandleTable.h"
#include "Script/LuaScript.h"
#include "Script/ScriptFunctions.h"
#include "Script/ScriptManager.h"

// Keeps the main loop going while the scripts under test finish, so passes can be counted.
struct IdleTask : CPKernelTask {
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_NONE; }
  CP_OBJECT_SIZE(IdleTask)
  std::string TypeName() const override { return "IdleTask"; }
};

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetFrameValues();
    CPLog::Instance().SetSink([this](int, const std::string& text) { log += text + "\n"; });
  }
  void TearDown() override {
    manager.reset();
    kernel.reset();
    owned.clear();
    DeleteKeptObjects();
    CPHandleTable::Reset();
    ResetScriptFunctionTables();
    CPLog::Instance().Reset();
    ResetFrameValues();
  }

  void WriteScript(const std::string& name, const std::string& text) {
    ASSERT_TRUE(tree.WriteFile("Data/Scripts/" + name + ".lua", text));
  }

  // A script object loaded from the tree, owned by the test.
  CPLuaScript* LoadScript(const std::string& name, const std::string& text) {
    WriteScript(name, text);
    owned.push_back(std::make_unique<CPLuaScript>());
    EXPECT_GE(owned.back()->Load(name), 0);
    return owned.back().get();
  }

  void KeepLoopAlive() { kernel->AddTask(&idle); }
  void Run(int passes) {
    for (int i = 0; i < passes; ++i) kernel->RunIteration();
  }

  platform::TempDataTree tree;
  std::string log;
  // Tasks outlive the kernel and the manager that list them.
  std::vector<std::unique_ptr<CPLuaScript>> owned;
  IdleTask idle;
  std::unique_ptr<CPKernel> kernel = std::make_unique<CPKernel>();
  std::unique_ptr<CPScriptManager> manager = std::make_unique<CPScriptManager>();
};
