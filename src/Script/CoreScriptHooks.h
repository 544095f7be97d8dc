#pragma once
// What the core script functions need of subsystems that sit above the script host (game objects,
// the renderer, interface screens, music). Each subsystem installs its hooks when it starts; an
// empty hook makes the function behave as it does for a null handle.

#include <functional>
#include <string>

#include "Core/RefObject.h"

class CPLuaScript;

struct CPCoreScriptHooks {
  std::function<void(CPRefObject* object, float x, float y, float z, float yaw, float pitch,
                     float roll)>
      setTransformation;
  std::function<CPRefObject*(CPRefObject* object, const std::string& name)> getChildObject;
  std::function<void(CPRefObject* object, bool visible)> setVisible;
  std::function<void(CPRefObject* object, bool collides)> setCollision;
  std::function<CPRefObject*(const std::string& description, int layerOffset)> loadRenderObject;
  std::function<void(CPRefObject* object)> drawDynamicObject;
  std::function<void(CPRefObject* object, const std::string& animation, float speed, int loopLimit,
                     int reportFrame, CPRefObject* listener)>
      setAnimation;
  std::function<CPRefObject*(CPRefObject* object)> getParentObject;
  std::function<void(CPRefObject* object, int priority)> activateObject;
  std::function<void(CPRefObject* object)> deactivateObject;
  std::function<void(float fade)> setFade;
  std::function<void(CPRefObject* screen, const std::string& element)> lockButton;
  std::function<void(CPRefObject* screen, const std::string& element)> unlockButton;
  std::function<void(const std::string& file)> playMusic;
  // The script object a game object starts on activation (null when it has none).
  std::function<CPLuaScript*(CPRefObject* gameObject)> scriptOfGameObject;
};

CPCoreScriptHooks& CoreScriptHooks();
void ResetCoreScriptHooks();
