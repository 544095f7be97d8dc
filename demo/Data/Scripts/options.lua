-- The options: sound and music volume in tenths, the difficulty (0 to 3) and the controls. A
-- click on a control waits for the next key released ("key_assign") and binds the action to it
-- at once; Save writes the bindings (Actions.cfg) and goes back, as Back does.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

local ROWS = 10
local STEP = 0.1
local MAX_DIFFICULTY = 3

local screen = nil
local waiting = nil -- the text of the action that waits for its key

local function clamp(value, low, high)
  return math.max(low, math.min(high, value))
end

local function percent(value)
  return string.format("%d%%", math.floor(value * 100 + 0.5))
end

local function refresh()
  SetText(screen, "sound_text", percent(GetSoundVolume()))
  SetText(screen, "music_text", percent(GetMusicVolume()))
  SetText(screen, "diff_text", tostring(GetDifficulty()))
  local count, keys, texts = GetActionNames()
  for i = 1, ROWS do
    local shown = i <= (count or 0)
    SetWindowVisible(screen, "act" .. i, shown)
    SetText(screen, "act" .. i .. "_text", shown and (texts[i] .. ":   " .. keys[i]) or "")
  end
  if waiting then
    SetTextString(screen, "hint", "options_press_key")
    SetText(screen, "hint_action", waiting)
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
  if choices[name] then
    choices[name]()
  elseif row then
    local _, _, texts = GetActionNames()
    if texts[row] then
      waiting = texts[row]
      SetAssignKey()
    end
  elseif name == "save" then
    SaveActions()
    SendCommandByName("main", "options", "save")
    return
  else
    SendCommandByName("main", "options", "back")
    return
  end
  refresh()
end

RunScreen{
  lock = "back",
  opened = function(shown)
    screen = shown
    waiting = nil
    refresh()
  end,
  button = function(name) press(name or "") end,
  commands = {
    key_assign = function(key)
      if not waiting then return end
      SetAction(waiting, key, false)
      UpdateActions()
      waiting = nil
      refresh()
    end,
  },
}
