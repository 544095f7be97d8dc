-- The race messages: places, lap and finish messages, checkpoints, time and drift bonuses and the
-- arrows, each shown from the string table. Messages fade after a few seconds; the end of the race
-- stays. The place and the outcome also go to the main script for the results.
--
-- Before the start it counts down ("3", "2", "1", then "GO!"). Under the pause menu nothing shows.
--
-- At each checkpoint the checkpoint marker moves ahead along the race path and the mission may drop
-- a bonus on the racing line before the car.
--
-- The time to spare at a checkpoint and a drift's length count into the profile's points, a point
-- for each tenth of a second, from the start until the race is decided; the HUD shows the points.
-- The main script takes them back from a race left from the pause menu.

local MESSAGE_SECONDS = 3
local MARKER_LINES_AHEAD = 20
local BONUS_LINES_AHEAD = 10
local GO_SECONDS = 1
local LINES = {"place", "message", "checkpoint", "bonus", "bonus2", "arrows", "countdown"}
local OUTCOMES = {["finish!"] = "finish!", ["lost!"] = "lost!", ["proigrish!"] = "lost!"}
local POINTS_A_SECOND = 10

local screen = nil
local active = false
local hidden = false
local left = {} -- seconds each line still shows
local arrows = nil
local checkpoints = 0
local counting = false -- whether awards still count: not once the race is decided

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
  counting = true
  clear()
end

handlers.delete_object = function()
  active = false
  counting = false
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
    counting = false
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

-- The points of an award of `seconds` (given to the tenth, as text), added to the profile's; the
-- text shown after the award, "" when none counts. The race's tenths come as the nearest float, so
-- they are rounded.
local function award(seconds)
  local points = math.floor((tonumber(seconds) or 0) * POINTS_A_SECOND + 0.5)
  if not counting or not (points > 0 and points < math.huge) then return "" end
  SetPoints(GetPoints() + points)
  return "  +" .. points
end

-- "time,<text>,<seconds>": the time that was left when the checkpoint was reached. The checkpoint
-- sets the timer afresh (the HUD shows what that added), so it is not added on top.
handlers.bonus_points = function(_, text, seconds)
  local shown = string.format("%.1f s", tonumber(seconds) or 0)
  showText("bonus", (text or "") .. "  " .. shown .. award(seconds))
end

-- "time,<text>,<seconds>": a drift of that length.
handlers.bonus_points2 = function(_, text, seconds)
  local shown = string.format("%.1f s", tonumber(seconds) or 0)
  showText("bonus2", (text or "") .. "  " .. shown .. award(seconds))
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
