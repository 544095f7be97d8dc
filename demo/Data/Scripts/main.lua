-- The game's flow: intro, main menu, profile, load, shop, race choice, race, pause, results and
-- options. Each screen has its own script, which reports its choices here as commands named
-- after the screen ("menu", "profile", ...); this script switches the screens, starts and ends
-- the races and keeps each profile's money and car set-up beside its save (shop_file.lua).
--
-- Time is read only through the engine (GetDeltaTime), never through os.time or os.clock, and
-- nothing here draws random numbers: two runs with the same input play the same.

local START_MONEY = 1000
local INTRO_SECONDS = 3 -- the length of demo.avi
local RESULT_DELAY = 3 -- seconds the finish or defeat message shows before the results
local PLACE_TO_FINISH = 2 -- the third place still finishes
local PRIZES = {["1st"] = 500, ["2nd"] = 300, ["3rd"] = 150}
local FINISHING_PLACES = 3 -- the race names these; a car behind them has lost
local shopFile = assert(dofile("Data/Scripts/shop_file.lua"), "shop_file.lua keeps no shop")
local SETUP_SIZE = shopFile.SETUP_SIZE
local SUPER_COUNT = 10 -- the super weapon's charges among the set-up values, after its name
local FIRST_RACES_PASSED = 1 -- a new profile's count: no race won yet
-- The cars stand and the lap and checkpoint clocks wait while the HUD counts down; the level's
-- time limit (the HUD's "time") runs from the race's start, the countdown within its ten minutes.
local COUNTDOWN_SECONDS = 3
-- The most a frame counts on the countdown: the world moves no more than this in a frame, so on a
-- slow machine each number shows for a second of play, as the race's own clocks count.
local LONGEST_RACE_STEP = 0.05
local RESULT_LAP_ROWS = 5 -- the results' lap times, as many as a race has laps at most

local screens = {}
local current = nil -- the screen on show
local state = "intro"
local introTime = 0
local race = nil -- the race being driven: level, laps, timeAttack, place, outcome, overTime
local lastRace = {level = "level1", laps = 3}
local hasProfile = false
local playSlot = nil -- the save slot of the profile in play, nil while it has none
local loadAsking = false -- the load screen asks whether to delete a save

-- --- Screens

-- Screens draw on layer 200 and the fonts on their own layers (201, 202), so every screen's texts
-- lie on its own windows; the HUD's among them. The race's screens are not drawn under the pause
-- menu.
local function screen(name)
  if not screens[name] then screens[name] = CreateInterface(name, 0) end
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

-- True when a save slot holds a profile (a deleted slot's file is empty and names none).
local function anySavedProfile()
  local _, names = GetSaves()
  for _, name in pairs(names or {}) do
    if name ~= "" then return true end
  end
  return false
end

local function refreshMenu()
  local menu = screen("menu")
  if hasProfile then
    SetText(menu, "profile", GetProfileName() .. "   " .. string.format("%.0f", GetMoney()))
  else
    SetTextString(menu, "profile", anySavedProfile() and "menu_saved_profiles" or "menu_no_profile")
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
-- few seconds at the top of whatever screen is on show, in words, never as a file's path.

local NOTICE_SECONDS = 6
local noticeTime = nil
local noticeText = {message = "blank", detail = "blank"}
local noticeInRace = nil -- which of the notice's two plates shows

-- The race's HUD has its Pause button where the menus' plate goes: it gets a plate of its own.
local function placeNotice()
  local inRace = race ~= nil and current == nil
  if inRace == noticeInRace then return end
  noticeInRace = inRace
  local notice = screen("notice")
  SetWindowVisible(notice, "plate", not inRace)
  SetWindowVisible(notice, "race_plate", inRace)
  local shown, hidden = inRace and "race_" or "", inRace and "" or "race_"
  for _, line in ipairs({"message", "detail"}) do
    SetTextString(notice, shown .. line, noticeText[line])
    SetTextString(notice, hidden .. line, "blank")
  end
  UpdateInterfaceBuffers(notice)
end

local function tell(key, detailKey)
  noticeText.message, noticeText.detail = key, detailKey or "blank"
  noticeInRace = nil
  placeNotice()
  if not noticeTime then SilentActivateInterface(screens.notice) end
  noticeTime = 0
end

local function ageNotice(dt)
  if not noticeTime then return end
  noticeTime = noticeTime + dt
  if noticeTime >= NOTICE_SECONDS then
    DeactivateInterface(screens.notice)
    noticeTime = nil
  else
    placeNotice()
  end
end

-- What the player knows each file the engine writes as (matched in its lower-case name).
local WRITE_NOTICES = {
  {"\\saves\\", "notice_game_not_saved"},
  {"scores.dat", "notice_records_not_saved"},
  {"actions.cfg", "notice_controls_not_saved"},
  {"config.cfg", "notice_settings_not_saved"},
}

local function writeNotice(file)
  local name = string.lower(file or "")
  for _, known in ipairs(WRITE_NOTICES) do
    if string.find(name, known[1], 1, true) then return known[2] end
  end
  return "notice_file_not_saved"
end

-- --- Money and set-up per profile (the save games hold neither)

local function newProfileValues()
  InitPlayer()
  return START_MONEY, {GetCarInfo()}
end

-- The money and set-up of the profile in play, into its slot's entry; false when the disk refused
-- them, or when the profile has no save for them to go with (its first save was refused).
local function writeShopEntry()
  if not playSlot then return false end
  return shopFile.write({[playSlot] = {values = shopFile.current()}})
end

-- The shop screen shows it; its script hears commands in the order they were sent, so this
-- follows the screen's opening. "kept" when the file still holds an earlier entry of the profile,
-- "new" when it holds none of it.
local function tellShopNotSaved(newProfile)
  local kept = not newProfile and playSlot ~= nil and
                   shopFile.entry(playSlot, GetProfileName()) ~= nil
  SendCommandByName("shop", "not_saved", kept and "kept" or "new")
end

local function restoreShopEntry()
  local fields = playSlot and shopFile.entry(playSlot, GetProfileName())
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

local SLOT_COUNT = 6

-- A save of the profile with its money and set-up, as one: the entry for the save goes to the
-- shop file first, beside the one of the save it replaces, and the save after it (see
-- shop_file.lua). A profile without a slot yet gets it for every slot, as the engine chooses the
-- slot and keeps it (the scripts cannot ask for it); the slot whose save changed is the one it
-- wrote, noted so that deleting that slot can end the profile's play. Nothing is saved when the
-- shop file cannot take the entry: the save and the entry on disk stay as they were. True when
-- the entry was written.
local function saveWith(write)
  local values = shopFile.current()
  local changes = {}
  for slot = 0, SLOT_COUNT - 1 do
    if playSlot == nil or playSlot == slot then changes[slot] = {values = values, next = true} end
  end
  if not shopFile.write(changes) then
    tell("notice_game_not_saved", "notice_disk_refused")
    return false
  end
  local before = shopFile.stamps()
  write()
  local after = shopFile.stamps()
  for slot = 0, SLOT_COUNT - 1 do
    if after[slot] ~= before[slot] and after[slot] ~= "" then playSlot = slot end
  end
  -- Settles the entry as the save's own; a stop before it leaves that to the next write.
  shopFile.write()
  return true
end

local function save()
  return saveWith(SaveGame)
end

-- --- The season: a won race (first place, not a time attack) counts in the races passed, which the
-- save holds; the mission, which opens the shop's items, is that count, so a new profile starts
-- at mission 1 and each win opens the next.

local function setMissionFromWins()
  SetCurrentMission(math.max(GetNumRacesPassed(), FIRST_RACES_PASSED))
end

local function countWin()
  SetNumRacesPassed(math.max(GetNumRacesPassed(), FIRST_RACES_PASSED) + 1)
  setMissionFromWins()
end

-- --- Profiles

local function createProfile()
  local name = GetEditBoxText(screen("profile"), "name") or ""
  if name == "" then name = "PLAYER" end
  SetProfileName(name)
  -- The last profile's count would carry over otherwise.
  SetNumRacesPassed(FIRST_RACES_PASSED)
  setMissionFromWins()
  InitPlayer()
  SetPlayerName("democar")
  SetMoney(START_MONEY)
  CommitCarSettings()
  -- Writes the profile's first save and gives it its slot: a free one, never that of another
  -- profile of the same name.
  playSlot = nil
  hasProfile = true
  local saved = saveWith(function() NewPlayer("democar") end)
  go("shop")
  if not saved then tellShopNotSaved(true) end
end

local function loadProfile(slot)
  LoadGame("save" .. slot .. ".sav")
  playSlot = slot
  setMissionFromWins()
  restoreShopEntry()
  hasProfile = true
  go("shop")
end

-- --- Races

local function startRace(level, laps, timeAttack)
  show(nil)
  state = "race"
  -- The points the race had to start from: the awards counted on the way (the message screen adds
  -- them) stay when the race ends, finished or lost, and go with a race left from the pause menu.
  race = {level = level, laps = laps, timeAttack = timeAttack, pointsBefore = GetPoints()}
  lastRace = {level = level, laps = laps, timeAttack = timeAttack}
  -- The last race's laps, places and bonuses must not carry over into this one; money and the
  -- set-up stay.
  ClearGameData()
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
  -- The loading screen while the level loads.
  InitWarning(30)
  if timeAttack then
    InitLevel(level, false, true)
  else
    InitLevel(level, false)
  end
  LoadMissionInfo(level .. "_mission.txt")
  InitWarning(100)
  StartLevel()
  -- The race start puts it back to the first place only.
  SetPlaceToFinish(PLACE_TO_FINISH)
  ShowCheckPoint()
  PlayMusic(musicFile("race.ogg"))
  -- The countdown: every car held, the lap, race and checkpoint clocks stopped until "go".
  race.countdown = COUNTDOWN_SECONDS
  LockPlayers(true)
  SetLevelStarted(false)
  SetUpdateTime(false)
  SendCommandByName("game_interface", "countdown", tostring(COUNTDOWN_SECONDS))
end

-- One step of the countdown; at its end the race is on.
local function countDown(dt)
  local before = math.ceil(race.countdown)
  race.countdown = race.countdown - dt
  local now = math.ceil(race.countdown)
  if race.countdown <= 0 then
    race.countdown = nil
    LockPlayers(false)
    SetLevelStarted(true)
    SetUpdateTime(true)
    SendCommandByName("game_interface", "countdown", "0")
  elseif now ~= before then
    SendCommandByName("game_interface", "countdown", tostring(now))
  end
end

-- The race's own screens hide under the pause menu; the HUD's pause button is locked meanwhile,
-- so that the keyboard focus and Enter stay on the menu.
local function showRaceScreens(on)
  local flag = on and "1" or "0"
  SendCommandByName("gamemenu", "race_screens", flag)
  SendCommandByName("game_interface", "race_screens", flag)
  if on then UnlockButton(screen("hud"), "pause") else LockButton(screen("hud"), "pause") end
end

-- The super weapon's charges set off in the race are spent: the race's set-up counts them down,
-- and the next race starts from the shop's. A car with none left carries no super weapon. Saved at
-- once: a race left from the pause menu has no results to save it.
local function keepSpentCharges()
  local spent = {GetRealCarInfo()}
  local values = {GetCarInfo()}
  local left = tonumber(spent[SUPER_COUNT]) or 0
  if left >= (tonumber(values[SUPER_COUNT]) or 0) then return end
  values[SUPER_COUNT] = math.max(left, 0)
  if values[SUPER_COUNT] == 0 then values[SUPER_COUNT - 1] = "" end
  SetCarInfo(unpack(values, 1, SETUP_SIZE))
  if hasProfile then writeShopEntry() end
end

-- Takes the level down; the results are read before this.
local function endRace()
  keepSpentCharges()
  StopLevel()
  DeleteLevel()
  SetLevelStarted(false)
  SetTemp(1)
  DeactivateInterface(screen("hud"))
  DeactivateInterface(screen("game_interface"))
  if current == "pause" then
    show(nil)
    showRaceScreens(true)
  end
  playMenuMusic()
end

-- Every time on the results reads mm:ss.hh; a time never driven reads "-".
local function timeText(m, s, h)
  m, s, h = tonumber(m) or 0, tonumber(s) or 0, tonumber(h) or 0
  if m == 0 and s == 0 and h == 0 then return "-" end
  return string.format("%02d:%02d.%02d", m, s, h)
end

-- The record tables write their times as mm:ss:hh.
local function recordTimeText(text)
  local m, s, h = string.match(text or "", "^(%d+):(%d+):(%d+)$")
  if not m then return text or "" end
  return timeText(m, s, h)
end

-- The string key of a place: "1st", "2nd", ... "12th".
local function ordinal(place)
  local last, tens = place % 10, math.floor(place / 10) % 10
  if tens ~= 1 and last >= 1 and last <= 3 then
    return place .. ({"st", "nd", "rd"})[last]
  end
  return place .. "th"
end

-- The player's place in the standings: the cars from the lowest lap score up, the player "11".
local function standingsPlace()
  local order = SetPlayersPanel()
  if type(order) ~= "table" then return nil end
  for i, key in ipairs(order) do
    if key == "11" then return #order - i + 1 end
  end
  return nil
end

local function readResults()
  local r = {outcome = race.outcome or "lost!", place = race.place, timeAttack = race.timeAttack}
  -- The race names the first three places of a finish; any other end takes the standings' one,
  -- behind the three finishing places when others took them.
  if not r.place and not r.timeAttack then
    local place = standingsPlace()
    if race.placesTaken then place = math.max(place or 0, FINISHING_PLACES + 1) end
    if place then r.place = ordinal(place) end
  end
  -- Only the laps driven to their end, as the race stored them.
  r.lapCount = math.min(race.laps, RESULT_LAP_ROWS)
  local finished = math.min(math.max(GetCurrentRound() - 1, 0), r.lapCount)
  local _, laps = UpdateRoundsTime()
  r.laps = {}
  for i = 1, finished do
    if laps and laps[4 * i] then r.laps[i] = {laps[4 * i - 3], laps[4 * i - 2], laps[4 * i - 1]} end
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
  -- The race's laps only; the rows below them stay empty.
  for i = 1, RESULT_LAP_ROWS do
    local lap = r.laps[i]
    local raced = i <= r.lapCount
    SetTextString(s, "lap" .. i .. "_label", raced and "results_lap" .. i or "blank")
    SetText(s, "lap" .. i, raced and (lap and timeText(lap[1], lap[2], lap[3]) or "-") or "")
  end
  local best = r.timeAttack and r.bestAttack or r.best
  SetTextString(s, "best_label", r.timeAttack and "results_best_attack" or "results_best")
  SetText(s, "best", timeText(best[1], best[2], best[3]))
  SetText(s, "score", tostring(r.score))
  SetText(s, "money", string.format("%.0f", r.won))
  SetTextString(s, "record", r.record and "results_record" or "results_no_record")
  -- Names and times in columns of their own, whatever a name's length.
  for i = 1, 7 do
    local row = r.records and r.records[i]
    local used = row and row[1] ~= ""
    SetText(s, "row" .. i, used and row[1] or "")
    SetText(s, "row" .. i .. "_time", used and recordTimeText(row[2]) or "")
  end
end

local function finishRace()
  local r = readResults()
  endRace()
  if r.won > 0 then SetMoney(GetMoney() + r.won) end
  if r.outcome == "finish!" and not r.timeAttack and r.place == "1st" then countWin() end
  race = nil
  showResults(r)
end

-- A race left from the pause menu counts for nothing: no prize, no win, no points.
local function dropRacePoints()
  if race and race.pointsBefore then SetPoints(race.pointsBefore) end
end

local function quitRace()
  dropRacePoints()
  endRace()
  race = nil
  goMenu()
end

local function pause()
  SetTemp(0)
  state = "pause"
  showRaceScreens(false)
  show("pause")
end

local function resume()
  SetTemp(1)
  state = "race"
  show(nil)
  showRaceScreens(true)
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

local function skipIntro()
  if state == "intro" then
    StopVideo()
    playMenuMusic()
    goMenu()
  end
end

handlers.any_key = skipIntro

-- A click skips the intro too (the mouse reports 0 on press).
handlers.key_action = function(name, pressed)
  if (name == "mouse1" or name == "mouse2") and pressed == "0" then skipIntro() end
end

-- Escape goes back as each screen's Back button does; the menu and the options answer it
-- themselves (the quit question, the wait for a key).
local escapes = {
  menu = function() SendCommandByName("menu", "escape", "") end,
  options = function() SendCommandByName("options", "escape", "") end,
  race = function() if race and not race.overTime then pause() end end,
  pause = function() resume() end,
  profile = function() goMenu() end,
  -- The load screen takes back its delete question first.
  load = function()
    if loadAsking then SendCommandByName("load", "escape", "") else goMenu() end
  end,
  shop = function() goMenu() end,
  levels = function() handlers.levels("cancel") end,
  results = function() handlers.results() end,
}

handlers.standart_action = function(name, pressed)
  if pressed ~= "1" then return end
  if name == "escape" then
    if escapes[state] then escapes[state]() end
  elseif state ~= "race" and (name == "enter" or name == "left" or name == "right") then
    PlaySpecialSound("select")
    -- Left and Right choose between a question's Yes and No.
    if (state == "menu" or state == "load") and name ~= "enter" then
      SendCommandByName(state, name, "")
    end
  end
end

-- The HUD's pause button.
handlers.hud = function(choice)
  if choice == "pause" and state == "race" then escapes.race() end
end

handlers.menu = function(choice)
  local act = menuChoices[choice or ""]
  if act then act() end
end

handlers.profile = function(choice)
  if choice == "ok" then createProfile() else goMenu() end
end

-- A deleted slot that held the profile in play ends its play: nothing saves it back, and the menu
-- says there is no profile.
local function dropDeletedProfile(slot)
  if not hasProfile or slot == nil or slot ~= playSlot then return end
  hasProfile = false
  playSlot = nil
  -- Its slot is forgotten with it.
  SetProfileName("")
end

handlers.load = function(choice, param)
  if choice == "asking" then
    loadAsking = param == "1"
    return
  end
  loadAsking = false
  if choice == "deleted" then return dropDeletedProfile(tonumber(param)) end
  local slot = tonumber(choice)
  if slot then loadProfile(slot) else goMenu() end
end

handlers.shop = function(choice)
  if choice == "race" then go("levels") else goMenu() end
end

-- A purchase, a sale or the automatic set-up: saved as it is made.
handlers.shop_changed = function()
  if hasProfile and not writeShopEntry() then tellShopNotSaved() end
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
    dropRacePoints()
    endRace()
    startRace(again.level, again.laps, again.timeAttack)
  else
    quitRace()
  end
end

handlers.results = function()
  if hasProfile then
    local saved = save()
    go("shop")
    if not saved then tellShopNotSaved() end
  else
    goMenu()
  end
end

-- From the message screen and the car.
handlers.race_place = function(place) if race then race.place = place end end
handlers.race_places_taken = function() if race then race.placesTaken = true end end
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

handlers.write_failed = function(file) tell(writeNotice(file), "notice_disk_refused") end
-- The race cannot be driven: back to the menu.
handlers.level_not_loaded = function()
  if race then quitRace() end
  tell("notice_level_not_loaded", "notice_level_broken")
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
  elseif race and state == "race" then
    if race.countdown then countDown(math.min(dt, LONGEST_RACE_STEP)) end
    if race and race.overTime then
      race.overTime = race.overTime + dt
      if race.overTime >= RESULT_DELAY then finishRace() end
    end
  end
  ageNotice(dt)
  if current then UpdateInterface(screens[current]) end
  -- After the screen, so that it lies on top.
  if noticeTime then UpdateInterface(screens.notice) end
  Update()
end
