-- Hostile-sweep rows: {name, argument kinds...}. Kinds: number, int, bool, text, checked (text
-- that raises the argument error when it is not text), object, vehicle, interface, script,
-- projectile. The race's functions, one block per theme.
return {
  -- Enemies and missions: the mission file, checkpoint records and enemy decisions.
  {"LoadMissionInfo", "text"},
  {"GetCheckPointsCount"},
  {"GetCheckPointInfo", "int"},
  {"GetEnemyType", "number", "bool"},
  {"IsEnemySourceNear", "bool", "text"},
  {"GetPositionForEnemy", "text", "number", "text", "number", "number"},
  {"GetEnemyData", "checked"},
  {"AddEnemy", "text", "number", "number"},
  -- End of enemies and missions.

  -- Track, checkpoints and lights: the marker, the race path and the sun.
  {"ShowCheckPoint"},
  {"ChangeCheckpointPosition", "number", "number"},
  {"GetLevelSize"},
  {"GetPlayerSplineAngle", "bool"},
  {"GetSplineLineCount"},
  {"GetSplineLinePoint", "int"},
  {"GetClosestLineCenter", "number", "number", "number", "int"},
  {"GetLight"},
  {"SetLight", "number", "number", "number", "number", "number", "number", "number", "number",
   "number", "number", "number", "number", "number", "number", "number"},
  -- End of track, checkpoints and lights.
}
