-- The race choice: level1 or level2 and one to five laps; Start asks the main script for the race.
-- The screen keeps the last race's level and laps, and opens with the keyboard focus on the
-- button of the level it names.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

local MAX_LAPS = 5
local screen = nil
local level = "level1"
local laps = 3

local function refresh()
  SetTextString(screen, "level_text", level == "level2" and "levels_level2" or "levels_level1")
  SetText(screen, "laps_text", tostring(laps))
end

local choices = {
  level1 = function() level = "level1" end,
  level2 = function() level = "level2" end,
  laps_down = function() laps = math.max(1, laps - 1) end,
  laps_up = function() laps = math.min(MAX_LAPS, laps + 1) end,
}

RunScreen{
  lock = "back",
  opened = function(shown)
    screen = shown
    refresh()
    -- The level buttons come first: the focus steps on from none to the chosen one.
    DeselectCurrentButton(screen)
    IMenuRight()
    if level == "level2" then IMenuRight() end
  end,
  button = function(name)
    if choices[name] then
      choices[name]()
      refresh()
    elseif name == "start" then
      SendCommandByName("main", "levels", "start," .. level .. "," .. laps)
    else
      SendCommandByName("main", "levels", "cancel")
    end
  end,
}
