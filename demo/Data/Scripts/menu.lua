-- The main menu: Up and Down move the focus along its buttons (the keys arrive as "menu_down"
-- and "menu_up"), a pressed button is logged, "start" puts the menu away and starts a race on
-- level1, and "quit" ends the game. The background covers
-- the whole screen and would catch the pointer first, so it is locked once the menu starts.

local screen = nil

local function handle(command, param)
  if command == "add_object" then
    screen = StringToPointer(param)
    LockButton(screen, "back")
  elseif command == "menu_down" then
    IMenuLeft()
  elseif command == "menu_up" then
    IMenuRight()
  elseif command == "button" then
    print("menu: button " .. tostring(param))
    if param == "quit" then
      KillAllTasks()
    elseif param == "start" and not IsLevelStarted() then
      DeactivateInterface(screen)
      InitLevel("level1", true)
      StartLevel()
      SetLevelStarted(true)
    end
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
