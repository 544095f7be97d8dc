#include "Game/CarPhysics.h"

#include "Core/Settings.h"

CPPhysics* GetPhysics() { return CPPhysics::Instance(); }

float MassDivisor() { return SettingWeightDiv > 0 ? static_cast<float>(SettingWeightDiv) : 1.0f; }

void CPPhysicData::SetMassProperties(float a, float b, float c, float mass) {
  sizes_[0] = a;
  sizes_[1] = b;
  sizes_[2] = c;
  mass_ = mass / MassDivisor();
  bodyCounters_[0] = 0;
  bodyCounters_[1] = 0;
}

void CPPhysicData::AddBox(const float position[3], const float rotation[4], float s1, float s2,
                          float s3, float mass) {
  CPCollisionPrimitive box;
  box.type = CPPrimitiveType::Box;
  for (int i = 0; i < 3; ++i) box.position[i] = position[i];
  for (int i = 0; i < 4; ++i) box.rotation[i] = rotation[i];
  box.sizes[0] = s1;
  box.sizes[1] = s2;
  box.sizes[2] = s3;
  box.mass = mass / MassDivisor();
  primitives_.push_back(box);
}

void CPPhysicData::AddCylinder(const float position[3], const float rotation[4], float radius,
                               float length, float mass) {
  CPCollisionPrimitive cylinder;
  cylinder.type = CPPrimitiveType::Cylinder;
  for (int i = 0; i < 3; ++i) cylinder.position[i] = position[i];
  for (int i = 0; i < 4; ++i) cylinder.rotation[i] = rotation[i];
  cylinder.sizes[0] = 5.0f;
  cylinder.sizes[1] = length;
  cylinder.sizes[2] = 5.0f;
  cylinder.radius = radius;
  cylinder.mass = mass / MassDivisor();
  primitives_.push_back(cylinder);
}
