// The Filter Gallery session: a stack of effect layers applied in list order to one pixel layer, the
// pixels they apply to, and the window's browsing and preview state. Nothing here touches the
// document; the commit runs "filter.filterGallery" once with the whole stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "algo/gallery_effects.hpp"
#include "base/expected.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "ui/state/session_records.hpp"

namespace qv::ui {

// A visible layer of the effect with each number parameter at its default (null when that is not
// finite), each choice at its first option and each flag at its default; colour parameters are left
// out, so the effect takes the stack's foreground and background. An index beyond the catalogue gives
// no parameters.
GalleryEffectLayer new_gallery_layer(uint8_t effect);

// The effect layers a JSON array describes, in array order: each element that is an object whose
// "filter" text names a gallery effect (by id, "filter.gallery." + id, or display name) becomes a new
// layer of that effect with the element's "params" object laid over its defaults (given keys replace or
// add), visible unless "visible" is false. Other elements are skipped; anything but an array gives none.
std::vector<GalleryEffectLayer> filter_gallery_layers(const nlohmann::json& effects);

struct AppState;
// Opens the gallery over the active layer's pixels (a raster layer's, or a smart object's rendering):
// the stack of the newest "filter.filterGallery" in the command log comes back (one Colored Pencil
// layer when there is none), its last layer selected with that effect's category open, the thumbnail
// picture cut from the middle of the content, and the engine's colours. Refused with the command's
// availability text, "no document", or when the layer has no pixels; the slot then stays as it was.
base::expected<void, std::string> open_filter_gallery(AppState& state);
// OK: runs "filter.filterGallery" once with the whole stack on the session's layer and closes the
// gallery; a stack with every layer hidden closes it without a command. A refused run leaves it open
// (the command entry reports why). True when the gallery closed.
bool commit_filter_gallery(AppState& state);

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
