#pragma once
// SDL's positional scancodes and mouse buttons in DirectInput's numbering (kelvane_platform_sdl).
// The table goes by the key's place on the keyboard, not by what the layout prints on it, as
// DirectInput's scan codes do; no key maps to code 0.

#include <cstdint>

namespace platform {

// The DirectInput scan code of an SDL scancode; 0 for keys DirectInput does not report.
std::uint8_t DirectInputKeyForScancode(int sdlScancode);
// The DirectInput button (0 left, 1 right, 2 middle, 3 fourth) of an SDL button; -1 for others.
int DirectInputButtonForSdlButton(int sdlButton);
// The SDL button read for a DirectInput button; 0 when there is none.
int SdlButtonForDirectInputButton(int button);
// A wheel event's turn with positive away from the user, whatever the system's scrolling
// direction (flipped: SDL reports the event with its direction flipped).
std::int32_t WheelAwayFromUser(std::int32_t y, bool flipped);

}  // namespace platform
