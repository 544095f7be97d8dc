/*
 * Puts the game-object operations behind the core script functions into the shared table returned
 * by CoreScriptHooks. Handles arrive as plain managed objects, so the handlers taking one cast it
 * first and do nothing, or return null, when it is no game object. Loader, renderer and render
 * block are looked up at each call and may be absent. Install and Remove must cover the same
 * entries, or a removed hook would stay callable.
 */
#include "Render/GameObjectScriptHooks.h"

#include <vector>

#include "Render/GameObject.h"
#include "Render/Render.h"
#include "Render/RenderObjectLoader.h"
#include "Script/CoreScriptHooks.h"

namespace {

// Handles of game-object kinds are game objects or screens derived from them; the check keeps a
// stray registration from being taken for one.
CPGameObject* AsGameObject(CPRefObject* object) { return dynamic_cast<CPGameObject*>(object); }

// Replaces the placement, not the object's own position and rotation, which still apply before it.
// Angles are in radians.
void SetPlacement(CPRefObject* object, float x, float y, float z, float yaw, float pitch,
                  float roll) {
  CPGameObject* target = AsGameObject(object);
  if (!target) return;
  D3DXMATRIX turn, move;
  D3DXMatrixRotationYawPitchRoll(&turn, yaw, pitch, roll);
  D3DXMatrixTranslation(&move, x, y, z);
  // Row vectors make this turn first, then move: with a yaw of half pi and x = 10, the point (0,
  // 0, 1) turns to (1, 0, 0) and lands on (11, 0, 0). The reverse order would swing the offset
  // around the origin too.
  target->placementMatrix = turn * move;
  target->visualChanged = false;
  // Writing the matrix directly bypasses the setters, so the flag must be set by hand or
  // UpdateTransform would skip the object.
  target->transformDirty = true;
  target->UpdateTransform();
}

// The object itself or the first descendant in pre-order with exactly that name.
CPRefObject* ChildByName(CPRefObject* object, const std::string& name) {
  CPGameObject* root = AsGameObject(object);
  if (!root) return nullptr;
  // Searching the collected tree instead of calling FindObject includes the root and cannot be
  // stopped by an empty name entry. The list's references end with the function, but dropping a
  // count deletes nothing, so the raw pointer returned stays usable.
  std::vector<CPRefPtr<CPGameObject>> tree;
  root->CollectObjects(tree);
  for (const auto& candidate : tree)
    if (candidate->GetName() == name) return candidate.Get();
  return nullptr;
}

void StartAnimation(CPRefObject* object, const std::string& animation, float speed, int loopLimit,
                    int reportFrame, CPRefObject* listener) {
  CPGameObject* target = AsGameObject(object);
  if (!target) return;
  CPAnimationRequest request;
  request.name = animation;
  request.speed = speed;
  request.loopLimit = loopLimit;
  request.reportFrame = reportFrame;
  // A listener that is no script becomes null, and the animation then plays without notices.
  request.listener = dynamic_cast<CPLuaScript*>(listener);
  // With restart false, a script may repeat the call every frame without throwing a running
  // animation back to its start.
  target->PlayAnimation(request, false);
}

// A missing or broken description comes back as the loader's stand-in, so a script always gets
// an object while the loader exists.
CPRefObject* LoadTree(const std::string& description, int layerOffset) {
  CPRenderObjectLoader* loader = GetRenderObjectLoader();
  return loader ? loader->Load(description, layerOffset).Get() : nullptr;
}

// For this frame only; nothing without the renderer's block.
void DrawTree(CPRefObject* object) {
  CPGameObject* target = AsGameObject(object);
  CPRender* render = GetRender();
  if (!target || !render) return;
  if (CPRefPtr<CPRenderBlock> block = render->GetRenderBlock()) block->AddObjectTree(target);
}

}  // namespace

void InstallGameObjectScriptHooks() {
  CPCoreScriptHooks& hooks = CoreScriptHooks();
  hooks.setTransformation = &SetPlacement;
  hooks.getChildObject = &ChildByName;
  hooks.setVisible = [](CPRefObject* object, bool visible) {
    if (CPGameObject* target = AsGameObject(object)) target->SetVisible(visible);
  };
  hooks.setCollision = [](CPRefObject* object, bool collides) {
    if (CPGameObject* target = AsGameObject(object)) target->collides = collides;
  };
  hooks.loadRenderObject = &LoadTree;
  hooks.drawDynamicObject = &DrawTree;
  hooks.setAnimation = &StartAnimation;
  hooks.setFade = [](float fade) {
    if (CPRender* render = GetRender()) render->SetFade(fade);
  };
  // Null means either a root object or a handle that is no game object. The spelled-out return
  // type turns the parent into the base pointer scripts work with.
  hooks.getParentObject = [](CPRefObject* object) -> CPRefObject* {
    CPGameObject* target = AsGameObject(object);
    return target ? target->parent : nullptr;
  };
  hooks.activateObject = [](CPRefObject* object, int priority) {
    if (CPGameObject* target = AsGameObject(object)) target->Activate(priority);
  };
  hooks.deactivateObject = [](CPRefObject* object) {
    if (CPGameObject* target = AsGameObject(object)) target->Deactivate();
  };
  // Gives the object's own script only; unlike GetScriptOwner it does not climb to an ancestor.
  hooks.scriptOfGameObject = [](CPRefObject* object) -> CPLuaScript* {
    CPGameObject* target = AsGameObject(object);
    return target ? target->GetScript().Get() : nullptr;
  };
}

void RemoveGameObjectScriptHooks() {
  CPCoreScriptHooks& hooks = CoreScriptHooks();
  hooks.setTransformation = nullptr;
  hooks.getChildObject = nullptr;
  hooks.setVisible = nullptr;
  hooks.setCollision = nullptr;
  hooks.loadRenderObject = nullptr;
  hooks.drawDynamicObject = nullptr;
  hooks.setAnimation = nullptr;
  hooks.setFade = nullptr;
  hooks.getParentObject = nullptr;
  hooks.activateObject = nullptr;
  hooks.deactivateObject = nullptr;
  hooks.scriptOfGameObject = nullptr;
}
