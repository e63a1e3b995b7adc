// The process-wide stores of rendered layer parts (feathered masks, shape surfaces): values keyed by a
// 64-bit hash of everything they are made from, bounded by an entry count, least recently used first out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace qv::compose {

// Every call takes the store's lock for its own duration only, so a value is rendered outside it and two
// threads that miss the same key both render it (the second store replaces the first).
template <class Value>
class LruCache {
 public:
  explicit LruCache(size_t capacity) : capacity_(capacity) {}
  LruCache(const LruCache&) = delete;
  LruCache& operator=(const LruCache&) = delete;

  // A copy of the value stored under `key`, which counts as its use; nothing when there is none.
  std::optional<Value> find(uint64_t key) {
    std::lock_guard lock(mutex_);
    ++clock_;
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    it->second.last_used = clock_;
    return it->second.value;
  }

  // Stores a value just rendered after a miss. A new key in a full store first evicts the entry used
  // longest ago.
  void insert(uint64_t key, Value value) {
    std::lock_guard lock(mutex_);
    ++misses_;
    if (entries_.size() >= capacity_ && !entries_.contains(key)) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.last_used < oldest->second.last_used) oldest = it;
      entries_.erase(oldest);
    }
    entries_.insert_or_assign(key, Entry{std::move(value), clock_});
  }

  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }
  // Values stored after a miss since the process started.
  uint64_t misses() const {
    std::lock_guard lock(mutex_);
    return misses_;
  }

 private:
  struct Entry {
    Value value;
    uint64_t last_used = 0;
  };
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<uint64_t, Entry> entries_;
  uint64_t clock_ = 0;
  uint64_t misses_ = 0;
};

}  // namespace qv::compose
