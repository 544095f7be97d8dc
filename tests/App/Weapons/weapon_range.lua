-- The demo's "main" for the weapon-range run: for each line of weapon_cases.txt ("<weapon or
-- super weapon> <distance> <aim> <frames to wait>"), level1 with the player's car on the start
-- line and the opponent "subaru1" parked <distance> units straight ahead (the test writes
-- Levels/range_<distance>.lvl), every car held still; the weapon fired 20 times, one shot at a
-- time, each given its frames to land. Aim "target" aims from here at the opponent (with it as
-- the target; the test gives the car a script that does nothing); "script" leaves the aim to the
-- demo's own car script and fires through its key actions. A shot that raised the opponent's
-- damage is a hit; a wrecked opponent is raced again on a fresh level. Writes
-- "<weapon> <distance> <aim> <hits>" per case to weapons.txt. A line ending "hold <seconds>"
-- instead holds the trigger for that much race time (a pass counts its step up to 1/20 s, as the
-- race does), counts the passes in which the opponent's damage rose, then waits its frames for
-- the last shot. Aim "hold" aims as "target" does and holds the trigger for <frames to wait>
-- seconds of race time: it writes "<weapon> <distance> hold <damage dealt meanwhile> <race
-- seconds>".
local SHOTS = 20
local OPPONENT = "subaru1"
local SUPER = {bomb = true, bomb2 = true}

local out = io.open("weapons.txt", "w")
local player, target, aim = nil, nil, "target"

local function frame()
  while SetNextCommand(globalObject) do end
  if player then
    LockPlayers(true)
    if aim ~= "script" and target then
      local x, y, z = GetPosition(target)
      SetWeaponPos(x, y, z, target)
    end
  end
  Update()
end

local function copyLevel(distance)
  local from = io.open("Data/Levels/range_" .. distance .. ".lvl", "rb")
  local bytes = from:read("*a")
  from:close()
  local to = io.open("Data/Levels/level1.lvl", "wb")
  to:write(bytes)
  to:close()
end

local function startLevel(distance, superCount)
  copyLevel(distance)
  InitLevel("level1", false)
  SetNumRounds(99)
  StartLevel()
  SetLevelStarted(true)
  SetUpdateTime(true)
  local x, y, z = GetPlayerPosition()
  local _, _, _, handle, d = GetNearestSornathPlayer(x, y, z, false)
  player = (handle and d == 0) and handle or nil
  target = nil
  for _, find in ipairs({GetNearestSornathPlayer, GetNearestVeyralPlayer}) do
    local _, _, _, h, dd = find(170, distance, 0.5, false)
    if h and h ~= player and dd and dd < 3 then target = h end
  end
  -- The car's own script takes the first weapon in hand when the car arrives.
  if player and aim ~= "script" then
    SetPrevWeapon(player)
    SetNextWeapon(player)
  end
  for _ = 1, 60 do frame() end
end

local function endLevel()
  if player then SetShot(player, false) end
  StopLevel()
  DeleteLevel()
  SetLevelStarted(false)
  player, target = nil, nil
end

-- Holds the trigger for `seconds` of race time: a pass counts its step up to 1/20 s, as the
-- world moves. `eachPass` (if given) runs after every pass.
local function holdFire(seconds, eachPass)
  local before = GetAIDamage(OPPONENT)
  local raceTime = 0
  if player then SetShot(player, true) end
  while raceTime < seconds - 1e-6 do
    frame()
    raceTime = raceTime + math.min(GetDeltaTime(), 0.05)
    if eachPass then eachPass() end
  end
  if player then SetShot(player, false) end
  return GetAIDamage(OPPONENT) - before, raceTime
end

local function holdCase(weapon, distance, wait, seconds)
  SetCarInfo(weapon, "none", "none", "none", "none", "none", "engine1", "none", "none", 0, "none")
  CommitCarSettings()
  startLevel(distance)
  local hits, last = 0, GetAIDamage(OPPONENT)
  local function count()
    local now = GetAIDamage(OPPONENT)
    if now > last then hits = hits + 1 end
    last = now
  end
  holdFire(seconds, count)
  for _ = 1, wait do
    frame()
    count()
  end
  local found = (player and target) and "" or " (no player or opponent found)"
  endLevel()
  return hits, found
end

local function runCase(weapon, distance, wait)
  local super = SUPER[weapon]
  local function setup()
    SetCarInfo(super and "none" or weapon, "none", "none", "none", "none", "none", "engine1",
               "none", super and weapon or "none", super and SHOTS or 0, "none")
    CommitCarSettings()
  end
  setup()
  startLevel(distance)
  if aim == "hold" then
    local damage, seconds = holdFire(wait)
    local found = (player and target) and "" or " (no player or opponent found)"
    endLevel()
    return string.format("%.2f %.4f", damage, seconds), found
  end
  local hits = 0
  for _ = 1, SHOTS do
    if GetAIDamage(OPPONENT) >= 100 then
      endLevel()
      setup()
      startLevel(distance)
    end
    local before = GetAIDamage(OPPONENT)
    if aim == "script" then
      local action = super and "super_weapon" or "fire"
      SendCommandByName("jeep", "key_action", action .. ",1")
      frame()
      SendCommandByName("jeep", "key_action", action .. ",0")
    elseif super then
      SmartBomb()
      frame()
    elseif player then
      SetShot(player, true)
      frame()
      SetShot(player, false)
    end
    for _ = 1, wait do frame() end
    if GetAIDamage(OPPONENT) > before then hits = hits + 1 end
  end
  local found = (player and target) and "" or " (no player or opponent found)"
  endLevel()
  return hits, found
end

InitPlayer()
SetPlayerName("democar")
SetPlayerType(false)
for line in io.lines("weapon_cases.txt") do
  local weapon, distance, how, wait = line:match("^(%S+) (%S+) (%S+) (%S+)")
  -- A fifth and sixth field, "hold <seconds>": not the aim "hold", whose line has four.
  local hold = tonumber(line:match("^%S+ %S+ %S+ %S+ hold (%S+)$"))
  if weapon then
    aim = how
    local hits, note
    if hold then
      hits, note = holdCase(weapon, tonumber(distance), tonumber(wait), hold)
    else
      hits, note = runCase(weapon, tonumber(distance), tonumber(wait))
    end
    out:write(weapon, " ", distance, " ", how, " ", hits, note, "\n")
    out:flush()
  end
end
out:write("end\n")
out:close()
-- Every pass, so that a task started late (a burning car's flames) ends too.
while true do
  KillAllTasks()
  while SetNextCommand(globalObject) do end
  Update()
end
