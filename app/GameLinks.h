#pragma once
// The game's pieces reach the renderer, the render-object loader, the particles and the physics
// through small seams with do-nothing defaults; these are the program's real links, installed
// for the whole run by InstallGameLinks and removed before the pieces they reach are deleted.

#include <memory>

class CPPhysics;

// Installs the level's render link, the shot link, the car physics' race view, the vehicles'
// car link and the game objects' script hooks. The returned object removes them all when it goes.
std::shared_ptr<void> InstallGameLinks();

// The car physics layer of the program: the road's render object lends its mesh to the ground
// grid.
std::shared_ptr<CPPhysics> MakeGamePhysics();
