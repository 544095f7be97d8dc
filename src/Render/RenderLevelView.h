#pragma once
// What the frame reads of the running level: its cameras, the player's speed, whether the race is
// over, and its sun light. The level (and the race) implement it and hand it to the renderer with
// CPRender::SetLevelView while a level exists; no view means no level (menus).

#include "Platform/Graphics/D3D9Types.h"
#include "Platform/Math/D3DMath.h"

class CPPerspectiveCamera;

class CPRenderLevelView {
 public:
  // The chase camera's first perspective camera (screen projection of the race code) and its
  // second (the sky's); null when the level has none.
  virtual CPPerspectiveCamera* ViewCamera() = 0;
  virtual CPPerspectiveCamera* SkyCamera() = 0;
  // The vector the player vehicle reports as its orientation; its length (first three
  // components) drives the motion blur. False without a player vehicle.
  virtual bool PlayerOrientation(D3DXVECTOR4& orientation) = 0;
  // Set by the race rules when the race has ended.
  virtual bool IsGameOver() = 0;
  // The level's sun; CPRender::AddSunLight queues it for the sky's ApplyLights.
  virtual const D3DLIGHT9& SunLight() = 0;

 protected:
  ~CPRenderLevelView() = default;
};
