-- The shop: the seven catalogues, the items each has unlocked with their prices (a fitted one
-- says so instead), the car's set-up and the money. A frame round a catalogue button shows the
-- chosen one; the shop opens on the first, where the keyboard focus starts. An item or a set-up
-- row is chosen with a click (or Enter); Buy fits the chosen item where the car has room (a part
-- that fills a single place replaces the one there, which is sold), Sell takes the chosen part
-- off for half its price, Auto set-up lets the game fit the best preset the money buys. Buying
-- and selling leave every row where it was. Race and Menu go to the main script.
-- The panel below the lists shows what Buy or Sell would act on: a bought item stays chosen (Buy
-- buys it again where it can), a list changed or a part sold clears it. Its text is wrapped
-- into two lines that end inside the shop's frame.

local RunScreen = assert(dofile("Data/Scripts/screen.lua"), "screen.lua runs no screen")

local ITEM_ROWS = 6
local SELL_SHARE = 0.5

-- The catalogues in the order of the category buttons.
local CATALOGUES = {
  {names = GetWeaponNames, info = GetWeaponInfo, places = {1, 2, 3}},
  {names = GetMineNames, info = GetMineInfo, places = {11}},
  {names = GetSuperWeaponNames, info = GetSuperWeaponInfo, places = {9}, charges = true},
  {names = GetBumperNames, info = GetBumperInfo, places = {6}},
  {names = GetEquipmentNames, info = GetEquipmentInfo, places = {4, 5}},
  {names = GetArmorNames, info = GetArmorInfo, places = {8}},
  {names = GetEngineNames, info = GetEngineInfo, places = {7}},
}
-- The set-up rows: the place in GetCarInfo's eleven values and the catalogue of its part.
local SETUP_ROWS = {
  {place = 1, catalogue = 1}, {place = 2, catalogue = 1}, {place = 3, catalogue = 1},
  {place = 4, catalogue = 5}, {place = 5, catalogue = 5}, {place = 6, catalogue = 4},
  {place = 7, catalogue = 7}, {place = 8, catalogue = 6}, {place = 9, catalogue = 3},
  {place = 11, catalogue = 2},
}
local SETUP_SIZE = 11
local CHARGES = 10 -- the super weapon's count in the set-up
local MOST_CHARGES = 3 -- the super weapons' list is empty from this count on
local EVERY_MISSION = 1000000 -- above every item's mission: the lists name the locked items too
local OPEN_TO_ALL = 15 -- the mission every list opens to in the difficult mode
local TEXT_LINES = {"info_text", "info_text2"}
local TEXT_WIDTH = 624 -- from the panel's left edge to the set-up rows' right one
local TEXT_FONT = "Data/Fonts/small.fnt" -- the panel's font: a glyph's advance on each line
local GLYPH_WIDTH = 12 -- a glyph the font file does not give (or no file): wider than most
local STRINGS_FILE = "Data/strings.txt"

local screen = nil
local category = 1
local offered = {}
local chosenItem = nil -- a name of the current catalogue
local chosenRow = nil -- a set-up row

-- The advance of each byte in the panel's font, read once.
local advances = nil

local function glyphAdvances()
  if advances then return advances end
  advances = {}
  local file = io.open(TEXT_FONT, "r")
  if not file then return advances end
  -- Four header lines (two of them one letter long), then a glyph a line: the byte (or "space")
  -- and its advance, separated by a tab; a later line for a byte wins.
  for line in file:lines() do
    local glyph, width = string.match(line, "^([^\t]+)\t(%d+)")
    if glyph == "space" then glyph = " " end
    if glyph and #glyph == 1 then advances[string.byte(glyph)] = tonumber(width) end
  end
  file:close()
  return advances
end

local function textWidth(text)
  local widths = glyphAdvances()
  local width = 0
  for i = 1, #text do width = width + (widths[string.byte(text, i)] or GLYPH_WIDTH) end
  return width
end

-- The text in lines no wider than the panel, broken between words; what the last line cannot
-- hold stays on it.
local function wrap(text)
  local lines, line = {}, ""
  for word in string.gmatch(text or "", "%S+") do
    local longer = line == "" and word or line .. " " .. word
    if line ~= "" and #lines < #TEXT_LINES - 1 and textWidth(longer) > TEXT_WIDTH then
      lines[#lines + 1] = line
      line = word
    else
      line = longer
    end
  end
  lines[#lines + 1] = line
  return lines
end

local function showText(text)
  local lines = wrap(text)
  for i, name in ipairs(TEXT_LINES) do SetText(screen, name, lines[i] or "") end
end

-- The shop's own messages from the string table, whose lines are "key~text".
local messages = nil

local function message(key)
  if not messages then
    messages = {}
    local file = io.open(STRINGS_FILE, "r")
    if file then
      for line in file:lines() do
        local name, text = string.match(line, "^%s*(shop_[%w_]+)%s*~([^~\r]*)")
        if name then messages[name] = text end
      end
      file:close()
    end
  end
  return messages[key]
end

local function price(catalogue, name)
  local _, cost = CATALOGUES[catalogue].info(name)
  return tonumber(cost) or 0
end

local function describe(catalogue, name)
  local results = {CATALOGUES[catalogue].info(name)}
  return results[1] or name, tonumber(results[2]) or 0, results[#results - 1] or ""
end

local function setup()
  local values = {GetCarInfo()}
  values[CHARGES] = tonumber(values[CHARGES]) or 0
  return values
end

local function fit(values, money)
  SetCarInfo(unpack(values, 1, SETUP_SIZE))
  CommitCarSettings()
  SetMoney(money)
end

-- False for an item of the chosen catalogue the car takes no more of: a part already fitted, or
-- any super weapon while the set-up holds its most charges.
local function canBuy(name)
  local catalogue = CATALOGUES[category]
  local values = setup()
  if catalogue.charges then return values[CHARGES] < MOST_CHARGES end
  for _, place in ipairs(catalogue.places) do
    if values[place] == name then return false end
  end
  return true
end

-- The catalogue's unlocked items in catalogue order, the fitted ones among them, so that a
-- purchase or a sale moves no row: the list is read for a moment with the catalogue's places
-- emptied.
local function unlockedNames()
  local catalogue = CATALOGUES[category]
  local values = setup()
  local bare = {unpack(values, 1, SETUP_SIZE)}
  for _, place in ipairs(catalogue.places) do bare[place] = "" end
  if catalogue.charges then bare[CHARGES] = 0 end
  SetCarInfo(unpack(bare, 1, SETUP_SIZE))
  local count, names = catalogue.names()
  SetCarInfo(unpack(values, 1, SETUP_SIZE))
  return count or 0, names or {}
end

-- What the row below the list says when nothing in it can be bought: the wins that open the
-- next item, or why nothing is left. The locked items are listed for a moment with the mission
-- raised; each win opens one mission.
local function emptyNote()
  local catalogue = CATALOGUES[category]
  if catalogue.charges and setup()[CHARGES] >= MOST_CHARGES then
    return "shop_super_full"
  end
  local mission = GetCurrentMission()
  local open = GetDifficult() == 1 and math.max(mission, OPEN_TO_ALL) or mission
  SetCurrentMission(EVERY_MISSION)
  local count, names = catalogue.names()
  SetCurrentMission(mission)
  local nearest = nil
  for i = 1, count or 0 do
    local results = {catalogue.info(names[i])}
    local opens = tonumber(results[#results])
    if opens and opens > open and (not nearest or opens < nearest) then nearest = opens end
  end
  if nearest == open + 1 then return "shop_opens_next" end
  if nearest then return "shop_opens_later" end
  return "shop_all_fitted"
end

-- The frame round the chosen catalogue's button: where the screen file puts it round the first.
local markOffset = nil

local function markCategory()
  local markX, markY = GetWindowPosition(screen, "cat_mark")
  local _, buttonY = GetWindowPosition(screen, "cat" .. category)
  if not markOffset then
    local _, firstY = GetWindowPosition(screen, "cat1")
    markOffset = markY - firstY
  end
  SetWindowPosition(screen, "cat_mark", markX, buttonY + markOffset)
end

local function refresh()
  SetText(screen, "money", string.format("%.0f", GetMoney()))
  markCategory()
  local count, names = unlockedNames()
  offered = {}
  local buyable = false
  for i = 1, math.min(count, ITEM_ROWS) do
    offered[i] = names[i]
    buyable = buyable or canBuy(names[i])
  end
  for i = 1, ITEM_ROWS do
    local name = offered[i]
    SetWindowVisible(screen, "item" .. i, name ~= nil)
    if name then
      SetText(screen, "item" .. i .. "_text", (describe(category, name)))
      -- A super weapon is bought once per charge: its row keeps its price.
      if canBuy(name) or CATALOGUES[category].charges then
        SetText(screen, "item" .. i .. "_price", string.format("%.0f", price(category, name)))
      else
        SetTextString(screen, "item" .. i .. "_price", "shop_fitted")
      end
    else
      SetText(screen, "item" .. i .. "_text", "")
      SetText(screen, "item" .. i .. "_price", "")
    end
  end
  local noteRow = #offered + 1
  if not buyable and noteRow <= ITEM_ROWS then
    SetTextString(screen, "item" .. noteRow .. "_text", emptyNote())
  end
  local values = setup()
  for i, row in ipairs(SETUP_ROWS) do
    local name = values[row.place] or ""
    if name == "" then
      SetTextString(screen, "setup" .. i .. "_text", "shop_slot_empty")
    else
      local title = describe(row.catalogue, name)
      if row.place == 9 then title = title .. " x" .. values[CHARGES] end
      SetText(screen, "setup" .. i .. "_text", title)
    end
  end
  UpdateInterfaceBuffers(screen)
end

local function showItem(catalogue, name)
  local title, cost, text = describe(catalogue, name)
  SetText(screen, "info_name", title)
  SetTextString(screen, "info_price_label", "shop_price")
  SetText(screen, "info_price", string.format("%.0f", cost))
  showText(text)
end

local function clearPanel()
  SetText(screen, "info_name", "")
  SetText(screen, "info_price_label", "")
  SetText(screen, "info_price", "")
  showText("")
end

-- A message in place of the item: nothing stays chosen that the panel no longer shows.
local function tell(key)
  clearPanel()
  chosenItem, chosenRow = nil, nil
  local text = message(key)
  if text then
    showText(text)
  else
    SetTextString(screen, TEXT_LINES[1], key)
  end
end

-- The main script keeps the profiles' money and set-up on disk; it answers "not_saved" when the
-- disk refused them, with "kept" when an earlier save of the profile is still there.
local function saveChange()
  SendCommandByName("main", "shop_changed", "")
end

-- Money back for the part in one place of the set-up, and the place emptied.
local function takeOff(values, catalogue, place)
  local name = values[place] or ""
  if name == "" then return 0 end
  local back = price(catalogue, name) * SELL_SHARE
  if place == 9 then
    back = back * values[CHARGES]
    values[CHARGES] = 0
  end
  values[place] = ""
  return back
end

local function buy()
  if not chosenItem then return tell("shop_choose_item") end
  local catalogue = CATALOGUES[category]
  if not canBuy(chosenItem) then
    return tell(catalogue.charges and "shop_super_full" or "shop_fitted_already")
  end
  local cost = price(category, chosenItem)
  local money = GetMoney()
  local values = setup()
  local refund = 0
  local place = nil
  for _, candidate in ipairs(catalogue.places) do
    if (values[candidate] or "") == "" then
      place = candidate
      break
    end
  end
  if catalogue.charges and values[9] == chosenItem then
    place = 9
  elseif not place and #catalogue.places == 1 then
    place = catalogue.places[1]
    refund = takeOff(values, category, place)
  end
  if not place then return tell("shop_no_room") end
  if money + refund < cost then return tell("shop_no_money") end
  values[place] = chosenItem
  if catalogue.charges then values[CHARGES] = values[CHARGES] + 1 end
  fit(values, money + refund - cost)
  refresh()
  saveChange()
end

local function sell()
  if not chosenRow then return tell("shop_choose_part") end
  local row = SETUP_ROWS[chosenRow]
  local values = setup()
  if (values[row.place] or "") == "" then return tell("shop_choose_part") end
  local refund
  if row.place == 9 and values[CHARGES] > 1 then
    refund = price(row.catalogue, values[9]) * SELL_SHARE
    values[CHARGES] = values[CHARGES] - 1
  else
    refund = takeOff(values, row.catalogue, row.place)
  end
  fit(values, GetMoney() + refund)
  -- The panel showed the part sold.
  clearPanel()
  chosenRow = nil
  refresh()
  saveChange()
end

local function press(name)
  local number = tonumber(string.match(name, "%d+$") or "")
  if string.match(name, "^cat%d$") and CATALOGUES[number] then
    category = number
    chosenItem, chosenRow = nil, nil
    clearPanel()
    refresh()
  elseif string.match(name, "^item%d$") and offered[number] then
    chosenItem, chosenRow = offered[number], nil
    showItem(category, chosenItem)
  elseif string.match(name, "^setup%d+$") and SETUP_ROWS[number] then
    chosenItem, chosenRow = nil, number
    local row = SETUP_ROWS[number]
    local part = setup()[row.place] or ""
    if part ~= "" then showItem(row.catalogue, part) else clearPanel() end
  elseif name == "buy" then
    buy()
  elseif name == "sell" then
    sell()
  elseif name == "auto" then
    AutoSetting()
    CommitCarSettings()
    chosenItem, chosenRow = nil, nil
    clearPanel()
    refresh()
    saveChange()
  else
    SendCommandByName("main", "shop", name)
  end
end

RunScreen{
  lock = "back",
  opened = function(shown)
    screen = shown
    -- The frame lies under the buttons' edges: it must not catch the pointer before them.
    LockButton(screen, "cat_mark")
    category = 1
    chosenItem, chosenRow = nil, nil
    clearPanel()
    refresh()
  end,
  button = function(name) press(name or "") end,
  commands = {
    not_saved = function(kept) tell(kept == "kept" and "shop_not_saved" or "shop_not_saved_new") end,
  },
}
