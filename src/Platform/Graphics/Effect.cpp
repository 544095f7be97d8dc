// The D3DX-shaped effect object over a parsed effect file, and the pool of shared parameters.
#include "Platform/Graphics/Device.h"
#include "Platform/Graphics/EffectFile.h"

#include <algorithm>
#include <cctype>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

namespace platform::gfx {

namespace {

// Byte buffer behind the ID3DXBuffer interface, used for error text and for D3DXCreateBuffer. It
// starts with one reference that belongs to whoever receives it, and deletes itself when Release
// brings the count to zero, so it must live on the heap.
class MemoryBuffer final : public ID3DXBuffer {
 public:
  explicit MemoryBuffer(DWORD size) : bytes_(size, 0) {}
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  // A buffer of size zero yields null rather than whatever data() returns for an empty vector.
  void* GetBufferPointer() override { return bytes_.empty() ? nullptr : bytes_.data(); }
  DWORD GetBufferSize() override { return static_cast<DWORD>(bytes_.size()); }

 private:
  std::vector<std::uint8_t> bytes_;
  ULONG refs_ = 1;
};

// Copies the text with its terminator, so callers can read the buffer as a C string: "abc" makes a
// 4-byte buffer. The extra byte also means the buffer is not empty for an empty text, so the
// memcpy target is not null.
ID3DXBuffer* TextBuffer(const std::string& text) {
  auto* buffer = new MemoryBuffer(static_cast<DWORD>(text.size() + 1));
  std::memcpy(buffer->GetBufferPointer(), text.c_str(), text.size() + 1);
  return buffer;
}

// Float to integer without the undefined behaviour of out-of-range or NaN values: saturates,
// and NaN reads as 0.
int SaturatingInt(float value) {
  if (std::isnan(value)) return 0;
  // The largest int, 2147483647, has no exact float; the next float up is 2147483648, so that is
  // the first value that must be clamped.
  if (value >= 2147483648.0f) return 2147483647;
  // Written as a subtraction because 2147483648 does not fit in an int literal that could then be
  // negated.
  if (value <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value);
}

DWORD SaturatingDword(float value) {
  // The negated test catches NaN together with zero and negatives, since every comparison with NaN
  // is false.
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return 0xFFFFFFFFu;
  return static_cast<DWORD>(value);
}

// Current value of one parameter. Numbers sit in floats or in ints, and the accessors use floats
// whenever it is not empty. The struct has no destructor that drops the texture reference, so its
// owner must call SetTexture(nullptr) before it goes away.
struct ParameterValue {
  std::vector<float> floats;
  std::vector<int> ints;
  IDirect3DBaseTexture9* texture = nullptr;

  void Init(const EffectParameterDecl& decl) {
    floats = decl.defaultFloats;
    ints = decl.defaultInts;
  }
  // Takes the new reference before dropping the old one. Setting the texture that is already held
  // would otherwise risk destroying it in between.
  void SetTexture(IDirect3DBaseTexture9* value) {
    if (value) value->AddRef();
    if (texture) texture->Release();
    texture = value;
  }
  std::size_t Count() const { return floats.empty() ? ints.size() : floats.size(); }
  float FloatAt(std::size_t i) const {
    return floats.empty() ? static_cast<float>(ints[i]) : floats[i];
  }
  // Converts to the stored form. A bool keeps only 0 or 1, so 0.5 becomes 1, while an integer
  // parameter truncates the same 0.5 to 0. The index is not checked here; callers bound it by
  // Count().
  void SetAt(std::size_t i, float value, D3DXPARAMETER_TYPE type) {
    if (!floats.empty())
      floats[i] = value;
    else if (type == D3DXPT_BOOL)
      ints[i] = value != 0.0f ? 1 : 0;
    else
      ints[i] = SaturatingInt(value);
  }
  void SetIntAt(std::size_t i, int value, D3DXPARAMETER_TYPE type) {
    if (!floats.empty())
      floats[i] = static_cast<float>(value);
    else
      ints[i] = type == D3DXPT_BOOL ? (value != 0 ? 1 : 0) : value;
  }
};

// Decides whether two declarations can share one pool slot. Only class, type and dimensions count;
// differing semantics or defaults do not prevent sharing.
bool SameSignature(const EffectParameterDecl& a, const EffectParameterDecl& b) {
  return a.cls == b.cls && a.type == b.type && a.rows == b.rows && a.columns == b.columns &&
         a.elements == b.elements;
}

}  // namespace

// Holds the values that several effects share by parameter name. Each Effect keeps a reference to
// its pool, so the slots it points at outlive it, and the textures are released when the last
// reference goes.
class EffectPool final : public ID3DXEffectPool {
 public:
  struct Slot {
    EffectParameterDecl decl;
    ParameterValue value;
  };

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  ~EffectPool() override {
    for (auto& entry : slots_) entry.second.value.SetTexture(nullptr);
  }

  // The slot of a shared parameter, made with the effect's defaults on first use; null when the
  // pool holds a parameter of that name with another type.
  Slot* Join(const EffectParameterDecl& decl) {
    auto found = slots_.find(decl.name);
    if (found != slots_.end())
      return SameSignature(found->second.decl, decl) ? &found->second : nullptr;
    // Effects keep the returned address, which relies on std::map leaving its elements in place
    // when others are inserted. A container that moves its elements would break them.
    Slot& slot = slots_[decl.name];
    slot.decl = decl;
    slot.value.Init(decl);
    return &slot;
  }

 private:
  std::map<std::string, Slot> slots_;
  ULONG refs_ = 1;
};

// One effect instance. Setters only change stored values; the device is touched from Begin to End.
// The order is SetTechnique, Begin, then BeginPass and EndPass for each pass, with CommitChanges
// for edits inside a pass, then End. It also registers as a reset blocker, which stands until
// OnLostDevice is called.
class Effect final : public ID3DXEffect, public ResetBlocker {
 public:
  Effect(IDirect3DDevice9* device, std::shared_ptr<const EffectFile> file, EffectPool* pool)
      : device_(device),
        core_(SharedCoreOf(device)),
        file_(std::move(file)),
        pool_(pool),
        serial_(NextSerial()) {
    device_->AddRef();
    if (pool_) pool_->AddRef();
    const std::size_t handleCount = HandleCount();
    // Handles are addresses inside this block, one byte per parameter, technique and pass, in that
    // order. With 3 parameters and 2 techniques of 1 and 2 passes, bytes 0-2 are parameters, 3-4
    // techniques, 5 the first technique's pass and 6-7 the second's. The extra byte keeps the
    // allocation non-empty.
    handles_ = std::make_unique<char[]>(handleCount + 1);
    std::memset(handles_.get(), 0, handleCount + 1);
    values_.resize(file_->parameters.size());
    sharedSlots_.assign(file_->parameters.size(), nullptr);
    // Every parameter gets a private value, even a shared one; JoinPool later redirects the shared
    // ones to the pool.
    for (std::size_t i = 0; i < file_->parameters.size(); ++i)
      values_[i].Init(file_->parameters[i]);
    if (core_) core_->blockers.insert(this);
  }

  // False when a shared parameter clashes with the pool's.
  bool JoinPool(std::string& error) {
    for (std::size_t i = 0; i < file_->parameters.size(); ++i) {
      const EffectParameterDecl& decl = file_->parameters[i];
      // Without a pool, a parameter marked shared simply stays private to this effect.
      if (!decl.shared || !pool_) continue;
      sharedSlots_[i] = pool_->Join(decl);
      if (!sharedSlots_[i]) {
        error = "shared parameter '" + decl.name + "' has another type in the pool";
        return false;
      }
    }
    return true;
  }

  ~Effect() override {
    // An effect destroyed between Begin and End still restores the device states and releases the
    // saved textures. This has to come first, while the device and the parameter values are
    // intact.
    if (begun_) End();
    // Only the private values are released here; textures in shared slots belong to the pool.
    for (ParameterValue& value : values_) value.SetTexture(nullptr);
    // The set holds a plain pointer to this object, so it must be removed before the object is
    // gone.
    if (core_) core_->blockers.erase(this);
    if (pool_) pool_->Release();
    device_->Release();
  }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // ResetBlocker
  bool BlocksReset() const override { return !lost_; }
  std::string Describe() const override {
    return "effect #" + std::to_string(serial_) + " not told of the lost device";
  }

  HRESULT GetDesc(D3DXEFFECT_DESC* desc) override {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Creator = "kelvane effect file";
    desc->Parameters = static_cast<UINT>(file_->parameters.size());
    desc->Techniques = static_cast<UINT>(file_->techniques.size());
    desc->Functions = static_cast<UINT>(file_->programs.size());
    return D3D_OK;
  }

  // The name and semantic pointers refer to strings inside the parsed file, which this effect
  // keeps alive; they must not be used after the effect is released.
  HRESULT GetParameterDesc(D3DXHANDLE parameter, D3DXPARAMETER_DESC* desc) override {
    const int index = ParameterIndex(parameter);
    if (index < 0 || !desc) return D3DERR_INVALIDCALL;
    const EffectParameterDecl& decl = file_->parameters[static_cast<std::size_t>(index)];
    desc->Name = decl.name.c_str();
    desc->Semantic = decl.semantic.empty() ? nullptr : decl.semantic.c_str();
    desc->Class = decl.cls;
    desc->Type = decl.type;
    desc->Rows = decl.rows;
    desc->Columns = decl.columns;
    desc->Elements = decl.elements;
    desc->Annotations = 0;
    desc->StructMembers = 0;
    desc->Flags = decl.shared ? D3DXPARAMETER_SHARED : 0;
    // Numeric values take four bytes each, so a ValueCount of 16 reports 64 bytes. A texture
    // reports the size of a pointer.
    desc->Bytes = decl.IsTexture() ? static_cast<UINT>(sizeof(void*)) : decl.ValueCount() * 4;
    return D3D_OK;
  }

  HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) override {
    const int index = TechniqueIndex(technique);
    if (index < 0 || !desc) return D3DERR_INVALIDCALL;
    const EffectTechnique& t = file_->techniques[static_cast<std::size_t>(index)];
    desc->Name = t.name.c_str();
    desc->Passes = static_cast<UINT>(t.passes.size());
    desc->Annotations = 0;
    return D3D_OK;
  }

  // Both program fields point at source text in the parsed file, and are null when the pass has a
  // negative program index.
  HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) override {
    UINT technique = 0, index = 0;
    if (!PassIndex(pass, technique, index) || !desc) return D3DERR_INVALIDCALL;
    const EffectPass& p = file_->techniques[technique].passes[index];
    desc->Name = p.name.c_str();
    desc->Annotations = 0;
    desc->VertexProgram =
        p.vertexProgram >= 0
            ? file_->programs[static_cast<std::size_t>(p.vertexProgram)].source.c_str()
            : nullptr;
    desc->PixelProgram =
        p.pixelProgram >= 0
            ? file_->programs[static_cast<std::size_t>(p.pixelProgram)].source.c_str()
            : nullptr;
    return D3D_OK;
  }

  // Parameters have no children here, so any parent handle yields null.
  D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override {
    if (parent || index >= file_->parameters.size()) return nullptr;
    return handles_.get() + index;
  }

  D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
    if (parent || !name) return nullptr;
    const int index = file_->FindParameter(name);
    return index < 0 ? nullptr : handles_.get() + index;
  }

  D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override {
    if (parent || !semantic) return nullptr;
    for (std::size_t i = 0; i < file_->parameters.size(); ++i) {
      const std::string& s = file_->parameters[i].semantic;
      // Compares without regard to case, so "WORLD" finds "world". The lengths must match first,
      // because std::equal reads as many characters from the argument as the stored semantic has.
      // Parameters without a semantic are skipped.
      if (!s.empty() && s.size() == std::strlen(semantic) &&
          std::equal(s.begin(), s.end(), semantic, [](char a, char b) {
            // tolower requires a value in the unsigned char range; a negative char would be
            // undefined behaviour.
            return std::tolower(static_cast<unsigned char>(a)) ==
                   std::tolower(static_cast<unsigned char>(b));
          }))
        return handles_.get() + i;
    }
    return nullptr;
  }

  D3DXHANDLE GetTechnique(UINT index) override {
    return index < file_->techniques.size() ? handles_.get() + TechniqueBase() + index : nullptr;
  }

  D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
    if (!name) return nullptr;
    for (std::size_t i = 0; i < file_->techniques.size(); ++i)
      if (file_->techniques[i].name == name) return handles_.get() + TechniqueBase() + i;
    return nullptr;
  }

  D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override {
    const int t = TechniqueIndex(technique);
    if (t < 0 || index >= file_->techniques[static_cast<std::size_t>(t)].passes.size())
      return nullptr;
    return handles_.get() + PassBase(static_cast<UINT>(t)) + index;
  }

  D3DXHANDLE GetPassByName(D3DXHANDLE technique, LPCSTR name) override {
    const int t = TechniqueIndex(technique);
    if (t < 0 || !name) return nullptr;
    const auto& passes = file_->techniques[static_cast<std::size_t>(t)].passes;
    for (std::size_t i = 0; i < passes.size(); ++i)
      if (passes[i].name == name) return handles_.get() + PassBase(static_cast<UINT>(t)) + i;
    return nullptr;
  }

  // Copies raw 32-bit values without conversion, so the data must already be in the stored form. A
  // shorter write is allowed and leaves the rest alone: a three-float parameter accepts 4, 8 or 12
  // bytes but refuses 16. Textures are refused and go through SetTexture.
  HRESULT SetValue(D3DXHANDLE parameter, const void* data, UINT bytes) override {
    ParameterValue* value = ValueOf(parameter, false);
    if (!value || !data || bytes % 4 != 0 || bytes / 4 > value->Count()) return D3DERR_INVALIDCALL;
    if (!value->floats.empty())
      std::memcpy(value->floats.data(), data, bytes);
    else
      std::memcpy(value->ints.data(), data, bytes);
    return D3D_OK;
  }

  HRESULT GetValue(D3DXHANDLE parameter, void* data, UINT bytes) override {
    ParameterValue* value = ValueOf(parameter, false);
    if (!value || !data || bytes % 4 != 0 || bytes / 4 > value->Count()) return D3DERR_INVALIDCALL;
    if (!value->floats.empty())
      std::memcpy(data, value->floats.data(), bytes);
    else
      std::memcpy(data, value->ints.data(), bytes);
    return D3D_OK;
  }

  HRESULT SetBool(D3DXHANDLE parameter, BOOL value) override {
    return SetInt(parameter, value != FALSE ? 1 : 0);
  }

  // Reads through GetInt, so a float parameter holding 0.5 is truncated to 0 and reports FALSE.
  HRESULT GetBool(D3DXHANDLE parameter, BOOL* value) override {
    INT v = 0;
    const HRESULT hr = GetInt(parameter, &v);
    if (SUCCEEDED(hr) && value) *value = v != 0 ? TRUE : FALSE;
    return value ? hr : D3DERR_INVALIDCALL;
  }

  HRESULT SetInt(D3DXHANDLE parameter, INT value) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot) return D3DERR_INVALIDCALL;
    // DeclOf resolves the handle again without a check; it is valid here because ValueOf has
    // already accepted the same handle.
    slot->SetIntAt(0, value, DeclOf(parameter).type);
    return D3D_OK;
  }

  HRESULT GetInt(D3DXHANDLE parameter, INT* value) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot || !value) return D3DERR_INVALIDCALL;
    *value = slot->ints.empty() ? SaturatingInt(slot->floats[0]) : slot->ints[0];
    return D3D_OK;
  }

  HRESULT SetFloat(D3DXHANDLE parameter, FLOAT value) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot) return D3DERR_INVALIDCALL;
    slot->SetAt(0, value, DeclOf(parameter).type);
    return D3D_OK;
  }

  HRESULT GetFloat(D3DXHANDLE parameter, FLOAT* value) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot || !value) return D3DERR_INVALIDCALL;
    *value = slot->FloatAt(0);
    return D3D_OK;
  }

  // Writes the first count components and leaves later ones unchanged; a count beyond the
  // parameter's size is refused before anything is written.
  HRESULT SetFloatArray(D3DXHANDLE parameter, const FLOAT* values, UINT count) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot || !values || count > slot->Count()) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) slot->SetAt(i, values[i], DeclOf(parameter).type);
    return D3D_OK;
  }

  HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* vector) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot || !vector) return D3DERR_INVALIDCALL;
    const float components[4] = {vector->x, vector->y, vector->z, vector->w};
    // A parameter with fewer than four components takes the leading ones, so a three-component one
    // takes x, y and z and ignores w.
    const std::size_t count = std::min<std::size_t>(4, slot->Count());
    for (std::size_t i = 0; i < count; ++i) slot->SetAt(i, components[i], DeclOf(parameter).type);
    return D3D_OK;
  }

  HRESULT GetVector(D3DXHANDLE parameter, D3DXVECTOR4* vector) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot || !vector) return D3DERR_INVALIDCALL;
    // Components the parameter does not have read back as 0.
    float components[4] = {};
    for (std::size_t i = 0; i < std::min<std::size_t>(4, slot->Count()); ++i)
      components[i] = slot->FloatAt(i);
    *vector = D3DXVECTOR4(components[0], components[1], components[2], components[3]);
    return D3D_OK;
  }

  HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* matrix) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot || !matrix || DeclOf(parameter).cls != D3DXPC_MATRIX_ROWS) return D3DERR_INVALIDCALL;
    const EffectParameterDecl& decl = DeclOf(parameter);
    // Rows are stored tightly at the declared width, not at the matrix's width of four. In a 4x3
    // parameter, row 2 column 1 is float 2 * 3 + 1 = 7. Cells of the source outside the declared
    // size are ignored.
    for (UINT r = 0; r < decl.rows; ++r)
      for (UINT c = 0; c < decl.columns; ++c) slot->floats[r * decl.columns + c] = matrix->m[r][c];
    return D3D_OK;
  }

  HRESULT GetMatrix(D3DXHANDLE parameter, D3DXMATRIX* matrix) override {
    ParameterValue* slot = ValueOf(parameter, false);
    if (!slot || !matrix || DeclOf(parameter).cls != D3DXPC_MATRIX_ROWS) return D3DERR_INVALIDCALL;
    const EffectParameterDecl& decl = DeclOf(parameter);
    *matrix = D3DXMATRIX();
    for (UINT r = 0; r < decl.rows; ++r)
      for (UINT c = 0; c < decl.columns; ++c) matrix->m[r][c] = slot->floats[r * decl.columns + c];
    return D3D_OK;
  }

  HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9* texture) override {
    ParameterValue* slot = ValueOf(parameter, true);
    if (!slot) return D3DERR_INVALIDCALL;
    slot->SetTexture(texture);
    return D3D_OK;
  }

  HRESULT GetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9** texture) override {
    ParameterValue* slot = ValueOf(parameter, true);
    if (!slot || !texture) return D3DERR_INVALIDCALL;
    *texture = slot->texture;
    // The caller receives its own reference and must release it.
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
  }

  HRESULT SetTechnique(D3DXHANDLE technique) override {
    const int index = TechniqueIndex(technique);
    // The technique is fixed between Begin and End, since the saved states and the active pass
    // index both refer to it.
    if (index < 0 || begun_) return D3DERR_INVALIDCALL;
    technique_ = index;
    return D3D_OK;
  }

  D3DXHANDLE GetCurrentTechnique() override {
    return technique_ < 0 ? nullptr : handles_.get() + TechniqueBase() + technique_;
  }

  HRESULT ValidateTechnique(D3DXHANDLE technique) override {
    const int index = TechniqueIndex(technique);
    if (index < 0) return D3DERR_INVALIDCALL;
    return TechniqueRuns(static_cast<UINT>(index)) ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  // A null handle starts at the first technique, any other just after the given one. Finding none
  // returns S_FALSE, which SUCCEEDED accepts, so callers should look at the code or at the null
  // output.
  HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE* nextTechnique) override {
    if (!nextTechnique) return D3DERR_INVALIDCALL;
    *nextTechnique = nullptr;
    std::size_t start = 0;
    if (technique) {
      const int index = TechniqueIndex(technique);
      if (index < 0) return D3DERR_INVALIDCALL;
      start = static_cast<std::size_t>(index) + 1;
    }
    for (std::size_t i = start; i < file_->techniques.size(); ++i) {
      if (TechniqueRuns(static_cast<UINT>(i))) {
        *nextTechnique = handles_.get() + TechniqueBase() + i;
        return D3D_OK;
      }
    }
    return S_FALSE;
  }

  // Nothing is applied yet. The states that any pass of the technique will set are recorded now,
  // before the first BeginPass overwrites them, unless the flags say otherwise.
  HRESULT Begin(UINT* passes, DWORD flags) override {
    if (technique_ < 0 || begun_) return D3DERR_INVALIDCALL;
    const EffectTechnique& technique = file_->techniques[static_cast<std::size_t>(technique_)];
    if (passes) *passes = static_cast<UINT>(technique.passes.size());
    saved_.clear();
    if (!(flags & D3DXFX_DONOTSAVESTATE)) SaveStates(technique, flags);
    begun_ = true;
    return D3D_OK;
  }

  HRESULT BeginPass(UINT pass) override {
    if (!begun_ || activePass_ >= 0) return D3DERR_INVALIDCALL;
    const EffectTechnique& technique = file_->techniques[static_cast<std::size_t>(technique_)];
    if (pass >= technique.passes.size()) return D3DERR_INVALIDCALL;
    // Must be set before the next two calls, which both look up the pass through activePass_.
    activePass_ = static_cast<int>(pass);
    ApplyStates(false);
    Commit();
    return D3D_OK;
  }

  // Makes parameter changes inside an open pass visible to the device. Fixed states were set by
  // BeginPass and are not sent again; states driven by parameters are, and the binding is
  // refilled.
  HRESULT CommitChanges() override {
    if (activePass_ < 0) return D3DERR_INVALIDCALL;
    ApplyStates(true);
    Commit();
    return D3D_OK;
  }

  // Detaches the pass's binding only. The states it set remain on the device until End restores
  // them.
  HRESULT EndPass() override {
    if (activePass_ < 0) return D3DERR_INVALIDCALL;
    device_->SetEffectPass(nullptr);
    activePass_ = -1;
    return D3D_OK;
  }

  HRESULT End() override {
    if (!begun_) return D3DERR_INVALIDCALL;
    // Closes a pass left open, so the device does not keep pointing at binding_.
    if (activePass_ >= 0) EndPass();
    RestoreStates();
    begun_ = false;
    return D3D_OK;
  }

  HRESULT GetDevice(IDirect3DDevice9** device) override {
    if (!device) return D3DERR_INVALIDCALL;
    *device = device_;
    device_->AddRef();
    return D3D_OK;
  }

  // Succeeds with a null pool when the effect was created without one; otherwise the caller owns
  // the added reference.
  HRESULT GetPool(ID3DXEffectPool** pool) override {
    if (!pool) return D3DERR_INVALIDCALL;
    *pool = pool_;
    if (pool_) pool_->AddRef();
    return D3D_OK;
  }

  // Only lifts the reset block. Parameter values, textures and an open Begin are left as they are.
  HRESULT OnLostDevice() override {
    lost_ = true;
    return D3D_OK;
  }

  HRESULT OnResetDevice() override {
    lost_ = false;
    return D3D_OK;
  }

 private:
  // One device state as it was before Begin. Value serves the numeric kinds; texture is a held
  // reference that RestoreStates releases.
  struct SavedState {
    EffectStateKind kind;
    UINT index;
    DWORD state;
    DWORD value;
    IDirect3DBaseTexture9* texture;
  };

  std::size_t TotalPasses() const {
    std::size_t total = 0;
    for (const EffectTechnique& t : file_->techniques) total += t.passes.size();
    return total;
  }
  std::size_t HandleCount() const {
    return file_->parameters.size() + file_->techniques.size() + TotalPasses();
  }
  std::size_t TechniqueBase() const { return file_->parameters.size(); }
  // Passes follow all techniques in the handle block, grouped by technique. With 3 parameters and
  // 2 techniques of 1 and 2 passes, the second technique's passes start at 3 + 2 + 1 = 6.
  std::size_t PassBase(UINT technique) const {
    std::size_t base = TechniqueBase() + file_->techniques.size();
    for (UINT t = 0; t < technique; ++t) base += file_->techniques[t].passes.size();
    return base;
  }

  // A handle of this effect, or else a name.
  std::ptrdiff_t Offset(D3DXHANDLE handle) const {
    const auto begin = reinterpret_cast<std::uintptr_t>(handles_.get());
    const auto at = reinterpret_cast<std::uintptr_t>(handle);
    return at >= begin && at < begin + HandleCount() ? static_cast<std::ptrdiff_t>(at - begin) : -1;
  }

  // A technique or pass handle gives -1 rather than being looked up as a name; only pointers
  // outside the block are treated as text.
  int ParameterIndex(D3DXHANDLE handle) const {
    if (!handle) return -1;
    const std::ptrdiff_t offset = Offset(handle);
    if (offset >= 0)
      return offset < static_cast<std::ptrdiff_t>(file_->parameters.size())
                 ? static_cast<int>(offset)
                 : -1;
    return file_->FindParameter(handle);
  }

  int TechniqueIndex(D3DXHANDLE handle) const {
    if (!handle) return -1;
    const std::ptrdiff_t offset = Offset(handle);
    if (offset >= 0) {
      const std::ptrdiff_t index = offset - static_cast<std::ptrdiff_t>(TechniqueBase());
      return index >= 0 && index < static_cast<std::ptrdiff_t>(file_->techniques.size())
                 ? static_cast<int>(index)
                 : -1;
    }
    for (std::size_t i = 0; i < file_->techniques.size(); ++i)
      if (file_->techniques[i].name == handle) return static_cast<int>(i);
    return -1;
  }

  // Unlike parameters and techniques, a pass is accepted by handle only; a name is refused.
  bool PassIndex(D3DXHANDLE handle, UINT& technique, UINT& pass) const {
    const std::ptrdiff_t offset = Offset(handle);
    if (offset < 0) return false;
    for (UINT t = 0; t < file_->techniques.size(); ++t) {
      const std::ptrdiff_t base = static_cast<std::ptrdiff_t>(PassBase(t));
      const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(file_->techniques[t].passes.size());
      if (offset >= base && offset < base + count) {
        technique = t;
        pass = static_cast<UINT>(offset - base);
        return true;
      }
    }
    return false;
  }

  // The handle must already be known to resolve, since an index of -1 would run out of bounds.
  const EffectParameterDecl& DeclOf(D3DXHANDLE handle) const {
    return file_->parameters[static_cast<std::size_t>(ParameterIndex(handle))];
  }

  // Single point where private and shared values are told apart. Effects in the same pool
  // therefore see each other's writes, though the device sees them only at the next BeginPass or
  // CommitChanges.
  ParameterValue& ValueAt(std::size_t index) {
    return sharedSlots_[index] ? sharedSlots_[index]->value : values_[index];
  }

  // Also checks the kind: numeric accessors pass false and texture accessors pass true, so a
  // mismatch is rejected as an unknown handle is.
  ParameterValue* ValueOf(D3DXHANDLE handle, bool texture) {
    const int index = ParameterIndex(handle);
    if (index < 0 || file_->parameters[static_cast<std::size_t>(index)].IsTexture() != texture)
      return nullptr;
    return &ValueAt(static_cast<std::size_t>(index));
  }

  // A technique runs only if the device meets its stated requirements and accepts every pass; one
  // refused pass rules out the whole technique.
  bool TechniqueRuns(UINT technique) {
    D3DCAPS9 caps;
    if (FAILED(device_->GetDeviceCaps(&caps))) return false;
    const EffectTechnique& t = file_->techniques[technique];
    if (!MeetsRequirements(t, caps)) return false;
    for (UINT p = 0; p < t.passes.size(); ++p)
      if (!device_->CanRunEffectPass(*file_, technique, p)) return false;
    return true;
  }

  void SaveStates(const EffectTechnique& technique, DWORD flags) {
    // Keeps one entry per state. If two passes set the same render state, the first assignment
    // records it and the second is skipped.
    auto already = [&](EffectStateKind kind, UINT index, DWORD state) {
      return std::any_of(saved_.begin(), saved_.end(), [&](const SavedState& s) {
        return s.kind == kind && s.index == index && s.state == state;
      });
    };
    for (const EffectPass& pass : technique.passes) {
      for (const EffectStateAssignment& a : pass.states) {
        if (already(a.kind, a.index, a.state)) continue;
        SavedState saved{a.kind, a.index, a.state, 0, nullptr};
        switch (a.kind) {
          case EffectStateKind::Render:
            device_->GetRenderState(static_cast<D3DRENDERSTATETYPE>(a.state), &saved.value);
            break;
          case EffectStateKind::Stage:
            device_->GetTextureStageState(a.index, static_cast<D3DTEXTURESTAGESTATETYPE>(a.state),
                                          &saved.value);
            break;
          case EffectStateKind::Sampler:
            // The continue belongs to the assignment loop, not the switch, so it also skips the
            // push_back below. The same flag covers bound textures.
            if (flags & D3DXFX_DONOTSAVESAMPLERSTATE) continue;
            device_->GetSamplerState(a.index, static_cast<D3DSAMPLERSTATETYPE>(a.state),
                                     &saved.value);
            break;
          case EffectStateKind::Texture:
            if (flags & D3DXFX_DONOTSAVESAMPLERSTATE) continue;
            // The device returns the texture with an added reference, which keeps it alive until
            // it is bound again.
            device_->GetTexture(a.index, &saved.texture);
            break;
          case EffectStateKind::VertexProgram:
          case EffectStateKind::PixelProgram:
            continue;  // programs end with the pass
        }
        saved_.push_back(saved);
      }
    }
  }

  void RestoreStates() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      switch (it->kind) {
        case EffectStateKind::Render:
          device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(it->state), it->value);
          break;
        case EffectStateKind::Stage:
          device_->SetTextureStageState(it->index, static_cast<D3DTEXTURESTAGESTATETYPE>(it->state),
                                        it->value);
          break;
        case EffectStateKind::Sampler:
          device_->SetSamplerState(it->index, static_cast<D3DSAMPLERSTATETYPE>(it->state),
                                   it->value);
          break;
        case EffectStateKind::Texture:
          device_->SetTexture(it->index, it->texture);
          // Drops the reference taken by SaveStates, after the device has been given the texture
          // back.
          if (it->texture) it->texture->Release();
          break;
        default:
          break;
      }
    }
    saved_.clear();
  }

  // Turns a parameter's current value into the DWORD a device state expects. The assignment must
  // name a parameter, that is, a.parameter must not be negative.
  DWORD ValueFromParameter(const EffectStateAssignment& a) {
    const ParameterValue& value = ValueAt(static_cast<std::size_t>(a.parameter));
    switch (a.valueType) {
      case EffectValueType::Float:
        // Float-valued states take the bit pattern, not the number: 1.0f is passed as 0x3F800000.
        return std::bit_cast<DWORD>(value.FloatAt(0));
      case EffectValueType::Colour:
        // Three or more floats are packed as a colour, with full alpha if there is no fourth.
        // Values 1, 0.5, 0 give 0xFFFF7F00. Anything else is taken as a DWORD that is already
        // packed.
        if (value.Count() >= 3 && !value.floats.empty()) {
          const float alpha = value.Count() >= 4 ? value.FloatAt(3) : 1.0f;
          return D3DCOLOR_COLORVALUE(value.FloatAt(0), value.FloatAt(1), value.FloatAt(2), alpha);
        }
        return value.ints.empty() ? SaturatingDword(value.FloatAt(0))
                                  : static_cast<DWORD>(value.ints[0]);
      default:
        // The integer is passed on modulo 2^32, so -1 arrives as 0xFFFFFFFF. A float is truncated
        // and clamped instead: 2.9 gives 2 and -1.0 gives 0.
        if (!value.ints.empty()) return static_cast<DWORD>(value.ints[0]);
        return SaturatingDword(value.FloatAt(0));
    }
  }

  // Sends the active pass's states in file order, so a later assignment to the same state wins.
  // With parametersOnly, assignments holding fixed values are skipped.
  void ApplyStates(bool parametersOnly) {
    const EffectPass& pass = file_->techniques[static_cast<std::size_t>(technique_)]
                                 .passes[static_cast<std::size_t>(activePass_)];
    for (const EffectStateAssignment& a : pass.states) {
      if (parametersOnly && a.parameter < 0) continue;
      switch (a.kind) {
        case EffectStateKind::Render:
          device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(a.state),
                                  a.parameter >= 0 ? ValueFromParameter(a) : a.value);
          break;
        case EffectStateKind::Stage:
          device_->SetTextureStageState(a.index, static_cast<D3DTEXTURESTAGESTATETYPE>(a.state),
                                        a.parameter >= 0 ? ValueFromParameter(a) : a.value);
          break;
        case EffectStateKind::Sampler:
          device_->SetSamplerState(a.index, static_cast<D3DSAMPLERSTATETYPE>(a.state),
                                   a.parameter >= 0 ? ValueFromParameter(a) : a.value);
          break;
        case EffectStateKind::Texture:
          // An assignment without a parameter unbinds the stage.
          device_->SetTexture(a.index, a.parameter >= 0
                                           ? ValueAt(static_cast<std::size_t>(a.parameter)).texture
                                           : nullptr);
          break;
        // Program assignments set nothing here; the device learns of the pass through the binding
        // made in Commit.
        default:
          break;
      }
    }
  }

  // Copies the parameters the pass reads into binding_ and hands it to the device. Because these
  // are copies, later setter calls do not alter them until the next Commit. It needs an active
  // pass, so only BeginPass and CommitChanges call it.
  void Commit() {
    const EffectPass& pass = file_->techniques[static_cast<std::size_t>(technique_)]
                                 .passes[static_cast<std::size_t>(activePass_)];
    binding_.effect = static_cast<ID3DXEffect*>(this);
    binding_.effectSerial = serial_;
    binding_.file = file_.get();
    binding_.technique = static_cast<UINT>(technique_);
    binding_.pass = static_cast<UINT>(activePass_);
    // Entry i of the values matches entry i of readParameters; the parameter's own index travels
    // with it in out.parameter.
    binding_.values.resize(pass.readParameters.size());
    for (std::size_t i = 0; i < pass.readParameters.size(); ++i) {
      const ParameterValue& value = ValueAt(pass.readParameters[i]);
      EffectParameterValue& out = binding_.values[i];
      out.parameter = pass.readParameters[i];
      out.floats = value.floats;
      out.ints = value.ints;
      out.texture = value.texture;
    }
    device_->SetEffectPass(&binding_);
  }

  IDirect3DDevice9* device_;
  // May be null, so each use is guarded.
  std::shared_ptr<DeviceCore> core_;
  std::shared_ptr<const EffectFile> file_;
  // Counted reference taken in the constructor, or null without a pool.
  EffectPool* pool_;
  std::uint64_t serial_;
  ULONG refs_ = 1;
  std::unique_ptr<char[]> handles_;
  std::vector<ParameterValue> values_;
  // Runs parallel to values_. A null entry means the private value is in use.
  std::vector<EffectPool::Slot*> sharedSlots_;
  // Index into the file's techniques. It stays -1 until SetTechnique succeeds, and Begin fails
  // until then.
  int technique_ = -1;
  bool begun_ = false;
  // Pass index between BeginPass and EndPass, otherwise -1.
  int activePass_ = -1;
  bool lost_ = false;
  std::vector<SavedState> saved_;
  // The device is given this object's address, so it must stay in place until EndPass clears it.
  EffectPassBinding binding_;
};

}  // namespace platform::gfx

// A size of zero succeeds and gives a buffer whose pointer is null. The contents start as zeros.
HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer) {
  if (!buffer) return D3DERR_INVALIDCALL;
  *buffer = new platform::gfx::MemoryBuffer(numBytes);
  return D3D_OK;
}

HRESULT D3DXCreateEffectPool(ID3DXEffectPool** pool) {
  if (!pool) return D3DERR_INVALIDCALL;
  *pool = new platform::gfx::EffectPool();
  return D3D_OK;
}

// Parses the source, builds the effect and joins it to the pool, in that order. The macros,
// include handler and flags are accepted but have no effect. On success the caller owns the single
// reference.
HRESULT D3DXCreateEffect(IDirect3DDevice9* device, const void* srcData, UINT srcDataLen,
                         const D3DXMACRO*, ID3DXInclude*, DWORD, ID3DXEffectPool* pool,
                         ID3DXEffect** effect, ID3DXBuffer** compilationErrors) {
  using namespace platform::gfx;
  // Both outputs are cleared before any other check, so a failed call does not leave stale
  // pointers in them.
  if (compilationErrors) *compilationErrors = nullptr;
  if (!effect) return D3DERR_INVALIDCALL;
  *effect = nullptr;
  if (!device || !srcData) return D3DERR_INVALIDCALL;
  // Failures with an explanation go through here. The caller owns the message buffer; plain
  // argument errors return without one.
  auto fail = [&](HRESULT result, const std::string& message) {
    if (compilationErrors) *compilationErrors = TextBuffer(message);
    return result;
  };
  const HRESULT injected = TakeInjectedFailure(GraphicsOp::CreateEffect);
  if (FAILED(injected)) return fail(injected, "line 1: injected failure");
  auto file = std::make_shared<EffectFile>();
  std::string error;
  if (!ParseEffectFile(static_cast<const char*>(srcData), srcDataLen, *file, error))
    return fail(D3DXERR_INVALIDDATA, error);
  // The slots are reached through the concrete class, so a pool implemented by some other class is
  // refused. A null pool stays null and is fine.
  auto* poolObject = dynamic_cast<EffectPool*>(pool);
  if (pool && !poolObject) return D3DERR_INVALIDCALL;
  auto* created = new Effect(device, std::move(file), poolObject);
  if (!created->JoinPool(error)) {
    // Drops the only reference, so the destructor runs and undoes the constructor's device and
    // pool references and the blocker registration.
    created->Release();
    return fail(D3DXERR_INVALIDDATA, error);
  }
  *effect = created;
  return D3D_OK;
}
