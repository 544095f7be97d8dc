/*
 * Gets and frees zeroed storage, from mmap for large sizes and calloc for small ones. No flag
 * records the choice: Release repeats the size test of Allocate, so the two must stay in step.
 */
#include "Platform/Graphics/ByteBlock.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>

#include "Platform/PlatformLog.h"

namespace platform::gfx {

namespace {

// Under AddressSanitizer every block comes from its allocator, which checks the accesses.
#if defined(__SANITIZE_ADDRESS__)
#define KELVANE_BYTE_BLOCK_HEAP_ONLY 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVANE_BYTE_BLOCK_HEAP_ONLY 1
#endif
#endif

#ifdef KELVANE_BYTE_BLOCK_HEAP_ONLY
constexpr std::size_t kMappedBytes = SIZE_MAX;
#else
// A block of 65536 bytes is mapped, one of 65535 comes from calloc.
constexpr std::size_t kMappedBytes = 64 * 1024;
#endif

}  // namespace

std::uint8_t* ByteBlock::Allocate(std::size_t size) {
  if (size == 0) return nullptr;
  void* p = nullptr;
  if (size >= kMappedBytes) {
    p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, not null; converting it lets one check below serve
    // both sources.
    if (p == MAP_FAILED) p = nullptr;
  } else {
    p = std::calloc(size, 1);
  }
  if (!p) {
    char what[64];
    std::snprintf(what, sizeof what, "a texture or buffer of %zu bytes", size);
    platform::EndForWantOfMemory(what);
  }
  return static_cast<std::uint8_t*>(p);
}

void ByteBlock::Release::operator()(std::uint8_t* p) const {
  if (size >= kMappedBytes)
    ::munmap(p, size);
  else
    std::free(p);
}

}  // namespace platform::gfx
