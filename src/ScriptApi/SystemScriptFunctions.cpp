// Named sounds, music, settings, files and links. The volume, music-stop, action and clock rows
// that the sound, input and script subsystems register themselves are not repeated here.

#include <cstring>

#include "Core/Settings.h"
#include "Platform/FileSystem/FileSystem.h"
#include "Platform/Link/Link.h"
#include "ScriptApi/ScriptApi.h"
#include "ScriptApi/ScriptArgs.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"

namespace {

// The sound listed under the name; empty without an audio manager or for an unlisted name.
CPRefPtr<CNSound> NamedSound(const std::string& name) {
  CNAudio* audio = GetAudio();
  return audio ? audio->GetSound(name) : CPRefPtr<CNSound>();
}

int PlaySpecialSound(lua_State* L) {
  CPRefPtr<CNSound> sound = NamedSound(CheckedText(L, 1));
  if (!sound) return 0;
  if (sound->IsPlaying()) {
    sound->Stop();
    sound->Rewind();
  }
  sound->Play(0, 0);
  return 0;
}

// (name, x, y, z [, loop [, keep]]): loop and keep count only as booleans.
int PlaySpecialSound3D(lua_State* L) {
  std::string name = CheckedText(L, 1);
  D3DXVECTOR3 position(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
  bool loop = lua_isboolean(L, 5) && ArgBool(L, 5);
  bool keep = lua_isboolean(L, 6) && ArgBool(L, 6);
  bool result = true;
  if (CPRefPtr<CNSound> sound = NamedSound(name)) {
    GetAudio()->SetSoundPosition(sound, position, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    if (sound->IsPlaying() && keep) {
      result = false;
    } else {
      if (sound->IsPlaying()) {
        sound->Stop();
        sound->Rewind();
      }
      sound->Play(0, loop ? kSoundPlayLooping : 0);
    }
  }
  lua_pushboolean(L, result);
  return 1;
}

int StopSpecialSound(lua_State* L) {
  if (CPRefPtr<CNSound> sound = NamedSound(CheckedText(L, 1))) sound->Stop();
  return 0;
}

int IsSpecialSoundPlaying(lua_State* L) {
  CPRefPtr<CNSound> sound = NamedSound(CheckedText(L, 1));
  lua_pushboolean(L, sound && sound->IsPlaying());
  return 1;
}

// (name, x, y, z [, vx, vy, vz]): the velocity counts only when all three read as numbers.
int UpdateSoundPosition(lua_State* L) {
  std::optional<std::string> name = ArgText(L, 1);
  if (!name) return 0;
  CPRefPtr<CNSound> sound = NamedSound(*name);
  if (!sound) return 0;
  D3DXVECTOR3 position(ArgFloat(L, 2), ArgFloat(L, 3), ArgFloat(L, 4));
  D3DXVECTOR3 velocity(0.0f, 0.0f, 0.0f);
  if (ArgIsNumber(L, 5) && ArgIsNumber(L, 6) && ArgIsNumber(L, 7))
    velocity = D3DXVECTOR3(ArgFloat(L, 5), ArgFloat(L, 6), ArgFloat(L, 7));
  GetAudio()->SetSoundPosition(sound, position, velocity);
  return 0;
}

int GetSoundVolume(lua_State* L) {
  lua_pushnumber(L, SettingSoundVolume);
  return 1;
}

int GetMusicName(lua_State* L) {
  CPMusic* music = CPMusic::Instance();
  PushText(L, music ? music->Track() : std::string());
  return 1;
}

int GetMusicVolume(lua_State* L) {
  lua_pushnumber(L, SettingMusicVolume);
  return 1;
}

int GetMouse(lua_State* L) {
  lua_pushnumber(L, SettingMouse);
  return 1;
}

int SetMouse(lua_State* L) {
  SettingMouse = ArgFloat(L, 1);
  return 0;
}

int GetCurrentResolution(lua_State* L) {
  lua_pushnumber(L, SettingScreenWidth);
  return 1;
}

// The brightness the menus show is the "plane" setting.
int GetBrightness(lua_State* L) {
  lua_pushnumber(L, SettingPlane);
  return 1;
}

int IsWeather(lua_State* L) {
  lua_pushboolean(L, SettingWeather != 0);
  return 1;
}

// SetBrightness and DumpAIInfo: kept for the scripts that call them.
int DoNothing(lua_State*) { return 0; }

int SaveLog(lua_State* L) {
  ArgText(L, 1);
  return 0;
}

// The native path of a data file that opens for reading; nothing for a missing file or a folder.
// Like the C run-time's fopen, the pack archives are not consulted.
std::optional<std::string> ReadableFile(const std::string& path) {
  std::optional<std::string> native = platform::ResolveExistingPath(path);
  if (!native) return std::nullopt;
  platform::InputFile file;
  if (!file.Open(path)) return std::nullopt;
  return native;
}

int IsFileExists(lua_State* L) {
  lua_pushboolean(L, ReadableFile(CheckedText(L, 1)).has_value());
  return 1;
}

// A text with a NUL cannot reach the opener whole; refused with the addresses the opener refuses.
bool OpenLink(const std::string& address) {
  platform::LinkOpener* opener = ScriptLinkOpener();
  if (!opener || platform::IsRefusedLinkAddress(address) || address.find('\0') != std::string::npos)
    return false;
  return opener->Open(address);
}

int GoURL(lua_State* L) {
  if (std::optional<std::string> native = ReadableFile(CheckedText(L, 1))) OpenLink(*native);
  return 0;
}

int GoURLlink(lua_State* L) {
  OpenLink(CheckedText(L, 1));
  return 0;
}

}  // namespace

const luaL_Reg kSystemScriptFunctions[] = {
    {"PlaySpecialSound", PlaySpecialSound},
    {"PlaySpecialSound3D", PlaySpecialSound3D},
    {"StopSpecialSound", StopSpecialSound},
    {"IsSpecialSoundPlaying", IsSpecialSoundPlaying},
    {"UpdateSoundPosition", UpdateSoundPosition},
    {"GetSoundVolume", GetSoundVolume},
    {"GetMusicName", GetMusicName},
    {"GetMusicVolume", GetMusicVolume},
    {"GetMouse", GetMouse},
    {"SetMouse", SetMouse},
    {"GetCurrentResolution", GetCurrentResolution},
    {"GetBrightness", GetBrightness},
    {"IsWeather", IsWeather},
    {"SetBrightness", DoNothing},
    {"DumpAIInfo", DoNothing},
    {"SaveLog", SaveLog},
    {"IsFileExists", IsFileExists},
    {"GoURL", GoURL},
    {"GoURLlink", GoURLlink},
    {nullptr, nullptr},
};
