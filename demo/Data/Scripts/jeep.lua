-- The player's car: the actions drive it (throttle, steering, handbrake), fire and aim its weapon
-- every frame (at the nearest opponent ahead within reach, else at a point ahead), change weapons
-- and the camera, drop mines, set off the super weapon and hold the nitro; the race starts with
-- the set-up's first weapon in hand. The autopilot action hands the steering to the race path: the
-- car steers at the path's point a little ahead of the one nearest to it, with the keys' full
-- lock, and lifts off for sharp bends at speed. From "game_over" on the race drives the car and
-- the main script hears of it.

local AIM_DISTANCE = 40
-- An opponent within this reach and this cosine of the heading is aimed at: the rocket launcher
-- lobs onto the point aimed at, so a fixed point ahead would put every rocket 30 units away.
local TARGET_REACH = 30
local TARGET_COS = 0.94 -- about 20 degrees either side
local LOOK_AHEAD = 14 -- units along the path from the nearest point to the one steered at
local STEER_GAIN = 1.5 -- steering per radian of heading error
local LIFT_ERROR = 0.6 -- radians of heading error above which the car lifts off at speed
local LIFT_SPEED = 18
local SEARCH_BACK, SEARCH_AHEAD = 5, 40 -- path points searched around the last nearest one
local MAX_POINTS = 4096
local PI = 3.1415927

local car = nil
-- A held steering key turns the wheels by the car's own steering angle ("set_car_params", from
-- its description), not all the way: the chase view banks with the steering.
local keySteering = 1
local over = false
local autopilot = false
local held = {}
local path = {} -- the race path's points in driving order, read when the car arrives
local nearest = nil -- index into path

local function release()
  held = {}
  if car then
    SetShot(car, false)
    SetMineShot(car, false)
    PlayerNitro(0)
  end
end

local function distance2(ax, ay, bx, by)
  return (ax - bx) * (ax - bx) + (ay - by) * (ay - by)
end

local function wrap(i)
  return ((i - 1) % #path) + 1
end

local function nearestPoint(x, y, from, to)
  local best, index = math.huge, nil
  for i = from, to do
    local p = path[wrap(i)]
    local d = distance2(p[1], p[2], x, y)
    if d < best then best, index = d, wrap(i) end
  end
  return index
end

-- The path's points from its first line on, in the direction the car faces at the start.
local function readPath()
  path, nearest = {}, nil
  local fx, fy = GetSplineLinePoint(0)
  if not fx then return end
  path[1] = {fx, fy}
  for n = 1, MAX_POINTS do
    local x, y = GetSplineLinePoint(n)
    if not x or distance2(x, y, fx, fy) < 1e-6 then break end
    path[#path + 1] = {x, y}
  end
  local x, y = GetPlayerPosition()
  local dx, dy = GetPlayerDirection()
  local i = x and nearestPoint(x, y, 1, #path)
  if not i or not dx then return end
  local a, b = path[i], path[wrap(i + 1)]
  if (b[1] - a[1]) * dx + (b[2] - a[2]) * dy < 0 then
    local reversed = {}
    for k = #path, 1, -1 do reversed[#reversed + 1] = path[k] end
    path = reversed
  end
end

-- The signed angle from the wanted direction to the car's heading, in (-pi, pi].
local function headingError(heading, wanted)
  local e = heading - wanted
  while e > PI do e = e - 2 * PI end
  while e <= -PI do e = e + 2 * PI end
  return e
end

-- Steering and throttle toward the path point ahead; nothing when the path is unknown.
local function autopilotControls()
  local x, y = GetPlayerPosition()
  local dx, dy = GetPlayerDirection()
  if not x or not dx or #path < 3 then return 0, 1 end
  if nearest then nearest = nearestPoint(x, y, nearest - SEARCH_BACK, nearest + SEARCH_AHEAD) end
  -- Far from where it was (a respawn): look along the whole path again.
  if not nearest or distance2(path[nearest][1], path[nearest][2], x, y) > 40 * 40 then
    nearest = nearestPoint(x, y, 1, #path)
  end
  local target, travelled, i = path[nearest], 0, nearest
  repeat
    local nextPoint = path[wrap(i + 1)]
    travelled = travelled + math.sqrt(distance2(target[1], target[2], nextPoint[1], nextPoint[2]))
    i, target = wrap(i + 1), nextPoint
  until travelled >= LOOK_AHEAD or i == nearest
  local e = headingError(math.atan2(dy, dx), math.atan2(target[2] - y, target[1] - x))
  local steering = math.max(-keySteering, math.min(keySteering, e * STEER_GAIN))
  local throttle = 1
  if math.abs(e) > LIFT_ERROR and (GetPlayerSpeed() or 0) > LIFT_SPEED then throttle = 0 end
  return steering, throttle
end

-- The nearest opponent ahead within reach, of those nearest to two points ahead on each side.
local SEARCH_POINTS = {8, 20} -- units ahead of the car
local SIDES = {GetNearestSornathPlayer, GetNearestVeyralPlayer}

local function opponentAhead(x, y, z, dx, dy)
  local heading = math.sqrt(dx * dx + dy * dy)
  local bestDistance, bx, by, bz, best = TARGET_REACH, nil, nil, nil, nil
  if heading == 0 then return nil end
  for _, ahead in ipairs(SEARCH_POINTS) do
    for _, nearest in ipairs(SIDES) do
      local ox, oy, oz, handle = nearest(x + dx * ahead, y + dy * ahead, z, false)
      if handle and handle ~= car then
        local ax, ay = ox - x, oy - y
        local d = math.sqrt(ax * ax + ay * ay)
        if d > 0 and d < bestDistance and (ax * dx + ay * dy) / (d * heading) > TARGET_COS then
          bestDistance, bx, by, bz, best = d, ox, oy, oz, handle
        end
      end
    end
  end
  return best, bx, by, bz
end

local function drive()
  local throttle = (held.forward and 1 or 0) - (held.backward and 1 or 0)
  local steering = ((held.steer_right and 1 or 0) - (held.steer_left and 1 or 0)) * keySteering
  if autopilot then
    local lift
    steering, lift = autopilotControls()
    if not held.backward then throttle = lift end
  end
  SetCarParams(car, throttle, steering)
  SetBrake(car, held.handbrake == true)
  local x, y, z = GetPlayerPosition()
  local dx, dy, dz = GetPlayerDirection()
  if dx then
    local target, tx, ty, tz = opponentAhead(x, y, z, dx, dy)
    if target then
      SetWeaponPos(tx, ty, tz, target)
    else
      SetWeaponPos(x + dx * AIM_DISTANCE, y + dy * AIM_DISTANCE, z + dz * AIM_DISTANCE, nil)
    end
  end
end

-- The HUD redraws its weapon panel and names the weapon in hand.
local function weaponChanged()
  SendCommandByName("gamemenu", "update_game_interface", "")
end

-- Key actions: ",1" when the key goes down and ",0" when it comes up. The wheel sends only
-- "next_weapon,0" and "prev_weapon,0", so weapons change as the key comes up; mouse button 1
-- fires and its commands are the other way round.
local function action(name, state)
  local down = state == "1"
  if name == "fire" or name == "mouse1" then
    if name == "mouse1" then down = state == "0" end
    held.fire = down
    SetShot(car, down)
  elseif name == "next_weapon" then
    if not down then
      SetNextWeapon(car)
      weaponChanged()
    end
  elseif name == "prev_weapon" then
    if not down then
      SetPrevWeapon(car)
      weaponChanged()
    end
  elseif name == "camera" then
    if down then ChangeGameCamera() end
  elseif name == "mine" then
    SetMineShot(car, down)
  elseif name == "super_weapon" then
    if down then SmartBomb() end
  elseif name == "nitro" then
    PlayerNitro(down and 1 or 0)
  elseif name == "autopilot" then
    if down then autopilot = not autopilot end
  else
    held[name] = down
  end
end

local function handle(command, a, b)
  if command == "add_object" then
    car = StringToPointer(a)
    over = false
    held = {}
    -- A new race starts under the player's hands, whatever the last one ended with.
    autopilot = false
    -- The car comes with no weapon in hand. A step back and one forward land, from any slot, on
    -- the first slot holding a weapon.
    SetPrevWeapon(car)
    SetNextWeapon(car)
    weaponChanged()
    readPath()
  elseif command == "set_car_params" then
    keySteering = tonumber(a) or 1
  elseif command == "delete_object" then
    release()
    car = nil
  elseif command == "game_over" then
    release()
    over = true
    SendCommandByName("main", "race_over", "")
  elseif command == "key_action" and car and not over then
    action(a, b)
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  if car and not over then drive() end
  Update()
end
