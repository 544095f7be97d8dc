#pragma once
// Engine singletons: the constructor publishes the object as its class's instance and the
// destructor clears it. Deleting the object is the reset that tests use between cases.

template <typename T>
class CPSingleton {
 public:
  // The base is stored, not T: the derived part does not exist yet while this constructor runs.
  static T* Instance() { return instance_ ? static_cast<T*>(instance_) : nullptr; }

 protected:
  CPSingleton() { instance_ = this; }
  ~CPSingleton() {
    if (instance_ == this) instance_ = nullptr;
  }
  CPSingleton(const CPSingleton&) = delete;
  CPSingleton& operator=(const CPSingleton&) = delete;

 private:
  static inline CPSingleton* instance_ = nullptr;
};
