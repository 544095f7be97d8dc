#pragma once
// The factories the program starts with: the real subsystems that have landed, stand-ins for the
// rest. The real ones take their devices from the start context's platform.

#include "app/StandIns.h"

CPAppFactories ProgramFactories(const CPStandInOptions& options);
