// The Filter Gallery's whole window: a title strip, the live preview of the layer with the effect
// stack applied (panned, zoomed, rendered again only when what it shows changes), a zoom footer, the
// effect browser with its thumbnails, and the column of OK and Cancel, the effect chooser, the selected
// effect's settings and the list of effect layers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/catalogue.hpp"
#include "ui/state/session_records.hpp"
#include "ui/toolkit/focus_walk.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// The palette roles the pane and its columns paint with.
struct GalleryPaneColours {
  Rgba8 window_fill, preview_fill, strip_fill, text_primary, text_faint, separator_color, button_fill, text_secondary,
      icon_color, accent, selected_fill;
};
GalleryPaneColours gallery_pane_colours(const ThemePalette& palette);

// The settings of the selected effect layer: a slider per range, a choice box per choice and a check
// box per flag of the effect's parameters; an edit writes the parameter.
void gallery_effect_settings(FilterGallerySession& session, Rgba8 text_secondary, Rgba8 text_faint);
// One row per effect layer, the top of the stack first: its eye toggles the layer, a click elsewhere
// selects it. Rows are noted as "qv-gallery-layer.{i}", eyes as "qv-gallery-eye.{i}".
void gallery_layer_list(FilterGallerySession& session, const GalleryPaneColours& colours);
// The six categories as folder headers (a click opens or closes one) and the open ones' effects.
void gallery_category_browser(FilterGallerySession& session, const GalleryPaneColours& colours);

// The pane over `pane` (screen points) in the current window; nothing without a session. OK and Cancel
// write "ok" or "cancel" into `result`; `repaint` is set while thumbnails remain to be made. `keys` walk
// the right column's controls (OK, Cancel, the chooser, the settings, the layers).
void filter_gallery_pane(FilterGallerySession* session, RectF pane, const GalleryPaneColours& colours,
                         std::optional<std::string>& result, const std::shared_ptr<const engine::Catalogue>& catalogue,
                         bool& repaint, const FocusWalkKeys& keys = {});

}  // namespace qv::ui
