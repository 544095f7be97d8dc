-- The pause menu over the race: Resume, Restart and Quit race go to the main script.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

RunScreen{
  lock = "dim",
  button = function(name) SendCommandByName("main", "pause", name) end,
}
