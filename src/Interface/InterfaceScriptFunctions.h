#pragma once
// The core script functions' hooks that act on screens (LockButton, UnlockButton).

// Fills the core script hooks for LockButton and UnlockButton; Remove empties them again.
void InstallInterfaceScriptHooks();
void RemoveInterfaceScriptHooks();
