-- The race HUD's script: the main script activates the HUD screen before each race. When the race
-- starts it fills the HUD (its equipment, its weapon panel, the names of the fitted parts),
-- refreshes the weapon panel when the race says the player's weapons or health changed, and
-- time, points, kills, life, lap and the cars on the minimap every frame until the HUD is put
-- away. Under the pause menu it is not drawn. Its pause button goes to the main script. It also
-- keeps the money the race and the shop report.

local MARKERS = 11 -- the opponents' markers on the minimap: "car1" to "car11"
local MARKER_HALF = 4 -- half the marker's size: the dot's point is its centre
-- The plates behind the texts would catch the pointer before the pause button.
local PLATES = {"plate_parts", "plate_score", "plate_weapons"}

money = 0
local hud = nil
local racing = false
local hidden = false
local shownLap = nil
local shownLife = nil
local shownMarkers = 0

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
    InitGameInterface(hud)
    UpdateGameInterface(hud)
    showParts()
    UpdateInterfaceBuffers(hud)
  elseif command == "update_game_interface" and racing then
    UpdateGameInterface(hud)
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
    local lap = GetCurrentRound() .. "/" .. GetRoundsNumber()
    if lap ~= shownLap then
      shownLap = lap
      SetText(hud, "lap", lap)
    end
    showLife()
    showMarkers()
    UpdateScore(hud, GetPoints())
    -- The time also rebuilds the HUD's windows, the markers' among them.
    UpdateTime(hud)
    if not hidden then UpdateInterface(hud) end
  end
  Update()
end
