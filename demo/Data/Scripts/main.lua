-- The demo's main script: plays the theme, and Escape ends the game.

PlayMusic("theme.ogg")

local function handle(command, name, state)
  if command == "standart_action" and name == "escape" and state == "1" then
    KillAllTasks()
  elseif command == "stop_music" then
    PlayMusic("theme.ogg")
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
