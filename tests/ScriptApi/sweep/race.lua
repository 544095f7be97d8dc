-- Hostile-sweep rows (see level.lua): the race's hands on the cars, weapons, bonuses, effects,
-- track, checkpoints, lights, enemies and missions. Each group keeps its own section.
return {
  -- Weapons, bonuses and effects
  {"SetWeaponPos", "number", "number", "number", "object"},
  {"Shot", "checked", "object", "number", "number", "number", "number", "number", "number"},
  {"Explosion", "text", "number", "number", "number"},
  {"DirectionalExplosion", "text", "number", "number", "number", "number", "number", "number"},
  {"SetBonus", "number", "number", "int"},
  {"SmartBomb"},
  {"PlayerShot"},
  {"SetCurrentWeapon", "vehicle", "checked"},
  {"SetPrevWeapon", "vehicle"},
  {"SetNextWeapon", "vehicle"},
  {"SetShot", "vehicle", "bool"},
  {"SetMineShot", "vehicle", "bool"},
  {"StartLighting", "text", "number", "number", "number", "number", "number", "number"},
  {"UpdateTrasser", "projectile"},
}
