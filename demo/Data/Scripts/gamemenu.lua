-- The game menu: keeps the money the shop and the car set-up report, for the menu to show.

money = 0

local function handle(command, amount)
  if command == "set_money" or command == "change_money" then
    money = tonumber(amount) or money
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
