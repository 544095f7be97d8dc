#include "Sound/SoundScriptFunctions.h"

#include <string>

#include "Core/Settings.h"
#include "Sound/Audio.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"

namespace {

// A file name argument: a string or a number; false for anything else.
bool ReadName(lua_State* L, int index, std::string& name) {
  int type = lua_type(L, index);
  if (type != LUA_TSTRING && type != LUA_TNUMBER) return false;
  std::size_t length = 0;
  const char* text = lua_tolstring(L, index, &length);
  if (!text) return false;
  name.assign(text, length);
  return true;
}

int PlayMusicNoLoop(lua_State* L) {
  std::string name;
  CPMusic* music = CPMusic::Instance();
  if (music && ReadName(L, 1, name)) {
    music->Play(name, false);
    music->Start();
  }
  return 0;
}

int StopMusic(lua_State*) {
  if (CPMusic* music = CPMusic::Instance()) music->Stop();
  return 0;
}

int SetMusicVolume(lua_State* L) {
  float volume = static_cast<float>(lua_tonumber(L, 1));
  SettingMusicVolume = volume;
  if (CNAudio* audio = GetAudio()) audio->SetMusicVolume(volume);
  return 0;
}

int SetSoundVolume(lua_State* L) {
  float volume = static_cast<float>(lua_tonumber(L, 1));
  SettingSoundVolume = volume;
  if (CNAudio* audio = GetAudio()) audio->SetSoundVolume(volume);
  return 0;
}

int StopSounds(lua_State*) {
  // The loader keeps no list of shared sounds, so stopping every sound is all there is to do.
  for (CNSound* sound : CNSound::AllSounds()) sound->Stop();
  return 0;
}

}  // namespace

const luaL_Reg kSoundScriptFunctions[] = {
    {"PlayMusicNoLoop", PlayMusicNoLoop},
    {"StopMusic", StopMusic},
    {"StopPlayingMusic", StopMusic},
    {"SetMusicVolume", SetMusicVolume},
    {"SetSoundVolume", SetSoundVolume},
    {"StopSounds", StopSounds},
    {nullptr, nullptr},
};
