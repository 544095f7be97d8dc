#pragma once
// The game script functions: the engine operations the game's Lua scripts call by name.

#include <lua5.1/lua.hpp>

namespace platform {
class LinkOpener;
}

// The opener GoURL and GoURLlink hand documents and links to; null opens nothing. The program
// sets it at start-up and clears it at shutdown; the opener must outlive its use.
void SetScriptLinkOpener(platform::LinkOpener* opener);
platform::LinkOpener* ScriptLinkOpener();

// The tuning selection of Pup and Pdown: 0 to 18, 0 at start.
int TuningIndex();
// Back to the starting state: no link opener, tuning index 0 (tests).
void ResetScriptApiState();
