#pragma once
// Connects the core script functions that act on game objects and their drawing
// (SetPTransformation, GetChildObject, SetVisible, SetCollision, LoadRenderObject,
// DrawDynamicObject, SetAnimation, GetParentObject, ActivateObject, DeactivateObject, SetFade,
// SendCommandByObject) to CPGameObject, the render-object loader and the renderer. Installed once
// at start-up; removing them makes those functions treat every object as null again.

void InstallGameObjectScriptHooks();
void RemoveGameObjectScriptHooks();
