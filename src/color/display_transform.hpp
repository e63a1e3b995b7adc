// How CMYK colours reach the display: the transform pair built for a document's CMYK profile, the
// per-thread slot that the CMYK conversions read, the scope that installs a pair on a thread, and the
// process-wide cache that builds each document profile's pair once.
//
// Calling order for code that converts a CMYK document's colours: get the pair once with
// get_display_transform (documents of other modes need none), then on every thread that converts
// (the calling thread and each pool task) hold a DisplayTransformScope for the work. Pool threads
// inherit nothing. A thread whose slot is empty converts with the built-in default transforms.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace qv::cms {
class Transform;
}

namespace qv::color {

// create_transform flags of every display transform: relative colorimetric intent (1) in bits
// 16-23, black-point compensation in bit 0, and bit 8.
inline constexpr uint32_t kDisplayTransformFlags = 0x10101;

// The transform pair for one CMYK document profile. Immutable and shared; both transforms are
// always present.
struct DisplayTransform {
  std::shared_ptr<const cms::Transform> to_display;    // document CMYK -> built-in sRGB
  std::shared_ptr<const cms::Transform> from_display;  // built-in sRGB -> document CMYK
  uint64_t fingerprint = 0;                            // profile_fingerprint of the document profile
};

using DisplayTransformRef = std::shared_ptr<const DisplayTransform>;
using IccBytes = std::vector<uint8_t>;
using IccBytesRef = std::shared_ptr<const IccBytes>;

// The calling thread's slot; empty until something is installed, released when the thread ends.
const DisplayTransformRef& current_display_transform() noexcept;

// Puts `pair` into the calling thread's slot and releases what the slot held. Must not be called
// while a conversion on the same thread is reading the slot.
void set_display_transform(DisplayTransformRef pair);

// Installs a pair (or clears the slot, with none) for its lifetime and puts the previous content
// back when it ends, also while an exception unwinds.
class DisplayTransformScope {
public:
  explicit DisplayTransformScope(DisplayTransformRef pair);
  ~DisplayTransformScope();
  DisplayTransformScope(const DisplayTransformScope&) = delete;
  DisplayTransformScope& operator=(const DisplayTransformScope&) = delete;

private:
  DisplayTransformRef previous_;
};

// Test switch: while one is alive on a thread, that thread's CMYK conversions skip the slot and the
// default transforms and use the fixed formulas, so formula edge cases stay testable whatever
// profiles the build carries. Restores the previous setting when it ends.
class ForceColorFormulas {
public:
  ForceColorFormulas();
  ~ForceColorFormulas();
  ForceColorFormulas(const ForceColorFormulas&) = delete;
  ForceColorFormulas& operator=(const ForceColorFormulas&) = delete;

private:
  bool previous_;
};

// True while a ForceColorFormulas is alive on the calling thread. Code that spreads conversions over
// pool threads carries it, with the slot, into each task.
bool color_formulas_forced() noexcept;

// Results per ICC-bytes object, keyed by identity through weak references, so the cache never keeps
// a document's profile alive. "No pair" results are cached too. Entries whose bytes were dropped are
// swept on the next lookup. The builder runs without the lock: two threads missing together both
// build and both append, and later lookups return the first entry.
class DisplayTransformCache {
public:
  using Builder = std::function<DisplayTransformRef(const IccBytes&)>;
  explicit DisplayTransformCache(Builder build);

  // None for no bytes; otherwise the cached or newly built result for this bytes object.
  DisplayTransformRef get(const IccBytesRef& icc);

  // Entries currently held, dead ones included until the next lookup sweeps them.
  size_t entry_count() const;

private:
  struct Entry {
    std::weak_ptr<const IccBytes> key;
    DisplayTransformRef value;
  };
  Builder build_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};

// The process-wide cache: the pair for a document's CMYK profile, or none when the defaults serve
// (no profile, unreadable bytes, not a CMYK profile, the built-in coated CMYK profile itself, or a
// transform that cannot be built).
DisplayTransformRef get_display_transform(const IccBytesRef& icc);

}  // namespace qv::color
