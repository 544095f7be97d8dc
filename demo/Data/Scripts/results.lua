-- The results screen: the main script fills it before the level goes; Continue saves the game.

local function handle(command, param)
  if command == "add_object" then
    LockButton(StringToPointer(param), "back")
  elseif command == "button" and param == "continue" then
    SendCommandByName("main", "results", "continue")
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
