-- The main menu: its buttons go to the main script, which switches the screens. Up and Down move
-- the focus along the buttons (the keys arrive as "menu_down" and "menu_up"). The background
-- covers the whole screen and would catch the pointer first, so it is locked.

local function handle(command, param)
  if command == "add_object" then
    LockButton(StringToPointer(param), "back")
  elseif command == "menu_down" then
    IMenuLeft()
  elseif command == "menu_up" then
    IMenuRight()
  elseif command == "button" then
    SendCommandByName("main", "menu", param)
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
