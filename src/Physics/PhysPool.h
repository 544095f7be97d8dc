#pragma once
// Intrusive lists, fixed pools and growable arrays; all storage comes from a PhysAllocator.
#include "Physics/PhysForward.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "Physics/Physics.h"

namespace physics_internal {

class PhysDefaultAllocator final : public PhysAllocator {
 public:
  void* Alloc(size_t size) override { return std::malloc(size); }
  void Free(void* block) override { std::free(block); }
};

// A zero-filled block. From the default allocator it comes from calloc, whose fresh pages the
// system supplies zeroed on first touch: a large table that a world mostly leaves untouched
// (the broad phase's pair table) then costs neither the fill nor the pages up front.
inline void* PhysAllocZeroed(PhysAllocator* allocator, size_t size) {
  if (dynamic_cast<PhysDefaultAllocator*>(allocator)) return std::calloc(size, 1);
  void* block = allocator->Alloc(size);
  if (block) std::memset(block, 0, size);
  return block;
}

// Elements carry: T* next; T* prev; void* ownerList; bool used.
template <class T>
struct PhysList {
  T* head = nullptr;
  T* tail = nullptr;
  int count = 0;

  void PushBack(T* e) {
    e->next = nullptr;
    e->prev = tail;
    if (tail)
      tail->next = e;
    else
      head = e;
    tail = e;
    e->ownerList = this;
    ++count;
  }
  void PushFront(T* e) {
    e->prev = nullptr;
    e->next = head;
    if (head)
      head->prev = e;
    else
      tail = e;
    head = e;
    e->ownerList = this;
    ++count;
  }
  void Remove(T* e) {
    if (e->ownerList != this) return;
    if (e->prev)
      e->prev->next = e->next;
    else
      head = e->next;
    if (e->next)
      e->next->prev = e->prev;
    else
      tail = e->prev;
    e->next = e->prev = nullptr;
    e->ownerList = nullptr;
    --count;
  }
  T* PopFront() {
    T* e = head;
    if (e) Remove(e);
    return e;
  }
};

// A fixed block of elements with a LIFO free list; taking and returning never allocate.
template <class T>
class PhysPool {
  static_assert(std::is_trivially_destructible_v<T>,
                "pool elements are released without destructors");

 public:
  PhysPool() = default;
  PhysPool(const PhysPool&) = delete;
  PhysPool& operator=(const PhysPool&) = delete;

  // False when the block cannot be allocated. Capacity 0 or less makes an empty pool. Elements
  // are made when first handed out, so a world's large pools cost nothing until they are used.
  bool Init(PhysAllocator* allocator, int capacity) {
    allocator_ = allocator;
    capacity_ = capacity > 0 ? capacity : 0;
    made_ = touched_ = 0;
    if (capacity_ == 0) return true;
    void* raw = allocator->Alloc(sizeof(T) * static_cast<size_t>(capacity_));
    if (!raw) {
      capacity_ = 0;
      return false;
    }
    block_ = static_cast<T*>(raw);
    return true;
  }
  void Release() {
    if (block_) allocator_->Free(block_);
    block_ = nullptr;
    capacity_ = 0;
    made_ = touched_ = 0;
    free_ = PhysList<T>{};
    usedCount_ = 0;
  }
  // Writes the places of the next `count` elements not yet made, so that the system supplies
  // their pages now rather than when they are handed out: a caller about to take many moves that
  // cost out of its time-critical call. Nothing is made; what is handed out, and in which order,
  // stays the same.
  void Prefault(int count) {
    const int end = count < capacity_ - made_ ? made_ + count : capacity_;
    const int start = touched_ > made_ ? touched_ : made_;
    if (end <= start) return;
    std::memset(static_cast<void*>(block_ + start), 0,
                sizeof(T) * static_cast<size_t>(end - start));
    touched_ = end;
  }
  // The last returned element, else the first never handed out, marked used with cleared links
  // (the order a free list of the whole block would give); null when none is free.
  T* Take() {
    T* e = free_.PopFront();
    if (!e) {
      if (made_ >= capacity_) return nullptr;
      e = new (&block_[made_++]) T();
    }
    e->used = true;
    ++usedCount_;
    return e;
  }
  // Unlinks the element from whatever list holds it; it is the next one handed out.
  void Return(T* e) {
    if (!e || !e->used) return;
    if (e->ownerList) static_cast<PhysList<T>*>(e->ownerList)->Remove(e);
    e->used = false;
    free_.PushFront(e);
    --usedCount_;
  }
  // The element whose Base part lies at addr, found without reading addr; null when addr is not
  // one or its place has never been handed out.
  template <class Base>
  T* ElementOf(const Base* addr) const {
    const int index = PlaceOf(addr);
    return index >= 0 && index < made_ ? &block_[index] : nullptr;
  }
  // Whether addr is an element's place in the block, handed out yet or not.
  template <class Base>
  bool Spans(const Base* addr) const {
    return PlaceOf(addr) >= 0;
  }
  // The place itself, made or not: only to be recognised again by address, never read.
  template <class Base>
  T* PlaceFor(const Base* addr) const {
    const int index = PlaceOf(addr);
    return index >= 0 ? &block_[index] : nullptr;
  }
  bool Contains(const T* e) const { return ElementOf<T>(e) != nullptr; }
  int Capacity() const { return capacity_; }
  int FreeCount() const { return free_.count + (capacity_ - made_); }
  int UsedCount() const { return usedCount_; }
  T* Block() const { return block_; }

 private:
  template <class Base>
  int PlaceOf(const Base* addr) const {
    if (!block_ || !addr) return -1;
    uintptr_t first = reinterpret_cast<uintptr_t>(static_cast<const Base*>(block_));
    uintptr_t a = reinterpret_cast<uintptr_t>(addr);
    if (a < first) return -1;
    uintptr_t offset = a - first;
    if (offset % sizeof(T) != 0 || offset / sizeof(T) >= static_cast<uintptr_t>(capacity_))
      return -1;
    return static_cast<int>(offset / sizeof(T));
  }

  PhysAllocator* allocator_ = nullptr;
  T* block_ = nullptr;
  int capacity_ = 0;
  int made_ = 0;     // elements [0, made_) have been made
  int touched_ = 0;  // places before this were written by Prefault or made
  PhysList<T> free_;
  int usedCount_ = 0;
};

// A growable array of plain records; growth by `step` entries (-1 doubles, 0 never grows).
template <class T>
class PhysArray {
  static_assert(std::is_trivially_copyable_v<T>, "array entries are moved with memcpy");

 public:
  PhysArray() = default;
  PhysArray(const PhysArray&) = delete;
  PhysArray& operator=(const PhysArray&) = delete;

  bool Init(PhysAllocator* allocator, int capacity, int step) {
    allocator_ = allocator;
    step_ = step;
    count_ = 0;
    capacity_ = 0;
    if (capacity <= 0) return true;
    data_ = static_cast<T*>(allocator->Alloc(sizeof(T) * static_cast<size_t>(capacity)));
    if (!data_) return false;
    capacity_ = capacity;
    return true;
  }
  void Release() {
    if (data_) allocator_->Free(data_);
    data_ = nullptr;
    count_ = capacity_ = 0;
  }
  // False when the array is full and cannot grow; the entries and block stay as they were.
  bool Append(const T& value) {
    if (count_ == capacity_ && !Grow()) return false;
    data_[count_++] = value;
    return true;
  }
  void Clear() { count_ = 0; }
  void Truncate(int count) {
    if (count >= 0 && count < count_) count_ = count;
  }
  int Count() const { return count_; }
  int Capacity() const { return capacity_; }
  T* Data() { return data_; }
  const T* Data() const { return data_; }
  T& operator[](int i) { return data_[i]; }
  const T& operator[](int i) const { return data_[i]; }

 private:
  bool Grow() {
    if (!allocator_) return false;
    int next = step_ == -1 ? (capacity_ > 0 ? capacity_ * 2 : 1) : capacity_ + step_;
    if (next <= capacity_) return false;
    T* bigger = static_cast<T*>(allocator_->Alloc(sizeof(T) * static_cast<size_t>(next)));
    if (!bigger) return false;
    if (count_ > 0)
      std::memcpy(static_cast<void*>(bigger), data_, sizeof(T) * static_cast<size_t>(count_));
    if (data_) allocator_->Free(data_);
    data_ = bigger;
    capacity_ = next;
    return true;
  }

  PhysAllocator* allocator_ = nullptr;
  T* data_ = nullptr;
  int count_ = 0;
  int capacity_ = 0;
  int step_ = 0;
};

}  // namespace physics_internal
