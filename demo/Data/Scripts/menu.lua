-- The main menu: its buttons go to the main script, which switches the screens; Up and Down move
-- the focus along the buttons. The background covers the whole screen and is locked.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

RunScreen{
  lock = "back",
  button = function(name) SendCommandByName("main", "menu", name) end,
}
