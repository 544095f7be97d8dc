-- The race HUD's script: the main script activates the HUD screen before each race. When the race
-- starts it fills the HUD (its equipment, its weapon panel), refreshes the weapon panel when the
-- race says the player's weapons or health changed, and time, points and lap every frame until
-- the HUD is put away. It also keeps the money the race and the shop report.

money = 0
local hud = nil
local racing = false
local shownLap = nil

local function handle(command, param)
  if command == "add_object" then
    hud = StringToPointer(param)
  elseif command == "delete_object" then
    racing = false
  elseif command == "set_money" or command == "change_money" then
    money = tonumber(param) or money
  elseif command == "init_game_interface" and hud then
    racing = true
    shownLap = nil
    InitGameInterface(hud)
    UpdateGameInterface(hud)
    UpdateInterfaceBuffers(hud)
  elseif command == "update_game_interface" and racing then
    UpdateGameInterface(hud)
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  if racing then
    local lap = GetCurrentRound() .. "/" .. GetRoundsNumber()
    if lap ~= shownLap then
      shownLap = lap
      SetText(hud, "lap", lap)
    end
    UpdateTime(hud)
    UpdateScore(hud, GetPoints())
    UpdateInterface(hud)
  end
  Update()
end
