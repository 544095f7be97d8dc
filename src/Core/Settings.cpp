/*
 * Binds the program's setting variables to named dators and moves their values to and from text
 * lines. The constructor fills ownDators_ in kConfigKeys order, so one index serves both, and that
 * is how a dator is traced back to its bounds. Load cuts the file into lines, ParseLine splits a
 * line into key and value, and SetValue writes through the dator and then checks the range. Save
 * walks the map the other way and turns each variable back into text.
 */
#include "Core/Settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

#include "Core/Log.h"
#include "Core/TextReader.h"
#include "Files/FileReader.h"
#include "Files/FileWriter.h"

// Defaults here and in kConfigKeys below must agree.
std::int32_t SettingScreenWidth = 640;
std::int32_t SettingScreenHeight = 480;
std::int32_t SettingScreenBPP = 16;
std::int32_t SettingFullScreen = 0;
std::int32_t SettingWeightDiv = 0;
std::int32_t SettingStatic = 0;
std::int32_t SettingRolling = 0;
std::int32_t SettingTexLod = -1;
std::int32_t SettingQuadLevels = 0;
std::int32_t SettingBBoxes = 0;
std::int32_t SettingChannels = 2;
std::int32_t SettingFrequency = 22050;
std::int32_t SettingBitrate = 8;
float SettingSoundVolume = 0.5f;
float SettingMusicVolume = 0.5f;
float SettingMouse = 0;
float SettingPlane = 0.5f;
std::int32_t SettingCamSpeed = 0;
std::int32_t SettingDistance = 200;
std::int32_t SettingStartMenu = 1;
float SettingFriction = 0.2f;
float SettingRestitution = 0;
std::int32_t SettingShadows = 1;
std::int32_t SettingBloom = 1;
std::int32_t SettingLensFlare = 1;
std::int32_t SettingDust = 1;
std::int32_t SettingWheel = 1;
std::int32_t SettingPSystems = 25;
std::int32_t SettingWeather = 1;
std::int32_t SettingBlur = 1;
std::int32_t SettingContrast = 1;
float SettingAniso = 0;

namespace {

constexpr double kAny = std::numeric_limits<double>::infinity();

// A value outside [low, high] (or not finite) is not taken from "config.cfg": the setting keeps
// its default. The bounds keep what breaks the game out (a window one pixel wide, a volume of
// 7e30, no sound channel); every value the game itself offers stays inside.
struct ConfigKey {
  const char* key;
  // Each table row sets exactly one of the two pointers. The helpers below test intVariable and
  // otherwise dereference floatVariable, so a new row must keep to this.
  std::int32_t* intVariable;
  float* floatVariable;
  // A double holds every 32-bit integer exactly, so one field type serves both kinds of setting
  // and the int rows cast it back.
  double defaultValue;
  double low = -kAny;
  double high = kAny;
};

// Registration order; it decides the order of entries that share a bucket, and so the file.
const ConfigKey kConfigKeys[] = {
    {"screenWidth", &SettingScreenWidth, nullptr, 640, 320, 16384},
    {"screenHeight", &SettingScreenHeight, nullptr, 480, 200, 16384},
    {"screenBPP", &SettingScreenBPP, nullptr, 16, 8, 32},
    {"fullScreen", &SettingFullScreen, nullptr, 0},
    {"weight_div", &SettingWeightDiv, nullptr, 0},
    {"static", &SettingStatic, nullptr, 0},
    {"rolling", &SettingRolling, nullptr, 0},
    {"texlod", &SettingTexLod, nullptr, -1},
    {"quadlevels", &SettingQuadLevels, nullptr, 0},
    {"bboxes", &SettingBBoxes, nullptr, 0},
    {"channels", &SettingChannels, nullptr, 2, 1, 8},
    {"frequency", &SettingFrequency, nullptr, 22050, 8000, 192000},
    {"bitrate", &SettingBitrate, nullptr, 8, 8, 32},
    {"soundVolume", nullptr, &SettingSoundVolume, 0.5, 0, 1},
    {"musicVolume", nullptr, &SettingMusicVolume, 0.5, 0, 1},
    {"mouse", nullptr, &SettingMouse, 0, -0.9, 100},
    {"plane", nullptr, &SettingPlane, 0.5},
    {"cam_speed", &SettingCamSpeed, nullptr, 0},
    {"distance", &SettingDistance, nullptr, 200, 1, 100000},
    {"startmenu", &SettingStartMenu, nullptr, 1},
    {"friction", nullptr, &SettingFriction, 0.2, 0, 100},
    {"restitution", nullptr, &SettingRestitution, 0, 0, 1},
    {"shadows", &SettingShadows, nullptr, 1},
    {"bloom", &SettingBloom, nullptr, 1},
    {"lensflare", &SettingLensFlare, nullptr, 1},
    {"dust", &SettingDust, nullptr, 1},
    {"wheel", &SettingWheel, nullptr, 1},
    {"psystems", &SettingPSystems, nullptr, 25, 0, 10000},
    {"weather", &SettingWeather, nullptr, 1},
    {"blur", &SettingBlur, nullptr, 1},
    {"contrast", &SettingContrast, nullptr, 1},
    {"aniso", nullptr, &SettingAniso, 0, 0, 16},
};
constexpr std::size_t kConfigKeyCount = sizeof kConfigKeys / sizeof kConfigKeys[0];

// The program-wide reference taken for each key at registration.
CPRefPtr<CPDator> g_configKeyRefs[kConfigKeyCount];

// Blanks as a standard stream skips them (the "C" locale's isspace).
std::size_t SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  return i;
}

// The text after the blanks and a "+" sign, or nothing when no number can start there.
bool NumberStart(std::string_view text, std::string_view& rest) {
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are stripped here: "
  // +12" leaves "12".
  rest = text.substr(SkipBlanks(text));
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    // Without this test "+-5" would lose its plus and read as -5.
    if (!rest.empty() && rest.front() == '-') return false;
  }
  std::size_t digit = !rest.empty() && rest.front() == '-' ? 1 : 0;
  if (digit >= rest.size()) return false;
  char c = rest[digit];
  // Asking for a digit or a point turns away "inf" and "nan", which from_chars would otherwise
  // read as floats.
  return (c >= '0' && c <= '9') || c == '.';
}

std::string FloatText(float value) {
  // to_chars ignores the locale, unlike printf and the streams.
  char buffer[64];
  // Six significant digits hide the float's rounding: 0.2f is stored as about 0.200000003 and
  // comes out as "0.2".
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
  return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string DefaultText(const ConfigKey& key) {
  if (key.intVariable) return std::to_string(static_cast<std::int32_t>(key.defaultValue));
  return FloatText(static_cast<float>(key.defaultValue));
}

double ValueOf(const ConfigKey& key) {
  return key.intVariable ? static_cast<double>(*key.intVariable)
                         : static_cast<double>(*key.floatVariable);
}

// Both bounds are inclusive: a screenWidth of 320 passes and 319 does not. An infinity or NaN
// fails even in a row without bounds.
bool IsSane(const ConfigKey& key) {
  double value = ValueOf(key);
  return std::isfinite(value) && value >= key.low && value <= key.high;
}

void SetDefault(const ConfigKey& key) {
  if (key.intVariable)
    *key.intVariable = static_cast<std::int32_t>(key.defaultValue);
  else
    *key.floatVariable = static_cast<float>(key.defaultValue);
}

}  // namespace

// Writes the variables straight from the table, so it works without a CPSettings object.
void ResetSettingVariables() {
  for (const ConfigKey& key : kConfigKeys) SetDefault(key);
}

bool ReadIntText(std::string_view text, std::int32_t& value) {
  std::string_view rest;
  if (!NumberStart(text, rest)) return false;
  std::int32_t parsed = 0;
  // Parsing stops at the first character that does not fit, so "12abc" gives 12 and "0.5" gives 0.
  // A number beyond 32 bits is an error, and value is written only on success.
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parsed, 10);
  if (error != std::errc()) return false;
  value = parsed;
  return true;
}

bool ReadFloatText(std::string_view text, float& value) {
  std::string_view rest;
  if (!NumberStart(text, rest)) return false;
  float parsed = 0;
  // The general format also takes an exponent, so "1e2" gives 100. A number too large for a float,
  // such as "1e39", is an error and leaves value untouched.
  auto [end, error] =
      std::from_chars(rest.data(), rest.data() + rest.size(), parsed, std::chars_format::general);
  if (error != std::errc()) return false;
  value = parsed;
  return true;
}

bool CPIntDator::Set(std::string_view text) { return ReadIntText(text, *variable_); }

// Adding 1 to 2147483647 gives -2147483648.
bool CPIntDator::Add(std::string_view text) {
  std::int32_t amount = 0;
  if (!ReadIntText(text, amount)) return false;
  // Wraps as the 32-bit arithmetic of the original does, without signed overflow.
  *variable_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(*variable_) +
                                         static_cast<std::uint32_t>(amount));
  return true;
}

bool CPIntDator::Subtract(std::string_view text) {
  std::int32_t amount = 0;
  if (!ReadIntText(text, amount)) return false;
  *variable_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(*variable_) -
                                         static_cast<std::uint32_t>(amount));
  return true;
}

std::string CPIntDator::ToString() const { return std::to_string(*variable_); }

bool CPFloatDator::Set(std::string_view text) { return ReadFloatText(text, *variable_); }

// Neither this nor Subtract looks at the setting's range; Save replaces a value that has drifted
// outside it.
bool CPFloatDator::Add(std::string_view text) {
  float amount = 0;
  if (!ReadFloatText(text, amount)) return false;
  *variable_ += amount;
  return true;
}

bool CPFloatDator::Subtract(std::string_view text) {
  float amount = 0;
  if (!ReadFloatText(text, amount)) return false;
  *variable_ -= amount;
  return true;
}

std::string CPFloatDator::ToString() const { return FloatText(*variable_); }

CPSettings::CPSettings() { RegisterConfigKeys(); }

CPSettings::~CPSettings() {
  // The program-wide references point at dators this object owns: drop them first.
  ReleaseKeys();
  // The map's pointers call Release on their dators as they go, so the map must be emptied while
  // ownDators_ still keeps those objects alive.
  settings_.Clear();
  ownDators_.clear();
}

void CPSettings::RegisterConfigKeys() {
  for (std::size_t i = 0; i < kConfigKeyCount; ++i) {
    const ConfigKey& key = kConfigKeys[i];
    if (key.intVariable)
      ownDators_.push_back(std::make_unique<CPIntDator>(key.intVariable));
    else
      ownDators_.push_back(std::make_unique<CPFloatDator>(key.floatVariable));
    // Only ownDators_ deletes the dator. This pointer and the map's copy just count it, since
    // Release does not free anything.
    g_configKeyRefs[i] = ownDators_.back().get();
    Register(key.key, g_configKeyRefs[i]);
  }
}

void CPSettings::Register(std::string_view key, const CPRefPtr<CPDator>& dator) {
  settings_[key] = dator;
}

CPDator* CPSettings::Find(std::string_view key) const {
  const CPRefPtr<CPDator>* found = settings_.Find(key);
  return found ? found->Get() : nullptr;
}

// Assigning null calls Release on each held dator, so the dators must still exist here. A second
// call finds null pointers and does nothing.
void CPSettings::ReleaseKeys() {
  for (CPRefPtr<CPDator>& ref : g_configKeyRefs) ref = nullptr;
}

HRESULT CPSettings::Load(std::string_view path) {
  CPFileReader reader(path);
  HRESULT result = reader.Load();
  if (FAILED(result)) return result;
  std::string_view text(reinterpret_cast<const char*>(reader.GetData()), reader.GetSize());
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // With no line feed left, the rest of the text is the last line and the loop ends after it.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The carriage return goes before the length test, so a line ending in CRLF may still hold the
    // full 1023 characters.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A line that does not fit is dropped whole: a part of it must never act as a setting.
    if (line.size() > kMaxLineLength) {
      CPLog::Instance().Print(0, "Settings: a line of %zu characters is too long, ignored\n",
                              line.size());
      continue;
    }
    // The line is a C string to the parser: a zero byte ends it.
    ParseLine(line.substr(0, line.find('\0')));
  }
  return S_OK;
}

void CPSettings::ParseLine(std::string_view line) {
  if (line.empty()) return;
  int mode = 0;
  if (line.front() == '+' || line.front() == '-') {
    mode = line.front() == '+' ? 1 : -1;
    line.remove_prefix(1);
  }
  std::string key, value;
  // The split is at the first equals sign, so "a=b=c" has the value "b=c".
  std::size_t equals = line.find('=');
  if (equals != std::string_view::npos) {
    key = line.substr(0, equals);
    value = line.substr(equals + 1);
  } else {
    key = line;
    // "+bloom" sets 1, while "bloom" and "-bloom" both set 0.
    value.assign(1, mode == 1 ? '1' : '0');
  }
  // Trimming after the split is what makes "key = value" and "key=value" equivalent.
  SetValue(TrimString(key), TrimString(value), mode);
}

// Compares addresses, so a dator registered from elsewhere gets null and has no range check. The
// result is untyped because ConfigKey is local to this source file; callers cast it back.
const void* CPSettings::SaneKeyOf(const CPDator* dator) const {
  for (std::size_t i = 0; i < kConfigKeyCount && i < ownDators_.size(); ++i)
    if (ownDators_[i].get() == dator) return &kConfigKeys[i];
  return nullptr;
}

void CPSettings::SetValue(std::string_view key, std::string_view value, int mode) {
  (void)mode;  // the number kinds take the value as it stands
  // The %.*s conversions below take an int precision, needed because a string_view need not end in
  // a zero byte.
  const int keySize = static_cast<int>(key.size());
  const int valueSize = static_cast<int>(value.size());
  CPDator* dator = Find(key);
  if (!dator) {
    CPLog::Instance().Print(0, "Settings: %.*s is not a setting, ignored\n", keySize, key.data());
    return;
  }
  if (!dator->Set(value)) {
    // A number too long for its kind starts like one; "banana" or "nan" does not.
    std::string_view rest;
    const char* why = NumberStart(value, rest) ? "is out of range" : "is not a number";
    CPLog::Instance().Print(0, "Settings: %.*s = %.*s %s, %s is kept\n", keySize, key.data(),
                            valueSize, value.data(), why, dator->ToString().c_str());
    return;
  }
  const auto* bounds = static_cast<const ConfigKey*>(SaneKeyOf(dator));
  // The new value is already stored when its range is checked. "screenWidth = 1" writes 1, fails
  // against the low bound of 320 and ends at the default 640, not at the value held before.
  if (!bounds || IsSane(*bounds)) return;
  SetDefault(*bounds);
  CPLog::Instance().Print(0, "Settings: %.*s = %.*s is out of range, the default %s is used\n",
                          keySize, key.data(), valueSize, value.data(), dator->ToString().c_str());
}

HRESULT CPSettings::Save(std::string_view path) const {
  CPFileWriter writer(path);
  std::string line;
  settings_.ForEach([&](const std::string& key, const CPRefPtr<CPDator>& dator) {
    if (!dator) return;
    std::string value = dator->ToString();
    // A value set out of range while the game ran is not kept for the next start either.
    if (const auto* bounds = static_cast<const ConfigKey*>(SaneKeyOf(dator.Get()));
        bounds && !IsSane(*bounds)) {
      std::string held = std::move(value);
      // Only the saved text changes: a soundVolume of 2 is written as 0.5 while the variable
      // itself stays at 2.
      value = DefaultText(*bounds);
      CPLog::Instance().Print(0, "Settings: %s = %s is out of range, %s is saved\n", key.c_str(),
                              held.c_str(), value.c_str());
    }
    line = key + " = " + value + "\r\n";
    writer.Write(line.data(), static_cast<std::uint32_t>(line.size()));
  });
  return writer.Save();
}
