-- The race messages: places, lap and finish messages, checkpoints, time and drift bonuses and the
-- arrows, each shown from the string table. Messages fade after a few seconds; the end of the race
-- stays. The place and the outcome also go to the main script for the results.
--
-- Before the start it counts down ("3", "2", "1", then "GO!"). Under the pause menu nothing shows.
--
-- At each checkpoint the checkpoint marker moves ahead along the race path and the mission may drop
-- a bonus on the racing line before the car.

local MESSAGE_SECONDS = 3
local MARKER_LINES_AHEAD = 20
local BONUS_LINES_AHEAD = 10
local GO_SECONDS = 1
local LINES = {"place", "message", "checkpoint", "bonus", "bonus2", "arrows", "countdown"}
local OUTCOMES = {["finish!"] = "finish!", ["lost!"] = "lost!", ["proigrish!"] = "lost!"}

local screen = nil
local active = false
local hidden = false
local left = {} -- seconds each line still shows
local arrows = nil
local checkpoints = 0

local function clear()
  for _, line in ipairs(LINES) do SetText(screen, line, "") end
  left = {}
  arrows = nil
end

local function showKey(line, key, lasting)
  SetTextString(screen, line, key)
  left[line] = not lasting and MESSAGE_SECONDS or nil
end

local function showText(line, text)
  SetText(screen, line, text)
  left[line] = MESSAGE_SECONDS
end

local function aheadOfPlayer(lines)
  local x, y, z = GetPlayerPosition()
  local cx, cy = GetClosestLineCenter(x, y, z, lines)
  return cx, cy
end

local function passCheckpoint()
  local x, y = aheadOfPlayer(MARKER_LINES_AHEAD)
  if x then ChangeCheckpointPosition(x, y) end
  local count = GetCheckPointsCount()
  if count > 0 then
    local bx, by = aheadOfPlayer(BONUS_LINES_AHEAD)
    if bx then SetBonus(bx, by, checkpoints % count) end
  end
  checkpoints = checkpoints + 1
end

local handlers = {}

handlers.add_object = function(param)
  screen = StringToPointer(param)
  active = true
  hidden = false
  checkpoints = 0
  clear()
end

handlers.delete_object = function()
  active = false
  if screen then clear() end
end

handlers.place = function(place)
  showKey("place", place, true)
  SendCommandByName("main", "race_place", place)
end

handlers.show_message = function(key)
  local outcome = OUTCOMES[key]
  showKey("message", key, outcome ~= nil)
  if outcome then
    SendCommandByName("main", "race_outcome", outcome)
    SendCommandByName("gamemenu", "race_decided", outcome)
  end
  -- Lost without a place of its own: the places that finish went to others.
  if key == "lost!" then SendCommandByName("main", "race_places_taken", "") end
end

handlers.checkpoint = function(key)
  showKey("checkpoint", key)
  if key == "checkpoint!" then passCheckpoint() end
end

-- "time,<text>,<seconds>": the time that was left when the checkpoint was reached. The checkpoint
-- sets the timer afresh (the HUD shows what that added), so it is not added on top.
handlers.bonus_points = function(_, text, seconds)
  showText("bonus", (text or "") .. "  " .. string.format("%.1f s", tonumber(seconds) or 0))
end

handlers.bonus_points2 = function(_, text, seconds)
  showText("bonus2", (text or "") .. "  " .. string.format("%.1f", tonumber(seconds) or 0))
end

-- The seconds left before the start; "0" is the start itself.
handlers.countdown = function(seconds)
  if seconds == "0" then
    SetTextString(screen, "countdown", "countdown_go")
    left.countdown = GO_SECONDS
  else
    SetText(screen, "countdown", seconds or "")
    left.countdown = nil
  end
end

handlers.race_screens = function(on) hidden = on == "0" end

handlers.update_arrows = function(count)
  if count == arrows then return end
  arrows = count
  SetText(screen, "arrows", (count and count ~= "0") and count or "")
end

while true do
  while SetNextCommand(globalObject) do
    local handler = handlers[GetCurrentCommand(globalObject)]
    if handler and (screen or GetCurrentCommand(globalObject) == "add_object") then
      handler(GetCurrentParams(globalObject))
    end
  end
  if active then
    local dt = GetDeltaTime()
    for line, seconds in pairs(left) do
      seconds = seconds - dt
      if seconds <= 0 then
        SetText(screen, line, "")
        left[line] = nil
      else
        left[line] = seconds
      end
    end
    if not hidden then UpdateInterface(screen) end
  end
  Update()
end
