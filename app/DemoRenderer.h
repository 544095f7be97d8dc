#pragma once
// Until the engine's renderer lands, the renderer's place in the kernel draws the graphics layer's
// demo scene on the real backend, so a player sees the window come alive.

#include "Core/KernelTask.h"
#include "app/Subsystems.h"

namespace platform {
class WindowSystem;
}

// The renderer's subsystem for a window on the real graphics backend; its task fails to start (and
// so ends the game, as a renderer that cannot start does) when no device can be made.
CPSubsystem MakeDemoRenderer(platform::WindowSystem* window);
