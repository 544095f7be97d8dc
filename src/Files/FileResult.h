#pragma once
// Results of file operations: 0 for success, E_FAIL for every failure; callers test for >= 0.
// The result type and codes are the graphics API's (one definition for the whole engine); the
// fallback below is the same declarations for a build without the graphics service.

#if __has_include("Platform/Graphics/D3D9Types.h")
#include "Platform/Graphics/D3D9Types.h"
#else
#include <cstdint>

using HRESULT = std::int32_t;
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
#endif
