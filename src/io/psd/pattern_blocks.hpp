// The global pattern blocks of a PSD file ("Patt", "Pat2", "Pat3" for 8-, 16- and 32-bit documents):
// the document's patterns decoded from the blocks kept at import, and the global blocks to write on
// export, the kept ones untouched while the patterns still equal what they decode to.
#pragma once

#include <vector>

#include "doc/document.hpp"

namespace qv::io {

// Every pattern the kept pattern blocks decode to, in order; unreadable blocks and records give none.
std::vector<doc::Pattern> patterns_from_kept_blocks(const doc::Document& document);

// The kept global blocks shared unchanged while the patterns match them; otherwise the first kept
// pattern block replaced in place by the document's patterns under the key of its sample type, later
// ones dropped, or one appended when none was kept and the document has patterns. A block that cannot
// be encoded is written empty, so the file stays well formed.
std::vector<doc::PsdGlobalBlock> global_blocks_for_export(const doc::Document& document);

}  // namespace qv::io
