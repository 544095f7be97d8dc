#pragma once
// Name-keyed hash map with a fixed, reproducible iteration order.
//
// Saved files (the configuration file among them) are written in this map's iteration order, so
// the hashing, the bucket counts and the placement of entries inside a bucket are part of the file
// format: h = 5*h + c over the signed bytes (unsigned 32-bit arithmetic), bucket counts from the
// classic prime list, iteration bucket by bucket, and within a bucket the newest entry first.
// Growth happens when an insertion would make the entries outnumber the buckets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hashmap_detail {
std::uint32_t HashName(std::string_view name);
std::size_t NextPrimeBucketCount(std::size_t requested);
}  // namespace hashmap_detail

template <typename T>
class CPHashMap {
  struct Node {
    std::string key;
    T value;
    Node* next;
  };

 public:
  explicit CPHashMap(std::size_t requestedBuckets = 100)
      : buckets_(hashmap_detail::NextPrimeBucketCount(requestedBuckets), nullptr) {}
  ~CPHashMap() { Clear(); }
  CPHashMap(const CPHashMap&) = delete;
  CPHashMap& operator=(const CPHashMap&) = delete;

  std::size_t Size() const { return size_; }
  std::size_t BucketCount() const { return buckets_.size(); }
  bool Empty() const { return size_ == 0; }

  // Inserts when the name is new; returns false (and leaves the stored value) when it exists.
  bool Insert(std::string_view name, T value) {
    if (Find(name)) return false;
    Reserve(size_ + 1);
    std::size_t b = BucketOf(name, buckets_.size());
    buckets_[b] = new Node{std::string(name), std::move(value), buckets_[b]};
    ++size_;
    return true;
  }

  // The stored value for the name, inserting a default-constructed one when it is new.
  T& operator[](std::string_view name) {
    if (T* found = Find(name)) return *found;
    Insert(name, T{});
    return *Find(name);
  }

  T* Find(std::string_view name) {
    for (Node* n = buckets_[BucketOf(name, buckets_.size())]; n; n = n->next)
      if (n->key == name) return &n->value;
    return nullptr;
  }
  const T* Find(std::string_view name) const { return const_cast<CPHashMap*>(this)->Find(name); }
  bool Contains(std::string_view name) const { return Find(name) != nullptr; }

  bool Erase(std::string_view name) {
    Node** link = &buckets_[BucketOf(name, buckets_.size())];
    for (; *link; link = &(*link)->next) {
      if ((*link)->key == name) {
        Node* dead = *link;
        *link = dead->next;
        delete dead;
        --size_;
        return true;
      }
    }
    return false;
  }

  void Clear() {
    for (Node*& head : buckets_) {
      while (head) {
        Node* dead = head;
        head = head->next;
        delete dead;
      }
    }
    size_ = 0;
  }

  // Visits every entry in iteration order: fn(const std::string& name, T& value).
  template <typename Fn>
  void ForEach(Fn&& fn) {
    for (Node* head : buckets_)
      for (Node* n = head; n; n = n->next) fn(static_cast<const std::string&>(n->key), n->value);
  }
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (const Node* head : buckets_)
      for (const Node* n = head; n; n = n->next) fn(n->key, static_cast<const T&>(n->value));
  }

  // Names in iteration order (tests and diagnostics).
  std::vector<std::string> Keys() const {
    std::vector<std::string> keys;
    keys.reserve(size_);
    ForEach([&](const std::string& k, const T&) { keys.push_back(k); });
    return keys;
  }

 private:
  static std::size_t BucketOf(std::string_view name, std::size_t count) {
    return hashmap_detail::HashName(name) % count;
  }

  void Reserve(std::size_t entries) {
    std::size_t oldCount = buckets_.size();
    if (entries <= oldCount) return;
    std::size_t newCount = hashmap_detail::NextPrimeBucketCount(entries);
    if (newCount <= oldCount) return;
    // Nodes are moved bucket by bucket, each pushed to the front of its new bucket, as the classic
    // implementation does; the resulting order is what saved files depend on.
    std::vector<Node*> fresh(newCount, nullptr);
    for (Node*& head : buckets_) {
      while (head) {
        Node* n = head;
        head = n->next;
        std::size_t b = BucketOf(n->key, newCount);
        n->next = fresh[b];
        fresh[b] = n;
      }
    }
    buckets_.swap(fresh);
  }

  std::vector<Node*> buckets_;
  std::size_t size_ = 0;
};
