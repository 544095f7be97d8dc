-- The pause menu over the race: Resume, Restart and Quit race go to the main script.

local function handle(command, param)
  if command == "add_object" then
    local screen = StringToPointer(param)
    LockButton(screen, "dim")
  elseif command == "menu_down" then
    IMenuLeft()
  elseif command == "menu_up" then
    IMenuRight()
  elseif command == "button" then
    SendCommandByName("main", "pause", param)
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
