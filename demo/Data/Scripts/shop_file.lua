-- The profiles' money and car set-up, which the save games do not hold: Data/Saves/shop.txt, one
-- line an entry, fields separated by tabs. A script loads this file (from the data folder, where
-- the game runs) and gets a table of functions back.
--
-- An entry belongs to a save slot, not to a name, since two profiles may share a name:
--   name, money, the eleven set-up values, slot (0 to 5), "of" or "after", stamp
-- The stamp tells apart the saves a slot has held (its file's size and a hash of its bytes). An
-- "of" entry is the money and set-up of the save with that stamp; an "after" entry is those of
-- the save about to replace the one with that stamp. A save is two files, and only a rename
-- makes either of them change, so it goes: the "after" entry is added beside the "of" one, the
-- save is written, then the entries are settled. Whenever the program stops, the slot's save on
-- disk picks its own entry: while it still has the stamp the "after" entry names, the save was
-- not replaced and the "of" entry holds; once it differs, the "after" entry is its own. Every
-- write of this file first settles what an earlier stop left, and every save is written after a
-- write of this file, so an "after" entry never outlives the save it was made for.
--
-- Lines of one name, money and the set-up only (the files of earlier versions, keyed by name)
-- still load for a slot of that name that has no entry of its own, and are kept while one does.

local FILE = "Data/Saves/shop.txt"
local SLOT_COUNT = 6
local SETUP_SIZE = 11
local VALUE_COUNT = SETUP_SIZE + 2 -- name, money, set-up
local HASH_MODULUS = 4294967291 -- a prime below 2^32: every step stays exact in a double

local shopFile = {FILE = FILE, SETUP_SIZE = SETUP_SIZE}

-- "" for a slot with no save (missing or empty file).
local function stampOf(slot)
  local file = io.open("Data/Saves/save" .. slot .. ".sav", "rb")
  if not file then return "" end
  local bytes = file:read("*a") or ""
  file:close()
  if bytes == "" then return "" end
  local hash = 0
  for at = 1, #bytes, 4096 do
    local chunk = {string.byte(bytes, at, math.min(at + 4095, #bytes))}
    for i = 1, #chunk do hash = (hash * 31 + chunk[i]) % HASH_MODULUS end
  end
  return string.format("%d.%.0f", #bytes, hash)
end

-- Each slot's stamp, keyed 0 to 5.
function shopFile.stamps()
  local stamps = {}
  for slot = 0, SLOT_COUNT - 1 do stamps[slot] = stampOf(slot) end
  return stamps
end

local function split(line)
  local fields = {}
  for field in string.gmatch(line .. "\t", "([^\t\r]*)\t") do fields[#fields + 1] = field end
  return fields
end

-- The lines of the file: {slot, state, stamp, values} or {values} for a name's line, where
-- values are the name, the money and the set-up. Broken lines are left out.
local function readLines()
  local lines = {}
  -- Only the file itself: the writer never removes it before the new one takes its place, and a
  -- new file left behind may be any part of a write.
  local file = io.open(FILE, "r")
  if not file then return lines end
  for line in file:lines() do
    local fields = split(line)
    local name, money = fields[1], tonumber(fields[2])
    if name and name ~= "" and money then
      local values = {unpack(fields, 1, VALUE_COUNT)}
      if #fields == VALUE_COUNT then
        lines[#lines + 1] = {values = values}
      elseif #fields == VALUE_COUNT + 3 then
        local slot, state = tonumber(fields[VALUE_COUNT + 1]), fields[VALUE_COUNT + 2]
        if slot and slot >= 0 and slot < SLOT_COUNT and slot == math.floor(slot) and
           (state == "of" or state == "after") then
          lines[#lines + 1] = {slot = slot, state = state, stamp = fields[VALUE_COUNT + 3],
                               values = values}
        end
      end
    end
  end
  file:close()
  return lines
end

-- What the file holds for the saves now on disk: the values of each slot's own entry, by slot,
-- and the name lines, by name (the last of a name wins).
local function settle(lines, stamps)
  local bySlot, replaced, byName = {}, {}, {}
  for _, line in ipairs(lines) do
    local stamp = line.slot and stamps[line.slot]
    if not line.slot then
      byName[line.values[1]] = line.values
    elseif stamp ~= "" then
      if line.state == "after" and line.stamp ~= stamp then
        bySlot[line.slot], replaced[line.slot] = line.values, true
      elseif line.state == "of" and line.stamp == stamp and not replaced[line.slot] then
        bySlot[line.slot] = line.values
      end
    end
  end
  return bySlot, byName
end

-- The money and set-up of the save in a slot, whose profile is `name`: nil when the file has
-- none for it. values[1] is the name, values[2] the money, then the set-up.
function shopFile.entry(slot, name)
  local bySlot, byName = settle(readLines(), shopFile.stamps())
  return bySlot[slot] or byName[name]
end

-- The money of each slot's profile (names by slot 1 to 6, as GetSaves gives them), by slot 1 to 6.
function shopFile.money(names)
  local bySlot, byName = settle(readLines(), shopFile.stamps())
  local money = {}
  for slot = 0, SLOT_COUNT - 1 do
    local name = names[slot + 1] or ""
    local values = name ~= "" and (bySlot[slot] or byName[name]) or nil
    money[slot + 1] = values and tonumber(values[2])
  end
  return money
end

-- The current profile's values: its name, money and the shop's set-up.
function shopFile.current()
  local setup = {GetCarInfo()}
  local values = {GetProfileName(), string.format("%.2f", GetMoney())}
  for i = 1, SETUP_SIZE do values[#values + 1] = tostring(setup[i] or "") end
  return values
end

-- Rewrites the file with what it holds settled, and the changes: by slot, {values = ..., next =
-- true} for the values of the save about to be written into the slot (the slot's own entry is
-- kept beside them until that save is on disk), or without next for those of the save there now.
-- Every write is checked and the file replaced only by a whole new one: on a full or read-only
-- disk the old file stays as it was, the log says why and false goes back.
function shopFile.write(changes)
  changes = changes or {}
  local stamps = shopFile.stamps()
  local lines = readLines()
  local bySlot, byName = settle(lines, stamps)
  local out = {}
  local ownEntry = {}
  for slot = 0, SLOT_COUNT - 1 do
    local change = changes[slot]
    local values = bySlot[slot]
    if change and not change.next then values = change.values end
    if values and stamps[slot] ~= "" then
      out[#out + 1] = {values, slot, "of", stamps[slot]}
      ownEntry[slot] = true
    end
    if change and change.next then out[#out + 1] = {change.values, slot, "after", stamps[slot]} end
  end
  -- A name's line stays while a slot of that name loads it.
  local _, names = GetSaves()
  names = names or {}
  local kept = {}
  for slot = 0, SLOT_COUNT - 1 do
    local name = names[slot + 1] or ""
    if name ~= "" and not ownEntry[slot] and byName[name] and not kept[name] then
      kept[name] = true
      out[#out + 1] = {byName[name]}
    end
  end

  local temporary = FILE .. ".new"
  local file, problem = io.open(temporary, "w")
  local written = file ~= nil
  if file then
    for _, line in ipairs(out) do
      if written then
        local text = table.concat(line[1], "\t", 1, VALUE_COUNT)
        if line[2] then text = text .. "\t" .. line[2] .. "\t" .. line[3] .. "\t" .. line[4] end
        written, problem = file:write(text, "\n")
      end
    end
    -- Closing flushes what the buffer still holds, so a full disk may show only here.
    local closed, closeProblem = file:close()
    if written and not closed then written, problem = false, closeProblem end
  end
  -- rename replaces the old file in one step.
  if written then written, problem = os.rename(temporary, FILE) end
  if not written then
    os.remove(temporary)
    print("cannot write " .. FILE .. ": " .. tostring(problem))
  end
  return written and true or false
end

return shopFile
