#pragma once
// The sound and music functions that scripts call, as {name, function} rows ending with
// {nullptr, nullptr}, for the registration list of every script state.
//
//   PlayMusicNoLoop (file)   load the track from "Data\Music" to play once and start it now
//   StopMusic, StopPlayingMusic   stop the music (the music task stays in the kernel)
//   SetMusicVolume (v), SetSoundVolume (v)   store the volume in its setting and apply it
//   StopSounds               stop every sound
// A file name that is neither a string nor a number does nothing. The looping PlayMusic is a core
// script function; it reaches the music task through its hook.

#include <lua5.1/lua.hpp>

extern const luaL_Reg kSoundScriptFunctions[];
