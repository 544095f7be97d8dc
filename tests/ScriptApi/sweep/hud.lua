-- Hostile-sweep rows (see level.lua): the race HUD, the standings and the fields of view.
return {
  {"InitGameInterface", "interface"},
  {"UpdateGameInterface", "interface"},
  {"UpdateScore", "interface", "number"},
  {"UpdateTime", "interface"},
  {"SetPlayersPanel"},
  {"GetFov1"},
  {"GetFov2"},
}
