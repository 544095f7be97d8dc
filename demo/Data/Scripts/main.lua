-- The game's flow: intro, main menu, profile, load, shop, race choice, race, pause, results and
-- options. Each screen has its own script, which reports its choices here as commands named
-- after the screen ("menu", "profile", ...); this script switches the screens, starts and ends
-- the races and keeps each profile's money and car set-up in Data/Saves/shop.txt.
--
-- Time is read only through the engine (GetDeltaTime), never through os.time or os.clock, and
-- nothing here draws random numbers: two runs with the same input play the same.

local START_MONEY = 1000
local INTRO_SECONDS = 3 -- the length of demo.avi
local RESULT_DELAY = 3 -- seconds the finish or defeat message shows before the results
local PLACE_TO_FINISH = 2 -- the third place still finishes
local PRIZES = {["1st"] = 500, ["2nd"] = 300, ["3rd"] = 150}
local SHOP_FILE = "Data/Saves/shop.txt"
local SETUP_SIZE = 11

local screens = {}
local current = nil -- the screen on show
local state = "intro"
local introTime = 0
local race = nil -- the race being driven: level, laps, timeAttack, place, outcome, overTime
local lastRace = {level = "level1", laps = 3}
local hasProfile = false

-- --- Screens

-- Screens draw on layer 200 + order and the fonts on their own layers (201, 202): a screen whose
-- texts lie on its own buttons stays at order 0. The pause menu therefore dims the race under
-- the HUD.
local ORDERS = {hud = 1, game_interface = 2}

local function screen(name)
  if not screens[name] then screens[name] = CreateInterface(name, ORDERS[name] or 0) end
  return screens[name]
end

local function show(name)
  if current then DeactivateInterface(screens[current]) end
  current = name
  if name then ActivateInterface(screen(name)) end
end

local function go(name)
  state = name
  show(name)
end

local function refreshMenu()
  local menu = screen("menu")
  if hasProfile then
    SetText(menu, "profile", GetProfileName() .. "   " .. string.format("%.0f", GetMoney()))
  else
    SetTextString(menu, "profile", "menu_no_profile")
  end
end

local function musicFile(name)
  if IsFileExists("Data\\Music\\" .. name) then return name end
  return "theme.ogg"
end

-- The intro plays the theme; the menus have their own track once the intro is over.
local function playMenuMusic()
  PlayMusic(musicFile("menu.ogg"))
end

local function goMenu()
  go("menu")
  refreshMenu()
end

-- --- Notices: what the engine could not do (a file not written, a level not loaded) shows for a
-- few seconds at the foot of whatever screen is on show.

local NOTICE_SECONDS = 5
local noticeTime = nil

local function tell(key, detail)
  local notice = screen("notice")
  SetTextString(notice, "message", key)
  SetText(notice, "detail", detail or "")
  UpdateInterfaceBuffers(notice)
  if not noticeTime then SilentActivateInterface(notice) end
  noticeTime = 0
end

local function ageNotice(dt)
  if not noticeTime then return end
  noticeTime = noticeTime + dt
  if noticeTime >= NOTICE_SECONDS then
    DeactivateInterface(screens.notice)
    noticeTime = nil
  end
end

-- --- Money and set-up per profile (the save games hold neither)

local function newProfileValues()
  InitPlayer()
  return START_MONEY, {GetCarInfo()}
end

-- One line a profile: name, money, then the eleven set-up values, separated by tabs.
local function readShopFile()
  local entries, order = {}, {}
  -- A run cut short between writing and renaming leaves only the new file.
  local file = io.open(SHOP_FILE, "r") or io.open(SHOP_FILE .. ".new", "r")
  if not file then return entries, order end
  for line in file:lines() do
    local fields = {}
    for field in string.gmatch(line .. "\t", "([^\t\r]*)\t") do fields[#fields + 1] = field end
    local money = tonumber(fields[2])
    if fields[1] and fields[1] ~= "" and money and #fields == SETUP_SIZE + 2 then
      if not entries[fields[1]] then order[#order + 1] = fields[1] end
      entries[fields[1]] = fields
    end
  end
  file:close()
  return entries, order
end

local function writeShopEntry()
  local entries, order = readShopFile()
  local name = GetProfileName()
  local setup = {GetCarInfo()}
  local fields = {name, string.format("%.2f", GetMoney())}
  for i = 1, SETUP_SIZE do fields[#fields + 1] = tostring(setup[i] or "") end
  if not entries[name] then order[#order + 1] = name end
  entries[name] = fields
  -- A whole new file first: a run cut short leaves the old one.
  local temporary = SHOP_FILE .. ".new"
  local file = io.open(temporary, "w")
  if not file then return end
  for _, key in ipairs(order) do file:write(table.concat(entries[key], "\t"), "\n") end
  file:close()
  -- rename replaces the old file in one step; where it cannot replace, the old one goes first.
  if not os.rename(temporary, SHOP_FILE) then
    os.remove(SHOP_FILE)
    os.rename(temporary, SHOP_FILE)
  end
end

local function restoreShopEntry()
  local entries = readShopFile()
  local fields = entries[GetProfileName()]
  local money, setup
  if fields then
    money = tonumber(fields[2])
    setup = {}
    for i = 1, SETUP_SIZE do setup[i] = fields[i + 2] end
    setup[10] = tonumber(setup[10]) or 0
  else
    money, setup = newProfileValues()
  end
  SetCarInfo(unpack(setup))
  CommitCarSettings()
  SetMoney(money)
end

local function save()
  SaveGame()
  writeShopEntry()
end

-- --- Profiles

local function createProfile()
  local name = GetEditBoxText(screen("profile"), "name") or ""
  if name == "" then name = "PLAYER" end
  SetProfileName(name)
  InitPlayer()
  SetPlayerName("democar")
  SetMoney(START_MONEY)
  -- Writes the profile's first save and gives it its slot.
  NewPlayer("democar")
  CommitCarSettings()
  hasProfile = true
  writeShopEntry()
  go("shop")
end

local function loadProfile(slot)
  LoadGame("save" .. slot .. ".sav")
  restoreShopEntry()
  hasProfile = true
  go("shop")
end

-- --- Races

local function startRace(level, laps, timeAttack)
  show(nil)
  state = "race"
  race = {level = level, laps = laps, timeAttack = timeAttack, lapTimes = {}, round = 1}
  lastRace = {level = level, laps = laps, timeAttack = timeAttack}
  SetTimeAttack(timeAttack)
  SetPlayerType(true)
  SetNumRounds(laps)
  SetRoundTime(0)
  SetKills(0)
  CommitCarSettings()
  -- The HUD and the message screen run before the level: what the race start sends them would
  -- be lost otherwise.
  SilentActivateInterface(screen("hud"))
  SilentActivateInterface(screen("game_interface"))
  if timeAttack then
    InitLevel(level, false, true)
  else
    InitLevel(level, false)
  end
  LoadMissionInfo(level .. "_mission.txt")
  StartLevel()
  -- The race start puts it back to the first place only.
  SetPlaceToFinish(PLACE_TO_FINISH)
  SetLevelStarted(true)
  SetUpdateTime(true)
  ShowCheckPoint()
  PlayMusic(musicFile("race.ogg"))
end

-- Takes the level down; the results are read before this.
local function endRace()
  StopLevel()
  DeleteLevel()
  SetLevelStarted(false)
  SetTemp(1)
  DeactivateInterface(screen("hud"))
  DeactivateInterface(screen("game_interface"))
  if current == "pause" then show(nil) end
  playMenuMusic()
end

local function timeText(m, s, h)
  return string.format("%02d:%02d.%02d", m or 0, s or 0, h or 0)
end

local function readResults()
  local r = {outcome = race.outcome or "lost!", place = race.place, timeAttack = race.timeAttack}
  -- The last lap's clock, then the finished laps as the race stored them.
  race.lapTimes[race.round] = {GetTime()}
  local count, laps = UpdateRoundsTime()
  r.laps = {}
  for i = 1, math.min(race.laps, 5) do
    local stored = laps and laps[4 * i] and {laps[4 * i - 3], laps[4 * i - 2], laps[4 * i - 1]}
    r.laps[i] = stored or race.lapTimes[i]
  end
  r.best = {GetTimeBest()}
  r.score = GetScore()
  r.won = 0
  if r.outcome == "finish!" and not r.timeAttack then r.won = PRIZES[r.place or ""] or 0 end
  if r.timeAttack then r.bestAttack = {GetBestTimeAttack()} end
  local tableIndex = race.level == "level2" and 2 or 1
  r.record = r.outcome == "finish!" and CheckPlayerRecords(tableIndex)
  r.records = GetRecords(tableIndex)
  SaveScore()
  return r
end

local function showResults(r)
  go("results")
  local s = screen("results")
  SetTextString(s, "outcome", r.outcome == "finish!" and "results_finish" or "results_defeat")
  if r.place and not r.timeAttack then
    SetTextString(s, "place", r.place)
  else
    SetText(s, "place", "")
  end
  for i = 1, 5 do
    local lap = r.laps[i]
    SetText(s, "lap" .. i, lap and timeText(lap[1], lap[2], lap[3]) or "-")
  end
  local best = r.timeAttack and r.bestAttack or r.best
  SetTextString(s, "best_label", r.timeAttack and "results_best_attack" or "results_best")
  SetText(s, "best", timeText(best[1], best[2], best[3]))
  SetText(s, "score", tostring(r.score))
  SetText(s, "money", string.format("%.0f", r.won))
  SetTextString(s, "record", r.record and "results_record" or "results_no_record")
  for i = 1, 7 do
    local row = r.records and r.records[i]
    SetText(s, "row" .. i, row and row[1] ~= "" and (row[1] .. "   " .. row[2]) or "")
  end
end

local function finishRace()
  local r = readResults()
  endRace()
  if r.won > 0 then SetMoney(GetMoney() + r.won) end
  if r.outcome == "finish!" then SetNumRacesPassed(GetNumRacesPassed() + 1) end
  race = nil
  showResults(r)
end

local function quitRace()
  endRace()
  race = nil
  goMenu()
end

local function pause()
  SetTemp(0)
  state = "pause"
  show("pause")
end

local function resume()
  SetTemp(1)
  state = "race"
  show(nil)
end

-- --- Commands

local menuChoices = {
  newgame = function() go("profile") SetEditBoxText(screen("profile"), "name", "") end,
  loadgame = function() go("load") end,
  race = function() if hasProfile then go("levels") else go("profile") end end,
  timeattack = function()
    if hasProfile then startRace("level1", 1, true) else go("profile") end
  end,
  options = function() go("options") end,
  quit = function() KillAllTasks() end,
}

local handlers = {}

handlers.any_key = function()
  if state == "intro" then
    StopVideo()
    playMenuMusic()
    goMenu()
  end
end

handlers.standart_action = function(name, pressed)
  if pressed ~= "1" then return end
  if name == "escape" then
    if state == "menu" then
      KillAllTasks()
    elseif state == "race" and race and not race.overTime then
      pause()
    elseif state == "pause" then
      resume()
    elseif state == "profile" or state == "load" or state == "options" or state == "levels" or state == "shop" then
      goMenu()
    end
  elseif state ~= "race" and (name == "enter" or name == "left" or name == "right") then
    PlaySpecialSound("select")
    if name == "enter" and state == "profile" then createProfile() end
  end
end

handlers.menu = function(choice)
  local act = menuChoices[choice or ""]
  if act then act() end
end

handlers.profile = function(choice)
  if choice == "ok" then createProfile() else goMenu() end
end

handlers.load = function(choice)
  local slot = tonumber(choice)
  if slot then loadProfile(slot) else goMenu() end
end

handlers.shop = function(choice)
  if choice == "race" then go("levels") else goMenu() end
end

handlers.levels = function(choice, level, laps)
  if choice == "start" then
    startRace(level or "level1", tonumber(laps) or 3, false)
  else
    go(hasProfile and "shop" or "menu")
    if not hasProfile then refreshMenu() end
  end
end

handlers.options = function() goMenu() end

handlers.pause = function(choice)
  if state ~= "pause" then return end
  if choice == "resume" then
    resume()
  elseif choice == "restart" then
    local again = lastRace
    endRace()
    startRace(again.level, again.laps, again.timeAttack)
  else
    quitRace()
  end
end

handlers.results = function()
  if hasProfile then
    save()
    go("shop")
  else
    goMenu()
  end
end

-- From the message screen and the car.
handlers.race_place = function(place) if race then race.place = place end end
-- The outcome messages always come with "game_over" to the car; the car's script may not run
-- (a car without it), so the outcome alone ends the race too.
handlers.race_outcome = function(outcome)
  if not race then return end
  race.outcome = race.outcome or outcome
  race.overTime = race.overTime or 0
end
handlers.race_over = function()
  if race and not race.overTime then race.overTime = 0 end
end
-- The player's car was destroyed a while ago.
handlers.defeat = function() handlers.race_outcome("lost!") end
-- The level's time ran out: the race is lost unless it was decided already.
handlers.level_failed = function()
  if race and not race.overTime then
    race.outcome = race.outcome or "lost!"
    race.overTime = 0
  end
end

handlers.stop_music = playMenuMusic

handlers.write_failed = function(file) tell("notice_write_failed", file) end
-- The race cannot be driven: back to the menu.
handlers.level_not_loaded = function(level)
  if race then quitRace() end
  tell("notice_level_not_loaded", level)
end

-- --- Start

SetActions(true)
PlayMusic("theme.ogg")
PlayVideo("demo.avi")
show("intro")

while true do
  while SetNextCommand(globalObject) do
    local handler = handlers[GetCurrentCommand(globalObject)]
    if handler then handler(GetCurrentParams(globalObject)) end
  end
  local dt = GetDeltaTime()
  if state == "intro" then
    introTime = introTime + dt
    if introTime >= INTRO_SECONDS then
      StopVideo()
      playMenuMusic()
      goMenu()
    end
  elseif race and (state == "race" or state == "pause") then
    local round = GetCurrentRound()
    if round ~= race.round then race.round = round end
    race.lapTimes[round] = {GetTime()}
    if race.overTime and state == "race" then
      race.overTime = race.overTime + dt
      if race.overTime >= RESULT_DELAY then finishRace() end
    end
  end
  ageNotice(dt)
  if current then UpdateInterface(screens[current]) end
  Update()
end
