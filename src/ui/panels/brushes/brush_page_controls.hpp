// Controls of the Brush Settings pages that edit the frame's copy of the brush: the Texture page's
// source column (pattern box and Invert), the Size field with "Restore original size" of the tip
// pages, the angle and roundness column beside the tip dial, and the logarithmic size slider under a
// Size row. The stored values follow the rules in the functions below, which the tests check apart from
// the widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "paint/brush_settings.hpp"
#include "ui/state/app_state.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

inline constexpr float kMainTipMaxSize = 5000, kDualTipMaxSize = 2500;
inline constexpr uint8_t kCustomTextureSource = 255;

// The source choices in box order: "Paper", "Canvas", "Noise", "Dots", and "Custom" (translated here)
// only while the texture is custom.
std::vector<std::pair<uint8_t, std::string_view>> texture_source_choices(bool custom);
// The box's value: the procedural style (0 noise, 1 canvas, 2 paper, 3 dots), 255 for a custom pattern,
// none for a style name the table lacks.
std::optional<uint8_t> texture_source_value(const paint::Texture& texture);
// A picked source: a procedural style makes the texture procedural with that style, seed 1 and the size
// kept when it was procedural already (else 128), dropping a custom bitmap; "Custom" changes nothing.
void pick_texture_source(paint::Texture& texture, uint8_t value);
// The column: the box (110 points wide) over 4 points of space and "Invert".
void texture_source_column(paint::Texture& texture);
// The swatch's preview key: the JSON text of [[a, b, c, d], invert, brightness, contrast], where a
// procedural pattern gives (style, size, seed, 0) and a tile (width, height, sample count, the sum of
// about 512 samples spread over it); the numbers as stored, the floats in their shortest form.
std::string texture_swatch_key(const paint::Texture& texture);
// The key's hash as the swatch caches by it: SipHash-1-3 over the text's length and bytes.
uint64_t texture_swatch_hash(std::string_view key);
// The 56-pixel swatch, opaque grey: the pattern repeated from the top-left corner one pattern pixel a
// swatch pixel, with the texture's brightness and contrast (each within −1…1) and Invert applied. A
// tile whose samples do not fill it shows mid grey.
PreviewImage texture_swatch_image(const paint::Texture& texture);
// The Texture page's source row: the 56-point swatch (the texture "texture-swatch", made again only
// when the key changes) outlined in the inset border colour, 8 points of space, then the source column.
void texture_pattern_row(AppState& state, paint::Texture& texture);

// A typed size taken to the nearest integer within 1…maximum; a value that is no number changes nothing.
float stored_brush_size(float entered, float current, float maximum);
// The larger side of a sampled tip; none for the round tip.
std::optional<float> sampled_tip_size(const paint::TipShape& tip);
// The Size row: "Size" at the left, and at its right end the field (74 points, "px") and, for a sampled
// tip, the "Restore original size" button.
void brush_size_field(float& size, float maximum, std::optional<float> sampled, std::string_view salt);
// The 24-point row both size fields share: "Size" at its left, the field `field_width` points wide at
// its right end (whole pixels from 1 to `maximum`), then `after_field` placing more items right to left
// (the last item drawn is the field when it is called). The cursor goes under the row.
void brush_size_row(float& size, float maximum, float field_width, std::string_view field_salt,
                    const std::function<void(RightToLeftRow&)>& after_field = {});
// The slider over the logarithm of the size, from 1 to the maximum.
void brush_size_log_slider(float& size, float maximum, std::string_view salt);

// Typed angle in whole degrees within −180…180, roundness in whole percent stored as 0.01…1.
float stored_tip_angle(float entered, float current);
float stored_tip_roundness(float percent, float current);
void tip_angle_roundness_column(float& angle, float& roundness);

// The angle and roundness dial, in points from its centre with y up. Its tip outline is 34 points
// along the angle and 34 × the roundness across; the roundness dots sit on the short axis.
inline constexpr float kDialAxis = 34, kDialDotReach = 7;
// The angle a pointer sets: the direction from the centre in whole degrees (−180…180); none within a
// point of the centre.
std::optional<float> dial_angle(float right, float up);
// The roundness a pointer sets: its distance from the long axis over 34, within 0.01…1.
float dial_roundness(float right, float up, float angle);
// Whether a press lies within 7 points of either roundness dot, so the drag edits the roundness.
bool dial_on_dot(float right, float up, float angle, float roundness);
// The 84-point dial (disc, guides, tip outline, arrow, dots) that a drag edits, and 8 points to its
// right the Angle and Roundness fields. A drag that starts on a dot edits the roundness, any other the
// angle, for its whole length.
void angle_roundness_editor(float& angle, float& roundness);

}  // namespace qv::ui
