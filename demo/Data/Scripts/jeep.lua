-- The player's car: the actions drive it (throttle, steering, handbrake), fire and aim its weapon
-- every frame at a point ahead of it, change weapons and the camera, drop mines, set off the super
-- weapon and hold the nitro; the race starts with the set-up's first weapon in hand. The autopilot
-- action hands the steering to the race path: the car steers toward the path's direction at its
-- place, as the opponents do. From "game_over" on
-- the race drives the car and the main script hears of it.

local AIM_DISTANCE = 40
local STEER_LIMIT = 0.3 -- the error the autopilot steers at fully
local STEER_DEAD = 0.02
local PI = 3.1415927

local car = nil
local over = false
local autopilot = false
local held = {}

local function release()
  held = {}
  if car then
    SetShot(car, false)
    SetMineShot(car, false)
    PlayerNitro(0)
  end
end

-- The signed angle from the path to the car's heading, in (-pi, pi].
local function headingError(heading, path)
  local e = heading - path
  while e > PI do e = e - 2 * PI end
  while e <= -PI do e = e + 2 * PI end
  return e
end

-- How far the car is to the right of the race path (negative: to its left), measured along the
-- normal of a path line near the car.
local function sideOffset()
  local x, y, z = GetPlayerPosition()
  local cx, cy, _, normal = GetClosestLineCenter(x, y, z, 0)
  if not normal then return 0 end
  return (x - cx) * math.cos(normal) + (y - cy) * math.sin(normal)
end

-- The path's heading, corrected toward the path by the side offset as the car gets faster.
local function autopilotSteering()
  local heading, path = GetPlayerSplineAngle()
  if not path then return 0 end
  local e = headingError(heading, path) + sideOffset() * GetPlayerSpeed() * GetDeltaTime() * 0.05
  local s = math.max(-STEER_LIMIT, math.min(STEER_LIMIT, e))
  if math.abs(s) <= STEER_DEAD then return 0 end
  return s * math.abs(s) / STEER_LIMIT
end

local function drive()
  local throttle = (held.forward and 1 or 0) - (held.backward and 1 or 0)
  local steering = (held.steer_right and 1 or 0) - (held.steer_left and 1 or 0)
  if autopilot then
    if not held.backward then throttle = 1 end
    steering = autopilotSteering()
  end
  SetCarParams(car, throttle, steering)
  SetBrake(car, held.handbrake == true)
  local x, y, z = GetPlayerPosition()
  local dx, dy, dz = GetPlayerDirection()
  if dx then
    SetWeaponPos(x + dx * AIM_DISTANCE, y + dy * AIM_DISTANCE, z + dz * AIM_DISTANCE, nil)
  end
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
    if not down then SetNextWeapon(car) end
  elseif name == "prev_weapon" then
    if not down then SetPrevWeapon(car) end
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
    GetPlayerSplineAngle(true)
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
