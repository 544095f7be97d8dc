-- Hostile-sweep rows (see level.lua): the shop, profiles, save slots, car set-up, sound, music,
-- input and system functions.
return {
  {"StopSounds"},
  {"SetSoundVolume", "number"},
  {"PlayMusicNoLoop", "text"},
  {"StopPlayingMusic"},
  {"StopMusic"},
  {"SetMusicVolume", "number"},
  {"SetActions", "bool"},
  {"SetAssignKey"},
  {"SetAction", "text", "text", "bool"},
  {"GetActionNames"},
  {"SetTemp", "number"},
  {"GetTemp"},
  {"StopScript", "script"},
  {"SetDifficulty", "int"},
  {"GetDifficulty"},
}
