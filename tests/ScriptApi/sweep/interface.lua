-- Hostile-sweep rows (see level.lua): the interface screens a menu cannot run without.
return {
  {"CreateInterface", "text", "int"},
  {"ActivateInterface", "interface"},
  {"UpdateInterface", "interface"},
  {"IMenuRight"},
  {"IMenuLeft"},
}
