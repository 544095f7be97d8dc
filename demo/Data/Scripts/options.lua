-- The options: sound and music volume in tenths, the difficulty (0 to 3, shown in words) and the
-- controls. A click on a control (or Enter on it) waits for the next key released ("key_assign")
-- and binds the action to it; a key another action holds goes to that action's old key, so both
-- stay bound. Save writes the bindings (Actions.cfg) and goes back; Back and Escape go back and
-- drop the unsaved bindings. Escape while the screen waits for a key only ends the wait.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

local ROWS = 13 -- the rows of options1024.int: every action of Actions.cfg
local STEP = 0.1
local MAX_DIFFICULTY = 3
local DIFFICULTIES = {[0] = "options_diff_easy", "options_diff_normal", "options_diff_hard",
                      "options_diff_hardest"}
local UNBOUND = "undefined key"
-- Keys the game keeps for itself: Escape ends the wait (and pauses a race).
local RESERVED = {["Esc"] = true, [UNBOUND] = true}

local screen = nil
local waiting = nil -- the text of the action that waits for its key
local hint = nil -- a string key shown below the volumes until the next choice
local changed = false -- bindings changed since the screen came up or the last save

local function clamp(value, low, high)
  return math.max(low, math.min(high, value))
end

local function percent(value)
  return string.format("%d%%", math.floor(value * 100 + 0.5))
end

local function refresh()
  SetText(screen, "sound_text", percent(GetSoundVolume()))
  SetText(screen, "music_text", percent(GetMusicVolume()))
  local difficulty = GetDifficulty()
  if DIFFICULTIES[difficulty] then
    SetTextString(screen, "diff_text", DIFFICULTIES[difficulty])
  else
    SetText(screen, "diff_text", tostring(difficulty))
  end
  local count, keys, texts = GetActionNames()
  for i = 1, ROWS do
    local shown = i <= (count or 0)
    SetWindowVisible(screen, "act" .. i, shown)
    SetText(screen, "act" .. i .. "_text", shown and (texts[i] .. ":   " .. keys[i]) or "")
  end
  if waiting then
    SetTextString(screen, "hint", "options_press_key")
    SetText(screen, "hint_action", waiting)
  elseif hint then
    SetTextString(screen, "hint", hint)
    SetText(screen, "hint_action", "")
  else
    SetText(screen, "hint", "")
    SetText(screen, "hint_action", "")
  end
  UpdateInterfaceBuffers(screen)
end

-- Volumes are kept on the tenths so that repeated steps do not drift.
local function stepVolume(value, direction)
  return clamp(math.floor(value * 10 + 0.5) / 10 + direction * STEP, 0, 1)
end

-- The action of that text gets the key; the action that held the key takes the old one.
local function bind(action, key)
  if RESERVED[key] then
    hint = "options_key_reserved"
    return
  end
  local count, keys, texts = GetActionNames()
  local old, holder = nil, nil
  for i = 1, count or 0 do
    if texts[i] == action then old = keys[i] end
    if keys[i] == key and texts[i] ~= action then holder = texts[i] end
  end
  if old == key then return end
  SetAction(action, key, false)
  if holder and old and old ~= UNBOUND then
    SetAction(holder, old, false)
    hint = "options_keys_swapped"
  end
  changed = true
end

-- Back to the bindings of the file, as they were before this visit.
local function dropChanges()
  if changed then LoadActions("Actions.cfg") end
  changed = false
end

local function leave(choice)
  waiting = nil
  if choice == "save" then
    -- Writes the file and makes the keys follow the new bindings.
    UpdateActions()
    changed = false
  else
    dropChanges()
  end
  SendCommandByName("main", "options", choice)
end

local choices = {
  sound_down = function() SetSoundVolume(stepVolume(GetSoundVolume(), -1)) end,
  sound_up = function() SetSoundVolume(stepVolume(GetSoundVolume(), 1)) end,
  music_down = function() SetMusicVolume(stepVolume(GetMusicVolume(), -1)) end,
  music_up = function() SetMusicVolume(stepVolume(GetMusicVolume(), 1)) end,
  diff_down = function() SetDifficulty(clamp(GetDifficulty() - 1, 0, MAX_DIFFICULTY)) end,
  diff_up = function() SetDifficulty(clamp(GetDifficulty() + 1, 0, MAX_DIFFICULTY)) end,
}

local function press(name)
  local row = tonumber(string.match(name, "^act(%d+)$") or "")
  hint = nil
  if choices[name] then
    choices[name]()
  elseif row then
    local _, _, texts = GetActionNames()
    if texts[row] then
      waiting = texts[row]
      SetAssignKey()
    end
  elseif name == "save" then
    return leave("save")
  else
    return leave("back")
  end
  refresh()
end

RunScreen{
  lock = "back",
  opened = function(shown)
    screen = shown
    waiting = nil
    hint = nil
    changed = false
    refresh()
  end,
  button = function(name) press(name or "") end,
  commands = {
    key_assign = function(key)
      if not waiting then return end
      bind(waiting, key)
      waiting = nil
      refresh()
    end,
    -- From the main script: Escape ends the wait for a key, or leaves as Back does.
    escape = function()
      if waiting then
        waiting = nil
        refresh()
      else
        leave("back")
      end
    end,
  },
}
