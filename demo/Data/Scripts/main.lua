-- The demo's main script: sets up the player's profile and car, plays the theme, shows the main
-- menu and sounds its keys. The menu's "start" button starts a race on level1; Escape during the
-- race stops it and goes back to the menu, Escape in the menu ends the game.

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
      if IsLevelStarted() then
        StopLevel()
        DeleteLevel()
        SetLevelStarted(false)
        ActivateInterface(menu)
      else
        KillAllTasks()
      end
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
  if not IsLevelStarted() then
    UpdateInterface(menu)
  end
  Update()
end
