// Web slices and the PSD slices resource (1050) both ways. Auto slices are not kept in the document:
// they are dropped on import and computed again when a new resource is written. A document whose
// slices still read back from its kept resource writes those bytes unchanged, fields we do not model
// included.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "doc/document.hpp"
#include "psd/slices.hpp"

namespace qv::io {

inline constexpr uint16_t kPsdResourceSlices = 1050;

// Without data or when the resource does not read: no slices. A layer-based slice whose layer is not
// among the document's imported layers becomes a user slice.
doc::Slices read_slices(std::optional<std::span<const uint8_t>> resource, const doc::Document& document);
// Replaces the document's slices with those of its first kept resource 1050.
void import_slices(doc::Document& document);
// Reading the kept resource again gives exactly the document's slices.
bool slices_unchanged(const doc::Document& document);

struct KeepSlicesResource {};
struct NoSlicesResource {};
using SlicesResourcePlan = std::variant<KeepSlicesResource, NoSlicesResource, std::vector<uint8_t>>;

// `psd_ids` maps the document's layer ids to the layer ids the export writes.
SlicesResourcePlan build_slices_resource(const doc::Document& document,
                                         const std::map<doc::LayerId, uint32_t>& psd_ids);
// Version 6 with the records in order; the outsets descriptor follows only when some outset is not 0.
std::vector<uint8_t> write_slices_resource(const psd::PsdRect& bounds, std::string_view group_name,
                                           std::span<const psd::PsdSlice> slices);

}  // namespace qv::io
