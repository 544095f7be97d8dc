-- A playtest driver for the player's car: put in place of Data/Scripts/jeep.lua, it drives every
-- race along the race path's own points, as a player who knows the road would, without the
-- demo's autopilot. It steers at the route point a little ahead of the one nearest to the car,
-- lifts off for sharp bends at speed, and holds fire while the fire key is down. From
-- "game_over" on the race drives the car and the main script hears of it, as with the demo's car.
--
-- Each race appends a line to playtest.log in the working directory (times count from the car's
-- arrival, so the first lap's holds the countdown):
--   race <n> points <route points> laps <lap times in seconds, space-separated> over <seconds>
--   damage <the player's damage at the end, percent>

local LOOK_AHEAD = 14 -- units from the nearest route point to the one steered at
local STEER_GAIN = 1.5 -- steering per radian of heading error
local STEER_LIMIT = 1
local LIFT_ERROR = 0.6 -- radians of heading error above which the car lifts off at speed
local LIFT_SPEED = 18
local SEARCH_BACK, SEARCH_AHEAD = 5, 40 -- route points searched around the last nearest one
local MAX_POINTS = 4096
local PI = 3.1415927

local car = nil
local over = false
local route = {} -- the path's points in driving order
local nearest = nil -- index into route
local clock = 0
local lapStart = 0
local lastRound = 1
local laps = {}
local races = 0

local function log(text)
  local file = io.open("playtest.log", "a")
  if not file then return end
  file:write(text, "\n")
  file:close()
end

local function distance2(ax, ay, bx, by)
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by)
end

-- The path's points from its first line along "next", until the first comes round again.
local function readRoute()
  local points = {}
  local fx, fy = GetSplineLinePoint(0)
  if not fx then return points end
  points[1] = {fx, fy}
  for n = 1, MAX_POINTS do
    local x, y = GetSplineLinePoint(n)
    if not x or distance2(x, y, fx, fy) < 1e-6 then break end
    points[#points + 1] = {x, y}
  end
  return points
end

local function wrap(i)
  local n = #route
  return ((i - 1) % n) + 1
end

local function nearestPoint(x, y, from, to)
  local best, index = math.huge, nil
  for i = from, to do
    local p = route[wrap(i)]
    local d = distance2(p[1], p[2], x, y)
    if d < best then best, index = d, wrap(i) end
  end
  return index
end

-- Drives the path in the direction the car faces at the start.
local function orientRoute()
  local x, y = GetPlayerPosition()
  local dx, dy = GetPlayerDirection()
  local i = nearestPoint(x, y, 1, #route)
  if not i or not dx then return end
  local a, b = route[i], route[wrap(i + 1)]
  if (b[1] - a[1]) * dx + (b[2] - a[2]) * dy < 0 then
    local reversed = {}
    for k = #route, 1, -1 do reversed[#reversed + 1] = route[k] end
    route = reversed
  end
end

local function headingError(heading, wanted)
  local e = heading - wanted
  while e > PI do e = e - 2 * PI end
  while e <= -PI do e = e + 2 * PI end
  return e
end

local function drive()
  local x, y = GetPlayerPosition()
  local dx, dy = GetPlayerDirection()
  if not x or not dx or #route < 3 then return end
  if nearest then
    nearest = nearestPoint(x, y, nearest - SEARCH_BACK, nearest + SEARCH_AHEAD)
  end
  -- Far from where it was (a respawn): look everywhere again.
  if not nearest or distance2(route[nearest][1], route[nearest][2], x, y) > 40 * 40 then
    nearest = nearestPoint(x, y, 1, #route)
  end
  local target, travelled, i = route[nearest], 0, nearest
  for _ = 1, #route do
    local nextPoint = route[wrap(i + 1)]
    travelled = travelled + math.sqrt(distance2(target[1], target[2], nextPoint[1], nextPoint[2]))
    i, target = wrap(i + 1), nextPoint
    if travelled >= LOOK_AHEAD then break end
  end
  local e = headingError(math.atan2(dy, dx), math.atan2(target[2] - y, target[1] - x))
  local steering = math.max(-STEER_LIMIT, math.min(STEER_LIMIT, e * STEER_GAIN))
  local throttle = 1
  if math.abs(e) > LIFT_ERROR and (GetPlayerSpeed() or 0) > LIFT_SPEED then throttle = 0 end
  SetCarParams(car, throttle, steering)
end

local function startRace()
  races = races + 1
  over = false
  clock, lapStart, lastRound, laps = 0, 0, 1, {}
  route = readRoute()
  nearest = nil
  orientRoute()
end

local function endRace()
  over = true
  log(string.format("race %d points %d laps %s over %.2f damage %.1f", races, #route,
    table.concat(laps, " "), clock, GetPlayerDamage() or 0))
end

local function handle(command, a, b)
  if command == "add_object" then
    car = StringToPointer(a)
    startRace()
  elseif command == "delete_object" then
    if car then SetShot(car, false) end
    car = nil
  elseif command == "game_over" then
    if car then SetShot(car, false) end
    if not over then endRace() end
    SendCommandByName("main", "race_over", "")
  elseif command == "key_action" and car and not over and a == "fire" then
    SetShot(car, b == "1")
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  if car and not over then
    clock = clock + GetDeltaTime()
    local round = GetCurrentRound()
    if round and round ~= lastRound then
      laps[#laps + 1] = string.format("%.2f", clock - lapStart)
      lapStart, lastRound = clock, round
    end
    drive()
  end
  Update()
end
