#pragma once
// The engine's renderer for the start-up, and a demo scene that stands in for the level until it
// lands: a backdrop, a turning textured box under a perspective camera, a corner picture under
// the interface camera, and a fade-in. Bloom and motion blur follow the settings.

#include "Core/KernelTask.h"
#include "app/Subsystems.h"

// Before the renderer (10000), after everything that moves.
constexpr std::int32_t kDemoScenePriority = 9500;

// CPRender with its loading screen and its device reset. Its task's Start makes the device; a
// start that fails ends the game as the start-up already handles.
CPRendererLink MakeEngineRenderer();

// The demo scene's task; add it to the kernel at kDemoScenePriority once the renderer started.
CPRefPtr<CPKernelTask> MakeDemoScene();
