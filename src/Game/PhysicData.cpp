/*
 * Stores what a game object's body is built from and passes later poses on to that body. The Add
 * calls and SetMassProperties only record values. SetupBody turns the recorded mass and sizes into
 * inertia and copies the owner's pose, so it has to run after them and once rigidBody is set. From
 * then on SetPos and SetOrientation move whichever body exists.
 */
#include "Game/PhysicData.h"

#include <cmath>

#include "Core/Log.h"
#include "Core/Settings.h"
#include "Game/CarPhysics.h"
#include "Render/GameObject.h"

float MassDivisor() { return SettingWeightDiv > 0 ? static_cast<float>(SettingWeightDiv) : 1.0f; }

D3DXQUATERNION NormalisedRotation(const D3DXQUATERNION& q) {
  const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  // The negated comparison is true for a NaN length as well as for 0; dividing by either would put
  // unusable numbers into the body's rotation.
  if (!(length > 0.0f) || !std::isfinite(length)) return D3DXQUATERNION(0, 0, 0, 1);
  return D3DXQUATERNION(q.x / length, q.y / length, q.z / length, q.w / length);
}

CPPhysicData* PhysicDataOf(const CPGameObject* object) {
  return object ? dynamic_cast<CPPhysicData*>(object->physicData.Get()) : nullptr;
}

CPPhysicData::CPPhysicData(CPGameObject* owner) : owner_(owner) {}

CPPhysicData::~CPPhysicData() {
  if (CPPhysics* physics = CPPhysics::Instance()) physics->Unregister(this);
}

void CPPhysicData::SetMassProperties(float a, float b, float c, float mass) {
  sizes_[0] = a;
  sizes_[1] = b;
  sizes_[2] = c;
  inertiaKind = 0;
  // Divided once, here: with a divisor of 10 a mass of 1500 is kept as 150, and SetupBody uses it
  // as it stands.
  mass_ = mass / MassDivisor();
}

void CPPhysicData::AddBox(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation, float size1,
                          float size2, float size3, float mass) {
  CPPhysicPrimitive box;
  box.type = CPPrimitiveType::Box;
  box.position = position;
  box.rotation = rotation;
  box.sizes[0] = size1;
  box.sizes[1] = size2;
  box.sizes[2] = size3;
  box.mass = mass / MassDivisor();
  primitives_.push_back(box);
}

void CPPhysicData::AddCylinder(const D3DXVECTOR3& position, const D3DXQUATERNION& rotation,
                               float diameter, float height, float mass) {
  CPPhysicPrimitive cylinder;
  cylinder.type = CPPrimitiveType::Cylinder;
  cylinder.position = position;
  cylinder.rotation = rotation;
  // Sizes 0 and 2 are the same for every cylinder; the width passed in travels in diameter.
  cylinder.sizes[0] = 5.0f;
  cylinder.sizes[1] = height;
  cylinder.sizes[2] = 5.0f;
  cylinder.diameter = diameter;
  cylinder.mass = mass / MassDivisor();
  primitives_.push_back(cylinder);
}

void CPPhysicData::SetupBody() {
  if (!rigidBody) return;
  if (mass_ > 0.0f) {
    // The sizes go in shifted by one place: a, b, c of 1, 2, 4 arrive as 2, 4, 1.
    rigidBody->SetInertia(PhysBoxInertia(PhysVec{sizes_[1], sizes_[2], sizes_[0], 0.0f}, mass_));
    rigidBody->SetMass(mass_);
  } else {
    CPLog::Instance().Print(0, "CPPhysicData: mass %g of \"%s\" is not positive, mass 1 kept",
                            static_cast<double>(mass_), owner_ ? owner_->GetName().c_str() : "");
  }
  if (owner_) {
    const D3DXVECTOR3& p = owner_->position;
    rigidBody->SetPosition(PhysVec{p.x, p.y, p.z, 0.0f});
    const D3DXQUATERNION q = NormalisedRotation(owner_->rotation);
    rigidBody->SetRotationQuat(PhysQuat{q.x, q.y, q.z, q.w});
  }
  // Comes after the pose, so that the bounds are taken at the new one.
  rigidBody->RecalcBounds();
}

void CPPhysicData::RemoveFromWorld() {
  if (!rigidBody && !animatedBody) return;
  if (CPPhysics* physics = CPPhysics::Instance()) physics->RemoveBody(this);
}

void CPPhysicData::SetPos(const D3DXVECTOR3& position) {
  const PhysVec p{position.x, position.y, position.z, 0.0f};
  if (animatedBody) {
    animatedBody->SetPosition(p);
  } else if (rigidBody) {
    rigidBody->SetPosition(p);
  }
}

void CPPhysicData::SetOrientation(const D3DXQUATERNION& rotation) {
  const D3DXQUATERNION q = NormalisedRotation(rotation);
  const PhysQuat turn{q.x, q.y, q.z, q.w};
  if (animatedBody) {
    animatedBody->SetRotation(turn);
  } else if (rigidBody) {
    rigidBody->SetRotationQuat(turn);
  }
}

CPGameObjectPhysics* CPPhysicData::CloneFor(CPGameObject* newOwner) {
  auto* copy = new CPPhysicData(newOwner);
  copy->particle = particle;
  copy->inertiaKind = inertiaKind;
  for (int i = 0; i < 3; ++i) copy->sizes_[i] = sizes_[i];
  copy->mass_ = mass_;
  copy->primitives_ = primitives_;
  // The copied pointers refer to geometries of this object's body. The clone has no body yet, so
  // it must not start out with them.
  for (CPPhysicPrimitive& primitive : copy->primitives_) primitive.geometry = nullptr;
  return copy;
}

void CPPhysicData::ForgetBodies() {
  rigidBody = nullptr;
  animatedBody = nullptr;
  for (CPPhysicPrimitive& primitive : primitives_) primitive.geometry = nullptr;
}
