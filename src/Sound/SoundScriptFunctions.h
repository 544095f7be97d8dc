#pragma once
// The sound and music functions that scripts call, as {name, function} rows ending with
// {nullptr, nullptr}, for the registration list of every script state.
//
//   PlayMusic (file)         load the track from "Data\Music", looping; the next pass starts it
//   PlayMusicNoLoop (file)   load the track to play once and start it now
//   StopMusic, StopPlayingMusic   stop the music (the music task stays in the kernel)
//   SetMusicVolume (v), SetSoundVolume (v)   store the volume in its setting and apply it
//   StopSounds               stop every sound
// A file name that is neither a string nor a number does nothing.

#include <lua5.1/lua.hpp>

extern const luaL_Reg kSoundScriptFunctions[];
