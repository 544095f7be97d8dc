#pragma once
// The visible elements of a screen: rectangles cut from the screen's texture. A window reports the
// pointer entering and leaving to the scripts of the category "interface" and a click to its
// screen's script; a button has three looks (normal, pointer over, pressed) and reports a
// completed click. Positions are screen pixels; the vertices are relative to the position.

#include <array>
#include <cstdint>
#include <string>

#include "Core/RefObject.h"
#include "Core/TextReader.h"
#include "Render/RenderBlock.h"

class CPInterface;

// Moves a position given for the 1024 x 768 layout to the same place on the real screen
// (the settings screenWidth and screenHeight); unknown keywords leave it.
void ApplyAnchor(float& x, float& y, const std::string& keyword);

class CPWindow : public CPRefObject {
 public:
  explicit CPWindow(CPInterface* owningScreen) : owner(owningScreen) {}
  CP_OBJECT_SIZE(CPWindow)
  std::string TypeName() const override { return "CPWindow"; }

  virtual void SetActive(bool flag) { active = flag; }
  // Inclusive on all four edges.
  virtual bool HitTest(float px, float py) const;
  // Name, position (x - 0.5, y - 0.5), visible, and the quad of a texture rectangle in pixels.
  virtual bool SetParams(const std::string& windowName, float textureWidth, float textureHeight,
                         float px, float py, float w, float h, float tx, float ty, float tw,
                         float th);
  // Reads the next line: name, then x, y, w, h, tx, ty, tw, th[, visible[, placement]].
  virtual bool Load(CPTextReader& reader, float textureWidth, float textureHeight);
  virtual const std::array<CPVertex, 4>& GetVertices() const { return vertices; }
  virtual const std::array<std::uint16_t, 6>& GetIndices() const { return indices; }
  virtual void SetVisible(bool flag) { visible = flag; }
  // The quad's corners become (0, 0), (w, 0), (w, h), (0, h); texture coordinates stay.
  void SetCorners(float w, float h);
  // The results say whether the look changed (the screen then rebuilds its batch).
  virtual bool MouseOver(float px, float py);
  virtual bool MouseOut(float px, float py);
  virtual bool MouseDown(int button, float px, float py) { return false; }
  virtual bool MouseUp(int button, float px, float py);

  CPInterface* owner;
  std::array<CPVertex, 4> vertices{};
  std::array<std::uint16_t, 6> indices{0, 1, 2, 0, 2, 3};
  std::string name;
  bool visible = true;
  bool active = true;
  float x = 0;
  float y = 0;

 protected:
  void SetQuad(float w, float h, float u, float v, float du, float dv);
};

class CPButton : public CPWindow {
 public:
  enum State : std::int32_t { kNormal = 0, kOver = 1, kPressed = 2 };

  explicit CPButton(CPInterface* owningScreen) : CPWindow(owningScreen) {}
  ~CPButton() override;
  CP_OBJECT_SIZE(CPButton)
  std::string TypeName() const override { return "CPButton"; }

  void SetActive(bool flag) override;
  // With the normal look's window: a moved button keeps its hit area there.
  bool HitTest(float px, float py) const override;
  // Three lines: the normal, over and pressed looks.
  bool Load(CPTextReader& reader, float textureWidth, float textureHeight) override;
  const std::array<CPVertex, 4>& GetVertices() const override;
  const std::array<std::uint16_t, 6>& GetIndices() const override;
  void SetVisible(bool flag) override;
  bool MouseOver(float px, float py) override;
  bool MouseOut(float px, float py) override;
  bool MouseDown(int button, float px, float py) override;
  bool MouseUp(int button, float px, float py) override;

  std::array<CPRefPtr<CPWindow>, 3> stateWindows;
  std::int32_t state = kNormal;

 private:
  const CPWindow* Look() const;
};
