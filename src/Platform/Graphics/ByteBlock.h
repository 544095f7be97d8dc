// A block of bytes of a size fixed when it is made, zero until written: the storage of textures,
// surfaces, buffers and decoded images. A large block is mapped straight from the system, so it
// arrives as zero pages that cost nothing until a byte is written (calloc would clear a block it
// takes from the heap); writing a fresh page is the dear part of creating a texture or a buffer,
// and most are overwritten at once or never written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

namespace platform::gfx {

class ByteBlock {
 public:
  ByteBlock() = default;
  explicit ByteBlock(std::size_t size) : bytes_(Allocate(size), Release{size}), size_(size) {}
  ByteBlock(const std::uint8_t* first, const std::uint8_t* last)
      : ByteBlock(static_cast<std::size_t>(last - first)) {
    if (size_ > 0) std::memcpy(bytes_.get(), first, size_);
  }
  ByteBlock(const ByteBlock& other) : ByteBlock(other.begin(), other.end()) {}
  ByteBlock& operator=(const ByteBlock& other) {
    if (this != &other) *this = ByteBlock(other);
    return *this;
  }
  ByteBlock(ByteBlock&& other) noexcept
      : bytes_(std::move(other.bytes_)), size_(std::exchange(other.size_, 0)) {}
  ByteBlock& operator=(ByteBlock&& other) noexcept {
    bytes_ = std::move(other.bytes_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  std::uint8_t* data() { return bytes_.get(); }
  const std::uint8_t* data() const { return bytes_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t* begin() { return bytes_.get(); }
  std::uint8_t* end() { return bytes_.get() + size_; }
  const std::uint8_t* begin() const { return bytes_.get(); }
  const std::uint8_t* end() const { return bytes_.get() + size_; }
  std::uint8_t& operator[](std::size_t i) { return bytes_.get()[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return bytes_.get()[i]; }

 private:
  struct Release {
    std::size_t size = 0;
    void operator()(std::uint8_t* p) const;
  };
  using Bytes = std::unique_ptr<std::uint8_t, Release>;
  static std::uint8_t* Allocate(std::size_t size);

  Bytes bytes_{nullptr, Release{0}};
  std::size_t size_ = 0;
};

}  // namespace platform::gfx
