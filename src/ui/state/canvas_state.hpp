// What the document canvas keeps between frames: the refresh report the status snapshot shows, the
// CPU canvas textures by document, the document each view belongs to, the pointer's document position
// and the Move drag's preview record. Owned by the application state, UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <algorithm>
#include <utility>
#include <vector>

#include "compose/proxy.hpp"
#include "edit/snapping.hpp"
#include "geom/geom.hpp"
#include "ui/state/canvas_records.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/state/preview_records.hpp"
#include "ui/state/view_records.hpp"

namespace qv::ui {

// What the last refresh of a canvas texture did, for the status snapshot.
struct PerfTiming {
  std::map<std::string, double, std::less<>> spans;  // named timings, ms
  double composite_ms = 0;
  double upload_ms = 0;
  std::string last_refresh;  // "full", "rect", ... ("" before the first)
  uint64_t last_refresh_px = 0;
  uint64_t behind_px = 0;  // document pixels of the shown texture not yet brought over (visible first)
  bool gpu = false;
  uint64_t gpu_uploads = 0;
  std::optional<std::string> gpu_fallback;
  uint64_t gpu_budget_mb = 0;
};
// Records one refresh: a label starting "gpu" clears the fall-back reason, any other sets the GPU
// upload count to 0.
void set_refresh_status(PerfTiming& perf, std::string_view label, uint64_t pixels, double first_ms, double second_ms);
nlohmann::json perf_timing_json(const PerfTiming& perf);

// One document's CPU texture and what it shows.
struct CpuCanvasEntry {
  CanvasTextureRef texture;
  uint64_t revision = 0;
  uint64_t combined_key = 0;  // display key XOR the display transform's identity
  float scale = 1;            // texture pixels per document pixel
  // A document too large to hold whole: the document part whose window the texture holds, and its
  // level (one texel for 2^level document pixels a side).
  std::optional<geom::Rect> window_region;
  uint32_t window_level = 0;
  // The reduced copies of the document's surfaces its last window composite made (made with it).
  std::shared_ptr<compose::ReducedCopies> reduced;
  // The display table the texture's pixels went through.
  DisplayTable display;
};

// The channel view's picture of one document as the canvas last drew it: the whole document at 1/`factor`
// of its size, the revision it shows, the hash of the channel view settings it was made with and the
// document size it was made for (a resized document is made again in full, never patched). Kept, inactive,
// while the plain composite shows, so the same view coming back unchanged reuses it.
struct ChannelViewCache {
  CanvasTextureRef texture;
  uint64_t revision = 0;
  uint64_t key = 0;
  uint32_t factor = 1;
  uint32_t doc_width = 0, doc_height = 0;
  bool active = false;
};

// The Move drag's preview, built once per whole-pixel offset.
struct MovePreviewCache {
  std::vector<uint64_t> layer_ids;
  std::vector<std::pair<int32_t, int32_t>> offsets;  // preview n was built at offsets[n - 1]
  uint64_t document_key = 0;
  uint64_t revision = 0;
  geom::Rect document_rect;
  std::optional<geom::Rect> bounds;  // the moved layers' content at offset (0, 0); none when unknown
  engine::DocumentPtr preview;       // the latest preview, built at offsets.back()
};

// A guide being dragged: a new one out of a ruler, or an existing one moved.
struct GuideDrag {
  enum class Kind : uint8_t { New = 0, Moving = 1, None = 2 } kind = Kind::None;
  size_t index = 0;
  double position = 0;  // y of a horizontal guide, x of a vertical one
  GuideOrientation orientation = GuideOrientation::Horizontal;
};

// The targets a guide dragged out of a ruler snaps to, for one document state.
struct GuideSnapCache {
  uint64_t document = 0, revision = 0;
  edit::SnapTargets targets;
};

// An extra window showing one document with a view of its own. It names the document by its id, so it
// goes on showing the same document when others before it close; its own id is never reused.
struct DocumentWindow {
  uint64_t id = 0;
  uint64_t document = 0;
  CanvasView view;
  bool open = true;
};

// The selection outline of the last frame: the document, the key of the selection's tiles with the
// cell size and the window traced, and the segments.
struct OutlineCache {
  uint64_t document = 0, key = 0;
  uint32_t step = 0;
  std::shared_ptr<const std::vector<std::array<int32_t, 4>>> segments;
};

// The on-canvas brush resize: mode 2 none, 0 begun with Ctrl+Alt and the primary button, 1 with Alt and
// the secondary one; the press point (document pixels), the brush's size and hardness then, and the
// gesture's number, which makes its "tools.setBrush" commands one undo step.
struct BrushResizeGesture {
  uint8_t mode = 2;
  std::array<double, 2> start{};
  float start_size = 0, start_hardness = 0;
  uint64_t number = 0;
};

// Where the Healing Brush and the Clone Stamp sample from, as the interface knows it: the point of the
// last Alt-click the engine took (whole document pixels) and the offset of aligned sampling that the
// last stroke reported.
struct UiCloneSource {
  std::optional<std::array<double, 2>> source;
  std::optional<std::array<double, 2>> aligned_offset;
};

// The picture the clone source overlay draws from: a layer's content over `bounds` (document pixels,
// a transparent margin included), colours inverted or not, as the texture `texture` of which `uv`
// holds the content. The document is held so the picture is matched to it by identity.
struct CloneOverlayPicture {
  engine::DocumentPtr document;
  uint64_t layer = 0;
  bool inverted = false;
  // Made for the darker of the two: over white and faded toward it by `faded` (0..1), opaque.
  bool over_white = false;
  float faded = 1;
  geom::Rect bounds;
  std::array<float, 2> uv{1, 1};
  CanvasTextureRef texture;
};

// What the clone source overlay drew in the last frame that drew it (document pixels): the source
// layer, where the source point and its anchor sit, the brush's circle it was clipped to, its opacity
// (0..1) and whether it was inverted. The control port reports it beside the screenshot.
struct CloneOverlayDrawn {
  uint64_t layer = 0;
  std::array<double, 2> source{}, anchor{};
  std::optional<std::array<double, 3>> clip;
  float opacity = 1;
  bool inverted = false;
  std::string blend = "normal";
};

// The Object Finder's highlight as the canvas last drew it: its texture (kept while the hover answer
// is the same, `serial`), the square it covers from document (0, 0), and how many of its texels are
// tinted, for the status snapshot.
struct ObjectFinderDrawn {
  CanvasTextureRef texture;
  uint64_t serial = 0;
  float extent = 0;
  uint32_t tinted = 0;
  bool drawn = false;  // this frame's canvas drew it
};

// A canvas scrollbar's thumb drag from its press: the content range then, the centre then and the
// press along the track (document pixels and points).
struct ScrollbarDrag {
  double content_start = 0, content_end = 0;
  double centre = 0;
  double press = 0;
};
// The scrollbars' memory by id: the drags in progress, the bars a press went down on (a press on a bar
// stays the bar's until the release, thumb or track), and each canvas's last hover-or-drag answer.
struct ScrollbarMemory {
  std::map<uint64_t, ScrollbarDrag> drags;
  std::map<uint64_t, bool> held;
  std::map<uint64_t, bool> hot;
};

// A document the canvas could not draw for want of memory, and what it waits for before it tries again:
// a new revision, another document closed or opened, history states dropped (a purge) or memory given
// back since (each try that fails costs a whole composite, so a short memory is not met every frame).
struct CanvasMemoryShort {
  uint64_t document = 0;
  uint64_t revision = 0;
  size_t documents = 0;
  size_t history_states = 0;  // the undo and redo states of every open document
  uint64_t available = 0;     // the bytes the system could still give when the try failed
};

struct CanvasState {
  PerfTiming perf;
  std::optional<CanvasMemoryShort> memory_short;
  std::unordered_map<uint64_t, CpuCanvasEntry> cpu_textures;  // by document id
  std::unordered_map<uint64_t, ChannelViewCache> channel_views;  // by document id
  std::optional<std::array<double, 2>> pointer_doc;          // the pointer over the interactive canvas
  std::optional<MovePreviewCache> move_preview;
  AdjustmentLayerPreview adjust_layer_preview;
  FilterPreviewCache filter_preview;
  GuideDrag guide_drag;
  std::optional<GuideSnapCache> guide_snap;
  bool wheel_alt = false;  // the last wheel event had Alt alone: its step, spread over frames, zooms
  bool showing_job = false;  // the central area shows the progress of `shown_job`
  uint64_t shown_job = 0;
  bool home_requested = false;
  uint64_t home_document_count = 0;
  ToolPointerState tools;
  BrushResizeGesture brush_resize;
  UiCloneSource clone_source;
  std::optional<CloneOverlayPicture> clone_overlay;
  std::optional<CloneOverlayDrawn> clone_overlay_drawn;  // none while the overlay is not drawn
  ObjectFinderDrawn object_finder;
  ScrollbarMemory scrollbars;
  bool alt_secondary_press = false;  // read and cleared with each pointer event the canvas forwards
  PointerDeviceState devices;
  std::vector<PointerTrailEvent> frame_trail;  // the pointer events of this frame, for drag samples
  // The next frame starts with a press or release that this frame's moves led up to (`take_frame_events`
  // gives them a frame first): this frame shows where the click will land and keeps that picture too.
  bool click_follows = false;
  std::optional<OutlineCache> outline;
  std::optional<StrokeTrail> trail;
  CanvasMenus menus;
  HeldKeys held_keys;  // the keys down now, for the temporary tools' chords
  uint64_t nudge_run = 0;  // counts the arrows pressed for the Move tool: a held one's nudges are one step
  std::map<uint8_t, CanvasTextureRef> dots_textures;
  // The canvas wants another frame within this many milliseconds (the ants march, the view settled).
  std::optional<double> repaint_after_ms;
  void repaint_within(double ms) { repaint_after_ms = repaint_after_ms ? std::min(*repaint_after_ms, ms) : ms; }  // the backdrop's dot tile, by theme index
  std::shared_ptr<const LiveStrokeService> live_strokes;  // installed by the shell
};

// Whether this frame answers the picture of the last one (its trail holds a press or a release) or
// leads up to a click in the next: it takes nothing in that would move or cover what is shown.
inline bool frame_keeps_picture(const CanvasState& c) {
  return c.click_follows || trail_has_click(c.frame_trail);
}

}  // namespace qv::ui
