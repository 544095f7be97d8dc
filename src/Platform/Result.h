/*
 * Packs success or failure into the sign of a 32-bit integer, so one comparison with zero tells
 * them apart.
 */
#pragma once
// Result codes shared by every platform service and the engine: 0 or more is success.

#include <cstdint>

using HRESULT = std::int32_t;

// Severity 1 sets the top bit and makes the result negative: MakeResult(1, 7, 0xE) gives
// 0x8007000E, the value of E_OUTOFMEMORY.
constexpr HRESULT MakeResult(unsigned severity, unsigned facility, unsigned code) {
  return static_cast<HRESULT>((severity << 31) | (facility << 16) | code);
}
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT S_OK = 0;
// Passes SUCCEEDED like S_OK; only a direct comparison separates the two.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
