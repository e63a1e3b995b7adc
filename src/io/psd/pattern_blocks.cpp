/*
 * Chooses between returning the stored PSD blocks as they are and building a new list around a
 * freshly encoded pattern block. The stored blocks are decoded again on each export and compared
 * with the current patterns, so no changed flag has to be maintained elsewhere. The order of the
 * other blocks survives a rebuild.
 */
#include "io/psd/pattern_blocks.hpp"

#include <algorithm>
#include <memory>
#include <string_view>

#include "base/numeric.hpp"
#include "io/psd/document_patterns.hpp"
#include "io/psd/pattern_map.hpp"
#include "psd/patterns.hpp"

namespace qv::io {

namespace {

std::array<char, 4> pattern_key(raster::SampleType depth) {
  switch (depth) {
    case raster::SampleType::U16:
      return {'P', 'a', 't', '2'};
    case raster::SampleType::F32:
      return {'P', 'a', 't', '3'};
    default:
      return {'P', 'a', 't', 't'};
  }
}

// Same format and the same samples over the pattern's extent, whatever the tiles look like.
bool same_pixels(const doc::Pattern& a, const doc::Pattern& b) {
  // Raw bytes say nothing about their layout, so equal bytes count only once the formats agree.
  if (a.surface.format != b.surface.format) return false;
  const geom::Rect rect{0, 0, base::saturate_i32(a.width), base::saturate_i32(a.height)};
  const auto pa = raster::read_region_raw(a.surface, rect);
  const auto pb = raster::read_region_raw(b.surface, rect);
  // A region that cannot be read counts as different, which leads the export to encode the
  // patterns again.
  return pa && pb && *pa == *pb;
}

bool same_patterns(const std::vector<doc::Pattern>& kept, const std::vector<doc::Pattern>& now) {
  // The sizes are compared first because std::equal takes no end for `now` and would run past a
  // shorter one. Order counts too: the same patterns rearranged are a change.
  return kept.size() == now.size() &&
         std::equal(kept.begin(), kept.end(), now.begin(), [](const doc::Pattern& a, const doc::Pattern& b) {
           // The cheap fields come first, so pixels are read only for pairs that agree on the
           // rest.
           return a.width == b.width && a.height == b.height && a.id == b.id && a.name == b.name && same_pixels(a, b);
         });
}

}  // namespace

std::vector<doc::Pattern> patterns_from_kept_blocks(const doc::Document& document) {
  std::vector<doc::Pattern> out;
  DocumentPatternState state{document.metadata.psd_global_blocks, pattern_from_psd};
  while (auto p = next_document_pattern(state)) out.push_back(std::move(*p));
  return out;
}

std::vector<doc::PsdGlobalBlock> global_blocks_for_export(const doc::Document& document) {
  const auto& kept = document.metadata.psd_global_blocks;
  if (same_patterns(patterns_from_kept_blocks(document), document.patterns)) return kept;

  std::vector<psd::PsdPattern> records;
  records.reserve(document.patterns.size());
  for (const doc::Pattern& p : document.patterns) records.push_back(pattern_to_psd(p));
  auto encoded = psd::write_pattern_block(records);
  doc::PsdGlobalBlock fresh;
  fresh.signature = {'8', 'B', 'I', 'M'};
  fresh.key = pattern_key(document.depth);
  fresh.data = std::make_shared<const std::vector<uint8_t>>(encoded ? std::move(*encoded) : std::vector<uint8_t>());

  std::vector<doc::PsdGlobalBlock> out;
  bool placed = false;
  // With two pattern blocks among others, A, Patt, B, Pat2 becomes A, fresh, B. A kept pattern
  // block is replaced even when the document has no patterns left, so removed patterns do not come
  // back from the old data.
  for (const doc::PsdGlobalBlock& block : kept) {
    if (!is_pattern_block_key(block.key)) {
      out.push_back(block);
    } else if (!placed) {
      out.push_back(fresh);
      placed = true;
    }
  }
  if (!placed && !document.patterns.empty()) out.push_back(std::move(fresh));
  return out;
}

}  // namespace qv::io
