#pragma once
// The sky of a level. The renderer makes one per level and draws it before any material layer.

#include <string>

class SkyDome {
 public:
  SkyDome() = default;
  virtual ~SkyDome() = default;

  // Reads the sky description ("skyscape%d.txt"); the renderer does not look at the result.
  virtual bool Load(const std::string& fileName) {
    fileName_ = fileName;
    return true;
  }
  // Draws the sky for a frame of the given step in seconds.
  virtual void Draw(float frameTime) {}

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};
