#pragma once
// The factories the program starts with: the real subsystems that have landed, stand-ins for the
// rest.

#include "app/StandIns.h"

CPAppFactories ProgramFactories(const CPStandInOptions& options);
