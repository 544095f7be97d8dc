-- The main menu: its buttons go to the main script, which switches the screens; Up and Down move
-- the focus along the buttons. The background covers the whole screen and is locked. Quit (or
-- Escape, which the main script passes on) asks once: Yes ends the game, No or Escape goes back.
-- The question opens on No, so that Escape and Enter in a row never end the game; Left goes to
-- Yes and Right to No (the main script passes the two keys on).

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

local CHOICES = {"newgame", "loadgame", "race", "timeattack", "options", "quit"}

local screen = nil
local asking = false

local function ask(on)
  asking = on
  for _, name in ipairs(CHOICES) do
    if on then LockButton(screen, name) else UnlockButton(screen, name) end
  end
  SetWindowVisible(screen, "quit_yes", on)
  SetWindowVisible(screen, "quit_no", on)
  SetTextString(screen, "ask", on and "menu_ask_quit" or "blank")
  SetTextString(screen, "quit_yes_label", on and "menu_yes" or "blank")
  SetTextString(screen, "quit_no_label", on and "menu_no" or "blank")
  UpdateInterfaceBuffers(screen)
  -- The focus goes to No while asking (the last button), and back to Quit after.
  DeselectCurrentButton(screen)
  IMenuLeft()
end

-- Only Yes and No take the focus while asking: from none, the first of them is Yes, the last No.
local function answer(yes)
  if not asking then return end
  DeselectCurrentButton(screen)
  if yes then IMenuRight() else IMenuLeft() end
end

RunScreen{
  lock = "back",
  opened = function(shown)
    screen = shown
    if asking then ask(false) end
  end,
  button = function(name)
    if name == "quit" then
      ask(true)
    elseif name == "quit_yes" then
      SendCommandByName("main", "menu", "quit")
    elseif name == "quit_no" then
      ask(false)
    else
      SendCommandByName("main", "menu", name)
    end
  end,
  commands = {
    escape = function() ask(not asking) end,
    left = function() answer(true) end,
    right = function() answer(false) end,
  },
}
