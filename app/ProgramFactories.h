#pragma once
// The factories of the rows the start-up table leaves to the program: the subsystems that take
// their devices from the start context's platform. `note` hears the renderer's loading steps and
// device resets ("loading 10", "device reset"); it may be empty.

#include <functional>
#include <string>

#include "app/Subsystems.h"

CPAppFactories ProgramFactories(const std::function<void(const std::string&)>& note);
