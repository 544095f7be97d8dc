// The handles of Physics.h: each call goes to the library's own object behind the handle.
#include "Physics/PhysBody.h"
#include "Physics/PhysGeometry.h"
#include "Physics/PhysMath.h"
#include "Physics/PhysSimulator.h"
#include "Physics/Physics.h"

namespace pi = physics_internal;

namespace {

// Turns each call on a public handle into the same call on the library object behind it. The Inner
// overloads downcast a handle to its physics_internal type, and nearly every method below is one
// forward through such a cast, with arguments and results passed along unchanged. The casts check
// nothing at run time, so a handle must really point at an object the library made; a null pointer
// stays null. No state is kept here. The inertia helpers at the end are the exception: they
// compute from their arguments alone and touch no handle.
pi::PhysSimulator* Inner(PhysSimulator* s) { return static_cast<pi::PhysSimulator*>(s); }
pi::PhysRigidBody* Inner(PhysRigidBody* b) { return static_cast<pi::PhysRigidBody*>(b); }
// The const overloads keep constness through the cast; without this one, const methods such as
// GetPosition, where this points to a const object, would not compile.
const pi::PhysRigidBody* Inner(const PhysRigidBody* b) {
  return static_cast<const pi::PhysRigidBody*>(b);
}
// No overload takes a PhysBodyBase, so the methods shared by all bodies convert with pi::PhysInner
// instead.
pi::PhysAnimatedBody* Inner(PhysAnimatedBody* b) { return static_cast<pi::PhysAnimatedBody*>(b); }
pi::PhysGeometry* Inner(PhysGeometry* g) { return static_cast<pi::PhysGeometry*>(g); }
const pi::PhysGeometry* Inner(const PhysGeometry* g) {
  return static_cast<const pi::PhysGeometry*>(g);
}
pi::PhysSensor* Inner(PhysSensor* s) { return static_cast<pi::PhysSensor*>(s); }
const pi::PhysSensor* Inner(const PhysSensor* s) { return static_cast<const pi::PhysSensor*>(s); }
pi::PhysController* Inner(PhysController* c) { return static_cast<pi::PhysController*>(c); }
const pi::PhysController* Inner(const PhysController* c) {
  return static_cast<const pi::PhysController*>(c);
}
pi::PhysResponseTable* Inner(PhysResponseTable* t) {
  return static_cast<pi::PhysResponseTable*>(t);
}
const pi::PhysResponseTable* Inner(const PhysResponseTable* t) {
  return static_cast<const pi::PhysResponseTable*>(t);
}

}  // namespace

// Simulator

PhysSimulator* PhysSimulator::Create(const PhysCapacities* capacities, PhysAllocator* allocator,
                                     const PhysVec* gravity, PhysLogCallback log,
                                     void* logUserData) {
  // There is no handle to convert yet. The object made here is of the inner type, which is what
  // makes the later downcasts of the returned handle valid.
  return pi::PhysSimulator::Create(capacities, allocator, gravity, log, logUserData);
}
void PhysSimulator::Destroy(PhysSimulator* simulator) {
  pi::PhysSimulator::Destroy(Inner(simulator));
}
// The inner class's own member hides the one of the same name here. If an inner class stopped
// declaring a method forwarded this way, the call could still compile, find this method again and
// recurse without end.
PhysRigidBody* PhysSimulator::CreateRigidBody() { return Inner(this)->CreateRigidBody(); }
PhysRigidBody* PhysSimulator::CreateRigidParticle() { return Inner(this)->CreateRigidParticle(); }
PhysAnimatedBody* PhysSimulator::CreateAnimatedBody() { return Inner(this)->CreateAnimatedBody(); }
// The pointer goes on exactly as the caller gave it, without a cast or a read on this side;
// FreeBodyFace takes the public handle itself.
void PhysSimulator::FreeBody(PhysBodyBase* body) { Inner(this)->FreeBodyFace(body); }
PhysResponseTable* PhysSimulator::GetResponseTable() { return Inner(this)->GetResponseTable(); }
bool PhysSimulator::DefineMaterial(int index, float friction, float restitution) {
  return Inner(this)->DefineMaterial(index, friction, restitution);
}
int PhysSimulator::Simulate(float seconds, int steps, PhysPerfReport* report) {
  return Inner(this)->Simulate(seconds, steps, report);
}
PhysContactCallback PhysSimulator::SetContactCallback(PhysContactCallback callback,
                                                      void* userData) {
  return Inner(this)->SetContactCallback(callback, userData);
}
PhysTerrainQueryCallback PhysSimulator::SetTerrainQueryCallback(PhysTerrainQueryCallback callback,
                                                                void* userData) {
  return Inner(this)->SetTerrainQueryCallback(callback, userData);
}
void PhysSimulator::SetLogCallback(PhysLogCallback callback, void* userData) {
  Inner(this)->SetLogCallback(callback, userData);
}

// Response table

void PhysResponseTable::SetResponse(int idA, int idB, int code) {
  Inner(this)->SetResponse(idA, idB, code);
}
int PhysResponseTable::GetResponse(int idA, int idB) const {
  return Inner(this)->GetResponse(idA, idB);
}

// Any body

void PhysBodyBase::SetActive(bool active, PhysBodyBase* hint) {
  // This body is converted without a check, because its simulator pointer is what leads to the
  // pools; it must therefore be alive. Only the hint is looked up, in the world of the body being
  // switched, and a null hint skips the lookup.
  pi::PhysBodyBase* self = pi::PhysInner(this);
  // The hint's address is checked against this world's pools before it is read.
  self->SetActive(active, hint ? self->simulator->LiveBody(hint) : nullptr);
}
bool PhysBodyBase::IsActive() const { return pi::PhysInner(this)->IsActive(); }
void PhysBodyBase::SetClientData(void* data) { pi::PhysInner(this)->SetClientData(data); }
void* PhysBodyBase::GetClientData() const { return pi::PhysInner(this)->GetClientData(); }
PhysGeometry* PhysBodyBase::AddGeometry() { return pi::PhysInner(this)->AddGeometry(); }
PhysSensor* PhysBodyBase::AddSensor() { return pi::PhysInner(this)->AddSensor(); }
void PhysBodyBase::RecalcBounds() { pi::PhysInner(this)->RecalcBounds(); }
PhysVec PhysBodyBase::GetPointVelocity(const PhysVec& offset) const {
  return pi::PhysInner(this)->GetPointVelocity(offset);
}

// Animated body

void PhysAnimatedBody::SetPosition(const PhysVec& position) { Inner(this)->SetPosition(position); }
void PhysAnimatedBody::SetRotation(const PhysQuat& rotation) { Inner(this)->SetRotation(rotation); }

// Rigid body

void PhysRigidBody::SetMass(float mass) { Inner(this)->SetMass(mass); }
// Three diagonal values, the form PhysBoxInertia and PhysCylinderInertia return. Those scale with
// the mass they are given, so a result worked out for one mass does not fit another.
void PhysRigidBody::SetInertia(const PhysVec& diagonal) { Inner(this)->SetInertia(diagonal); }
PhysVec PhysRigidBody::GetPosition() const { return Inner(this)->GetPosition(); }
void PhysRigidBody::SetPosition(const PhysVec& position) { Inner(this)->SetPosition(position); }
PhysQuat PhysRigidBody::GetRotationQuat() const { return Inner(this)->GetRotationQuat(); }
void PhysRigidBody::SetRotationQuat(const PhysQuat& rotation) {
  // Passed on as given: nothing is normalized at this level.
  Inner(this)->SetRotationQuat(rotation);
}
PhysTransform PhysRigidBody::GetPose() const { return Inner(this)->GetPose(); }
PhysVec PhysRigidBody::GetVelocity() const { return Inner(this)->GetVelocity(); }
void PhysRigidBody::SetVelocity(const PhysVec& velocity) { Inner(this)->SetVelocity(velocity); }
PhysVec PhysRigidBody::GetAngularMomentum() const { return Inner(this)->GetAngularMomentum(); }
void PhysRigidBody::SetAngularMomentum(const PhysVec& momentum) {
  Inner(this)->SetAngularMomentum(momentum);
}
void PhysRigidBody::SetForceAtPoint(const PhysVec& force, const PhysVec& worldPoint) {
  Inner(this)->SetForceAtPoint(force, worldPoint);
}
void PhysRigidBody::SetTorque(const PhysVec& torque) { Inner(this)->SetTorque(torque); }
void PhysRigidBody::ApplyImpulseAtPoint(const PhysVec& impulse, const PhysVec& worldPoint) {
  Inner(this)->ApplyImpulseAtPoint(impulse, worldPoint);
}
PhysController* PhysRigidBody::AddController(PhysControllerHandler* handler, int period) {
  return Inner(this)->AddController(handler, period);
}
void PhysRigidBody::SetGravityEnabled(bool enabled) { Inner(this)->SetGravityEnabled(enabled); }
bool PhysRigidBody::IsResting() const { return Inner(this)->IsResting(); }

// Geometry

void PhysGeometry::MakeBox(float sizeX, float sizeY, float sizeZ) {
  Inner(this)->MakeBox(sizeX, sizeY, sizeZ);
}
void PhysGeometry::MakeBoxFromVec(const PhysVec& sizes) { Inner(this)->MakeBoxFromVec(sizes); }
// Callers give full measures while the shape keeps radius, radius squared and half height:
// diameter 2 and height 6 are held as 1, 1 and 3.
void PhysGeometry::MakeCylinder(float diameter, float height) {
  Inner(this)->MakeCylinder(diameter, height);
}
void PhysGeometry::SetLocalTransform(const PhysTransform& transform) {
  Inner(this)->SetLocalTransform(transform);
}
void PhysGeometry::SetMaterialId(int material) { Inner(this)->SetMaterialId(material); }
int PhysGeometry::GetMaterialId() const { return Inner(this)->GetMaterialId(); }
PhysShapeType PhysGeometry::GetShapeType() const {
  // The shape is stored as a plain int32_t and becomes the public enum only here. The cast checks
  // no range, so each number put in shapeType has to be a PhysShapeType value.
  return static_cast<PhysShapeType>(Inner(this)->GetShapeType());
}

// Sensor

void PhysSensor::SetLine(const PhysVec& start, const PhysVec& line) {
  Inner(this)->SetLine(start, line);
}
PhysVec PhysSensor::GetLineStart() const { return Inner(this)->GetLineStart(); }
PhysVec PhysSensor::GetLineDirection() const { return Inner(this)->GetLineDirection(); }
float PhysSensor::GetHitDepth() const { return Inner(this)->GetHitDepth(); }
PhysVec PhysSensor::GetHitNormal() const { return Inner(this)->GetHitNormal(); }
PhysVec PhysSensor::GetHitPoint() const { return Inner(this)->GetHitPoint(); }

// Controller

void PhysController::SetForce(const PhysVec& force) { Inner(this)->SetForce(force); }
void PhysController::SetTorque(const PhysVec& torque) { Inner(this)->SetTorque(torque); }
PhysRigidBody* PhysController::GetBody() const { return Inner(this)->GetBody(); }

// Inertia

using physics_internal::PhysV;

// The order of the three sizes does not affect the result, since only the largest counts.
PhysVec PhysBoxInertia(const PhysVec& sizes, float mass) {
  return PhysBoxInertiaXYZ(sizes.x, sizes.y, sizes.z, mass);
}

// Uses the largest size for all three axes, so the result is the same about each of them and does
// not change when the box is turned.
PhysVec PhysBoxInertiaXYZ(float x, float y, float z, float mass) {
  float s = x;
  if (y > s) s = y;
  if (z > s) s = z;
  // Sizes 1, 2, 3 with mass 6 give s = 3 and 2 * 6 * 9 / 3 = 36 on each axis.
  float v = 2.0f * mass * s * s / 3.0f;
  return PhysV(v, v, v);
}

// The solid cylinder's moments about its centre, with the axis along y as in MakeCylinder. A
// rotation given to SetLocalTransform is not accounted for.
PhysVec PhysCylinderInertia(float diameter, float height, float mass) {
  float r = diameter * 0.5f;
  float side = mass * height * height / 12.0f + mass * r * r / 4.0f;
  // The middle value is the one about the cylinder's own axis, so it must stay in y. Diameter 2,
  // height 6 and mass 4 give r = 1, side = 12 + 1 = 13 and the vector (13, 2, 13).
  return PhysV(side, mass * r * r / 2.0f, side);
}
