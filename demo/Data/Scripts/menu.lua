-- The main menu: its buttons go to the main script, which switches the screens. Up and Down move
-- the focus along the buttons (the keys arrive as "menu_down" and "menu_up"). The background
-- covers the whole screen and would catch the pointer first, so it is locked. A screen put away
-- keeps its script and its last hovered button, which would still take a click: every screen
-- script lets go of that button and counts clicks only while its screen shows.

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
  elseif command == "menu_down" then
    IMenuLeft()
  elseif command == "menu_up" then
    IMenuRight()
  elseif command == "button" and active then
    SendCommandByName("main", "menu", param)
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
