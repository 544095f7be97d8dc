#pragma once
// How the game script functions reach the current level and its parts (internal). Every guard
// answers null when the level, or the part, is missing: a function that gets null does nothing
// and pushes its zero results.

class CPLevel;
class CPVehicle;
class CPCamera;
class CPMiniMap;
class CPSpline;

CPLevel* CurrentLevel();
// The vehicle the race follows (the player's).
CPVehicle* LevelPlayer();
CPCamera* LevelCamera();
CPMiniMap* LevelMiniMap();
// The race path, only when it has at least one line.
CPSpline* LevelRacePath();

// Notes every object the current level holds (its vehicles, placed objects, markers, paths,
// camera, minimap and their parts), so that their handles can be retired with the level even
// after the race has let go of them.
void RememberLevelObjects();
// Retires the handle of every object noted for the current level and of everything it still
// holds: after the level is deleted no handle taken from it reads as an object again, and no
// search starts from a line of its path.
void RetireLevelHandles();
// Forgets the noted objects (tests).
void ForgetLevelObjects();
