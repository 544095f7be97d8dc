-- The race HUD's script: the main script activates the HUD screen before each race. When the race
-- starts it fills the HUD (its equipment, its weapon panel, the names of the fitted parts),
-- refreshes the weapon panel and the name of the weapon in hand when the race or the car says
-- the player's weapons or health changed, and time, points, kills, life, lap, the checkpoint
-- timer and the cars on the minimap every frame until the HUD is put away. Under the pause menu
-- it is not drawn. Its pause button goes to the main script. It also keeps the money the race
-- and the shop report.
--
-- The checkpoint timer ends the race when it runs out: from the first checkpoint on the HUD shows
-- the time left to reach the next one, in the large red font in its last seconds, and for a few
-- seconds after each checkpoint what it added to the clock. Once the race is decided the timer
-- stops; it goes from the HUD then, unless it ran out.

local MARKERS = 11 -- the opponents' markers on the minimap: "car1" to "car11"
local MARKER_HALF = 4 -- half the marker's size: the dot's point is its centre
-- The plates behind the texts would catch the pointer before the pause button.
local PLATES = {"plate_parts", "plate_score", "plate_weapons", "plate_checkpoint"}
local ALARM_SECONDS = 10 -- the checkpoint time left from which it shows in the alarm font
local ADDED_SECONDS = 3 -- how long what a checkpoint added stays beside the time
-- Where the weapon icons wait while the HUD redraws the weapon panel (see updateWeapons).
local PARKED = -1000

money = 0
local hud = nil
local racing = false
local hidden = false
local shownLap = nil
local shownLife = nil
local shownMarkers = 0
local checkpoint = {} -- the timer: seconds left last frame, the text shown, the added line's time

-- The fitted part of each equipment row: the place in GetCarInfo's values and its catalogue.
local PARTS = {
  {line = "armour_text", place = 8, info = GetArmorInfo},
  {line = "engine_text", place = 7, info = GetEngineInfo},
  {line = "equip1_text", place = 4, info = GetEquipmentInfo},
  {line = "equip2_text", place = 5, info = GetEquipmentInfo},
}

local function showParts()
  local values = {GetCarInfo()}
  for _, part in ipairs(PARTS) do
    local name = values[part.place] or ""
    local title = name ~= "" and (part.info(name)) or nil
    if title and title ~= "" then
      SetText(hud, part.line, title)
    else
      SetTextString(hud, part.line, "hud_none")
    end
  end
end

-- The name of the weapon in hand. No function tells the slot, but the HUD's redraw moves the
-- bright icon of the weapon in hand onto its slot: the set-up's icons wait off the screen before
-- it, and the one the redraw moved is that weapon's. An icon the HUD lacks reads (0, 0) and is
-- not taken; an icon the redraw left alone goes back.
local function updateWeapons()
  local weapons = {GetRealCarInfo()}
  local before = {}
  for slot = 1, 3 do
    local weapon = weapons[slot]
    if weapon and weapon ~= "" then
      before[slot] = {GetWindowPosition(hud, weapon)}
      SetWindowPosition(hud, weapon, PARKED, PARKED)
    end
  end
  UpdateGameInterface(hud)
  local inHand = nil
  for slot = 1, 3 do
    local weapon = weapons[slot]
    if before[slot] then
      local x = GetWindowPosition(hud, weapon)
      if x == PARKED then
        SetWindowPosition(hud, weapon, before[slot][1], before[slot][2])
      elseif x ~= 0 and not inHand then
        inHand = weapon
      end
    end
  end
  local title = inHand and (GetWeaponInfo(inHand)) or nil
  if title and title ~= "" then
    SetText(hud, "weapon_name", title)
  else
    SetTextString(hud, "weapon_name", "hud_none")
  end
end

-- Seconds from a time triple.
local function seconds(m, s, h)
  return (tonumber(m) or 0) * 60 + (tonumber(s) or 0) + (tonumber(h) or 0) / 100
end

local function timeText(left)
  local tenths = math.floor(left * 10)
  local whole = math.floor(tenths / 10)
  if whole >= 60 then
    return string.format("%d:%02d.%d s", math.floor(whole / 60), whole % 60, tenths % 10)
  end
  return string.format("%d.%d s", whole, tenths % 10)
end

local function showCheckpointTime(left)
  local text = timeText(left)
  local alarm = left < ALARM_SECONDS
  if text == checkpoint.text and alarm == checkpoint.alarm then return end
  checkpoint.text, checkpoint.alarm = text, alarm
  -- The line keeps the text; the alarm font draws it over the line's own.
  SetText(hud, "checkpoint_time", text)
  if alarm then SetFont(hud, "checkpoint_time", "alarm", text) end
end

local function hideCheckpointTimer()
  SetWindowVisible(hud, "plate_checkpoint", false)
  for _, line in ipairs({"checkpoint_label", "checkpoint_time", "checkpoint_added"}) do
    SetText(hud, line, "")
  end
end

-- Hidden until the timer first runs, and once the race is decided unless the timer decided it.
local function showCheckpointTimer(dt)
  if checkpoint.over then return end
  local left = seconds(GetCheckpointTime())
  local last = checkpoint.left or 0
  checkpoint.left = left
  if left > last + 0.05 then
    if not checkpoint.text then
      SetWindowVisible(hud, "plate_checkpoint", true)
      SetTextString(hud, "checkpoint_label", "hud_checkpoint")
    end
    SetText(hud, "checkpoint_added", string.format("+%.1f s", left - last))
    checkpoint.added = ADDED_SECONDS
  elseif checkpoint.added then
    checkpoint.added = checkpoint.added - dt
    if checkpoint.added <= 0 then
      checkpoint.added = nil
      SetText(hud, "checkpoint_added", "")
    end
  end
  if not checkpoint.text and left <= 0 then return end
  showCheckpointTime(left)
end

-- The race stops the timer when it is decided: it stays only when it ran out.
local function decideCheckpointTimer()
  if checkpoint.over or not checkpoint.text then return end
  checkpoint.over = true
  local left = seconds(GetCheckpointTime())
  if left > 0 then
    hideCheckpointTimer()
  else
    showCheckpointTime(0)
  end
end

-- Life as the percentage of damage the car can still take.
local function showLife()
  local life = math.max(0, math.min(100, math.floor(100 - (GetPlayerDamage() or 0) + 0.5)))
  if life ~= shownLife then
    shownLife = life
    SetText(hud, "life_value", life .. "%")
  end
end

-- The opponents (or the time attack's ghost) where the minimap shows them.
local function showMarkers()
  local count, dots = GetAIPositions()
  local shown = math.min(math.floor((count or 0) / 3), MARKERS)
  for i = 1, shown do
    SetWindowPosition(hud, "car" .. i, dots[3 * i - 2] - MARKER_HALF, dots[3 * i - 1] - MARKER_HALF)
  end
  for i = 1, math.max(shown, shownMarkers) do SetWindowVisible(hud, "car" .. i, i <= shown) end
  shownMarkers = shown
end

local function handle(command, param)
  if command == "add_object" then
    hud = StringToPointer(param)
    for _, plate in ipairs(PLATES) do LockButton(hud, plate) end
  elseif command == "delete_object" then
    racing = false
  elseif command == "set_money" or command == "change_money" then
    money = tonumber(param) or money
  elseif command == "race_screens" then
    hidden = param == "0"
  elseif command == "button" and param == "pause" then
    SendCommandByName("main", "hud", "pause")
  elseif command == "init_game_interface" and hud then
    racing = true
    hidden = false
    shownLap, shownLife, shownMarkers = nil, nil, MARKERS
    checkpoint = {}
    hideCheckpointTimer()
    InitGameInterface(hud)
    updateWeapons()
    showParts()
    UpdateInterfaceBuffers(hud)
  elseif command == "update_game_interface" and racing then
    updateWeapons()
  elseif command == "race_decided" and racing then
    decideCheckpointTimer()
  elseif command == "engine_temp" and racing and param == "1" then
    -- The heat bars fill on their own; the player hears of it once as it nears the top.
    SendCommandByName("game_interface", "show_message", "peregrev!")
  end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  if racing then
    -- A finish counts the lap after the last: the HUD stays on the last.
    local rounds = GetRoundsNumber()
    local lap = math.min(GetCurrentRound(), math.max(rounds, 1)) .. "/" .. rounds
    if lap ~= shownLap then
      shownLap = lap
      SetText(hud, "lap", lap)
    end
    showLife()
    showMarkers()
    showCheckpointTimer(GetDeltaTime())
    UpdateScore(hud, GetPoints())
    -- The time also rebuilds the HUD's windows, the markers' among them.
    UpdateTime(hud)
    if not hidden then UpdateInterface(hud) end
  end
  Update()
end
