// The patterns an imported file brings in its pattern blocks ("Patt", "Pat2", "Pat3"), drawn one at a
// time in block order and, within a block, in stored order.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "doc/document.hpp"
#include "psd/patterns.hpp"

namespace qv::io {

// "Patt", "Pat2" and "Pat3": the pattern blocks of 8-, 16- and 32-bit files.
bool is_pattern_block_key(const std::array<char, 4>& key);

// A pattern record as a document pattern, or nothing when the record cannot be shown.
using PatternConversion = std::function<std::optional<doc::Pattern>(const psd::PsdPattern&)>;

struct DocumentPatternState {
  std::span<const doc::PsdGlobalBlock> blocks;  // the file's global blocks, in file order
  PatternConversion convert;
  size_t next_block = 0;
  std::vector<psd::PsdPattern> current{};  // the records of the block being drained
  size_t next_record = 0;
};

// The next pattern that converts. A pattern block that cannot be read and a record that does not
// convert are passed over without a note: a damaged block costs its own patterns only.
std::optional<doc::Pattern> next_document_pattern(DocumentPatternState& state);

}  // namespace qv::io
