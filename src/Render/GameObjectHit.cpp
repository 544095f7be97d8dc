/*
 * Carries hits, damage and fire through a tree of objects. HitTest, StartFlame and
 * ApplyFireMaterial treat the object itself and then recurse into its children, while Damage stays
 * with the one object. Flames are cloned from the registered source, and without one StartFlame
 * adds nothing.
 */
#include <charconv>

#include "Core/KeepAlive.h"
#include "Core/Kernel.h"
#include "Render/GameObject.h"
#include "Render/HitQuery.h"
#include "Script/LuaScript.h"

namespace {
CPFlameSource* g_flameSource = nullptr;
}  // namespace

void SetFlameSource(CPFlameSource* source) { g_flameSource = source; }
CPFlameSource* GetFlameSource() { return g_flameSource; }

// One query is shared by the whole descent, so its distance only shrinks. With a segment of 100
// and a box here hit at 40, a child's box at 60 no longer counts, but one at 25 replaces hitObject
// and hitOwner. An object that does not collide also hides its descendants.
bool CPGameObject::HitTest(CPHitQuery& query) {
  // The subtree's bounds against the already shortened segment prune whole branches.
  if (!collides || query.excludedObject == this ||
      !collisionBounds.IntersectSegment(query.start, query.direction, query.distance))
    return false;

  bool hitHere = false;
  for (const CPBox& collisionBox : collisionBoxes)
    if (collisionBox.IntersectRay(query.start, query.direction, query.distance, query.hitPlane))
      hitHere = true;
  if (hitHere) {
    query.hitObject = this;
    query.hitOwner = GetScriptOwner();
  }

  bool hitBelow = false;
  // No early exit after a hit: a later child may be nearer.
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i] && children[i]->HitTest(query)) hitBelow = true;
  return hitHere || hitBelow;
}

void CPGameObject::Damage(const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount,
                          CPDamageFlags flags) {
  if (scriptHandler && !flags.quiet) {
    // "%.2f" whatever the process locale says.
    char text[64];
    // 12.5 becomes "12.50". The largest float needs 39 digits before the point, so 64 characters
    // are enough.
    auto [end, error] =
        std::to_chars(text, text + sizeof text, amount, std::chars_format::fixed, 2);
    if (error == std::errc()) SendToScript("damage", std::string(text, end));
  }
  // The quiet flag mutes the script only; the controller still gets the hit, flags included.
  if (enemyController) enemyController->TakeDamage(point, direction, amount, flags);
}

void CPGameObject::StartFlame(float strength) {
  if (flameType >= 0) {
    CPFlameSource* source = GetFlameSource();
    CPGameObjectVisual* flame = source ? source->CloneFlame(flameType) : nullptr;
    CPKernelTask* task = flame ? flame->VisualTask() : nullptr;
    // Without a prototype of that index nothing burns: a flame object must have its system.
    if (!task) {
      if (flame) KeepWithCurrentOwner(flame->VisualObject());
    } else {
      // Kept after its object, which stops the system when it is destroyed.
      auto* flameObject = new CPGameObject("flame");
      KeepWithCurrentOwner(flameObject);
      KeepWithCurrentOwner(flame->VisualObject());
      task->priority = kFlamePriority;
      if (CPKernel* kernel = CPKernel::Instance()) kernel->AddTask(task);
      flameObject->SetVisual(flame, VISUAL_PARTICLE_SYSTEM);
      flame->SetVisualOwner(flameObject);
      AddChild(flameObject);
      // Re-placing the object hands the flame its world matrix as placement.
      SetPosition(position);
      UpdateTransform();
      // Marks the object as burning, so a second call adds no second flame. Where cloning failed
      // the type stays and a later call tries again.
      flameType = -1;
    }
  }
  // The loop also reaches the flame child just added, whose default type of -1 makes it a no-op
  // there.
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i]) children[i]->StartFlame(strength);
}

void CPGameObject::ApplyFireMaterial() {
  if (fireMaterial) {
    CPGameObjectVisual* burnt = VisualOfKind(VISUAL_RENDER_OBJECT);
    if (!burnt) burnt = VisualOfKind(VISUAL_ANIMATED_OBJECT);
    if (burnt) burnt->SetVisualMaterial(fireMaterial.Get());
  }
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i]) children[i]->ApplyFireMaterial();
}
