#pragma once
// Interface screens: every menu and the race HUD. A screen is a game object whose visual is one
// render object holding the quads of all its visible windows and buttons (one batch, one
// material); texts draw through holder objects among its children. A script creates a screen by
// name, the screen reads "Data\Interface\<name>1024.int", attaches to the script object named
// there, and from then on the input task's dispatchers hand it pointer and key events, which it
// reports to scripts as commands.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Input/InputConnections.h"
#include "Interface/TextLine.h"
#include "Interface/Window.h"
#include "Platform/Graphics/D3D9.h"
#include "Render/GameObject.h"

class CPRenderObject;

class CPInterface : public CPGameObject {
 public:
  static constexpr std::int32_t kLayoutWidth = 1024;
  static constexpr std::int32_t kLayerBase = 200;
  static constexpr std::int32_t kCursorLayer = 205;
  static constexpr std::int32_t kScriptPriority = 450;
  // One batch never holds more quads than 16-bit indices reach.
  static constexpr std::size_t kMaxQuads = 16383;

  // Every screen that exists, in creation order.
  static std::vector<CPInterface*> AllInterfaces;

  CPInterface();
  // Deletes the windows, edit boxes, holders, cursor objects and batch it made.
  ~CPInterface() override;
  CP_OBJECT_SIZE(CPInterface)
  std::string TypeName() const override { return "CPInterface - " + name; }

  // Sets the active flag, replays the pointer to every screen, then starts the script object.
  void Activate(std::int32_t priority) override;
  // Inactive again; the hovered element stays.
  void Deactivate() override;
  // Reads "Data\Interface\<name>1024.int"; the material sits on layer order + 200.
  virtual void Load(const std::string& screenName, std::int32_t order);
  // Adds the light (below 30 lights) and the screen with its visible children to the frame.
  virtual void Draw();
  virtual void ActivateSilently(std::int32_t priority);

  // Refills the batch from the visible elements of the draw list.
  void RebuildGeometry();
  void SetElementVisible(const std::string& element, bool flag);
  void SetElementPosition(const std::string& element, float px, float py);
  // Leaves the outputs as they were when there is no such element.
  void GetElementPosition(const std::string& element, float& px, float& py);
  // The cursor object of that name shown at the pointer; an unknown name leaves no cursor.
  void SelectCursor(const std::string& cursor);
  std::string GetEditText(const std::string& box);
  // The text line's text becomes the text and its glyphs are built again; nothing when absent.
  void SetTextLineText(const std::string& line, const std::string& text);
  // The element of that name, or null; never inserts.
  CPWindow* FindElement(const std::string& element);

  // --- Input (called by the dispatchers)
  void MouseMove(float px, float py);
  void HoverAt(float px, float py);
  void MouseDown(int button, float px, float py);
  void MouseUp(int button, float px, float py);
  void SendMenuUp();
  void SendMenuDown();
  void SendMenuLeft();
  void SendMenuRight();
  void PressFocused();
  void ReleaseFocused();
  void FocusNext();
  void FocusPrevious();

  // --- Fields
  struct PointerPosition {
    float x = 0;
    float y = 0;
  } pointerPosition;
  CPRenderObject* batch = nullptr;
  CPHashMap<CPRefPtr<CPWindow>> elements{100};
  std::vector<CPRefPtr<CPWindow>> drawList;
  std::vector<CPRefPtr<CPWindow>> navigationList;
  CPHashMap<CPRefPtr<CPEditBox>> editBoxes{100};
  CPRefPtr<CPWindow> hoveredElement;
  CPHashMap<CPTextLine> textLines{100};
  D3DLIGHT9 light{};
  bool lightOn = false;
  CPRefPtr<CPGameObject> currentCursor;
  CPHashMap<CPRefPtr<CPGameObject>> cursors{100};
  bool screenActive = false;
  std::string cursorName;
  // The texture's size as line 2 gives it (after the checks of Load).
  float textureWidth = 1;
  float textureHeight = 1;

 private:
  void ReadElements(CPTextReader& reader, const std::string& textureName);
  void AddWindow(CPTextReader& reader, const std::string& textureName);
  void AddButton(CPTextReader& reader);
  void AddEditBox(CPTextReader& reader);
  void AddText(CPTextReader& reader);
  // A "text" child with its own render object, made and owned by the screen.
  CPGameObject* MakeHolder();
  void SendToScript(const char* command, const std::string& params);
  // Steps 4 to 6 of a pointer move; a plain window under the point is kept hovered or not.
  void Hover(float px, float py, bool keepPlainWindow);
  void Focus(bool forward);
  bool InNavigation(const CPWindow* element) const;

  // What the screen made and deletes: holders and cursor objects before the render objects
  // they show.
  std::vector<std::unique_ptr<CPWindow>> ownedWindows_;
  std::vector<std::unique_ptr<CPEditBox>> ownedEditBoxes_;
  std::vector<std::unique_ptr<CPGameObject>> ownedObjects_;
  std::vector<std::unique_ptr<CPRenderObject>> ownedRenderObjects_;
};

// Commands from screens: to the scripts of the category "interface" and to one script object.
void SendInterfaceCommand(const std::string& command, const std::string& params);
void SendScreenCommand(CPInterface* screen, const std::string& command, const std::string& params);
// "%.2f" in the C locale whatever the process locale is.
std::string FormatFixed2(float value);

// The dispatchers: each walks AllInterfaces from first to last, active or not.
void InterfacesMouseMove(float x, float y);
void InterfacesMouseDown(int button, float x, float y);
void InterfacesMouseUp(int button, float x, float y);
void InterfacesSendMenuUp();
void InterfacesSendMenuDown();
void InterfacesSendMenuLeft();
void InterfacesSendMenuRight();
void InterfacesPressFocused();
void InterfacesReleaseFocused();
void InterfacesFocusNext();
void InterfacesFocusPrevious();

// What the input task calls: the dispatchers.
class CPInterfaceInputHooks : public CNInputInterfaceHooks {
 public:
  void MouseMove(float x, float y) override { InterfacesMouseMove(x, y); }
  void MouseDown(int button, float x, float y) override { InterfacesMouseDown(button, x, y); }
  void MouseUp(int button, float x, float y) override { InterfacesMouseUp(button, x, y); }
  void SendMenuUp() override { InterfacesSendMenuUp(); }
  void SendMenuDown() override { InterfacesSendMenuDown(); }
  void SendMenuLeft() override { InterfacesSendMenuLeft(); }
  void SendMenuRight() override { InterfacesSendMenuRight(); }
  void PressFocused() override { InterfacesPressFocused(); }
  void ReleaseFocused() override { InterfacesReleaseFocused(); }
};

// One hooks object for the program's input task.
CPInterfaceInputHooks& InterfaceInputHooks();
// Deletes every screen still alive (after the main loop, before the renderer goes).
void DeleteAllInterfaces();
