/*
 * Turns a result code into text through one constant table. Both public functions use the same
 * search and differ only in the field they return and in the fallback for a code without a row.
 * Nothing is allocated or changed: the returned pointers refer to string literals, so a caller may
 * keep them and must not free them.
 */
#include "Platform/Graphics/DXErr.h"

namespace {

// One row of the table. Both strings are literals with static storage, which lets the table be
// constexpr and lets pointers to its rows outlive any call.
struct ResultText {
  HRESULT code;
  const char* name;
  const char* description;
};

// The search returns the first matching row, so if two names share a value only the earlier one is
// ever reported. Success codes such as S_FALSE and D3DOK_NOAUTOGEN have rows too, so finding a row
// does not mean that the code is a failure.
constexpr ResultText kResultTexts[] = {
    {S_OK, "S_OK", "The call succeeded."},
    {S_FALSE, "S_FALSE", "The call succeeded with a false result."},
    {E_FAIL, "E_FAIL", "An unspecified failure occurred."},
    {E_NOTIMPL, "E_NOTIMPL", "The call is not implemented."},
    {E_NOINTERFACE, "E_NOINTERFACE", "The interface is not supported."},
    {E_POINTER, "E_POINTER", "An invalid pointer was passed."},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Not enough memory to complete the call."},
    {E_INVALIDARG, "E_INVALIDARG", "An invalid argument was passed."},
    {D3DERR_WRONGTEXTUREFORMAT, "D3DERR_WRONGTEXTUREFORMAT",
     "The pixel format of the texture is not supported."},
    {D3DERR_UNSUPPORTEDCOLOROPERATION, "D3DERR_UNSUPPORTEDCOLOROPERATION",
     "The colour operation is not supported."},
    {D3DERR_UNSUPPORTEDCOLORARG, "D3DERR_UNSUPPORTEDCOLORARG",
     "The colour argument is not supported."},
    {D3DERR_UNSUPPORTEDALPHAOPERATION, "D3DERR_UNSUPPORTEDALPHAOPERATION",
     "The alpha operation is not supported."},
    {D3DERR_UNSUPPORTEDALPHAARG, "D3DERR_UNSUPPORTEDALPHAARG",
     "The alpha argument is not supported."},
    {D3DERR_TOOMANYOPERATIONS, "D3DERR_TOOMANYOPERATIONS",
     "The device cannot perform that many operations."},
    {D3DERR_CONFLICTINGTEXTUREFILTER, "D3DERR_CONFLICTINGTEXTUREFILTER",
     "The texture filters conflict."},
    {D3DERR_UNSUPPORTEDFACTORVALUE, "D3DERR_UNSUPPORTEDFACTORVALUE",
     "The texture factor value is not supported."},
    {D3DERR_CONFLICTINGRENDERSTATE, "D3DERR_CONFLICTINGRENDERSTATE", "The render states conflict."},
    {D3DERR_UNSUPPORTEDTEXTUREFILTER, "D3DERR_UNSUPPORTEDTEXTUREFILTER",
     "The texture filter is not supported."},
    {D3DERR_CONFLICTINGTEXTUREPALETTE, "D3DERR_CONFLICTINGTEXTUREPALETTE",
     "The texture palettes conflict."},
    {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR",
     "The driver reported an internal error."},
    {D3DERR_NOTFOUND, "D3DERR_NOTFOUND", "The requested item was not found."},
    {D3DERR_MOREDATA, "D3DERR_MOREDATA", "There is more data than the buffer can hold."},
    {D3DERR_DEVICELOST, "D3DERR_DEVICELOST", "The device is lost and cannot be reset yet."},
    {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET", "The device is lost and can be reset now."},
    {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE",
     "The requested format or feature is not available."},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY",
     "Not enough display memory to complete the call."},
    {D3DERR_INVALIDDEVICE, "D3DERR_INVALIDDEVICE", "The requested device type is not valid."},
    {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL",
     "The call is invalid: a parameter or the device state is wrong."},
    {D3DERR_DRIVERINVALIDCALL, "D3DERR_DRIVERINVALIDCALL", "The driver rejected the call."},
    {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING",
     "The device was still drawing with the resource."},
    {D3DOK_NOAUTOGEN, "D3DOK_NOAUTOGEN",
     "The format cannot generate its mip levels automatically."},
    {D3DXERR_INVALIDDATA, "D3DXERR_INVALIDDATA", "The data is invalid or of an unsupported kind."},
};

// Compares the whole code, not just its failure bit, so a failure without a row gives null instead
// of falling back to E_FAIL. Both callers must therefore test the result before reading a field.
const ResultText* Find(HRESULT hr) {
  for (const ResultText& text : kResultTexts)
    if (text.code == hr) return &text;
  return nullptr;
}

}  // namespace

// Never returns null, so the result can go straight into a log line. A listed code gives its own
// spelling, for example S_FALSE gives "S_FALSE".
const char* DXGetErrorString(HRESULT hr) {
  const ResultText* text = Find(hr);
  return text ? text->name : "Unknown";
}

// Follows the same path as DXGetErrorString and likewise never returns null; only the field and
// the fallback text differ.
const char* DXGetErrorDescription(HRESULT hr) {
  const ResultText* text = Find(hr);
  return text ? text->description : "Unknown error.";
}
