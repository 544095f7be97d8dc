#pragma once
// A demo scene that stands in for the level until it
// lands: a backdrop, a turning textured box under a perspective camera, a corner picture under
// the interface camera, and a fade-in. Bloom and motion blur follow the settings. With the
// particles manager running, a chimney smokes and an object keeps burning; with the video players
// made, "demo.avi" loops on a corner quad.

#include "Core/KernelTask.h"

// Before the renderer (10000), after everything that moves.
constexpr std::int32_t kDemoScenePriority = 9500;

// The demo scene's task; add it to the kernel at kDemoScenePriority once the renderer started.
CPRefPtr<CPKernelTask> MakeDemoScene();
