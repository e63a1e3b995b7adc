// Byte buffers kept from imported files: immutable once made and shared by every copy of the document.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qv::doc {

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Records whose equality is defaulted compare their kept buffers by identity, which copies satisfy
// since they share them. Where the export decision depends on the bytes themselves (layer styles,
// unmapped adjustment blocks), equality uses the content: both absent, or both present and equal.
inline bool same_bytes(const SharedBytes& a, const SharedBytes& b) {
  return a == b || (a && b && *a == *b);
}

}  // namespace qv::doc
