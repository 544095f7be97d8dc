#pragma once
// Objects that no owner deletes live until the process ends (script objects, tasks released at
// shutdown). They are kept here so they stay reachable; tests that own the whole world can free
// them once nothing refers to them any more.

#include "Core/RefObject.h"

// Keeping an object that is already kept changes nothing.
void KeepUntilExit(CPRefObject* object);
// Deletes every kept object (tests; only when no kernel, manager or script refers to them).
void DeleteKeptObjects();
