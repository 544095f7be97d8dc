#pragma once
// What the sky frame needs of the renderer and of the current level, as one small interface: the
// renderer implements it and hands it to its sky. The sky sets its own device states (fog range,
// depth clear) on VertexObject::Device; everything kept by the renderer or the level goes here.

#include "Platform/Graphics/D3D9Types.h"

class SkyFrameServices {
 public:
  virtual ~SkyFrameServices() = default;

  // The renderer's fog colour, which its default states apply again after a device reset.
  virtual void StoreFogColour(D3DCOLOR colour) = 0;
  // The renderer's ambient colour: stored for the effects and set as D3DRS_AMBIENT.
  virtual void SetAmbient(D3DCOLOR colour, float red, float green, float blue) = 0;
  // The current level's sun light record; null while no level exists.
  virtual D3DLIGHT9* SunLight() = 0;
  // The level queues its sun light among the frame's lights.
  virtual void AddSunLight() = 0;
  // The renderer sets and enables the queued lights on the device and empties the queue.
  virtual void ApplyLights() = 0;
};
