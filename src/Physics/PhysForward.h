#pragma once
// The library's own types live in physics_internal; the handles of Physics.h with the same names
// are their public faces. Declared here first so that an internal header never picks up a face.
#include "Physics/Physics.h"

namespace physics_internal {

class PhysBodyBase;
class PhysRigidBody;
class PhysAnimatedBody;
class PhysGeometry;
class PhysSensor;
class PhysController;
class PhysResponseTable;
class PhysSimulator;

}  // namespace physics_internal
