-- What every menu screen's script does with the commands of its screen. A script loads this file
-- (from the data folder, where the game runs) and hands the function it returns a table:
--   lock       the window that covers the buttons and would catch the pointer first: it is locked
--   opened     function(screen), after the screen came up ("add_object" brings its handle)
--   button     function(name), a button clicked while the screen shows
--   commands   further commands by name, function(param), heard while the screen shows
-- Up and Down (they arrive as "menu_down" and "menu_up") move the focus back and on. A screen
-- comes up with the keyboard focus on the button under the pointer, or on its first
-- button, so that Enter works before any arrow was pressed.
-- A screen put away keeps its script and its last hovered button, which would still take a
-- click: the script lets go of that button and counts clicks only while its screen shows.
-- The function is the script's command loop and does not return.

return function(setup)
  local screen = nil
  local shown = false

  local function hear(command, param)
    if command == "add_object" then
      screen = StringToPointer(param)
      shown = true
      LockButton(screen, setup.lock)
      if setup.opened then setup.opened(screen) end
      -- A step back and one on: a focused button stays, otherwise the first one takes the focus.
      IMenuLeft()
      IMenuRight()
    elseif command == "delete_object" then
      shown = false
      DeselectCurrentButton(screen)
    elseif command == "menu_down" then
      IMenuLeft()
    elseif command == "menu_up" then
      IMenuRight()
    elseif command == "button" and shown then
      setup.button(param)
    elseif shown and setup.commands and setup.commands[command] then
      setup.commands[command](param)
    end
  end

  while true do
    while SetNextCommand(globalObject) do
      hear(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
    end
    Update()
  end
end
