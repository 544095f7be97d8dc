-- Hostile-sweep rows: {name, argument kinds...}. Kinds: number, int, bool, text, checked (text
-- that raises the argument error when it is not text), object, vehicle, interface, script,
-- projectile. The level and race functions, the clock and the action bindings.
return {
  {"ClearTimer"},
  {"ClearGlobalTimer"},
  {"StopGlobalTimer"},
  {"StartGlobalTimer"},
  {"DeactivateInterface", "interface"},
  {"LoadActions", "text"},
  {"SaveActions"},
  {"UpdateActions"},
}
