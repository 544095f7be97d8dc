/*
 * Supplies the name hash and bucket counts that fix the map's iteration order.
 */
#include "Core/HashMap.h"

#include <algorithm>
#include <array>

namespace hashmap_detail {

// Unsigned wraparound is part of the result. "ab" gives 5 * 97 + 98 = 583, which falls in bucket 4
// of 193.
std::uint32_t HashName(std::string_view name) {
  std::uint32_t h = 0;
  for (char c : name)
    h = 5 * h + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(c)));
  return h;
}

std::size_t NextPrimeBucketCount(std::size_t requested) {
  static constexpr std::array<std::size_t, 28> kPrimes = {
      53ul,        97ul,        193ul,       389ul,       769ul,        1543ul,       3079ul,
      6151ul,      12289ul,     24593ul,     49157ul,     98317ul,      196613ul,     393241ul,
      786433ul,    1572869ul,   3145739ul,   6291469ul,   12582917ul,   25165843ul,   50331653ul,
      100663319ul, 201326611ul, 402653189ul, 805306457ul, 1610612741ul, 3221225473ul, 4294967291ul};
  auto it = std::lower_bound(kPrimes.begin(), kPrimes.end(), requested);
  // Past the end of the list the count stays at the last prime, so chains lengthen instead.
  return it == kPrimes.end() ? kPrimes.back() : *it;
}

}  // namespace hashmap_detail
