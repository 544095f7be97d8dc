/*
 * Keeps the link opener, the tuning index and the projectiles started outside a level, with one
 * call that deletes the level and those projectiles and another that returns the kept values to
 * their start.
 */
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptApiState.h"

#include "Game/Shot.h"
#include "Game/Level.h"
#include "ScriptApi/LevelAccess.h"

namespace {

platform::LinkOpener* linkOpener = nullptr;
int tuningIndex = 0;

std::vector<std::unique_ptr<CPProjectile>>& Projectiles() {
  // Never destroyed: the game objects must not outlive the handle table at static teardown.
  static auto* projectiles = new std::vector<std::unique_ptr<CPProjectile>>();
  return *projectiles;
}

}  // namespace

void SetScriptLinkOpener(platform::LinkOpener* opener) { linkOpener = opener; }
platform::LinkOpener* ScriptLinkOpener() { return linkOpener; }

int TuningIndex() { return tuningIndex; }
void SetTuningIndex(int index) { tuningIndex = index; }

std::vector<std::unique_ptr<CPProjectile>>& LevellessProjectiles() { return Projectiles(); }

void DeleteScriptMadeObjects() {
  if (CurrentLevel()) {
    // Handles are retired while the level still exists; after DeleteLevel there would be no level
    // left to retire them for.
    RetireLevelHandles();
    DeleteLevel();
  }
  Projectiles().clear();
}

void ResetScriptApiState() {
  linkOpener = nullptr;
  Projectiles().clear();
  tuningIndex = 0;
  ForgetLevelObjects();
  ResetPathCursor();
}
