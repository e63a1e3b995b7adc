// The Export As dialog: its field map's readers, the export copy made on a throw-away engine, the
// settings column (format, transparency or quality, scale, output size) and the preview column (the
// exported picture and an estimate of the file's size), and writing the file when it is confirmed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/expected.hpp"
#include "compose/preview.hpp"
#include "doc/document.hpp"
#include "engine/catalogue.hpp"
#include "ui/state/app_state.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/toolkit/widgets.hpp"

namespace qv::ui {

// ---------------------------------------------------------------- the field map

// "format" when it is a text, else "png".
std::string export_format(const nlohmann::json& fields);
// Only for the format "jpg": the "quality" number (else 85) clamped to 1..100; NaN counts as 85.
std::optional<uint8_t> export_jpeg_quality(const nlohmann::json& fields);
// The "scale" number in percent (else 100), brought within 1..1000; a value that is not finite counts as
// 100, so a scale sent as NaN or 1e300 never reaches a size computation.
double export_scale_percent(const nlohmann::json& fields);
// "__layer" when it is a non-negative integer.
std::optional<uint64_t> export_layer_id(const nlohmann::json& fields);
// Whether the map is an Export As dialog's ("__export" true).
bool is_export_as_dialog(const nlohmann::json& fields);

// The size the export comes out at: each side the nearest whole number of scale × side / 100 in single
// precision, at least 1.
std::array<uint32_t, 2> export_output_size(double scale_percent, double width, double height);
// "{} × {} px" with the output size; w and h are "__w" and "__h" when they are numbers, else the
// document's size.
std::string export_size_label(const nlohmann::json& fields, const doc::Document& document);

// The settings the preview was made for: format, quality, the JSON text of "transparency" (empty when
// missing) and scale, side by side ("png85true100" for the opening values).
std::string export_settings_key(const nlohmann::json& fields);
// What the picture depends on besides the record id: whether the export is flattened ("jpg", or
// "transparency" false) and the scale; the format and the quality change only the estimate.
std::string export_picture_key(const nlohmann::json& fields);
// The preview record's id: the document's id, the active slot's revision and the optional layer.
uint64_t export_record_id(uint64_t document_id, uint64_t revision, std::optional<uint64_t> layer);

// The estimate of the whole file from a sample: length × (W·s) × (H·s) / max(w·h, 1), saturated to
// 0..2^64−1 (NaN gives 0).
uint64_t export_estimate_bytes(uint64_t sample_length, double width, double height, double scale,
                               uint64_t sample_width, uint64_t sample_height);
// The caption's size text: "—" without an estimate, else 1.25G, 3.4M or 2K.
std::string export_size_text(std::optional<uint64_t> bytes);

// ---------------------------------------------------------------- the export copy

// The document exported: the active document, or with "__layer" a document of that layer alone (its
// failure text); "no document" without an active document.
base::expected<std::shared_ptr<const doc::Document>, std::string> export_source_document(const AppState& state,
                                                                                       const nlohmann::json& fields);
// The copy the file is made from, on an engine of its own (the application's is never touched): scaled
// to the chosen size (bilinear in preview mode, which also shrinks it so its longest edge is at most
// `edge`; bicubic otherwise), flattened when the format is "jpg" or "transparency" is false. The
// commands' error texts; "export failed" without a document on the throw-away engine.
base::expected<doc::Document, std::string> prepare_export_document(const doc::Document& source,
                                                                   const nlohmann::json& fields, bool preview,
                                                                   uint32_t edge,
                                                                   std::shared_ptr<const engine::Catalogue> catalogue);

// What a remake of the preview gives: the estimate (when there is an encoder and it succeeded) and the
// picture, straight-alpha RGBA8 at most 360 pixels on its longest edge: the export at its own size
// composited, then box-reduced, so it is the written image resampled (an enlargement past 64 Mpx and
// the source's size is previewed from the source at 100 %). The estimate encodes that export whole up to
// a megapixel, else a grid of 256-pixel cuts of it at its own size, scaled to its pixel count (for the
// enlargement past 64 Mpx, a sample reduced to 512 pixels a side). Without `picture` only the estimate
// is made.
struct ExportPreviewImage {
  std::optional<uint64_t> estimate_bytes;
  compose::Rgba8Image image;
};
using DocumentEncoder = decltype(PlatformServices::encode_document);
ExportPreviewImage make_export_preview(const doc::Document& source, const nlohmann::json& fields,
                                       std::shared_ptr<const engine::Catalogue> catalogue,
                                       const DocumentEncoder& encode, bool picture = true);

// ---------------------------------------------------------------- the columns and the dialog

// Opens the dialog over the active document: "__export", "__label", "format" "png", "quality" 85,
// "transparency" true, "scale" 100, "__w" and "__h". The dialog's id, or "no document".
base::expected<uint64_t, std::string> open_export_as(AppState& state);
// Layer › Export As: the same dialog for `layer` alone, with "__layer", the title "Export As: {name}" and
// "__w" and "__h" of the layer cut to its pixels. "no document", "no such layer {id}" or "the layer is
// empty", and no dialog, when there is nothing to export.
base::expected<uint64_t, std::string> open_layer_export_as(AppState& state, uint64_t layer);
// Layer › Quick Export as PNG: `layer` alone as PNG at full size with its transparency, written where
// the user chooses (`submit_export_as`; the browser suggests the layer's name).
base::expected<nlohmann::json, std::string> quick_export_layer_png(AppState& state, uint64_t layer);

// The Save browser's filter of an export format: its name as the format list shows it ("PNG", "WebP
// (lossless)") and its extensions, the format's own first ("jpg" and "jpeg", "tif" and "tiff").
FileFilter export_file_filter(const std::string& format);

// The format row: "Format" and the "export-format" box, 130 points wide; a pick writes "format".
void export_format_row(nlohmann::json& fields, Rgba8 text_secondary);
// The scale row: "Scale" and a field 70 points wide, 1 to 1000 %.
void export_scale_row(float& scale, Rgba8 text_secondary);

// The settings column, 220 points wide; it writes "transparency" or "quality" and "scale" every frame.
void export_settings_column(nlohmann::json& fields, const doc::Document& document, Rgba8 text_primary,
                            Rgba8 text_secondary);
// The preview column of dialog `dialog`: a 300-point square with the picture over a checkerboard and the
// caption. The record is the dialog's own; a remake runs on a worker thread (at most one at a time, the
// newest settings next; closing the dialog waits for it) unless the state runs no background work,
// and then in the frame.
void export_preview_column(const nlohmann::json& fields, const doc::Document& document, AppState& state,
                           CanvasTextureStore& textures, uint64_t dialog, Rgba8 text_secondary, Rgba8 divider);
// Whether a remake of some Export As preview is still running.
bool export_preview_pending(const AppState& state);

// The Export As dialog's inside, of the document it was opened on whichever tab is shown: the settings
// and the preview columns, 12 points apart (a note once that document is gone).
void export_as_body(AppState& state, CanvasTextureStore& textures, nlohmann::json& fields, uint64_t dialog);
// The preview records of Export As dialogs no longer open are dropped, and their textures with them.
void forget_closed_export_previews(AppState& state);

// Confirming: the export copy at full size encoded in the format and written. "path" (a client's) is
// written beneath the automation write root only; without it the platform's Save dialog or the window's
// own asks for the file (suggesting the document's name, or the layer's for "__layer", with the format's
// extension; the window's browser completes a typed name with it before asking about replacing a file).
// The answer names the file written, or {"dialog": "save"} while the window's dialog asks.
base::expected<nlohmann::json, std::string> submit_export_as(AppState& state, const nlohmann::json& fields);
// Writes the export for `fields` to `path` as the user chose it, named in the format (`name_in_format`
// with `export_file_filter`); `client` sends it through the automation write root.
base::expected<nlohmann::json, std::string> export_as_to_path(AppState& state, const nlohmann::json& fields,
                                                              std::string path, bool client);

}  // namespace qv::ui
