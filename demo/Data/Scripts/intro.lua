-- The intro screen only shows the video; the main script ends it on any key or at the video's end.
-- The video window is locked: a click would otherwise report it to this script long after.

local function handle(command, param)
  if command == "add_object" then LockButton(StringToPointer(param), "video") end
end

while true do
  while SetNextCommand(globalObject) do
    handle(GetCurrentCommand(globalObject), GetCurrentParams(globalObject))
  end
  Update()
end
