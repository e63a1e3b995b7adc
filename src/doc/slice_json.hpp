// A slice-table entry as the slice commands report it and the Slice Options dialog edits it: the
// table's number and rectangle with the options of the stored slice it comes from.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "doc/slices.hpp"

namespace qv::doc {

// {"number", "id", "origin" ("auto", "layer", "user"), "name", "rect" [x, y, width, height], "kind"
// ("image", "noImage", "table"), "layer", "url", "target", "message", "alt", "cellText", "background"
// ("#rrggbb", or null without one)}. An automatic entry, or one whose stored slice is gone, has null
// "id" and "layer" and empty texts.
nlohmann::json slice_to_json(const Document& document, const SliceLayoutEntry& entry);

}  // namespace qv::doc
