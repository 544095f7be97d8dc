#pragma once
// The program's start-up and shutdown, one row per subsystem (Subsystems.h says what the columns
// mean). To add a subsystem, add its row here at its place in the start-up; a row whose subsystem
// needs the machine's devices leaves its factory to the program (ProgramFactories.h).

#include "app/Subsystems.h"

// Row names that the application reads itself.
inline constexpr const char* kSettingsRow = "CPSettings";
inline constexpr const char* kKernelRow = "CPKernel";
inline constexpr const char* kScriptManagerRow = "CPScriptManager";
inline constexpr const char* kGameDataRow = "CPGameData";

CPStartUpTable StartUpTable();
