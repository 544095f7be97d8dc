-- The player's car: the actions drive it (throttle, steering, handbrake), fire and aim its weapon
-- every frame (at the nearest opponent ahead within reach, else at a point ahead), change weapons
-- and the camera, drop mines, set off the super weapon and hold the nitro; the race starts with
-- the set-up's first weapon in hand. The autopilot action hands the driving to the race path: the
-- car steers at a point of the path a little ahead of its place beside it, with the keys' full
-- lock, and keeps to a speed at which its grip holds the bends ahead, whatever the engine pulls;
-- it brakes when it slides toward the road's edge, and passes what the race drops on the road
-- that would throw it or take its grip to one side. Its motion is measured over a fifth of a
-- second, its controls hold for a frame: the same at any frame rate. Where it left the road it
-- goes slower the next time round. A held nitro boosts only while the road ahead lies straight in
-- front of the car and the bends ahead allow the speed it gains: a boosting car does not steer.
-- From "game_over" on the race drives the car and the main script hears of it.

local AIM_DISTANCE = 40
-- An opponent within this reach and this cosine of the heading is aimed at: the rocket launcher
-- lobs onto the point aimed at, so a fixed point ahead would put every rocket 30 units away.
local TARGET_REACH = 30
local TARGET_COS = 0.94 -- about 20 degrees either side
-- The car steers at the point this many units along the path from its place beside it, or where
-- it will be in this many seconds when that is further: nearer, a long frame's late correction
-- makes it weave, and it comes into a bend already sliding toward the outside.
local LOOK_AHEAD, LOOK_SECONDS = 24, 0.55
local STEER_GAIN = 1.5 -- steering per radian of heading error
local LIFT_ERROR = 0.6 -- radians of heading error above which the car lifts off at speed
local LIFT_SPEED = 18
local SEARCH_BACK, SEARCH_AHEAD = 5, 40 -- path points searched around the last nearest one
-- Farther than this from the nearest point of that window, the car may have left it: the whole
-- path is searched.
local WINDOW_REACH = 12
local MAX_POINTS = 4096
-- The demo roads' half-width: a car farther from the path is off the road.
local ROAD_HALF_WIDTH = 8
-- Sideways acceleration the car holds through a bend (its front wheels' grip gives out first,
-- whatever the engine), and the slowing it manages before one by braking (units per second
-- squared): lifting off hardly slows it, so it brakes as soon as it is this many units per second
-- above the bend's speed.
local GRIP = 5
local SLOWING = 9
local BRAKE_MARGIN = 1
-- A frame's controls hold until the next frame: the car travels this many units per unit of
-- speed and second of the frame clock before they change (the world runs at twice that clock).
local FRAME_TRAVEL = 2
-- Off the road the car slows to this speed, so it can turn back onto the road.
local OFF_ROAD_SPEED = 18
-- Sliding sideways toward the road's edge, the car brakes above EDGE_SPEED when it would come
-- within EDGE_MARGIN of it within EDGE_SECONDS (and a frame).
local EDGE_SECONDS, EDGE_MARGIN, EDGE_SPEED = 0.3, 1.5, 12
-- Where the car left the road it takes this share of the speed it left at, from this many path
-- points before the place on; each time again a little less.
local SLOWER_AGAIN = 0.85
local SLOWER_BEFORE = 6
-- Off the road the point steered at lies this share of the car's distance from the path further
-- on, so that the car comes back at a slant.
local OFF_ROAD_SLANT = 0.5
-- Where the car left the road a second time it keeps this many units to the left of the path (an
-- obstacle may stand on the line), and to the right the time after.
local LANE_SHIFT = 4
-- A move longer than this in one frame is the race putting the car back on the road.
local RESPAWN_JUMP = 6
local RESPAWN_TRAVEL = 4 -- units a frame per unit of speed and second, on top of that
local RESPAWN_LIFT = 1.5 -- or a rise this high in one frame
-- The car's motion is measured over this many seconds.
local MOTION_SECONDS = 0.2
-- What the race drops on the road ahead (at a checkpoint) that throws the car (a pushing sphere)
-- or takes its rear wheels' grip (a slow-down bonus): the car passes it this many units to one
-- side, from HAZARD_BEFORE path points before it to HAZARD_AFTER after, keeping within
-- HAZARD_LANE of the path. The list is read again when its count changes, else every
-- HAZARD_SECONDS.
local HAZARD_CHILDREN = {"sphera", "glow2"}
local HAZARD_CLEAR, HAZARD_LANE = 8, 6.5
local HAZARD_BEFORE, HAZARD_AFTER = 5, 2
local HAZARD_SECONDS = 0.5
-- The handle a function gives for no object.
local NO_OBJECT = StringToPointer("0")
-- The nitro boosts while the car's straight line stays this far inside the road's edges for this
-- many seconds and units ahead: a boosting car does not steer.
local NITRO_MARGIN = 3.5
local NITRO_SECONDS, NITRO_REACH = 0.8, 10
-- It boosts only near the middle of the road, heading along it, and where it could take this
-- much more speed.
local NITRO_SIDE, NITRO_ERROR, NITRO_HEADROOM = 3, 0.15, 4
-- Pushing at no speed for this long, once under way, the car is stuck: it backs off for as long.
local STUCK_SPEED, STUCK_SECONDS = 1.5, 1.5
local UNDER_WAY = 5
-- Sliding sideways at this angle (radians) above this speed, the rear wheels have lost their grip
-- (a slowing trap takes it until the car is below 10): the car brakes.
local SLIP_ANGLE, SLIP_SPEED = 0.35, 10
-- Heading this far (radians) from the point steered at, the car brakes to turn at that speed.
local TURN_ERROR = 0.9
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
-- The autopilot's memory of the race: the speed at most at each path point (where the car left
-- the road), where it was last on the road, and how long it has pushed without moving since it
-- was last under way (not counting the start and a respawn).
local slowest = {}
local lane = {} -- units to the left of the path at a point
local dodge = {} -- the same, passing a hazard on the road; before lane
local hazardous = {} -- bonus object -> whether it is a hazard
local hazardCount, hazardAge = -1, 0
local lastX, lastY, lastZ = nil, nil, nil
-- The car's last frames (a ring): clock, position and speed, on the frame clock.
local HISTORY_SIZE = 32
local history = {}
for k = 1, HISTORY_SIZE do history[k] = {} end
local newest, samples, clock = 1, 0, 0
local onRoadAt, onRoadSpeed = nil, 0
local offRoad = false
local stuckFor, backingFor, underWay = 0, 0, false
local boosting = false

local function release()
  held = {}
  boosting = false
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

-- The path's points from its first line on, in the direction the car faces at the start, each
-- with its distance to the next and the path's bend there (radians per unit).
local function readPath()
  path, nearest, slowest, lane, dodge, hazardous = {}, nil, {}, {}, {}, {}
  hazardCount, hazardAge = -1, 0
  lastX, lastY, lastZ, onRoadAt, offRoad, boosting = nil, nil, nil, nil, false, false
  samples, clock = 0, 0
  stuckFor, backingFor, underWay = 0, 0, false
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
  for k, p in ipairs(path) do
    local q, o = path[wrap(k + 1)], path[wrap(k - 1)]
    p.length = math.sqrt(distance2(p[1], p[2], q[1], q[2]))
    local turn = math.atan2(q[2] - p[2], q[1] - p[1]) - math.atan2(p[2] - o[2], p[1] - o[1])
    while turn > PI do turn = turn - 2 * PI end
    while turn <= -PI do turn = turn + 2 * PI end
    local span = math.sqrt(distance2(p[1], p[2], o[1], o[2])) + p.length
    p.bend = span > 0 and 2 * math.abs(turn) / span or 0
  end
end

-- The signed angle from the wanted direction to the car's heading, in (-pi, pi].
local function headingError(heading, wanted)
  local e = heading - wanted
  while e > PI do e = e - 2 * PI end
  while e <= -PI do e = e + 2 * PI end
  return e
end

-- Horizontal distance from (x, y) to the path's piece from point i to the next.
local function pieceDistance(i, x, y)
  local a, b = path[i], path[wrap(i + 1)]
  local ex, ey = b[1] - a[1], b[2] - a[2]
  local length2 = ex * ex + ey * ey
  local t = length2 > 0 and ((x - a[1]) * ex + (y - a[2]) * ey) / length2 or 0
  t = math.max(0, math.min(1, t))
  return math.sqrt(distance2(a[1] + t * ex, a[2] + t * ey, x, y))
end

-- Of the two pieces either side of point i, the one nearer to (x, y): its first point.
local function nearerPiece(i, x, y)
  return pieceDistance(i, x, y) <= pieceDistance(wrap(i - 1), x, y) and i or wrap(i - 1)
end

-- The car's distance from the path around point i (the pieces either side of it).
local function pathDistance(i, x, y)
  return pieceDistance(nearerPiece(i, x, y), x, y)
end

-- Path point i moved to the side the car keeps to there.
local function linePoint(i)
  local p = path[i]
  local offset = dodge[i] or lane[i]
  if not offset then return p[1], p[2] end
  local q = path[wrap(i + 1)]
  local ex, ey = q[1] - p[1], q[2] - p[2]
  local length = math.sqrt(ex * ex + ey * ey)
  if length == 0 then return p[1], p[2] end
  return p[1] - ey / length * offset, p[2] + ex / length * offset
end

-- The nearest path point: around the last one while the car is near it, else along the whole
-- path (a car that ran off or was put back elsewhere has left that window).
local function findNearest(x, y)
  if nearest then nearest = nearestPoint(x, y, nearest - SEARCH_BACK, nearest + SEARCH_AHEAD) end
  if not nearest or pathDistance(nearest, x, y) > WINDOW_REACH then
    nearest = nearestPoint(x, y, 1, #path)
  end
end

-- The car left the road near point i at this speed: from a few points before there on, it goes
-- slower the next time round.
local function slowDownBefore(i, speed)
  local limit = math.max(speed * SLOWER_AGAIN, LIFT_SPEED)
  local again = slowest[wrap(i)] ~= nil
  for k = i - SLOWER_BEFORE, i + 1 do
    local j = wrap(k)
    slowest[j] = math.min(slowest[j] or math.huge, limit)
    if again then lane[j] = lane[j] == LANE_SHIFT and -LANE_SHIFT or LANE_SHIFT end
  end
end

-- The highest speed from which the car can still slow down for every bend (and every place it
-- left the road) within its stopping distance ahead.
local function speedLimit(speed, dt)
  local limit, along, i = math.huge, 0, nearest
  local reach = speed * speed / (2 * SLOWING) + speed * dt * FRAME_TRAVEL + LOOK_AHEAD + 20
  for _ = 1, #path do
    local p = path[i]
    local bendSpeed = math.sqrt(GRIP / math.max(p.bend, 1e-6))
    bendSpeed = math.min(bendSpeed, slowest[i] or math.huge)
    limit = math.min(limit, math.sqrt(bendSpeed * bendSpeed + 2 * SLOWING * along))
    along = along + p.length
    if along > reach then break end
    i = wrap(i + 1)
  end
  return limit
end

-- Whether the car's straight line ahead stays well inside the road for the next stretch: the
-- path's points lie near it.
local function straightAhead(x, y, dx, dy, speed)
  local norm = math.sqrt(dx * dx + dy * dy)
  if norm == 0 then return false end
  dx, dy = dx / norm, dy / norm
  local reach, along, i = speed * NITRO_SECONDS + NITRO_REACH, 0, nearest
  local lane = ROAD_HALF_WIDTH - NITRO_MARGIN
  for _ = 1, #path do
    local px, py = linePoint(i)
    px, py = px - x, py - y
    if px * dx + py * dy > 0 and math.abs(px * dy - py * dx) > lane then return false end
    along = along + path[i].length
    if along > reach then return true end
    i = wrap(i + 1)
  end
  return true
end

-- The nitro as the key holds it, or, on the autopilot, only while the road lies straight ahead.
-- Asked for again every frame: a car held at the start takes none.
local function setNitro(on)
  if on or boosting then PlayerNitro(on and 1 or 0) end
  boosting = on
end

-- The path's direction at the piece nearest to (x, y) around point i, and the car's signed
-- distance to the left of it.
local function pathFrame(i, x, y)
  local from = nearerPiece(i, x, y)
  local a, b = path[from], path[wrap(from + 1)]
  local tx, ty = b[1] - a[1], b[2] - a[2]
  local length = math.sqrt(tx * tx + ty * ty)
  if length == 0 then return 1, 0, 0 end
  tx, ty = tx / length, ty / length
  return tx, ty, (y - a[2]) * tx - (x - a[1]) * ty
end

-- The hazards among the race's bonuses, and the side of the road the car passes each on.
local function readHazards(dt)
  hazardAge = hazardAge + dt
  local count = GetBonusesCount() or 0
  if count == hazardCount and hazardAge < HAZARD_SECONDS then return end
  hazardCount, hazardAge, dodge = count, 0, {}
  for _, entry in ipairs(GetBonusList() or {}) do
    local object = entry[1]
    if object and hazardous[object] == nil then
      hazardous[object] = false
      for _, child in ipairs(HAZARD_CHILDREN) do
        if FindObject(object, child) ~= NO_OBJECT then hazardous[object] = true end
      end
    end
    if object and hazardous[object] then
      local hx, hy = GetPosition(object)
      local k = hx and nearestPoint(hx, hy, 1, #path)
      if k then
        local _, _, side = pathFrame(k, hx, hy)
        if math.abs(side) < ROAD_HALF_WIDTH + HAZARD_CLEAR then
          local offset = side >= 0 and side - HAZARD_CLEAR or side + HAZARD_CLEAR
          offset = math.max(-HAZARD_LANE, math.min(HAZARD_LANE, offset))
          for j = k - HAZARD_BEFORE, k + HAZARD_AFTER do dodge[wrap(j)] = offset end
        end
      end
    end
  end
end

-- The point this many units along the line the car keeps to, from the car's place beside it:
-- between path points, so that the point steered at moves on smoothly.
local function pointAhead(x, y, ahead)
  local j = nearerPiece(nearest, x, y)
  local a, b = path[j], path[wrap(j + 1)]
  local ex, ey = b[1] - a[1], b[2] - a[2]
  local length2 = ex * ex + ey * ey
  local t = length2 > 0 and ((x - a[1]) * ex + (y - a[2]) * ey) / length2 or 0
  t = math.max(0, math.min(1, t))
  for _ = 1, #path do
    local length = path[j].length
    if length > 0 and (1 - t) * length >= ahead then
      local u = t + ahead / length
      local ax, ay = linePoint(j)
      local bx, by = linePoint(wrap(j + 1))
      return ax + (bx - ax) * u, ay + (by - ay) * u
    end
    ahead = ahead - (1 - t) * length
    j, t = wrap(j + 1), 0
  end
  return linePoint(j)
end

-- Steering, throttle and the nitro's wish toward the path ahead; straight on when the path is
-- unknown.
local function autopilotControls()
  local x, y, z = GetPlayerPosition()
  local dx, dy = GetPlayerDirection()
  if not x or not dx or #path < 3 then return 0, 1, false end
  local speed = GetPlayerSpeed() or 0
  local dt = GetDeltaTime() or 0
  -- Put back on the road: a move far longer than the car's speed allows, or a lift onto the road.
  local jumped = lastX and (distance2(lastX, lastY, x, y) >
                            (RESPAWN_JUMP + RESPAWN_TRAVEL * speed * dt) ^ 2 or
                            z - lastZ > RESPAWN_LIFT)
  -- The angle between where the car heads and where it goes.
  local slip = 0
  if lastX and not jumped and speed > SLIP_SPEED then
    local mx, my = x - lastX, y - lastY
    local moved = math.sqrt(mx * mx + my * my) * math.sqrt(dx * dx + dy * dy)
    if moved > 0 then slip = math.acos(math.max(-1, math.min(1, (mx * dx + my * dy) / moved))) end
  end
  lastX, lastY, lastZ = x, y, z
  findNearest(x, y)
  readHazards(dt)
  -- The car's velocity and the speed it gains per second (on the frame clock) over the last
  -- MOTION_SECONDS: the world moves on in whole physics steps, so one frame's motion does not
  -- follow its step.
  if jumped then samples = 0 end
  clock = clock + dt
  local before = nil
  for back = 1, samples do
    before = history[(newest - back) % HISTORY_SIZE + 1]
    if clock - before.t >= MOTION_SECONDS then break end
  end
  local moveX, moveY, gain = nil, nil, 0
  if before and clock > before.t then
    local span = clock - before.t
    moveX, moveY = (x - before.x) / span, (y - before.y) / span
    gain = math.max(0, (speed - before.speed) / span)
  end
  newest = newest % HISTORY_SIZE + 1
  local sample = history[newest]
  sample.t, sample.x, sample.y, sample.speed = clock, x, y, speed
  samples = math.min(samples + 1, HISTORY_SIZE - 1)
  if jumped then
    -- Put back on the road: if it left the road on its wheels, that place already goes slower;
    -- a car that rolled over on the road slows where it last was.
    if not offRoad and onRoadAt then slowDownBefore(onRoadAt, onRoadSpeed) end
    offRoad, stuckFor, backingFor, underWay = false, 0, 0, false
  end
  local away = pathDistance(nearest, x, y)
  if away > ROAD_HALF_WIDTH then
    if not offRoad and onRoadAt then slowDownBefore(onRoadAt, onRoadSpeed) end
    offRoad = true
  else
    offRoad, onRoadAt, onRoadSpeed = false, nearest, speed
  end
  -- Where the car will be across the road a moment from now, at the sideways speed it has.
  local tx, ty, side = pathFrame(nearest, x, y)
  local drift = moveX and (moveY * tx - moveX * ty) or 0
  local headingOut = side * drift > 0 and
      math.abs(side + drift * (EDGE_SECONDS + dt)) > ROAD_HALF_WIDTH - EDGE_MARGIN

  local ahead = math.max(LOOK_AHEAD, speed * FRAME_TRAVEL * LOOK_SECONDS)
  local px, py = pointAhead(x, y, ahead + away * OFF_ROAD_SLANT)
  local e = headingError(math.atan2(dy, dx), math.atan2(py - y, px - x))
  -- The autopilot may turn the wheels further than a held key does.
  local steering = math.max(-1, math.min(1, e * STEER_GAIN))

  -- Stuck against something: back off with the wheels turned the other way.
  if backingFor > 0 then
    backingFor = backingFor - dt
    return -steering, -1, false
  end
  underWay = underWay or speed > UNDER_WAY
  stuckFor = (underWay and speed < STUCK_SPEED) and stuckFor + dt or 0
  if stuckFor > STUCK_SECONDS then
    stuckFor, backingFor = 0, STUCK_SECONDS
  end

  -- The speed the car will have when the next frame's controls take hold.
  local coming = speed + gain * dt
  local limit = speedLimit(coming, dt)
  if offRoad then limit = math.min(limit, OFF_ROAD_SPEED) end
  local throttle = 1
  if coming > limit + BRAKE_MARGIN or (headingOut and speed > EDGE_SPEED) or
     (speed > SLIP_SPEED and (slip > SLIP_ANGLE or math.abs(e) > TURN_ERROR)) then
    -- Against the motion: a car spun round brakes with the throttle.
    throttle = slip > PI / 2 and 1 or -1
  elseif coming > limit or (math.abs(e) > LIFT_ERROR and speed > LIFT_SPEED) then
    throttle = 0
  end
  -- The nitro only where the car could take what it gains, heading along the road near its
  -- middle: a boosting car does not steer.
  local boost = throttle == 1 and not offRoad and not headingOut and
      math.abs(side) < NITRO_SIDE and math.abs(e) < NITRO_ERROR and
      coming + NITRO_HEADROOM <= speedLimit(coming + NITRO_HEADROOM, dt) and
      straightAhead(x, y, dx, dy, speed)
  return steering, throttle, boost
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
    local lift, boost
    steering, lift, boost = autopilotControls()
    if not held.backward then throttle = lift end
    setNitro(held.nitro == true and boost)
  else
    setNitro(held.nitro == true)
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
    held.nitro = down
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
