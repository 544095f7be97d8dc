/*
 * Defines the retire hook, null until some code installs a handler.
 */
#include "Core/RefObject.h"

CPHandleRetireHook g_handleRetireHook = nullptr;
