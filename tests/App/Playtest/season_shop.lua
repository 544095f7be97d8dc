-- A season test's shop script: put in place of Data/Scripts/shop.lua, with the demo's own shop
-- script beside it as Data/Scripts/demo_shop.lua, which it runs unchanged. It only watches what
-- the screen shows and writes it to shop.log in the working directory, a line each time the
-- screen opens ("open") and after each button it took ("button:<name>"):
--   <event> mission <m> money <money> rows <six item rows> fitted <the eleven set-up values>
-- A row reads as the item name it shows, "-" when it is hidden or holds a note, "?" when its text
-- names no item; an empty set-up value reads "-". The names come from the Get...Info calls that
-- gave the rows their titles.

local ITEM_ROWS = 6
local SETUP_SIZE = 11

local names = {} -- item title -> item name
local rowNames, rowVisible = {}, {}
local pending = nil -- the event whose screen is still being filled

local function pack(...)
  return {n = select("#", ...), ...}
end

local function field(value)
  value = tostring(value or "")
  if value == "" then return "-" end
  return (string.gsub(value, "%s", "_"))
end

local function flush()
  if not pending then return end
  local rows, fitted = {}, {}
  for i = 1, ITEM_ROWS do rows[i] = rowVisible[i] ~= false and rowNames[i] or "-" end
  local setup = {GetCarInfo()}
  for i = 1, SETUP_SIZE do fitted[i] = field(setup[i]) end
  local file = io.open("shop.log", "a")
  if file then
    file:write(string.format("%s mission %s money %.2f rows %s fitted %s\n", pending,
      tostring(GetCurrentMission()), GetMoney() or 0, table.concat(rows, " "),
      table.concat(fitted, " ")))
    file:close()
  end
  pending = nil
end

for _, info in ipairs({"GetWeaponInfo", "GetMineInfo", "GetSuperWeaponInfo", "GetBumperInfo",
                       "GetEquipmentInfo", "GetArmorInfo", "GetEngineInfo"}) do
  local real = _G[info]
  _G[info] = function(name, ...)
    local results = pack(real(name, ...))
    if type(results[1]) == "string" and results[1] ~= "" then names[results[1]] = name end
    return unpack(results, 1, results.n)
  end
end

local function itemRow(window)
  return tonumber(string.match(window or "", "^item(%d+)_text$") or "")
end

local realSetText = SetText
SetText = function(screen, window, text, ...)
  local row = itemRow(window)
  if row then
    if text == nil or text == "" then
      rowNames[row] = nil
    else
      rowNames[row] = names[text] or "?"
    end
  end
  return realSetText(screen, window, text, ...)
end

local realSetTextString = SetTextString
SetTextString = function(screen, window, key, ...)
  local row = itemRow(window)
  if row then rowNames[row] = nil end
  return realSetTextString(screen, window, key, ...)
end

local realSetWindowVisible = SetWindowVisible
SetWindowVisible = function(screen, window, visible, ...)
  local row = tonumber(string.match(window or "", "^item(%d+)$") or "")
  if row then rowVisible[row] = visible and true or false end
  return realSetWindowVisible(screen, window, visible, ...)
end

-- A command is handled between two calls of SetNextCommand: the screen it left is noted as the
-- next one is taken.
local current = nil
local realSetNextCommand = SetNextCommand
SetNextCommand = function(object)
  flush()
  current = nil
  return realSetNextCommand(object)
end

local realGetCurrentCommand = GetCurrentCommand
GetCurrentCommand = function(object)
  current = realGetCurrentCommand(object)
  return current
end

local realGetCurrentParams = GetCurrentParams
GetCurrentParams = function(object)
  local params = pack(realGetCurrentParams(object))
  if current == "add_object" then
    pending = "open"
  elseif current == "button" then
    pending = "button:" .. tostring(params[1])
  end
  return unpack(params, 1, params.n)
end

local realUpdate = Update
Update = function()
  flush()
  return realUpdate()
end

-- Called, not run through dofile: the screen's loop yields every frame, and a yield may not cross
-- dofile.
assert(loadfile("Data/Scripts/demo_shop.lua"))()
