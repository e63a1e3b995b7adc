// The per-thread display slot, its scope, and the display-transform cache.
#include "color/display_transform.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace qv::color::display_transform_test {
namespace {

// Pins down who owns a display transform, using reference counts and weak pointers. A thread's
// slot holds a strong reference until it is replaced, its scope ends or the thread exits; the
// cache keys its pairs by the identity of the bytes object and holds those bytes weakly. The pairs
// made here carry a fingerprint but no transforms, so the tests compare pointers and never convert
// a colour. A counting builder handed to the cache shows whether a lookup was answered without
// building. The slot outlives a test on the same thread, so tests that set it directly also clear
// it.
DisplayTransformRef make_pair(uint64_t fingerprint) {
  auto p = std::make_shared<DisplayTransform>();
  p->fingerprint = fingerprint;
  return p;
}

TEST(DisplaySlot, ScopesNestAndRestoreAlsoOnUnwind) {
  // The last slot check expects the outer scope to restore exactly this empty state, so it can't
  // depend on what ran before.
  set_display_transform(nullptr);
  const auto a = make_pair(1);
  const auto b = make_pair(2);
  {
    DisplayTransformScope outer(a);
    EXPECT_EQ(current_display_transform(), a);
    try {
      DisplayTransformScope inner(b);
      EXPECT_EQ(current_display_transform(), b);
      // Leaving by exception means only the inner scope's destructor can put the outer pair back.
      throw std::runtime_error("work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(current_display_transform(), a);
    {
      // Null is installed like any other value: it hides the outer pair instead of leaving it in
      // place.
      DisplayTransformScope cleared(nullptr);
      EXPECT_EQ(current_display_transform(), nullptr);
    }
    EXPECT_EQ(current_display_transform(), a);
  }
  EXPECT_EQ(current_display_transform(), nullptr);
  // The scopes released their references: only this test holds the pairs now.
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(b.use_count(), 1);
}

TEST(DisplaySlot, BelongsToEachThreadAndIsReleasedWhenItEnds) {
  const auto mine = make_pair(1);
  DisplayTransformScope scope(mine);
  std::weak_ptr<const DisplayTransform> theirs_weak;
  bool started_empty = false;
  std::thread worker([&] {
    started_empty = current_display_transform() == nullptr;
    auto theirs = make_pair(2);
    theirs_weak = theirs;
    // Moving makes the worker's slot the sole owner, so the weak pointer expiring after the join
    // proves that thread exit released the pair.
    set_display_transform(std::move(theirs));
  });
  worker.join();
  EXPECT_TRUE(started_empty);
  EXPECT_TRUE(theirs_weak.expired());
  EXPECT_EQ(current_display_transform(), mine);
}

TEST(DisplaySlot, SetReleasesThePreviousReference) {
  auto first = make_pair(1);
  std::weak_ptr<const DisplayTransform> weak = first;
  set_display_transform(std::move(first));
  set_display_transform(make_pair(2));
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(current_display_transform()->fingerprint, 2u);
  set_display_transform(nullptr);
}

struct CountingBuilder {
  std::atomic<int> calls{0};
  bool give_none = false;
  DisplayTransformRef operator()(const IccBytes& bytes) {
    ++calls;
    // The fingerprint is the byte count, so {1, 2, 3} gives 3.
    return give_none ? nullptr : make_pair(bytes.size());
  }
};

TEST(DisplayTransformCache, SameBytesObjectBuildsOnce) {
  CountingBuilder builder;
  DisplayTransformCache cache([&](const IccBytes& b) { return builder(b); });
  EXPECT_EQ(cache.get(nullptr), nullptr);
  EXPECT_EQ(builder.calls, 0);

  const auto icc = std::make_shared<const IccBytes>(IccBytes{1, 2, 3});
  const auto first = cache.get(icc);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.get(icc), first);
  EXPECT_EQ(builder.calls, 1);

  // Equal bytes in another object are another entry: identity, not content, is the key.
  const auto twin = std::make_shared<const IccBytes>(*icc);
  const auto second = cache.get(twin);
  EXPECT_NE(second, first);
  EXPECT_EQ(builder.calls, 2);
  EXPECT_EQ(cache.entry_count(), 2u);
}

TEST(DisplayTransformCache, NoPairIsCachedToo) {
  CountingBuilder builder;
  builder.give_none = true;
  DisplayTransformCache cache([&](const IccBytes& b) { return builder(b); });
  const auto icc = std::make_shared<const IccBytes>(IccBytes{9});
  EXPECT_EQ(cache.get(icc), nullptr);
  EXPECT_EQ(cache.get(icc), nullptr);
  EXPECT_EQ(builder.calls, 1);
}

TEST(DisplayTransformCache, DroppedBytesAreSweptAndDoNotStayAlive) {
  CountingBuilder builder;
  DisplayTransformCache cache([&](const IccBytes& b) { return builder(b); });
  auto dropped = std::make_shared<const IccBytes>(IccBytes{1});
  const std::weak_ptr<const IccBytes> dropped_weak = dropped;
  // The returned reference dies at the end of this statement, leaving the cache as the pair's only
  // owner.
  std::weak_ptr<const DisplayTransform> dropped_pair = cache.get(dropped);
  const auto kept = std::make_shared<const IccBytes>(IccBytes{2, 2});
  const auto kept_pair = cache.get(kept);
  dropped.reset();
  EXPECT_TRUE(dropped_weak.expired());  // the cache holds no strong reference to the bytes
  // Expiry alone removes nothing: the dead entry is still counted until the lookup of new bytes
  // below.
  EXPECT_EQ(cache.entry_count(), 2u);

  const auto other = std::make_shared<const IccBytes>(IccBytes{3, 3, 3});
  cache.get(other);
  EXPECT_EQ(cache.entry_count(), 2u);  // the dead entry went, the new one came
  EXPECT_TRUE(dropped_pair.expired());
  EXPECT_EQ(cache.get(kept), kept_pair);
}

TEST(DisplayTransformCache, ConcurrentLookupsAgreeOnOnePair) {
  CountingBuilder builder;
  DisplayTransformCache cache([&](const IccBytes& b) { return builder(b); });
  const auto icc = std::make_shared<const IccBytes>(IccBytes{4, 5});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) cache.get(icc);
    });
  for (auto& t : threads) t.join();
  // Racing misses may each build, but once settled every lookup returns the first entry.
  const auto settled = cache.get(icc);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cache.get(icc), settled);
  // The worst case is one entry per thread, when all eight miss before any of them has stored a
  // pair.
  EXPECT_LE(cache.entry_count(), 8u);
}

TEST(GetDisplayTransform, NoProfileGivesNoPair) { EXPECT_EQ(get_display_transform(nullptr), nullptr); }

}  // namespace
}  // namespace qv::color::display_transform_test
