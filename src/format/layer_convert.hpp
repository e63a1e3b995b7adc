// A document layer and its manifest record, both ways. Saving moves the heavy data out of the record:
// pixels become surface records naming tiles by content, kept byte payloads become blob names, PSD
// block keys become hex. Opening resolves those references through the open's verifying loaders and
// gives the layer its id; every other value is carried over as it is.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "doc/layer.hpp"
#include "format/bundle_source.hpp"
#include "format/content.hpp"
#include "format/layer_m.hpp"

namespace qv::format {

// Moves a successful result's value into `out`; an error passes through, `out` untouched.
template <class T>
BundleStatus assign(T& out, BundleResult<T> r) {
  if (!r) return base::unexpected(std::move(r).error());
  out = std::move(*r);
  return {};
}

// The record of `layer` and, inside a group's content, of all its members. Cannot fail.
LayerM layer_to_manifest(const doc::Layer& layer, SaveContent& save);

// A layer style with its kept PSD bytes as a blob name, and back (the blob fetched).
EffectsM effects_to_manifest(const doc::Effects& effects, SaveContent& save);
BundleResult<doc::Effects> effects_from_manifest(const EffectsM& record, ContentSource& source);

// What the layers of one open share while they are converted.
struct ConversionContext {
  ContentSource* content_source = nullptr;
  std::unordered_map<uint64_t, uint64_t> id_map;  // stored id → id in the opened document
  uint64_t max_kept_id = 0;
  bool keep_layer_ids = true;
  // Set while ids are kept when a stored id is 0 or names a second layer: such ids cannot stay, and
  // the open repeats with fresh ids.
  bool stored_ids_unusable = false;
};

// The layer a record describes, with `children` (already converted, in record order) moved into a
// group's content. Kept ids stay; otherwise each layer takes the next id of the process-wide counter,
// so children, converted first, get lower ids than their group. A smart object's warp whose mesh is
// malformed is dropped whole. Masks and filter masks must be grey without alpha. Fails with the first
// error of the surfaces, blobs and block keys, in the order content, mask, fill cache, PSD blocks,
// effects, video.
BundleResult<doc::Layer> layer_from_manifest(ConversionContext& context, const LayerM& record,
                                             std::vector<doc::Layer> children);

// layer_from_manifest over a whole list, each group's members before the group, siblings in order.
BundleResult<std::vector<doc::Layer>> layers_from_manifest(ConversionContext& context,
                                                           const std::vector<LayerM>& records);

}  // namespace qv::format
