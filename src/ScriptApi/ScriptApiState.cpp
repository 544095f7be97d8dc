#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptApiState.h"

#include "ScriptApi/LevelAccess.h"

namespace {

platform::LinkOpener* linkOpener = nullptr;
int tuningIndex = 0;

}  // namespace

void SetScriptLinkOpener(platform::LinkOpener* opener) { linkOpener = opener; }
platform::LinkOpener* ScriptLinkOpener() { return linkOpener; }

int TuningIndex() { return tuningIndex; }
void SetTuningIndex(int index) { tuningIndex = index; }

void ResetScriptApiState() {
  linkOpener = nullptr;
  tuningIndex = 0;
  ForgetLevelObjects();
  ResetPathCursor();
}
