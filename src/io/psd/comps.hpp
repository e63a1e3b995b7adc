// Layer comps in PSD files: the comp list of image resource 1065 and each layer's per-comp record
// (the "cmls" entry of its "shmd" block), both read into the document's comps and written from them.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "doc/document.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

inline constexpr uint16_t kPsdResourceLayerComps = 1065;

struct LayerCompsImport {
  std::vector<doc::LayerComp> comps;
  std::optional<uint32_t> last_applied;
  std::optional<doc::LayerComp> last_document_state;  // id 0; only when some layer recorded a state
};

// Nothing is read, not even the per-layer records, without a readable resource. Comps without a
// numeric id are skipped with every per-layer entry that names them.
LayerCompsImport read_layer_comps(std::optional<std::span<const uint8_t>> resource, const doc::Document& document);

// Nothing when the document has no comps. The last document state is not listed.
std::optional<std::vector<uint8_t>> build_layer_comps_resource(const doc::Document& document);

// One setting per comp in order, then one for the last document state (comp id 0), whatever the layer
// recorded; nothing when there are no comps.
std::optional<std::vector<uint8_t>> build_layer_comp_settings(std::span<const doc::LayerComp> comps,
                                                              const std::optional<doc::LayerComp>& last_document_state,
                                                              const doc::Layer& layer, uint32_t psd_layer_id);

// "enab" when the visibility is set, "Ofst" when there is a position and an origin, then "compList".
psd::DescValue layer_comp_setting_entry(uint32_t comp_id, const doc::CompState* state,
                                        std::optional<std::pair<int32_t, int32_t>> origin);

// Whether the kept resource 1065 still reads as exactly the document's comps, last applied comp and
// last document state, so that it and the kept per-layer records can be written back as they are.
bool layer_comps_resource_unchanged(const doc::Document& document);

// The top-left corner that per-layer offsets are relative to; nothing when the layer's bounds are empty.
std::optional<std::pair<int32_t, int32_t>> layer_comp_origin(const doc::Layer& layer);

}  // namespace qv::io
