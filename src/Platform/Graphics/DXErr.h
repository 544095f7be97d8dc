// Names and descriptions of result codes, for the log's "DXError" reports.
#pragma once

#include "Platform/Graphics/D3D9Types.h"

// The symbolic name ("D3DERR_DEVICELOST"); "Unknown" for a code this layer does not know.
const char* DXGetErrorString(HRESULT hr);
// A one-line description; "Unknown error." for a code this layer does not know.
const char* DXGetErrorDescription(HRESULT hr);
