-- The new-profile screen: typed characters go into the name box while the screen shows; OK (or
-- Enter, which the main script hears) makes the profile, Back returns to the menu.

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
  elseif command == "key" and active then
    EditBoxProcessKey(screen, "name", tonumber(param) or 0)
  elseif command == "menu_down" then
    IMenuLeft()
  elseif command == "menu_up" then
    IMenuRight()
  elseif command == "button" and active then
    SendCommandByName("main", "profile", param)
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
