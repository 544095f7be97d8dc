// D3DX-shaped helpers of the graphics layer: maths (Platform/Math), textures made from file bytes,
// and effects made from our own effect-file format (EffectFile.h describes it).
#pragma once

#include "Platform/Graphics/D3D9.h"
#include "Platform/Math/D3DMath.h"

#include <cstddef>

// ---------------------------------------------------------------------------------------------
// Buffers (compilation errors come back in one)
class ID3DXBuffer : public IUnknown {
 public:
  virtual void* GetBufferPointer() = 0;
  virtual DWORD GetBufferSize() = 0;
};

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer);

// ---------------------------------------------------------------------------------------------
// Textures from file bytes: DDS, TGA, BMP, PNG and JPG.
constexpr UINT D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr UINT D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr UINT D3DX_FROM_FILE = 0xFFFFFFFDu;

constexpr DWORD D3DX_FILTER_NONE = 1;
constexpr DWORD D3DX_FILTER_POINT = 2;
constexpr DWORD D3DX_FILTER_LINEAR = 3;
constexpr DWORD D3DX_FILTER_TRIANGLE = 4;
constexpr DWORD D3DX_FILTER_BOX = 5;
constexpr DWORD D3DX_FILTER_MIRROR_U = 0x10000;
constexpr DWORD D3DX_FILTER_MIRROR_V = 0x20000;
constexpr DWORD D3DX_FILTER_MIRROR_W = 0x40000;
constexpr DWORD D3DX_FILTER_MIRROR = 0x70000;
constexpr DWORD D3DX_FILTER_DITHER = 0x80000;

enum D3DXIMAGE_FILEFORMAT : DWORD {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_TGA = 2,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
  UINT Width = 0;
  UINT Height = 0;
  UINT Depth = 0;
  UINT MipLevels = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
  D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

struct PALETTEENTRY {
  BYTE peRed, peGreen, peBlue, peFlags;
};

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, UINT dataSize, D3DXIMAGE_INFO* info);

// Sizes D3DX_DEFAULT round the file's size up to powers of two; D3DX_DEFAULT_NONPOW2 and
// D3DX_FROM_FILE keep it. Mip levels D3DX_DEFAULT or 0 make a full chain (box-filtered where the
// file has fewer levels); D3DX_FROM_FILE keeps the file's count. Format D3DFMT_UNKNOWN keeps the
// file's format (24-bit images become X8R8G8B8). A non-zero colour key turns matching opaque
// pixels into transparent black. Fails with D3DXERR_INVALIDDATA for data it cannot decode.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData,
                                            UINT srcDataSize, UINT width, UINT height,
                                            UINT mipLevels, DWORD usage, D3DFORMAT format,
                                            D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                            D3DCOLOR colorKey, D3DXIMAGE_INFO* srcInfo,
                                            PALETTEENTRY* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileInMemory(IDirect3DDevice9* device, const void* srcData,
                                          UINT srcDataSize, IDirect3DTexture9** texture);
// The file must hold a cube map (a DDS with all six faces).
HRESULT D3DXCreateCubeTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* srcData,
                                                UINT srcDataSize, UINT size, UINT mipLevels,
                                                DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                DWORD filter, DWORD mipFilter, D3DCOLOR colorKey,
                                                D3DXIMAGE_INFO* srcInfo, PALETTEENTRY* palette,
                                                IDirect3DCubeTexture9** cubeTexture);

// ---------------------------------------------------------------------------------------------
// Effects
using D3DXHANDLE = const char*;

enum D3DXPARAMETER_CLASS : DWORD {
  D3DXPC_SCALAR = 0,
  D3DXPC_VECTOR = 1,
  D3DXPC_MATRIX_ROWS = 2,
  D3DXPC_MATRIX_COLUMNS = 3,
  D3DXPC_OBJECT = 4,
  D3DXPC_STRUCT = 5,
};

enum D3DXPARAMETER_TYPE : DWORD {
  D3DXPT_VOID = 0,
  D3DXPT_BOOL = 1,
  D3DXPT_INT = 2,
  D3DXPT_FLOAT = 3,
  D3DXPT_STRING = 4,
  D3DXPT_TEXTURE = 5,
  D3DXPT_TEXTURE1D = 6,
  D3DXPT_TEXTURE2D = 7,
  D3DXPT_TEXTURE3D = 8,
  D3DXPT_TEXTURECUBE = 9,
};

constexpr DWORD D3DXPARAMETER_SHARED = 1;

struct D3DXPARAMETER_DESC {
  LPCSTR Name = nullptr;
  LPCSTR Semantic = nullptr;
  D3DXPARAMETER_CLASS Class = D3DXPC_SCALAR;
  D3DXPARAMETER_TYPE Type = D3DXPT_VOID;
  UINT Rows = 0;
  UINT Columns = 0;
  UINT Elements = 0;
  UINT Annotations = 0;
  UINT StructMembers = 0;
  DWORD Flags = 0;
  UINT Bytes = 0;
};

struct D3DXEFFECT_DESC {
  LPCSTR Creator = nullptr;
  UINT Parameters = 0;
  UINT Techniques = 0;
  UINT Functions = 0;
};

struct D3DXTECHNIQUE_DESC {
  LPCSTR Name = nullptr;
  UINT Passes = 0;
  UINT Annotations = 0;
};

struct D3DXPASS_DESC {
  LPCSTR Name = nullptr;
  UINT Annotations = 0;
  const char* VertexProgram = nullptr;  // GLSL source of the pass's programs; null without one
  const char* PixelProgram = nullptr;
};

// Begin flags.
constexpr DWORD D3DXFX_DONOTSAVESTATE = 1;
constexpr DWORD D3DXFX_DONOTSAVESHADERSTATE = 2;
constexpr DWORD D3DXFX_DONOTSAVESAMPLERSTATE = 4;

// The place where `shared` parameters live: every effect made with the same pool reads and writes
// the same values for them.
class ID3DXEffectPool : public IUnknown {};

HRESULT D3DXCreateEffectPool(ID3DXEffectPool** pool);

struct D3DXMACRO {
  LPCSTR Name;
  LPCSTR Definition;
};
class ID3DXInclude;

class ID3DXEffect : public IUnknown {
 public:
  virtual HRESULT GetDesc(D3DXEFFECT_DESC* desc) = 0;
  virtual HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) = 0;
  virtual HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) = 0;
  virtual HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) = 0;
  // Parameters have no members here: a non-null parent gives null.
  virtual D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) = 0;
  virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) = 0;
  virtual D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) = 0;
  virtual D3DXHANDLE GetTechnique(UINT index) = 0;
  virtual D3DXHANDLE GetTechniqueByName(LPCSTR name) = 0;
  virtual D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) = 0;
  virtual D3DXHANDLE GetPassByName(D3DXHANDLE technique, LPCSTR name) = 0;

  // Handles may also be parameter names. A value of the wrong kind or size fails with
  // D3DERR_INVALIDCALL and changes nothing.
  virtual HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) = 0;
  virtual HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes) = 0;
  virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value) = 0;
  virtual HRESULT GetBool(D3DXHANDLE parameter, BOOL* value) = 0;
  virtual HRESULT SetInt(D3DXHANDLE parameter, INT value) = 0;
  virtual HRESULT GetInt(D3DXHANDLE parameter, INT* value) = 0;
  virtual HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) = 0;
  virtual HRESULT GetFloat(D3DXHANDLE parameter, FLOAT* value) = 0;
  virtual HRESULT SetFloatArray(D3DXHANDLE parameter, const FLOAT* values, UINT count) = 0;
  virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) = 0;
  virtual HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) = 0;
  virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) = 0;
  virtual HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) = 0;
  virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) = 0;
  virtual HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) = 0;

  virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
  virtual D3DXHANDLE GetCurrentTechnique() = 0;
  virtual HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;
  // The first valid technique after `technique` (from the start for null); S_OK with a null handle
  // when there is none.
  virtual HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* nextTechnique) = 0;

  // Flags 0 saves every state the technique assigns and End restores them.
  virtual HRESULT Begin(UINT* passes, DWORD flags) = 0;
  virtual HRESULT BeginPass(UINT pass) = 0;
  // Applies parameter changes made inside a pass.
  virtual HRESULT CommitChanges() = 0;
  virtual HRESULT EndPass() = 0;
  virtual HRESULT End() = 0;

  virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
  virtual HRESULT GetPool(ID3DXEffectPool** pool) = 0;
  // An effect blocks the device's Reset from OnLostDevice's absence until OnResetDevice.
  virtual HRESULT OnLostDevice() = 0;
  virtual HRESULT OnResetDevice() = 0;
};

// Parses the effect file in `srcData`. A parse error, an unknown state or a parameter whose type
// differs from the pool's parameter of the same name fails with D3DXERR_INVALIDDATA and, when
// `compilationErrors` is given, a text "line N: message".
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* srcData, UINT srcDataLen,
                         const D3DXMACRO* defines, ID3DXInclude* include, DWORD flags,
                         ID3DXEffectPool* pool, ID3DXEffect** effect,
                         ID3DXBuffer** compilationErrors);
