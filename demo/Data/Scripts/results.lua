-- The results screen: the main script fills it before the level goes; Continue (its one button,
-- which holds the focus, so Enter works at once) saves the game.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

RunScreen{
  lock = "back",
  button = function(name)
    if name == "continue" then SendCommandByName("main", "results", "continue") end
  end,
}
