// The count-bounded store behind the mask and shape caches.
#include "compose/lru_cache.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qv::compose::lru_cache_test {
namespace {

TEST(LruCache, AFullStoreEvictsTheEntryUsedLongestAgo) {
  LruCache<std::string> cache(3);
  // As the renderers use it: a look-up, and after a miss the value rendered.
  const auto get = [&](uint64_t key, std::string value) {
    if (!cache.find(key)) cache.insert(key, std::move(value));
  };
  get(1, "a");
  get(2, "b");
  get(3, "c");
  EXPECT_EQ(cache.find(1), "a");  // 1 is now the most recently used; 2 the least
  get(4, "d");
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_FALSE(cache.find(2));
  for (uint64_t k : {1, 3, 4}) EXPECT_TRUE(cache.find(k)) << k;
  EXPECT_EQ(cache.find(1), "a");
  // Storing a key already held replaces its value and evicts nothing.
  cache.insert(3, "c2");
  EXPECT_EQ(cache.size(), 3u);
  EXPECT_EQ(cache.find(3), "c2");
  EXPECT_EQ(cache.misses(), 5u);  // one for each insert
}

}  // namespace
}  // namespace qv::compose::lru_cache_test
