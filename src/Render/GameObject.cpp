/*
 * Places a tree of objects in the world and carries activation, animation and script events
 * through it. SetPosition and SetOrientation mark an object dirty; UpdateTransform later rebuilds
 * its matrices and bounds, going down into the children and merging their bounds on the way back.
 * Activate and Deactivate start and stop the tasks tied to an object and tell its script. Versions
 * for other levels of detail follow position, orientation and the static flag through lodList.
 * LoadDescription reads the object's XML description.
 */
#include "Render/GameObject.h"

#include <algorithm>

#include "Core/Kernel.h"
#include "Core/Log.h"
#include "Files/FileReader.h"
#include "Script/HandleTable.h"
#include "Script/LuaScript.h"
#include "Script/ScriptManager.h"

namespace {

D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

// D3DXMatrixRotationQuaternion and D3DXMatrixTranslation written out in their own order of
// operations: the same bits without a call for each, and a race updates hundreds of objects a
// frame.
D3DXMATRIX TurnThenMove(const D3DXQUATERNION& q, const D3DXVECTOR3& p) {
  // The quaternion must have unit length. Vectors are rows, so the turn applies first: q = (0, 0,
  // 0.7071, 0.7071) makes _11 about 0 and _12 about 1, which takes (1, 0, 0) to (0, 1, 0); with p
  // = (5, 0, 0) the point ends at (5, 1, 0).
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  D3DXMATRIX turn;
  turn._11 = 1.0f - 2.0f * (y * y + z * z);
  turn._12 = 2.0f * (x * y + z * w);
  turn._13 = 2.0f * (x * z - y * w);
  turn._21 = 2.0f * (x * y - z * w);
  turn._22 = 1.0f - 2.0f * (x * x + z * z);
  turn._23 = 2.0f * (y * z + x * w);
  turn._31 = 2.0f * (x * z + y * w);
  turn._32 = 2.0f * (y * z - x * w);
  turn._33 = 1.0f - 2.0f * (x * x + y * y);
  turn._44 = 1.0f;
  D3DXMATRIX move;
  move._11 = move._22 = move._33 = move._44 = 1.0f;
  move._41 = p.x;
  move._42 = p.y;
  move._43 = p.z;
  return turn * move;
}

void AddToKernel(CPKernelTask* task) {
  if (CPKernel* kernel = CPKernel::Instance()) kernel->AddTask(task);
}

}  // namespace

CPGameObject::CPGameObject(const std::string& objectName)
    : placementMatrix(Identity()),
      localMatrix(Identity()),
      worldMatrix(Identity()),
      name(objectName) {}

CPGameObject::~CPGameObject() {
  CPGameObject::Deactivate();
  if (parent) parent->Detach(this);
  // Children may be held elsewhere and outlive this object, so their back pointers are cleared;
  // the check spares a child that already has another parent.
  for (const auto& child : children)
    if (child && child->parent == this) child->parent = nullptr;
  // Deactivate returns early for an inactive object, so the particle task is stopped here as well.
  if (CPGameObjectVisual* system = VisualOfKind(VISUAL_PARTICLE_SYSTEM))
    if (CPKernelTask* task = system->VisualTask()) task->Stop();
}

// --- Tree

bool CPGameObject::IsAncestorOf(const CPGameObject* object) const {
  for (const CPGameObject* up = object ? object->parent : nullptr; up; up = up->parent)
    if (up == this) return true;
  return false;
}

void CPGameObject::Detach(CPGameObject* child) {
  std::erase_if(children, [child](const CPRefPtr<CPGameObject>& c) { return c.Get() == child; });
  // The name entry may belong to a later child of the same name, so it goes only when it holds
  // this child.
  if (CPRefPtr<CPGameObject>* entry = childrenByName.Find(child->name); entry && *entry == child)
    childrenByName.Erase(child->name);
  child->parent = nullptr;
}

void CPGameObject::AddChild(CPRefPtr<CPGameObject> child) {
  // A null child, the object itself and its own ancestors are refused, as a cycle would make the
  // walks over the tree endless.
  if (!child || child.Get() == this || child->IsAncestorOf(this)) return;
  // The by-value parameter keeps the child alive while the old parent drops its references.
  if (child->parent) child->parent->Detach(child.Get());
  child->parent = this;
  children.push_back(child);
  // A second child of the same name takes over the name entry, while both stay in children.
  childrenByName[child->name] = child;
}

// Looks up the direct children by name before searching each subtree in child order, so a direct
// child wins over a deeper object of the same name.
CPRefPtr<CPGameObject> CPGameObject::FindObject(const std::string& objectName) {
  if (CPRefPtr<CPGameObject>* entry = childrenByName.Find(objectName)) return *entry;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!children[i]) continue;
    if (CPRefPtr<CPGameObject> found = children[i]->FindObject(objectName)) return found;
  }
  return {};
}

CPRefPtr<CPGameObject> CPGameObject::GetPart(const std::string& objectName) {
  return childrenByName[objectName];
}

void CPGameObject::CollectObjects(std::vector<CPRefPtr<CPGameObject>>& objects) {
  objects.push_back(this);
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i]) children[i]->CollectObjects(objects);
}

// Yields the nearest object, from this one upwards, that has a script, or the root when none has.
CPRefPtr<CPGameObject> CPGameObject::GetScriptOwner() {
  if (scriptHandler) return this;
  if (parent) return parent->GetScriptOwner();
  return this;
}

// --- Levels of detail

template <typename Fn>
void CPGameObject::ForEachLodVersion(Fn&& fn) {
  // Entry 0 is skipped, and so is this object itself. Two objects that list each other past entry
  // 0 would make the setters call each other without end.
  for (std::size_t i = 1; i < lodList.size(); ++i) {
    CPGameObject* version = lodList[i].object.Get();
    if (version && version != this) fn(version);
  }
}

void CPGameObject::AddLOD(CPRefPtr<CPGameObject> object, std::int32_t switchDistance) {
  lodList.push_back({object, switchDistance});
}

void CPGameObject::SetStatic(bool value) {
  isStatic = value;
  ForEachLodVersion([value](CPGameObject* version) { version->SetStatic(value); });
}

// --- Visual

void CPGameObject::SetVisual(CPGameObjectVisual* newVisual, CPVisualKind kind) {
  if (!newVisual || kind == VISUAL_NONE) {
    visual = CPVisualRef();
    visualKind = VISUAL_NONE;
    return;
  }
  visual = CPVisualRef(newVisual);
  visualKind = kind;
}

CPGameObjectVisual* CPGameObject::VisualOfKind(CPVisualKind kind) const {
  return visualKind == kind ? visual.Get() : nullptr;
}

// --- Transform

void CPGameObject::SetPosition(const D3DXVECTOR3& value) {
  ForEachLodVersion([&value](CPGameObject* version) { version->SetPosition(value); });
  position = value;
  // Stays false until UpdateTransform has brought the matrices up to date; the physics data gets
  // the new position at once.
  visualChanged = false;
  transformDirty = true;
  if (physicData) physicData->SetPos(value);
}

void CPGameObject::SetOrientation(const D3DXQUATERNION& value) {
  ForEachLodVersion([&value](CPGameObject* version) { version->SetOrientation(value); });
  rotation = value;
  visualChanged = false;
  transformDirty = true;
  if (physicData) physicData->SetOrientation(value);
}

void CPGameObject::UpdateTransform() {
  // The flag covers this object alone: a clean parent returns without looking at its children, so
  // a child moved by itself needs its own call.
  if (!transformDirty) return;
  ForEachLodVersion([](CPGameObject* version) { version->UpdateTransform(); });

  localMatrix = hasPose ? poseMatrix : TurnThenMove(rotation, position);
  // The object's own transform applies first, then its parent's: an unturned object at (1, 2, 3)
  // under a parent moved by (10, 0, 0) lands at (11, 2, 3).
  worldMatrix = localMatrix * placementMatrix;

  for (CPBox& collisionBox : collisionBoxes) {
    collisionBox.worldMatrix = collisionBox.placementMatrix * worldMatrix;
    collisionBox.Update();
  }
  box.worldMatrix = box.placementMatrix * worldMatrix;
  box.Update();
  visualBounds.FromBox(box);
  collisionBounds.FromBoxes(collisionBoxes);

  for (std::size_t i = 0; i < children.size(); ++i) {
    CPGameObject* child = children[i].Get();
    if (!child) continue;
    child->visualChanged = false;
    // The child is forced dirty because its placement has changed, even if it did not move itself.
    // Its bounds are up to date when the call returns, so they can be merged right after it.
    child->placementMatrix = worldMatrix;
    child->transformDirty = true;
    child->UpdateTransform();
    collisionBounds.Merge(child->collisionBounds);
    visualBounds.Grow(child->visualBounds);
  }
  // Done after the children, so that the shadow growth works on bounds that already include them.
  if (castsShadow) visualBounds.GrowByShadow();
  visualBounds.UpdateCentre();

  visualChanged = true;
  transformDirty = false;
  if (CPGameObjectVisual* renderObject = VisualOfKind(VISUAL_RENDER_OBJECT))
    renderObject->SetVisualWorldMatrix(worldMatrix);
}

// Takes effect at once, unlike SetPosition. The position and orientation setters do not clear
// hasPose, so values set later are stored and passed to the physics data but do not shape
// localMatrix.
void CPGameObject::SetPose(const D3DXMATRIX& pose) {
  poseMatrix = pose;
  hasPose = true;
  transformDirty = true;
  UpdateTransform();
}

void CPGameObject::SetBox(const CPBox& newBox) {
  box = newBox;
  visualBounds.FromBox(box);
}

// --- Script

void CPGameObject::SendToScript(const char* command, const std::string& params) {
  if (!scriptHandler) return;
  if (CPScriptManager* manager = CPScriptManager::Instance())
    manager->SendCommandByObject(scriptHandler, command, params);
}

void CPGameObject::ClearStaticOnSubtree() {
  isStatic = false;
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i]) children[i]->ClearStaticOnSubtree();
}

void CPGameObject::SetScript(CPRefPtr<CPLuaScript> script) {
  // Null leaves the present script in place; a new script takes the static flag from the object
  // and its whole subtree.
  if (!script) return;
  ClearStaticOnSubtree();
  scriptHandler = script;
}

void CPGameObject::Activate(std::int32_t priority) {
  if (active) return;
  active = true;
  if (idleAnimation) {
    idleAnimation->priority = priority;
    AddToKernel(idleAnimation.Get());
  }
  if (CPGameObjectVisual* system = VisualOfKind(VISUAL_PARTICLE_SYSTEM)) {
    CPKernelTask* task = system->VisualTask();
    if (task && isVisible && !task->running) {
      task->priority = priority;
      AddToKernel(task);
    }
  }
  // Children are activated first, so their scripts are sent "add_object" before this object's
  // script is.
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i]) children[i]->Activate(priority);
  if (scriptHandler) {
    // A script already running for another object refuses the start but takes the priority.
    scriptHandler->priority = priority;
    AddToKernel(scriptHandler.Get());
    SendToScript("add_object", HandleToText(this, HANDLE_GAME_OBJECT));
  }
}

void CPGameObject::Deactivate() {
  if (!active) return;
  if (CPGameObjectVisual* system = VisualOfKind(VISUAL_PARTICLE_SYSTEM))
    if (CPKernelTask* task = system->VisualTask()) task->Stop();
  active = false;
  if (idleAnimation) idleAnimation->Stop();
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i]) children[i]->Deactivate();
  // The script gets the message but is not stopped, since it may be running for other objects too.
  if (scriptHandler) SendToScript("delete_object", HandleToText(this, HANDLE_GAME_OBJECT));
}

// --- Animations

void CPGameObject::AddAnimation(const std::string& animationName,
                                CPRefPtr<CPObjectAnimation> animation) {
  partAnimations[animationName] = animation;
  isStatic = false;
  if (animationName == "idle") {
    idleAnimation = animation;
    if (animation) animation->looping = true;
  }
}

void CPGameObject::PlayAnimation(const CPAnimationRequest& request, bool restart) {
  if (CPGameObjectVisual* animated = VisualOfKind(VISUAL_ANIMATED_OBJECT))
    animated->PlayVisualAnimation(request, restart);
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i]) children[i]->PlayAnimation(request, restart);
}

void CPGameObject::OnAnimationEnd() {
  if (scriptHandler) SendToScript("animation_end", HandleToText(this, HANDLE_GAME_OBJECT));
}

void CPGameObject::OnAnimationStopped() {
  if (enemyController) enemyController->OnAnimationStopped();
}

void CPGameObject::OnAnimationReport() {
  if (enemyController) enemyController->OnAnimationReport();
}

// --- Description

bool CPGameObject::LoadDescription() {
  description.Clear();
  // Named whatever the outcome, so that nobody reads a refused description a second time.
  description.SetName(descriptionName);
  const char* name = descriptionName.c_str();
  const auto logTooLarge = [name] {
    CPLog::Instance().Print(
        0, "description %s is larger than the %zu MiB a description may have, none is used", name,
        CPDescriptionDocument::kMaxBytes >> 20);
  };
  CPFileReader reader("Data\\Descriptions\\" + descriptionName);
  // Must be set before Load, which then reports a longer file as TooLarge; the log shows the limit
  // of 8388608 bytes as 8 MiB.
  reader.SetSizeLimit(CPDescriptionDocument::kMaxBytes);
  if (reader.Load() < 0) {
    switch (reader.GetFailure()) {
      case CPReadFailure::Folder:
        CPLog::Instance().Print(0, "description %s is a folder, none is used", name);
        break;
      case CPReadFailure::NotAFile:
        CPLog::Instance().Print(
            0, "description %s is not a regular file (a pipe or device), none is used", name);
        break;
      case CPReadFailure::Unreadable:
        CPLog::Instance().Print(0, "description %s cannot be read, none is used", name);
        break;
      case CPReadFailure::TooLarge:
        logTooLarge();
        break;
      default:
        break;
    }
    return false;
  }
  using Outcome = CPDescriptionDocument::Outcome;
  // The name is passed again because Parse sets it too, and would otherwise replace it with its
  // empty default.
  switch (description.Parse(
      std::string_view(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize()),
      descriptionName)) {
    case Outcome::Read:
      return true;
    case Outcome::TooDeep:
      CPLog::Instance().Print(
          0,
          "description %s is nested deeper than the %d levels a description may have, none is used",
          name, CPDescriptionDocument::kMaxDepth);
      break;
    case Outcome::NotXml:
      CPLog::Instance().Print(0, "description %s is not readable XML (%s, line %d), none is used",
                              name, description.ErrorText().c_str(), description.ErrorRow());
      break;
    case Outcome::NoElement:
      // Nothing to read: refused like a broken text, so a loaded description always has a root.
      CPLog::Instance().Print(0, "description %s has no element, none is used", name);
      break;
    case Outcome::TooLarge:
      logTooLarge();
      break;
    case Outcome::NoMemory:
      CPLog::Instance().Print(0, "description %s does not fit in the memory left, none is used",
                              name);
      break;
  }
  return false;
}
