-- The game menu: opens the main menu, keeps the money the shop and the car set-up report, for the
-- menu to show, and during a race fills the HUD: its equipment when the race starts, its weapon
-- panel when the race says the player's weapons or health changed, time and score every frame.

money = 0
score = 0
menu = CreateInterface("menu", 0)
ActivateInterface(menu)
hud = nil

local function handle(command, amount)
  if command == "set_money" or command == "change_money" then
    money = tonumber(amount) or money
  elseif command == "init_game_interface" then
    hud = hud or CreateInterface("hud", 1)
    SilentActivateInterface(hud)
    InitGameInterface(hud)
    UpdateGameInterface(hud)
    UpdateInterfaceBuffers(hud)
  elseif command == "update_game_interface" and hud then
    UpdateGameInterface(hud)
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  UpdateInterface(menu)
  if hud then
    UpdateTime(hud)
    UpdateScore(hud, score)
    UpdateInterface(hud)
  end
  Update()
end
