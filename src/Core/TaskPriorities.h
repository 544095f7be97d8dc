#pragma once
// Every task priority of the engine in one place. The kernel runs lower numbers first; equal
// numbers run in the order they were added (music before input, both at 12).

#include <cstdint>

namespace taskpriority {

inline constexpr std::int32_t kTimer = 10;  // first: publishes the frame's step
inline constexpr std::int32_t kMusic = 12;
inline constexpr std::int32_t kInput = 12;
inline constexpr std::int32_t kMainScript = 20;
inline constexpr std::int32_t kAI = 100;
inline constexpr std::int32_t kPlayerVehicle = 200;
inline constexpr std::int32_t kPhysics = 400;
inline constexpr std::int32_t kVideo = 400;
inline constexpr std::int32_t kInterfaceScreens = 450;
inline constexpr std::int32_t kLevelUpdater = 500;
inline constexpr std::int32_t kParticles = 9000;
inline constexpr std::int32_t kRenderer = 10000;  // last: presents the frame

}  // namespace taskpriority
