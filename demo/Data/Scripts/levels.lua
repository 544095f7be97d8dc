-- The race choice: level1 or level2 and one to five laps; Start asks the main script for the race.

local MAX_LAPS = 5
local screen = nil
local active = false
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

local function handle(command, param)
  if command == "add_object" then
    screen = StringToPointer(param)
    active = true
    LockButton(screen, "back")
    refresh()
  elseif command == "delete_object" then
    active = false
    DeselectCurrentButton(screen)
  elseif command == "menu_down" then
    IMenuLeft()
  elseif command == "menu_up" then
    IMenuRight()
  elseif command == "button" and active then
    if choices[param] then
      choices[param]()
      refresh()
    elseif param == "start" then
      SendCommandByName("main", "levels", "start," .. level .. "," .. laps)
    else
      SendCommandByName("main", "levels", "cancel")
    end
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
