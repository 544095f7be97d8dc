-- The main menu: Up and Down move the focus along its buttons (the keys arrive as "menu_down"
-- and "menu_up"), a pressed button is logged, and "quit" ends the game.

local function handle(command, name)
  if command == "menu_down" then
    IMenuLeft()
  elseif command == "menu_up" then
    IMenuRight()
  elseif command == "button" then
    print("menu: button " .. tostring(name))
    if name == "quit" then
      KillAllTasks()
    end
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
