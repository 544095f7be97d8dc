#pragma once
// Connects the core script functions that act on game objects (SetPTransformation,
// GetChildObject, SetVisible, SetCollision, SetAnimation, GetParentObject, ActivateObject,
// DeactivateObject, SendCommandByObject) to CPGameObject. Installed once at start-up; removing
// them makes those functions treat every object as null again.

void InstallGameObjectScriptHooks();
void RemoveGameObjectScriptHooks();
