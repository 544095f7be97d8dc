/*
 * Builds a table of factories, keyed by subsystem name, whose products stand in for device-bound
 * subsystems. Building the table creates no subsystem: a manager notes its creation when its
 * factory runs and its deletion when it is destroyed. Tasks can be told to fail at start, and the
 * audio and renderer hooks only add notes. The one double that touches files is the input task,
 * which loads its bindings in Start and writes them back from its finish hook.
 */
#include "App/RecordingSubsystems.h"

#include <vector>

#include "Files/FileReader.h"
#include "Files/FileWriter.h"

namespace apptest {
namespace {

using Note = std::function<void(const std::string&)>;

void Tell(const Note& note, const std::string& text) {
  // Calling an empty std::function throws, so without this test a run with no note callback would
  // fail at its first note.
  if (note) note(text);
}

// A task that runs and does nothing; its start fails when told to.
class CPRecordingTask : public CPKernelTask {
 public:
  CPRecordingTask(std::string typeName, bool startFails)
      : typeName_(std::move(typeName)), startFails_(startFails) {}
  // A failing start returns before the base Start is reached.
  bool Start() override { return startFails_ ? false : CPKernelTask::Start(); }
  void Update() override {}
  CPTaskType GetTaskType() const override { return TASK_SYSTEM; }
  CP_OBJECT_SIZE(CPRecordingTask)
  std::string TypeName() const override { return typeName_; }

 private:
  std::string typeName_;
  bool startFails_;
};

// Keeps "Actions.cfg" as it was read at start and writes it back only when it was read, as the
// input layer does with its bindings.
class CPRecordingInput : public CPRecordingTask {
 public:
  explicit CPRecordingInput(bool startFails) : CPRecordingTask("CNInput", startFails) {}
  bool Start() override {
    if (!CPRecordingTask::Start()) return false;
    CPFileReader file("Actions.cfg");
    // A failed load does not fail the start; it only leaves loaded_ false, so Save later writes
    // nothing.
    if (SUCCEEDED(file.Load())) {
      actions_.assign(file.GetData(), file.GetData() + file.GetSize());
      loaded_ = true;
    }
    return true;
  }
  void Save(const std::string& path) const {
    // Without this guard, a start that failed or found no file would end with an empty file
    // written over the bindings.
    if (!loaded_) return;
    CPFileWriter writer(path);
    writer.Write(actions_.data(), static_cast<std::uint32_t>(actions_.size()));
    writer.Save();
  }

 private:
  std::vector<std::uint8_t> actions_;
  bool loaded_ = false;
};

struct CPRecordingManager {
  CPRecordingManager(std::string name, Note note) : name_(std::move(name)), note_(std::move(note)) {
    // Uses the members because the parameters have already been moved from.
    Tell(note_, "create " + name_);
  }
  ~CPRecordingManager() { Tell(note_, "delete " + name_); }
  std::string name_;
  Note note_;
};

CPFactory Manager(const std::string& name, const Note& note) {
  // Captures copies, since the factory runs after the references passed to Manager may be gone.
  return [name, note](CPStartContext&) {
    return CPSubsystem::Owning(std::make_shared<CPRecordingManager>(name, note));
  };
}

CPFactory Task(const std::string& name, bool startFails = false) {
  return [name, startFails](CPStartContext&) {
    return KeptTask(new CPRecordingTask(name, startFails));
  };
}

}  // namespace

CPAppFactories RecordingFactories(const CPRecordingOptions& options) {
  const Note note = options.note;
  // Holds options by reference, so it may only be called inside this function; the factories below
  // store its bool result instead.
  auto fails = [&options](const char* name) { return options.failing.count(name) > 0; };

  CPAppFactories f;
  f["CPMaterialManager"] = Manager("CPMaterialManager", note);
  f["CPRenderObjectLoader"] = Manager("CPRenderObjectLoader", note);
  f["CPAnimationCache"] = Manager("CPAnimationCache", note);
  f["CPAVIPlayer"] = Manager("CPAVIPlayer", note);
  f["CPFontManager"] = Manager("CPFontManager", note);
  f["CNAudio"] = [note](CPStartContext&) {
    CPSubsystem audio = CPSubsystem::Owning(std::make_shared<CPRecordingManager>("CNAudio", note));
    audio.initialise = [note](CPStartContext&) {
      Tell(note, "audio initialised");
      Tell(note, "listener placed");
    };
    audio.finish = [note] {
      Tell(note, "named sounds released");
      Tell(note, "sound cache cleared");
    };
    return audio;
  };
  f["CPMusic"] = Task("CPMusic");
  f["CPParticlesManager"] = Task("CPParticlesManager");
  f["CPRender"] = [note, failing = fails("renderer")](CPStartContext& context) {
    // Runs the plain task factory at once, then adds the renderer's hooks to the subsystem it
    // returns.
    CPSubsystem renderer = Task("CPRender", failing)(context);
    renderer.drawLoadingScreen = [note](int percent) {
      Tell(note, "loading " + std::to_string(percent));
    };
    renderer.resetDevice = [note] { Tell(note, "device reset"); };
    return renderer;
  };
  f["CNInput"] = [failing = fails("input")](CPStartContext&) {
    auto* task = new CPRecordingInput(failing);
    CPSubsystem input = KeptTask(task);
    // Captures a plain pointer, so the task must still exist when finish runs.
    input.finish = [task] { task->Save("Actions.cfg"); };
    return input;
  };
  return f;
}

}  // namespace apptest
