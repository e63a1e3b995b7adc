// What the canvas's live previews keep between frames: the adjustment-layer and filter previews and the
// open adjustment dialog's preview record, with the texture and display keys they are shown under. The
// application state holds them; making the previews is the canvas's (ui/canvas/render/previews.hpp,
// ui/canvas/render/dialog_previews.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "algo/camera_raw.hpp"
#include "compose/preview.hpp"
#include "engine/engine.hpp"
#include "geom/geom.hpp"
#include "ui/state/canvas_textures.hpp"

namespace qv::ui {

// The adjustment editor's edit in progress: the edited adjustment layer and its parameters as the
// editor holds them (the adjustment command's parameter object), not yet committed.
struct PendingAdjustmentEdit {
  doc::LayerId layer = 0;
  nlohmann::json params = nlohmann::json::object();
};

// A document's display table as the CPU path bakes it into the pictures it makes of the document's own
// values (the canvas's texture, a dialog's preview): built when the document's display fingerprint
// changed, a failed build too, so that it is not retried every frame.
struct DisplayTable {
  std::optional<uint64_t> fingerprint;
  uint8_t mode = 0;  // 0 no table, 1 the table, 2 with the gamut warning
  uint32_t edge = 0;
  std::vector<uint8_t> lut;
};

// The open Raw Develop editor of one layer: the settings it edits, the reduced copy of the layer's
// region its preview develops (RGBA f32, straight alpha, the document's own values), and the textures
// shown before and after, both drawn through the document's display table as the canvas is.
struct CameraRawEditor {
  std::string layer_name;
  algo::CameraRaw settings;
  std::vector<float> proxy;
  doc::LayerId layer = 0;
  uint32_t proxy_width = 0, proxy_height = 0, region_width = 0;
  double render_ms = 0;
  bool dirty = true, show_before = false;
  bool float_samples = false;  // the layer holds 32-bit samples: the development keeps values above 1
  // The layer is a smart object: the development is kept in its filter stack. When the stack already
  // held one, the editor starts from that entry's settings, the proxy is the object without it, and OK
  // sets that entry's parameters instead of adding another.
  bool from_smart_object = false;
  std::optional<uint32_t> redevelop_index;
  CanvasTextureRef before, after;
  DisplayTable display;
};

// Documents of more than this many pixels preview an adjustment edit through a proxy on the GPU.
inline constexpr uint64_t kLargePreviewPixels = 5'000'000;

// Texture keys of the previews of document `id` beside its own texture (keyed by the id itself).
inline constexpr uint64_t filter_preview_texture_key(uint64_t id) { return id ^ (uint64_t{1} << 61); }
inline constexpr uint64_t adjustment_preview_texture_key(uint64_t id) { return id ^ (uint64_t{1} << 62); }

// What the adjustment-layer previews keep between frames.
struct AdjustmentLayerPreview {
  // The full-size displayed picture: made for one document, revision and display key.
  uint64_t shown_document = 0, shown_revision = 0, shown_key = 0;
  engine::DocumentPtr shown;
  // The reduced document the large-document preview starts from.
  uint64_t proxy_document = 0, proxy_revision = 0;
  uint32_t proxy_factor = 0;
  engine::DocumentPtr proxy;
  // The picture in the preview texture: for one document and one key hash.
  bool rendered = false;
  uint64_t rendered_document = 0, rendered_hash = 0;
};

// The open filter dialog's preview on the GPU canvas: for one document, revision and key hash, the
// filtered reduced document (none when the filter gave nothing) and its factor. The reduced document
// the filter runs on is kept for its document, revision and factor: while a handle is dragged only the
// parameters change, and reducing a large document again for every run would cost more than the filter.
struct FilterPreviewCache {
  bool valid = false;
  uint64_t document = 0, revision = 0, hash = 0;
  engine::DocumentPtr preview;
  uint32_t factor = 0;
  uint64_t reduced_document = 0, reduced_revision = 0;
  uint32_t reduced_factor = 0;
  engine::DocumentPtr reduced;
  // Held while a Blur Gallery preview is shown: its Gaussian levels stay kept between pin moves.
  std::shared_ptr<const void> blur_levels;
};

// The display keys of an adjustment dialog's preview of generation g carry these bits from bit 40 up:
// 2^59 + (g mod 2^19) · 2^40. The low 40 bits are the dialog's own.
inline constexpr uint64_t kAdjustPreviewKeyMask = ~((uint64_t{1} << 40) - 1);
inline constexpr uint64_t adjust_preview_key_base(uint64_t generation) {
  return (uint64_t{1} << 59) + ((generation & ((uint64_t{1} << 19) - 1)) << 40);
}

// The layer id no document gives a layer of its own: 2^64 − 78, the adjustment dialog's preview layer.
// Its reduced copies carry it with bit 62 flipped, as every layer of a proxy does.
inline constexpr doc::LayerId kAdjustPreviewLayerId = 0xFFFFFFFFFFFFFFB2ull;
inline constexpr uint64_t kProxyDocumentIdFlip = uint64_t{1} << 60;
inline constexpr uint64_t kProxyLayerIdFlip = uint64_t{1} << 62;

// The adjustment dialog's live preview, cached in two levels: the base (a copy of the document with a
// placeholder preview layer clipped above the active layer), made once per document, revision, active
// layer and target; and the result (the base with the dialog's adjustment in that layer), made once
// per kind, parameters and preview switch. A frame in which nothing changed costs one serialisation
// of the parameters and two hashes.
struct AdjustDialogPreview {
  uint64_t document_key = 0;  // the document's id
  uint64_t revision = 0;      // the slot revision the base was made from
  // The base's hash, whose low 19 bits are the display keys' generation bits.
  uint64_t generation = 0;
  engine::DocumentPtr base;
  // The result; none when the step refused, or the preview is switched off.
  engine::DocumentPtr document;
  uint64_t display_key = 0;
  // Identifies the result's inputs; 0 when no adjustment step ran since the base was built.
  uint64_t adjustment_hash = 0;
  std::string kind;
  nlohmann::json params;
  // The dialog's whole field map the result was made from: an unchanged map needs no serialising.
  nlohmann::json fields;
  // The last adjustment step produced a document, whether or not it is shown: the canvas then leaves
  // its other dialog previews aside.
  bool available = false;
  // What the dialog changed since the canvas last took it (document pixels).
  std::optional<geom::Rect> pending;
  // The document pixels the preview can change, and the part of them already on the GPU canvas's
  // texture.
  std::optional<geom::Rect> area;
  geom::Rect refreshed;
  double updated_ms = 0;
  // The reduced preview for a zoomed-out canvas: the base reduced by the factor, the result on it and
  // the adjustment hash it was made for, a counter of rebuilds and the rebuild the GPU shows.
  engine::DocumentPtr proxy_base;
  engine::DocumentPtr proxy;
  uint32_t proxy_factor = 0;
  uint64_t proxy_hash = 0;
  uint64_t proxy_generation = 0, gpu_proxy_generation = 0;
  // The factor whose proxy the GPU compositor refused for this base (0: none): not built again each
  // frame while the canvas stays at that scale.
  uint32_t proxy_refused_factor = 0;

  bool produced() const { return document != nullptr; }
};

// A remake of an Export As preview on a worker: the record and settings it was started for, and, once
// `done` is set (release; read with acquire), what it made.
struct ExportPreviewJob {
  uint64_t record_id = 0;
  std::string settings_key;
  std::string picture_key;
  bool picture = true;  // false: only the estimate is remade and the record keeps its texture
  std::atomic<bool> done{false};
  std::optional<uint64_t> estimate_bytes;
  compose::Rgba8Image image;
};

// The one preview record of an open Export As dialog: made for one record id (document, revision,
// layer) and one settings key; a remake replaces it, so an edit never leaves a record or texture behind.
struct ExportPreviewCache {
  uint64_t record_id = 0;
  bool made = false;  // the fields below describe a finished remake
  bool has_estimate = false;
  uint64_t estimate_bytes = 0;
  std::string settings_key;
  std::string picture_key;  // the texture's settings (export_picture_key)
  CanvasTextureRef texture;
  std::shared_ptr<ExportPreviewJob> job;  // the remake running, if any
  // Its thread: dropping the record (the dialog closed, the state released) waits for it, so no remake
  // outlives the state it reports to.
  std::future<void> worker;
};

// The Color Range dialog's preview: a reduced copy of the active document, its composite and the
// selection the dialog's parameters make on it, kept until the document or the parameters change.
// Absent while the dialog is closed; its opening and its submission empty it.
struct ColorRangePreview {
  gpu::gl::TextureHandle image_texture;  // "color-range-image": the proxy composited
  gpu::gl::TextureHandle mask_texture;   // "color-range-mask": the last selection as grey pixels
  std::vector<uint8_t> mask;             // that selection, one grey byte per proxy pixel, row by row
  std::optional<std::string> error;      // the last failure's message, shown over the preview
  std::shared_ptr<const doc::Document> proxy;
  uint64_t document_id = 0;
  uint64_t revision = 0;       // of the document's slot when the proxy was made
  uint64_t parameter_key = 0;  // of the mask now shown; 0 right after the proxy is made
  uint32_t factor = 1;         // the proxy's reduction, at least 1
  uint64_t mask_runs = 0;      // how many times the selection was computed, for tests and benchmarks
};

}  // namespace qv::ui
