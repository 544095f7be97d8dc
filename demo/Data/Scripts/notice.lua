-- The notice at the foot of the screen: the main script fills it and takes it away, and it takes
-- no part in what the player does, so its commands are only taken off the queue.

while true do
  while SetNextCommand(globalObject) do end
  Update()
end
