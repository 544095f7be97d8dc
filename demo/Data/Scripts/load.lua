-- The load screen: the six save slots with their profile names, each with the profile's money
-- (the shop file's entry of that slot's save), its points, races won and the time it was saved
-- (from the save itself).
-- A click on a used slot loads it (through the main script, which also brings back the profile's
-- money and car); in delete mode a click on a used slot asks first, with No chosen (Left and Right,
-- passed on by the main script, go to Yes and No; Escape takes the question back), and Yes empties
-- the slot and tells the main script, whose profile in play may be the one deleted.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

local SLOTS = 6
local SAVE_FOLDER = "Data/Saves/"
local shopFile = assert(dofile("Data/Scripts/shop_file.lua"), "shop_file.lua keeps no shop")
local FIRST_RACES_PASSED = 1 -- a new profile's count: no race won yet
local NAME_LIMIT = 4096 -- longer strings mark a broken save

local SLOT_BUTTONS = {"slot1", "slot2", "slot3", "slot4", "slot5", "slot6", "delete", "cancel"}

local screen = nil
local names = {}
local deleting = false
local asked = nil -- the slot the question is about

-- Little-endian unsigned numbers of `count` bytes at `at`; nil past the end.
local function unsigned(bytes, at, count)
  if at + count - 1 > #bytes then return nil end
  local value = 0
  for i = count - 1, 0, -1 do value = value * 256 + string.byte(bytes, at + i) end
  return value
end

local function signed32(bytes, at)
  local value = unsigned(bytes, at, 4)
  if value and value >= 2147483648 then value = value - 4294967296 end
  return value
end

-- The start of a save: profile and car names (a 32-bit length and the bytes each), the time of
-- saving (year, month, day of week, day, hour, minute, second, milliseconds, 16 bits each), the
-- races passed and the points. Nil for a file too short or broken.
local function readSave(slot)
  local file = io.open(SAVE_FOLDER .. "save" .. (slot - 1) .. ".sav", "rb")
  if not file then return nil end
  local bytes = file:read(2 * NAME_LIMIT + 64) or ""
  file:close()
  local at = 1
  local info = {}
  for _, field in ipairs({"profile", "car"}) do
    local length = unsigned(bytes, at, 4)
    if not length or length > NAME_LIMIT or at + 4 + length - 1 > #bytes then return nil end
    info[field] = string.sub(bytes, at + 4, at + 3 + length)
    at = at + 4 + length
  end
  local time = {}
  for i = 1, 8 do
    time[i] = unsigned(bytes, at, 2)
    if not time[i] then return nil end
    at = at + 2
  end
  info.date = string.format("%04d-%02d-%02d %02d:%02d", time[1], time[2], time[4], time[5], time[6])
  info.races = signed32(bytes, at)
  info.points = signed32(bytes, at + 4)
  if not info.races or not info.points then return nil end
  return info
end

local function refresh()
  local _, saves = GetSaves()
  names = saves or {}
  local money = shopFile.money(names)
  for i = 1, SLOTS do
    local name = names[i] or ""
    local info = name ~= "" and readSave(i) or nil
    if name == "" then
      SetTextString(screen, "slot" .. i .. "_text", "load_empty")
    else
      SetText(screen, "slot" .. i .. "_text", name)
    end
    SetText(screen, "slot" .. i .. "_money",
            money[i] and string.format("%.0f", money[i]) or "")
    SetText(screen, "slot" .. i .. "_points", info and tostring(info.points) or "")
    SetText(screen, "slot" .. i .. "_won",
            info and tostring(math.max(info.races - FIRST_RACES_PASSED, 0)) or "")
    SetText(screen, "slot" .. i .. "_date", info and info.date or "")
  end
  local mode = deleting and "load_mode_delete" or "load_mode_load"
  SetTextString(screen, "mode", asked and "blank" or mode)
end

-- The question about one slot (nil takes it back, and with it the delete mode): while it shows,
-- only Yes and No answer, and the focus starts on No.
local function ask(slot)
  asked = slot
  local on = slot ~= nil
  if not on then deleting = false end
  for _, name in ipairs(SLOT_BUTTONS) do
    if on then LockButton(screen, name) else UnlockButton(screen, name) end
  end
  SetWindowVisible(screen, "ask_yes", on)
  SetWindowVisible(screen, "ask_no", on)
  SetTextString(screen, "ask", on and "load_ask_delete" or "blank")
  SetText(screen, "ask_name", on and (names[slot] .. "?") or "")
  SetTextString(screen, "ask_yes_label", on and "menu_yes" or "blank")
  SetTextString(screen, "ask_no_label", on and "menu_no" or "blank")
  refresh()
  UpdateInterfaceBuffers(screen)
  -- Escape reaches the main script first: it takes the question back while there is one.
  SendCommandByName("main", "load", "asking," .. (on and "1" or "0"))
  -- No is the last button, Yes the one before it; without the question the focus goes to the
  -- first slot.
  DeselectCurrentButton(screen)
  if on then IMenuLeft() else IMenuRight() end
end

local function answer(yes)
  if not asked then return end
  DeselectCurrentButton(screen)
  if yes then IMenuRight() else IMenuLeft() end
end

local function delete(slot)
  DeleteSave("save" .. (slot - 1) .. ".sav")
  ask(nil)
  SendCommandByName("main", "load", "deleted," .. (slot - 1))
end

local function choose(slot)
  if deleting then
    -- An empty slot has nothing to delete.
    if (names[slot] or "") ~= "" then ask(slot) end
  elseif (names[slot] or "") ~= "" then
    SendCommandByName("main", "load", tostring(slot - 1))
  end
end

RunScreen{
  lock = "back",
  opened = function(shown)
    screen = shown
    deleting = false
    if asked then ask(nil) end
    refresh()
  end,
  button = function(name)
    local slot = tonumber(string.match(name or "", "^slot(%d)$"))
    if name == "ask_yes" then
      if asked then delete(asked) end
    elseif name == "ask_no" then
      ask(nil)
    elseif asked then
      return
    elseif slot then
      choose(slot)
    elseif name == "delete" then
      deleting = not deleting
      refresh()
    else
      SendCommandByName("main", "load", "cancel")
    end
  end,
  commands = {
    escape = function() if asked then ask(nil) end end,
    left = function() answer(true) end,
    right = function() answer(false) end,
  },
}
