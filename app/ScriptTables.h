#pragma once

// Gives every script state the game's function tables, in their registration order.
void RegisterGameScriptTables();
