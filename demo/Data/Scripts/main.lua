-- The demo's main script: sets up the player's profile and car, plays the theme, shows the main
-- menu, sounds the menu keys, and Escape ends the game.

InitPlayer()
SetProfileName("Demo")
CommitCarSettings()
SetActions(true)
PlayMusic("theme.ogg")
local menu = CreateInterface("menu", 0)
ActivateInterface(menu)

local menuKeys = {enter = true, left = true, right = true}

local function handle(command, name, state)
  if command == "standart_action" and state == "1" then
    if name == "escape" then
      KillAllTasks()
    elseif menuKeys[name] then
      PlaySpecialSound("select")
    end
  elseif command == "stop_music" then
    PlayMusic("theme.ogg")
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  UpdateInterface(menu)
  Update()
end
