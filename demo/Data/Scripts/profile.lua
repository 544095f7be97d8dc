-- The new-profile screen: typed characters go into the name box while the screen shows; OK makes
-- the profile (it holds the focus when the screen comes up, so Enter presses it), Back returns to
-- the menu.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

local screen = nil

RunScreen{
  lock = "back",
  opened = function(shown) screen = shown end,
  button = function(name) SendCommandByName("main", "profile", name) end,
  commands = {
    key = function(code) EditBoxProcessKey(screen, "name", tonumber(code) or 0) end,
  },
}
