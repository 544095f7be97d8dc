#include "ScriptApi/LevelAccess.h"

#include <unordered_set>
#include <vector>

#include "Game/Level.h"
#include "Script/HandleTable.h"
#include "ScriptApi/ScriptApiState.h"

namespace {

// The level keeps what it loads until the program ends (see Game/Level.h), so these stay valid
// addresses after the race has let go of them.
std::unordered_set<CPRefObject*> levelObjects;

void Note(CPRefObject* object) {
  if (object) levelObjects.insert(object);
}

// The object and its whole tree of parts.
void NoteTree(CPGameObject* root) {
  std::vector<CPGameObject*> pending;
  if (root) pending.push_back(root);
  while (!pending.empty()) {
    CPGameObject* object = pending.back();
    pending.pop_back();
    if (!levelObjects.insert(object).second) continue;
    for (const CPRefPtr<CPGameObject>& child : object->children)
      if (child) pending.push_back(child.Get());
  }
}

}  // namespace

CPLevel* CurrentLevel() { return CPLevel::Instance; }

CPVehicle* LevelPlayer() {
  CPLevel* level = CurrentLevel();
  return level ? level->viewVehicle : nullptr;
}

CPCamera* LevelCamera() {
  CPLevel* level = CurrentLevel();
  return level ? level->chaseCamera.Get() : nullptr;
}

CPMiniMap* LevelMiniMap() {
  CPLevel* level = CurrentLevel();
  return level ? level->miniMap.Get() : nullptr;
}

CPSpline* LevelRacePath() {
  CPLevel* level = CurrentLevel();
  if (!level || !level->racePath || level->racePath->RingSize() == 0) return nullptr;
  return level->racePath.Get();
}

void RememberLevelObjects() {
  CPLevel* level = CurrentLevel();
  if (!level) return;
  NoteTree(level->playerVehicle.Get());
  NoteTree(level->viewVehicle);
  for (const auto& vehicle : level->vehicles) NoteTree(vehicle.Get());
  for (const auto& object : level->placedObjects) NoteTree(object.Get());
  for (const CPCheckMarker& marker : level->checkMarkers) NoteTree(marker.object.Get());
  NoteTree(level->shownCheckMarker.Get());
  for (const CPCheckpointRecord& checkpoint : level->checkpoints) NoteTree(checkpoint.object.Get());
  for (const auto& zone : level->nitroZones) NoteTree(zone.Get());
  NoteTree(level->levelModel.Get());
  NoteTree(level->roadMesh.Get());
  NoteTree(level->terrain.Get());
  NoteTree(level->ghost.Get());
  NoteTree(level->racePath.Get());
  NoteTree(level->leftPath.Get());
  NoteTree(level->rightPath.Get());
  Note(level->chaseCamera.Get());
  Note(level->miniMap.Get());
  Note(level->raceUpdater.Get());
}

void RetireLevelHandles() {
  RememberLevelObjects();
  for (CPRefObject* object : levelObjects) CPHandleTable::Retire(object);
  levelObjects.clear();
  // A later level's path may be built where this one's was: its address cannot tell them apart.
  ResetPathCursor();
}

void ForgetLevelObjects() { levelObjects.clear(); }
