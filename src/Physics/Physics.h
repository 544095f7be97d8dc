#pragma once
// The physics library's public interface: the simulator, bodies, geometries, sensors, controllers,
// the response table and the records and callbacks that cross the boundary.
#include "Physics/PhysBody.h"
#include "Physics/PhysGeometry.h"
#include "Physics/PhysSimulator.h"
#include "Physics/PhysTypes.h"
