-- The intro screen only shows the video; the main script ends it on any key or at the video's end.

while true do
  while SetNextCommand(globalObject) do end
  Update()
end
