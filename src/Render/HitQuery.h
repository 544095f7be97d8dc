#pragma once
// A segment hit test over game-object trees: the caller fills the segment, each tree's HitTest
// shortens distance to the nearest collision box hit so far and records what it hit.

#include "Platform/Math/D3DMath.h"
#include "Render/GameObject.h"

struct CPHitQuery {
  // Skipped together with its subtree; may be null.
  CPGameObject* excludedObject = nullptr;
  CPRefPtr<CPGameObject> hitObject;
  // The script owner of hitObject.
  CPRefPtr<CPGameObject> hitOwner;
  // Left to the caller: start + direction x distance.
  D3DXVECTOR3 hitPoint;
  // In: the segment's length. Out: the distance of the nearest hit.
  float distance = 0.0f;
  D3DXPLANE hitPlane;
  D3DXVECTOR3 start;
  // Unit length.
  D3DXVECTOR3 direction;
};
