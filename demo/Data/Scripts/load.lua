-- The load screen: the six save slots with their profile names. A click on a used slot loads it
-- (through the main script, which also brings back the profile's money and car); in delete mode
-- a click empties the slot instead.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

local SLOTS = 6
local screen = nil
local names = {}
local deleting = false

local function refresh()
  local _, saves = GetSaves()
  names = saves or {}
  for i = 1, SLOTS do
    local name = names[i] or ""
    if name == "" then
      SetTextString(screen, "slot" .. i .. "_text", "load_empty")
    else
      SetText(screen, "slot" .. i .. "_text", name)
    end
  end
  SetTextString(screen, "mode", deleting and "load_mode_delete" or "load_mode_load")
end

local function choose(slot)
  local file = "save" .. (slot - 1) .. ".sav"
  if deleting then
    DeleteSave(file)
    deleting = false
    refresh()
  elseif (names[slot] or "") ~= "" then
    SendCommandByName("main", "load", tostring(slot - 1))
  end
end

RunScreen{
  lock = "back",
  opened = function(shown)
    screen = shown
    deleting = false
    refresh()
  end,
  button = function(name)
    local slot = tonumber(string.match(name or "", "^slot(%d)$"))
    if slot then
      choose(slot)
    elseif name == "delete" then
      deleting = not deleting
      refresh()
    else
      SendCommandByName("main", "load", "cancel")
    end
  end,
}
