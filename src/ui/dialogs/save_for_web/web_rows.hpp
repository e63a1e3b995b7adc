// Pieces of the Save for Web dialog: the arrangement of its preview panes in the 2-Up and 4-Up views
// and the matte and metadata rows of its settings column.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>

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

// The view tabs (id, English label): Original, Optimized, 2-Up, 4-Up.
std::span<const StaticChoice> save_for_web_view_choices();
// The tabs in a row over "__view" ("2up" when missing or not a text): a click selects its tab at once,
// and the view is written back every frame, so the map holds it from the first frame on. Each tab is
// noted as "qv-web-view.{id}".
void save_for_web_view_tabs(nlohmann::json& fields);

// What a pane knows of its encoded result.
enum class WebEstimateState : uint8_t { Ready, ReadyWithColors, NotReady };
struct WebEstimate {
  WebEstimateState state = WebEstimateState::NotReady;
  uint64_t colors = 0, bytes = 0;
  std::string format;
};
// Seconds to send `bytes` over a 56.6 kbit/s line, rounded up: 7,075 bytes take 1, 7,076 take 2.
uint64_t web_transfer_seconds(uint64_t bytes);
// A pane's two caption lines: "Original" and "{name}  ·  {w} × {h} px" for the unencoded document;
// an em dash and nothing while the estimate is not ready; else "{format}  {size}" and
// "{seconds} sec @ 56.6 Kbps", with "  ·  {n} colors" when it counts colours.
std::array<std::string, 2> web_pane_captions(bool optimised, const WebEstimate& estimate, std::string_view name,
                                             uint32_t width, uint32_t height);
// The same lines into `out`, whose texts keep their storage: the panes are drawn on every frame.
void web_pane_captions_into(std::array<std::string, 2>& out, bool optimised, const WebEstimate& estimate,
                            std::string_view name, uint32_t width, uint32_t height);
// The scale an image is painted at in a pane of `pane_w` × `pane_h` points (34 of them under the
// picture for the captions): fitted, never enlarged; 1 for an image without a size.
float web_pane_image_scale(float pane_w, float pane_h, float image_w, float image_h);
// One pane: the checkerboard, the image (texture `texture`, `image_w` × `image_h` pixels) fitted and
// centred, the outline, then the captions at 11.5 and 11 points.
void web_preview_pane(float pane_w, float pane_h, uint32_t texture, float image_w, float image_h, Rgba8 caption1,
                      Rgba8 caption2, Rgba8 outline, bool optimised, const WebEstimate& estimate, std::string_view name,
                      uint32_t width, uint32_t height);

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
