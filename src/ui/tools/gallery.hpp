// The Filter Gallery session: a stack of effect layers applied in list order to one pixel layer, the
// pixels they apply to, and the window's browsing and preview state. Nothing here touches the
// document; the commit runs "filter.filterGallery" once with the whole stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string_view>
#include <vector>

#include "algo/gallery_effects.hpp"
#include "raster/surface.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

// A visible layer of the effect with each number parameter at its default (null when that is not
// finite), each choice at its first option and each flag at its default; colour parameters are left
// out, so the effect takes the stack's foreground and background. An index beyond the catalogue gives
// no parameters.
GalleryEffectLayer new_gallery_layer(uint8_t effect);

// {"layer", "effects": [{"filter": id, "params", "visible"}, ...], "selected", "zoom": the factor or
// "fit", "previewMs": null when not finite}.
nlohmann::json gallery_session_json(const FilterGallerySession& session);

// The effect browser's six categories are the effect catalogue's.
using algo::gallery_categories;
using algo::GalleryCategory;
static_assert(algo::kGalleryCategoryCount == kGalleryCategoryCount);

// The stack's edits; positions outside the list never reach it. Moves the layer at `from` to `to` and
// selects it there, only when both are in the list and differ.
void move_effect_layer(FilterGallerySession& session, size_t from, size_t to);
// Inserts a copy of the selected layer (kind, parameters, visibility) just above it and selects the copy.
void duplicate_effect_layer(FilterGallerySession& session);
// Removes the selected layer and selects the one below it (the new bottom when the bottom went); a
// single layer stays, so the stack is never empty.
void delete_effect_layer(FilterGallerySession& session);
// Gives the selected layer the effect `kind` with that effect's default parameters; a layer that has
// that effect already keeps its edited parameters. The visible flag stays.
void pick_gallery_effect(FilterGallerySession& session, uint8_t kind);
// Whether the selected layer (when the index is inside the list) has the effect `kind`.
bool gallery_effect_selected(const FilterGallerySession& session, uint8_t kind);

}  // namespace qv::ui
