#pragma once
// Managed-object base and its intrusive pointer.
//
// The count does not govern lifetime: AddRef raises it, Release sets it back to zero, and neither
// ever destroys the object. Every object is deleted explicitly by its one owner, so a raw handle
// held by a script stays valid for as long as the owner keeps the object.

#include <cstdint>
#include <string>
#include <utility>

class CPRefObject;
// Called when an object that was handed to scripts is destroyed, so that its handle is retired.
using CPHandleRetireHook = void (*)(CPRefObject* object);
extern CPHandleRetireHook g_handleRetireHook;

class CPRefObject {
 public:
  CPRefObject() = default;
  // A copy is a new object: it starts uncounted and without a script handle.
  CPRefObject(const CPRefObject&) : refCount_(0) {}
  CPRefObject& operator=(const CPRefObject&) { return *this; }
  virtual ~CPRefObject() {
    if (hasScriptHandle_ && g_handleRetireHook) g_handleRetireHook(this);
  }

  virtual void AddRef() { ++refCount_; }
  virtual void Release() { refCount_ = 0; }
  // Size in bytes of the class that defines the override.
  virtual std::uint32_t ObjectSize() const = 0;
  virtual std::string TypeName() const = 0;

  std::int32_t RefCount() const { return refCount_; }

  // Set by the script host's handle table when the object is first handed to a script.
  void MarkScriptHandle() { hasScriptHandle_ = true; }
  void ClearScriptHandle() { hasScriptHandle_ = false; }

 private:
  std::int32_t refCount_ = 0;
  bool hasScriptHandle_ = false;
};

// Intrusive pointer. Assignment releases the old object first, then stores, then adds a reference,
// so assigning the object a pointer already holds leaves the count at 1.
template <typename T = CPRefObject>
class CPRefPtr {
 public:
  CPRefPtr() = default;
  CPRefPtr(std::nullptr_t) {}
  CPRefPtr(T* object) : object_(object) {
    if (object_) object_->AddRef();
  }
  CPRefPtr(const CPRefPtr& other) : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  template <typename U>
  CPRefPtr(const CPRefPtr<U>& other) : object_(other.Get()) {
    if (object_) object_->AddRef();
  }
  ~CPRefPtr() {
    if (object_) object_->Release();
  }

  CPRefPtr& operator=(T* object) {
    if (object_) object_->Release();
    object_ = object;
    if (object_) object_->AddRef();
    return *this;
  }
  CPRefPtr& operator=(const CPRefPtr& other) { return *this = other.object_; }
  template <typename U>
  CPRefPtr& operator=(const CPRefPtr<U>& other) {
    return *this = other.Get();
  }
  CPRefPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }

  T* Get() const { return object_; }
  T* operator->() const { return object_; }
  T& operator*() const { return *object_; }
  explicit operator bool() const { return object_ != nullptr; }
  bool operator==(const CPRefPtr& other) const { return object_ == other.object_; }
  bool operator==(const T* other) const { return object_ == other; }

 private:
  T* object_ = nullptr;
};

// ObjectSize for a class that defines it: the size of that class.
#define CP_OBJECT_SIZE(Class) \
  std::uint32_t ObjectSize() const override { return static_cast<std::uint32_t>(sizeof(Class)); }
