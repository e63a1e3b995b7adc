// The Filter Gallery session: a stack of effect layers applied in list order to one pixel layer, the
// pixels they apply to, and the window's browsing and preview state. Nothing here touches the
// document; the commit runs "filter.filterGallery" once with the whole stack.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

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

}  // namespace qv::ui
