/*
 * Copies an object tree recursively. Each call rebuilds one node from its source: visual, boxes
 * and animations first, then the children through nested CopyFrom calls, then transform state and
 * physics. Every new object goes to KeepWithCurrentOwner, because a counted reference alone never
 * deletes it. The closing UpdateTransform runs once everything is attached.
 */
#include "Core/KeepAlive.h"
#include "Render/GameObject.h"

// Call it on a fresh object: simple fields are overwritten, but collision boxes, animations and
// children are added to those already present.
void CPGameObject::CopyFrom(CPRefPtr<CPGameObject> sourceRef) {
  CPGameObject* source = sourceRef.Get();
  // Copying a subtree into itself would walk the children it is appending to.
  if (!source || source == this || IsAncestorOf(source)) return;

  box = source->box;
  visualBounds = source->visualBounds;
  visualKind = source->visualKind;
  description = source->description;

  // A visual that cannot be cloned leaves the reference empty although visualKind is already
  // copied; VisualOfKind then still answers null.
  CPGameObjectVisual* visualCopy = nullptr;
  if (source->visual && source->visualKind >= VISUAL_RENDER_OBJECT &&
      source->visualKind <= VISUAL_PARTICLE_SYSTEM) {
    visualCopy = source->visual->CloneVisual(this);
    if (visualCopy) KeepWithCurrentOwner(visualCopy->VisualObject());
  }
  visual = CPVisualRef(visualCopy);

  // Boxes come back centred on the copy's own frame: their placement is not carried over.
  for (const CPBox& original : source->collisionBoxes)
    collisionBoxes.emplace_back(original.centre, original.halfSize);

  // Going through AddAnimation instead of copying the map lets "idle" become the copy's own idle
  // animation.
  source->partAnimations.ForEach(
      [this](const std::string& animationName, const CPRefPtr<CPObjectAnimation>& animation) {
        if (!animation) return;
        CPObjectAnimation* animationCopy = animation->CloneAnimation();
        if (!animationCopy) return;
        KeepWithCurrentOwner(animationCopy);
        animationCopy->target = this;
        AddAnimation(animationName, animationCopy);
      });

  for (std::size_t i = 0; i < source->children.size(); ++i) {
    CPGameObject* original = source->children[i].Get();
    if (!original) continue;
    auto* childCopy = new CPGameObject(original->name);
    KeepWithCurrentOwner(childCopy);
    childCopy->parent = this;
    childCopy->CopyFrom(original);
    children.push_back(childCopy);
    childrenByName[original->name] = childCopy;
  }

  shadowPassMaterial = source->shadowPassMaterial;
  fireMaterial = source->fireMaterial;

  flameType = source->flameType;
  position = source->position;
  rotation = source->rotation;
  placementMatrix = source->placementMatrix;
  localMatrix = source->localMatrix;
  worldMatrix = source->worldMatrix;
  visualChanged = false;
  // Nested copies updated themselves before this node had its matrices; the dirty flag makes the
  // final update pass through the whole subtree again.
  transformDirty = true;

  name = source->name;
  isVisible = source->isVisible;
  isStatic = source->isStatic;
  castsShadow = source->castsShadow;
  scriptHandler = source->scriptHandler;

  if (source->physicData) {
    CPGameObjectPhysics* physicsCopy = source->physicData->CloneFor(this);
    if (physicsCopy) KeepWithCurrentOwner(physicsCopy);
    physicData = physicsCopy;
  }

  UpdateTransform();
}
