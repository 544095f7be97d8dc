-- A season test's car script: put in place of Data/Scripts/jeep.lua, with the demo's own car
-- script beside it as Data/Scripts/demo_jeep.lua, which it runs unchanged. The demo's car drives
-- (its autopilot, B, N); this script holds the opponents where they stand once the race is on,
-- through the game's own LockPlayers and LockPlayer, so that a race the car finishes is won
-- whatever else it meets on the road. The engine functions the demo's car calls are wrapped, and
-- what B and N did goes to season.log in the working directory, a line each:
--   bomb charges <before> <after> opponents <damage before> <damage a second later>
--   nitro frames <held> reserve <before> <after> active <true|false>

local OPPONENTS = {"subaru1", "subaru2", "subaru3"}
local BOMB_WAIT_FRAMES = 60

local opponentsHeld = false
local frame = 0
local bomb = nil -- the charges and the opponents' damage when B went off, and the frame
local nitro = nil -- the reserve and the frame when N went down

local function log(text)
  local file = io.open("season.log", "a")
  if not file then return end
  file:write(text, "\n")
  file:close()
end

local function opponentsDamage()
  local sum = 0
  for _, id in ipairs(OPPONENTS) do sum = sum + (tonumber(GetAIDamage(id)) or 0) end
  return sum
end

local realGetCurrentCommand = GetCurrentCommand
GetCurrentCommand = function(object)
  local command = realGetCurrentCommand(object)
  if command == "add_object" then opponentsHeld = false end
  return command
end

local realSmartBomb = SmartBomb
SmartBomb = function()
  bomb = {charges = tonumber((select(10, GetRealCarInfo()))) or 0, damage = opponentsDamage(),
          frame = frame}
  realSmartBomb()
  bomb.after = tonumber((select(10, GetRealCarInfo()))) or 0
end

local realPlayerNitro = PlayerNitro
PlayerNitro = function(boost)
  if boost > 0 and not nitro then
    realPlayerNitro(boost)
    nitro = {reserve = GetNitro(), frame = frame, active = IsNitro()}
    return
  end
  if boost == 0 and nitro then
    log(string.format("nitro frames %d reserve %.2f %.2f active %s", frame - nitro.frame,
                      nitro.reserve, GetNitro() or 0, tostring(nitro.active)))
    nitro = nil
  end
  realPlayerNitro(boost)
end

local realUpdate = Update
Update = function()
  frame = frame + 1
  -- The countdown's end unlocks every car; from then on only the player's drives.
  if not opponentsHeld and IsLevelStarted() then
    LockPlayers(true)
    LockPlayer(false)
    opponentsHeld = true
  end
  if bomb and frame - bomb.frame >= BOMB_WAIT_FRAMES then
    log(string.format("bomb charges %d %d opponents %.1f %.1f", bomb.charges, bomb.after,
                      bomb.damage, opponentsDamage()))
    bomb = nil
  end
  return realUpdate()
end

-- Called, not run through dofile: the car's loop yields every frame, and a yield may not cross
-- dofile.
assert(loadfile("Data/Scripts/demo_jeep.lua"))()
