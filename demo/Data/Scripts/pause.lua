-- The pause menu over the race: Resume, Restart and Quit race go to the main script.

local screen = nil
local active = false

local function handle(command, param)
  if command == "add_object" then
    screen = StringToPointer(param)
    active = true
    LockButton(screen, "dim")
  elseif command == "delete_object" then
    active = false
    DeselectCurrentButton(screen)
  elseif command == "menu_down" then
    IMenuLeft()
  elseif command == "menu_up" then
    IMenuRight()
  elseif command == "button" and active then
    SendCommandByName("main", "pause", param)
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
