// Pieces of the Save for Web dialog: the arrangement of its preview panes in the 2-Up and 4-Up views
// and the matte and metadata rows of its settings column.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>

#include "ui/toolkit/choice_combo.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// Draws one preview pane of width × height points: the unencoded image for no settings, else the image
// encoded with that settings variant. The dialog supplies it.
using WebPreviewPane = std::function<void(float width, float height, const nlohmann::json* settings)>;

enum class WebView : uint8_t { Optimized, Original, TwoUp, FourUp };
// "__view": "optimized", "original", "2up" (also when missing or not a text), any other text 4-Up.
WebView web_view(const nlohmann::json& fields);

// Two panes side by side, each (width × 0.5 − 4) wide and `height` high: the original, then the current
// settings.
void web_two_up(const WebPreviewPane& pane, float width, float height, const nlohmann::json& settings);
// Two rows of two panes of `pane_size`: the original and the first variant, then the second and the
// third; a variant that is missing draws no pane.
void web_four_up(const WebPreviewPane& pane, std::array<float, 2> pane_size, std::span<const nlohmann::json> variants);
// The 4-Up pane size of a preview area: (width × 0.5 − 4, height × 0.5 − 2).
std::array<float, 2> web_four_up_pane_size(float width, float height);

std::span<const StaticChoice> web_metadata_choices();
// "Matte" and a text field 80 points wide over "matte" ("#ffffff" when missing); only an edit writes it,
// unchecked (the export's reader refuses what is neither "none" nor "#rrggbb").
void web_matte_row(nlohmann::json& fields, Rgba8 label_colour);
// "Metadata" and the "web-meta" box, 160 points wide, over "metadata" ("none" when missing).
void web_metadata_row(nlohmann::json& fields, Rgba8 label_colour);
// Whether the settings column shows the matte row: always but for "png24" with transparency on (true,
// missing or not a bool).
bool web_shows_matte(const nlohmann::json& fields);

}  // namespace qv::ui
