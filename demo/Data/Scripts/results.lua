-- The results screen: the main script fills it before the level goes; Continue saves the game.

local screen = nil
local active = false

local function handle(command, param)
  if command == "add_object" then
    screen = StringToPointer(param)
    active = true
    LockButton(screen, "back")
  elseif command == "delete_object" then
    active = false
    DeselectCurrentButton(screen)
  elseif command == "button" and active and param == "continue" then
    SendCommandByName("main", "results", "continue")
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
