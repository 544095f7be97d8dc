/*
 * Pins down the string-keyed hash map: its hash values, bucket counts, iteration order and the
 * results of insert, find and erase. The order tests lean on the hash test, because they pick keys
 * by known hash values to put two names in one bucket. Growth is reached through Insert and then
 * observed through BucketCount, Keys and Find.
 */
#include <gtest/gtest.h>

#include "Core/HashMap.h"

namespace {

TEST(HashMap, HashIsFiveTimesPlusSignedByte) {
  EXPECT_EQ(hashmap_detail::HashName(""), 0u);
  EXPECT_EQ(hashmap_detail::HashName("a"), 97u);
  EXPECT_EQ(hashmap_detail::HashName("ab"), 5u * 97u + 98u);
  // Bytes above 127 count as negative.
  EXPECT_EQ(hashmap_detail::HashName("\xC0"), static_cast<std::uint32_t>(-64));
  // 5 * 97 = 485, and the byte 0xFF adds -1, giving 484; read as unsigned it would add 255.
  EXPECT_EQ(hashmap_detail::HashName("a\xFF"), 5u * 97u - 1u);
}

// A requested size is raised to the next listed prime: 53 stays 53, 54 becomes 97 and 100 becomes
// 193.
TEST(HashMap, BucketCountsFollowThePrimeList) {
  EXPECT_EQ(CPHashMap<int>(100).BucketCount(), 193u);
  EXPECT_EQ(CPHashMap<int>(0).BucketCount(), 53u);
  EXPECT_EQ(CPHashMap<int>(53).BucketCount(), 53u);
  EXPECT_EQ(CPHashMap<int>(54).BucketCount(), 97u);
}

TEST(HashMap, IterationFollowsBucketsNewestFirstWithinABucket) {
  CPHashMap<int> map(53);
  // "a" (97) and "\x01\x05" (5 + 5 = 10) ... pick names that collide in 53 buckets:
  // 97 % 53 = 44; "\x2c" is 44.
  map.Insert("a", 1);
  map.Insert("\x2c", 2);
  map.Insert("b", 3);     // 98 % 53 = 45
  map.Insert("\x01", 4);  // bucket 1
  // Bucket 1 comes first, then 44, then 45. Within bucket 44 the later insertion, "\x2c", precedes
  // "a".
  EXPECT_EQ(map.Keys(), (std::vector<std::string>{"\x01", "\x2c", "a", "b"}));
}

TEST(HashMap, GrowsWhenEntriesExceedBucketsAndRehashesFrontFirst) {
  CPHashMap<int> map(53);
  for (int i = 0; i < 53; ++i) map.Insert("k" + std::to_string(i), i);
  EXPECT_EQ(map.BucketCount(), 53u);
  // The 54th entry is the first to exceed 53 buckets; 53 entries in 53 buckets do not grow the map
  // yet.
  map.Insert("k53", 53);
  EXPECT_EQ(map.BucketCount(), 97u);
  EXPECT_EQ(map.Size(), 54u);
  for (int i = 0; i < 54; ++i) {
    const int* v = map.Find("k" + std::to_string(i));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*v, i);
  }
  // Every key sits in its bucket, buckets in ascending order.
  std::size_t last = 0;
  for (const auto& key : map.Keys()) {
    std::size_t bucket = hashmap_detail::HashName(key) % 97;
    EXPECT_GE(bucket, last);
    last = bucket;
  }
}

TEST(HashMap, RehashReversesTheOrderWithinABucket) {
  CPHashMap<int> map(53);
  // h("\x01\x02") = 5 + 2 = 7 = h("\x07"): one bucket in 53 and in 97 buckets.
  map.Insert("\x07", 1);
  map.Insert("\x01\x02", 2);
  EXPECT_EQ(map.Keys(), (std::vector<std::string>{"\x01\x02", "\x07"}));
  // The total of 62 entries exceeds 53 but not 97, so the map grows once. A "zz" key sharing the
  // bucket lands before or behind the pair, not between the two.
  for (int i = 0; i < 60; ++i) map.Insert("zz" + std::to_string(i), i);
  std::vector<std::string> keys = map.Keys();
  auto first = std::find(keys.begin(), keys.end(), "\x07");
  auto second = std::find(keys.begin(), keys.end(), "\x01\x02");
  ASSERT_NE(first, keys.end());
  ASSERT_NE(second, keys.end());
  EXPECT_EQ(second - first, 1) << "moving front-first reverses a bucket's order";
}

TEST(HashMap, InsertFindEraseAndIndex) {
  CPHashMap<std::string> map;
  EXPECT_TRUE(map.Insert("x", "1"));
  // A duplicate key is refused and the stored value stays "1".
  EXPECT_FALSE(map.Insert("x", "2"));
  EXPECT_EQ(*map.Find("x"), "1");
  map["y"] = "3";
  EXPECT_EQ(map.Size(), 2u);
  EXPECT_TRUE(map.Erase("x"));
  EXPECT_FALSE(map.Erase("x"));
  EXPECT_EQ(map.Find("x"), nullptr);
  map.Clear();
  EXPECT_TRUE(map.Empty());
}

}  // namespace
