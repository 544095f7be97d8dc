#pragma once
// The base of everything that stands in the scene: a named node of a tree of objects with a
// position and orientation relative to its placement, world matrix, boxes and bounds, at most one
// visual, part animations, level-of-detail versions, an optional XML description and an optional
// script object that hears about the object's life.
//
// Ownership: references are counted but never delete (see Core/RefObject.h). Children, visuals
// and animations that an object creates itself (copies, flames) are kept until exit; the creator
// of any other object deletes it. Destroying an object detaches it from its parent and orphans
// its children.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Geometry/Bounds.h"
#include "Core/Geometry/Box.h"
#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Platform/Math/D3DMath.h"
#include "Render/DescriptionDocument.h"
#include "Render/GameObjectHooks.h"
#include "Render/GameObjectVisual.h"
#include "Render/Material.h"

struct CPHitQuery;

// Virtual operations after the managed-object five, in this order (derived classes add theirs
// after them): CollectObjects, Activate, Deactivate, CopyFrom, OnAnimationEnd.
class CPGameObject : public CPRefObject {
 public:
  struct LodEntry {
    CPRefPtr<CPGameObject> object;  // may be empty
    std::int32_t switchDistance = 0;
  };

  explicit CPGameObject(const std::string& name);
  ~CPGameObject() override;
  CPGameObject(const CPGameObject&) = delete;
  CPGameObject& operator=(const CPGameObject&) = delete;

  CP_OBJECT_SIZE(CPGameObject)
  std::string TypeName() const override { return "CPGameObject - " + name; }

  // --- Tree
  const std::string& GetName() const { return name; }
  // Appends the child and files it under its name (replacing an entry of that name). A child that
  // has a parent is detached from it first; a null child, the object itself and its ancestors are
  // refused, so the tree can never hold a cycle.
  void AddChild(CPRefPtr<CPGameObject> child);
  CPRefPtr<CPGameObject> GetParent() const { return parent; }
  // The direct child's entry when there is one (even an empty one), else the first hit of a
  // search of the children in order.
  CPRefPtr<CPGameObject> FindObject(const std::string& objectName);
  // The direct child's entry; a name without one gets an empty entry, which then hides deeper
  // objects of that name from FindObject.
  CPRefPtr<CPGameObject> GetPart(const std::string& objectName);
  // Appends the object and its descendants in pre-order, each counted.
  virtual void CollectObjects(std::vector<CPRefPtr<CPGameObject>>& objects);
  // The nearest object up the tree with a script, or the root.
  CPRefPtr<CPGameObject> GetScriptOwner();

  // --- Levels of detail
  void AddLOD(CPRefPtr<CPGameObject> object, std::int32_t switchDistance);
  // Also sets the level-of-detail versions; children are not touched.
  void SetStatic(bool value);
  void SetVisible(bool value) { isVisible = value; }

  // --- Visual
  // A null visual, or kind none, leaves the object without visual (kind none).
  void SetVisual(CPGameObjectVisual* newVisual, CPVisualKind kind);
  // The visual when it exists and is of the kind; null otherwise.
  CPGameObjectVisual* VisualOfKind(CPVisualKind kind) const;

  // --- Transform
  // Store the value and mark the object dirty; the level-of-detail versions and the physics body
  // follow at once, the children at the next UpdateTransform of an ancestor.
  void SetPosition(const D3DXVECTOR3& value);
  void SetOrientation(const D3DXQUATERNION& value);
  // When dirty: local = R(rotation) x T(position), world = local x placement, boxes, bounds, then
  // the whole subtree; a clean object returns at once, even over dirty children.
  void UpdateTransform();
  void SetBox(const CPBox& newBox);
  // A part animation's pose: it stands in for the local matrix (relative to the placement) from
  // now on and updates the transform.
  void SetPose(const D3DXMATRIX& pose);

  // --- Script
  // A script object makes the whole subtree dynamic and becomes the object's handler; null changes
  // nothing.
  void SetScript(CPRefPtr<CPLuaScript> script);
  CPRefPtr<CPLuaScript> GetScript() const { return scriptHandler; }
  // Starts the idle animation, a visible particle system and the script at the priority, and
  // sends "add_object"; nothing when already active.
  virtual void Activate(std::int32_t priority);
  // Stops the particle system and the idle animation and sends "delete_object"; the script keeps
  // running. Nothing when inactive.
  virtual void Deactivate();

  // --- Animations
  // An animation named "idle" loops and starts with the object.
  void AddAnimation(const std::string& animationName, CPRefPtr<CPObjectAnimation> animation);
  // On the animated visual of the object and of every descendant.
  void PlayAnimation(const CPAnimationRequest& request, bool restart);
  // The animated visual's notices, for an attached controller.
  void OnAnimationStopped();
  void OnAnimationReport();

  // --- Description
  // Reads "Data\Descriptions\<descriptionName>"; on failure the description is empty.
  bool LoadDescription();
  const CPDescriptionDocument& GetDescription() const { return description; }

  // --- Copies, hits, damage and fire
  // Makes this (normally new) object a deep copy of the source: visual, boxes, animations and
  // children are new objects, materials and the script are shared. A null source, the object
  // itself and its descendants are refused.
  virtual void CopyFrom(CPRefPtr<CPGameObject> source);
  // A part animation reached its last segment: "animation_end" to the script.
  virtual void OnAnimationEnd();
  // Whether a collision box of the tree was hit nearer than the query's distance.
  bool HitTest(CPHitQuery& query);
  // Tells the script owner ("damage", unless quiet) and an attached controller about a hit.
  void Damage(const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float amount,
              CPDamageFlags flags);
  // Sets the tree on fire once: a "flame" child running a copy of the flame prototype under each
  // object with a flame type. The strength is accepted for callers and not used.
  void StartFlame(float strength = 1.0f);
  // The fire material on the render and animated visuals of the tree.
  void ApplyFireMaterial();

  // Flame tasks start at this kernel priority.
  static constexpr std::int32_t kFlamePriority = 200;

  // --- Fields (creators and neighbours fill several directly)
  std::vector<LodEntry> lodList;
  CPDescriptionDocument description;
  std::int32_t flameType = -1;
  bool active = false;
  CPHashMap<CPRefPtr<CPObjectAnimation>> partAnimations{100};
  CPRefPtr<CPObjectAnimation> idleAnimation;
  CPBounds collisionBounds;
  CPBounds visualBounds;
  CPBox box;
  std::vector<CPBox> collisionBoxes;
  D3DXMATRIX placementMatrix;
  D3DXMATRIX localMatrix;
  D3DXMATRIX worldMatrix;
  D3DXVECTOR3 position;
  D3DXQUATERNION rotation{0, 0, 0, 1};
  bool transformDirty = true;
  bool hasPose = false;
  D3DXMATRIX poseMatrix;
  std::vector<CPRefPtr<CPGameObject>> children;
  CPHashMap<CPRefPtr<CPGameObject>> childrenByName{100};
  CPGameObject* parent = nullptr;
  std::string name;
  bool isVisible = true;
  bool isStatic = true;
  CPRefPtr<CPLuaScript> scriptHandler;
  bool collides = true;
  std::string paramText;
  std::string descriptionName;
  CPGameObjectController* enemyController = nullptr;
  CPRefPtr<CPMaterial> shadowPassMaterial;
  CPRefPtr<CPMaterial> fireMaterial;
  std::vector<D3DXVECTOR3> lineKeyPoints;
  D3DCOLOR lineColour = 0xFF4E4E4E;
  std::string sourceDescription;
  bool visualChanged = true;
  bool castsShadow = true;
  CPVisualRef visual;
  CPVisualKind visualKind = VISUAL_NONE;
  CPRefPtr<CPGameObjectPhysics> physicData;
  // The car physics object attached by the car physics layer.
  CPRefPtr<CPRefObject> car;

 private:
  void SendToScript(const char* command, const std::string& params);
  bool IsAncestorOf(const CPGameObject* object) const;
  void Detach(CPGameObject* child);
  void ClearStaticOnSubtree();
  // Level-of-detail versions after the first, other than the object itself.
  template <typename Fn>
  void ForEachLodVersion(Fn&& fn);
};
