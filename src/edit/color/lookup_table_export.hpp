// The colour lookup table that a document's visible top-level adjustment layers make: an identity lattice
// composited under copies of those layers (unmasked, unclipped), sampled as a .cube text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qv::doc {
struct Document;
}  // namespace qv::doc

namespace qv::edit {

// The lattice size actually used: `requested` clamped to 2..129, the largest table the .cube reader
// takes back.
uint32_t lookup_table_size(uint64_t requested);

// The .cube text of the document's visible top-level adjustment layers, `size` points per axis (clamped
// as above). Never fails.
std::string build_cube_lut(const doc::Document& document, uint64_t size, std::string_view title);

// Whether a top-level layer is a visible adjustment layer.
bool has_visible_adjustment_layer(const doc::Document& document);

}  // namespace qv::edit
