// What the main window's panels keep between frames: where the dock and its groups were drawn, the
// Navigator's own pictures of the documents when the GPU draws the canvas, and the Info panel's last
// composite sample.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/expected.hpp"
#include "compose/preview.hpp"
#include "doc/document.hpp"
#include "doc/layer_index.hpp"
#include "paint/brush_settings.hpp"
#include "ui/state/canvas_textures.hpp"
#include "ui/state/layout_records.hpp"
#include "ui/state/off_thread.hpp"
#include "ui/state/tool_options.hpp"
#include "ui/toolkit/name_edit.hpp"
#include "ui/toolkit/widget_state.hpp"

namespace qv::ui {

struct PanelRect {
  float left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const PanelRect&, const PanelRect&) = default;
};

// The right-hand panels as the last frame laid them out; empty rectangles for panels not shown.
struct DockFrame {
  PanelRect dock;
  PanelRect strip;
  std::vector<std::pair<DockGroup, PanelRect>> groups;  // docked groups, top to bottom
  // A width the dock takes exactly for one frame (the workspace's), then keeps as its own.
  std::optional<float> width_request;
  // The records as the layout writer last matched them with the preferences' copy, and the
  // preferences' revision then: while neither changed, there is nothing to write.
  struct WrittenLayout {
    std::string workspace;
    Panels panels;
    DockTabs tabs;
    DockLayout layout;
    ToolOptions tool_options;
    uint64_t prefs_revision = 0;
  };
  std::optional<WrittenLayout> written;
};

// A Navigator picture made apart from the canvas: the document it was made from (by identity), the
// display key and colour transform it showed, and its texture.
// The picture is made on a thread of its own (`work`) while the panel goes on drawing the last one; an
// edit whose region is known since the picture's revision redraws only the picture pixels it touched.
// A large proxy-safe page is composited from a reduced copy (compose::reduced_preview), not whole.
struct NavigatorPicture {
  std::weak_ptr<const doc::Document> document;
  uint64_t key = 0;
  uint64_t revision = 0;
  uint32_t width = 0, height = 0;  // the page's
  compose::Rgba8Image image;
  float scale = 1;  // picture pixels per document pixel
  uint32_t factor = 1;  // the reduced copy it was composited from (1: the page itself)
};
struct NavigatorThumbnail {
  std::weak_ptr<const doc::Document> document;
  uint64_t key = 0;
  uint64_t revision = 0;  // the slot revision the picture shows
  uint32_t width = 0, height = 0;  // the page's size then
  CanvasTextureRef texture;
  float scale = 1;  // texture pixels per document pixel
  compose::Rgba8Image image;  // the picture's bytes, the base of a redraw of a part
  uint32_t factor = 1;        // as NavigatorPicture's
  // The reduced copies of the page's surfaces that the last picture from a reduced copy used: the next
  // one samples again only the tiles an edit replaced. Used by the one picture being made at a time.
  std::shared_ptr<compose::ReducedCopies> reduced;
  // The document rectangle changed since `revision`, as the frames saw the revisions go by (none: not
  // known, the next picture is made whole), and the last revision seen.
  std::optional<geom::Rect> changed_since = geom::Rect{};
  uint64_t seen_revision = 0;
  OffThreadWork<NavigatorPicture> work;
};
using NavigatorThumbnails = std::map<uint64_t, NavigatorThumbnail>;  // by document key

// What a panel's controls ask for while the panel is drawn, run by the panel once drawing is over, in
// order: a queue of (command id, parameters), or one slot that a later request of the frame replaces.
using PendingCommands = std::vector<std::pair<std::string, nlohmann::json>>;
using PendingCommand = std::optional<std::pair<std::string, nlohmann::json>>;

// The paths a document offers the Paths panel: its saved paths, its work path and the active layer's
// vector mask or shape path.
enum class PathKind : uint8_t { SavedPath, WorkPath, LayerPath };

// The chosen row of the Paths panel, by kind: a saved path by its name, the work path and the layer's
// path by kind alone, so that a saved path called "work" or "layer" is never taken for either.
struct PathKey {
  PathKind kind = PathKind::WorkPath;
  std::string name;  // a saved path's; empty for the other kinds
  static PathKey saved(std::string name) { return {PathKind::SavedPath, std::move(name)}; }
  static PathKey work() { return {PathKind::WorkPath, {}}; }
  static PathKey layer() { return {PathKind::LayerPath, {}}; }
  friend bool operator==(const PathKey&, const PathKey&) = default;
};

// The two lists of the Type Styles window, and the style its Style Options editor edits (none while the
// editor is closed). Style ids are the document's.
enum class TextStyleKind : uint8_t { Character = 0, Paragraph = 1 };
struct TextStyleRef {
  TextStyleKind kind = TextStyleKind::Character;
  uint32_t id = 0;
  friend bool operator==(const TextStyleRef&, const TextStyleRef&) = default;
};
using StyleOptionsTarget = std::optional<TextStyleRef>;

// The Channels panel's in-place rename, kept in the widget memory under the row's rename id: the alpha
// channel's index in the document's list and the rename being typed.
struct ChannelRename {
  size_t channel = 0;
  NameEdit edit;
};

// A rename being typed in one of the preset lists: the list's kind ("toolPresets", "patterns",
// "gradients", "styles", "shapes"), the item's key ("group:" and the group's name for a group) and the
// text as edited so far. One at a time: a new rename replaces the older.
struct PendingRename {
  std::string kind, target, text;
  friend bool operator==(const PendingRename&, const PendingRename&) = default;
};

// What the preset panels keep between frames. Selections are keys, compared with the libraries every
// frame. The Clone Source panel's update is one object per frame: a later write replaces an earlier.
struct PresetPanels {
  std::optional<std::string> selected_tool_preset;
  bool current_tool_only = false;
  PendingCommand tool_presets_command;
  std::map<std::string, std::string, std::less<>> preset_selection;  // by list kind
  std::optional<PendingRename> rename_request;
  std::optional<nlohmann::json> clone_source_update;
  // Groups whose open state differs from their default (the first group open, the others closed), by
  // "{kind}/{group name}"; and the thumbnail size of each list kind (none: 40 points).
  std::set<std::string, std::less<>> toggled_groups;
  std::map<std::string, float, std::less<>> thumb_sizes;
  // The custom shape the Custom Shape tool draws; empty for the built-in "Heart".
  std::string current_shape;
};
using PresetPanelState = PresetPanels;

// What the compact brush picker asks its host to do, at most once a frame (a later one replaces an
// earlier): pick a preset by name, show the Brush Settings window, save a new preset, import brushes.
struct BrushPickerAction {
  enum class Kind : uint8_t { SelectPreset, OpenBrushSettings, NewBrushPreset, ImportBrushes };
  Kind kind = Kind::SelectPreset;
  std::string preset;  // SelectPreset's name
  friend bool operator==(const BrushPickerAction&, const BrushPickerAction&) = default;
};

// The Brushes tab's rename editor while it is open: the preset or group being renamed and the text in
// the field (filled with the old name whenever it is empty).
struct BrushRenameEditor {
  std::string target, text;
  bool group = false;
  bool focus = true;  // the field takes the caret in the frame it first shows
  friend bool operator==(const BrushRenameEditor&, const BrushRenameEditor&) = default;
};

// The brush panels' memory between frames: the Brushes tab's filter, closed groups and rename editor,
// the compact picker's filter, and the gesture counter that makes one drag of a brush control one undo
// step.
// The brush picker's search text and the groups closed in it, kept while the program runs (not saved),
// so reopening the picker finds them as they were.
struct BrushPickerState {
  std::string search;
  std::set<std::string, std::less<>> collapsed;
};

struct BrushPanelsState {
  std::string search;
  BrushPickerState picker;
  std::vector<std::string> closed_groups;
  std::optional<BrushRenameEditor> rename;
  BrushGestureCounter gesture;
  // The frame's edited copy of the brush, kept here so that the controls bound to it keep their
  // identities from frame to frame.
  paint::BrushSettings edited;
  // The preset list the previews were last pruned against.
  uint64_t pruned_revision = UINT64_MAX;
  size_t pruned_count = 0;
};

// The composite colour the Info panel last read: the pixel and the slot's revision it was read at, and
// the straight-alpha display RGBA (0…1). Valid once a read succeeded; a newer revision or another pixel
// makes it stale, and the panel reads again (drawing this one until the new one arrives). `failed`: the
// pixel and revision whose read failed last, not read again while they stay.
struct InfoSampleCache {
  bool valid = false;
  int32_t x = 0, y = 0;
  uint64_t revision = 0;
  std::array<float, 4> color{};
  std::optional<std::pair<std::array<int32_t, 2>, uint64_t>> failed;
};
// One read of the Info panel's composite colour, made beside the frames: its pixel, the revision of the
// snapshot it read, and the colour (none when it failed).
struct InfoRead {
  int32_t x = 0, y = 0;
  uint64_t revision = 0;
  std::optional<std::array<float, 4>> color;
};

// The layer index of the snapshot the panels listed last: made again only for another snapshot, so a
// list of many layers finds each by id without walking the tree.
struct LayerIndexCache {
  std::weak_ptr<const doc::Document> document;
  doc::LayerIndex index;
};
const doc::LayerIndex& layer_index_of(LayerIndexCache& cache, const std::shared_ptr<const doc::Document>& document);

// Structural equality of two JSON values in which numbers compare by kind and value (1 and 1.0 differ),
// arrays element by element and objects key by key.
bool json_value_eq(const nlohmann::json& a, const nlohmann::json& b);

// A list of 32-bit floats from a JSON array of numbers (integers converted, out-of-range values
// saturating to infinity); anything else is the error "invalid type: expected an array of numbers".
// At most 262,144 elements are reserved ahead, whatever the array's length.
base::expected<std::vector<float>, std::string> vec_f32_from_json(const nlohmann::json& value);

// Edit › Check Spelling while its window is open: the engine's list of unknown words ("layer", "start",
// "end", "word", "suggestions" each), the words left out for the rest of this check, the "Change To:"
// text, the index of the word shown (past the end: the check is complete) and "Check All Layers".
struct SpellCheckState {
  std::vector<nlohmann::json> misspellings;
  std::vector<std::string> ignored;
  std::string change_to;
  size_t current = 0;
  bool all_layers = true;
};

}  // namespace qv::ui
