#pragma once
// The program's settings: plain program-wide variables that the subsystems read directly, each
// bound by name to a typed adapter (CPDator) so that "config.cfg" can load and save them.
//
// "config.cfg" holds one "key = value\r\n" line per setting, in the settings map's iteration
// order. Load also takes "key=value", a bare "key" (0) and a "+" or "-" before the key ("+key"
// is 1). Numbers are read and written in the "C" locale's notation whatever the process locale.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Core/HashMap.h"
#include "Core/RefObject.h"
#include "Core/Singleton.h"
#include "Files/FileResult.h"

// The variables, named after their keys ("screenWidth" -> SettingScreenWidth).
extern std::int32_t SettingScreenWidth;   // "screenWidth", 640
extern std::int32_t SettingScreenHeight;  // "screenHeight", 480
extern std::int32_t SettingScreenBPP;     // "screenBPP", 16
extern std::int32_t SettingFullScreen;    // "fullScreen", 0
extern std::int32_t SettingWeightDiv;     // "weight_div", 0
extern std::int32_t SettingStatic;        // "static", 0
extern std::int32_t SettingRolling;       // "rolling", 0
extern std::int32_t SettingTexLod;        // "texlod", -1
extern std::int32_t SettingQuadLevels;    // "quadlevels", 0
extern std::int32_t SettingBBoxes;        // "bboxes", 0
extern std::int32_t SettingChannels;      // "channels", 2
extern std::int32_t SettingFrequency;     // "frequency", 22050
extern std::int32_t SettingBitrate;       // "bitrate", 8
extern float SettingSoundVolume;          // "soundVolume", 0.5
extern float SettingMusicVolume;          // "musicVolume", 0.5
extern float SettingMouse;                // "mouse", 0
extern float SettingPlane;                // "plane", 0.5
extern std::int32_t SettingCamSpeed;      // "cam_speed", 0 (the difficulty level)
extern std::int32_t SettingDistance;      // "distance", 200
extern std::int32_t SettingStartMenu;     // "startmenu", 1
extern float SettingFriction;             // "friction", 0.2
extern float SettingRestitution;          // "restitution", 0
extern std::int32_t SettingShadows;       // "shadows", 1
extern std::int32_t SettingBloom;         // "bloom", 1
extern std::int32_t SettingLensFlare;     // "lensflare", 1
extern std::int32_t SettingDust;          // "dust", 1
extern std::int32_t SettingWheel;         // "wheel", 1
extern std::int32_t SettingPSystems;      // "psystems", 25
extern std::int32_t SettingWeather;       // "weather", 1
extern std::int32_t SettingBlur;          // "blur", 1
extern std::int32_t SettingContrast;      // "contrast", 1
extern float SettingAniso;                // "aniso", 0

// Every setting variable back to its default (tests).
void ResetSettingVariables();

// A reference to one program variable. Text that does not read as a number leaves the variable
// as it was (Set, Add and Subtract then return false).
class CPDator : public CPRefObject {
 public:
  CP_OBJECT_SIZE(CPDator)
  std::string TypeName() const override { return "CPDator"; }

  virtual bool Set(std::string_view text) = 0;
  virtual bool Add(std::string_view text) = 0;
  virtual bool Subtract(std::string_view text) = 0;
  // ToString of the variable compared with the text byte for byte.
  virtual bool Equals(std::string_view text) const { return ToString() == text; }
  virtual bool NotEquals(std::string_view text) const { return !Equals(text); }
  virtual bool IsList() const { return false; }
  virtual std::string ToString() const = 0;
};

class CPIntDator : public CPDator {
 public:
  explicit CPIntDator(std::int32_t* variable) : variable_(variable) {}
  bool Set(std::string_view text) override;
  bool Add(std::string_view text) override;
  bool Subtract(std::string_view text) override;
  // Decimal: 640 -> "640", -1 -> "-1".
  std::string ToString() const override;

 private:
  std::int32_t* variable_;
};

class CPFloatDator : public CPDator {
 public:
  explicit CPFloatDator(float* variable) : variable_(variable) {}
  bool Set(std::string_view text) override;
  bool Add(std::string_view text) override;
  bool Subtract(std::string_view text) override;
  // Six significant digits in the shortest of fixed and exponent notation: "0.5", "0.2", "0".
  std::string ToString() const override;

 private:
  float* variable_;
};

// Reads a number the way a standard input stream does: leading blanks skipped, then as many
// characters as form a number. False when none do (or it is out of range).
bool ReadIntText(std::string_view text, std::int32_t& value);
bool ReadFloatText(std::string_view text, float& value);

class CPSettings : public CPSingleton<CPSettings> {
 public:
  // Binds every setting variable under its key.
  CPSettings();
  // Empties the map; the variables keep their values.
  virtual ~CPSettings();

  // map[key] := dator; an existing entry of the key is replaced and released.
  void Register(std::string_view key, const CPRefPtr<CPDator>& dator);
  CPDator* Find(std::string_view key) const;

  // Applies each line of the file; a file that cannot be read changes nothing.
  HRESULT Load(std::string_view path);
  void ParseLine(std::string_view line);
  // mode: +1, 0 or -1 (the "+" or "-" before a key); an unregistered key is ignored. Text that
  // does not read as a number keeps the value the setting had; a value outside the setting's sane
  // range (a size, a volume, a count) leaves the default, and Save writes such a value as the
  // default too. Every value refused so gets a log line, as do unknown keys and overlong lines.
  void SetValue(std::string_view key, std::string_view value, int mode);
  // Writes every setting, "%s = %s\r\n", in the map's order; the file is replaced.
  HRESULT Save(std::string_view path) const;

  // Drops the program-wide references taken at registration (the map keeps its own).
  void ReleaseKeys();

  // Lines longer than this are discarded whole.
  static constexpr std::size_t kMaxLineLength = 1023;

 private:
  void RegisterConfigKeys();
  // The bounds of the game's own setting behind the dator; null for any other dator.
  const void* SaneKeyOf(const CPDator* dator) const;

  CPHashMap<CPRefPtr<CPDator>> settings_{100};
  std::vector<std::unique_ptr<CPDator>> ownDators_;
};
