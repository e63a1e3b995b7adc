// The engine: the open documents in their slots (current snapshot, undo history, layer selection,
// channel view, revision counters), the preferences and colour settings, the per-command context the
// dispatcher sets, the command log and the background-job table. It belongs to the thread that made
// it; throw-away engines for batch runs, exports and previews are cheap and touch no disk.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "color/color.hpp"
#include "doc/document.hpp"
#include "doc/gradient_preset.hpp"
#include "doc/measurement_log.hpp"
#include "engine/catalogue.hpp"
#include "engine/command_error.hpp"
#include "engine/history.hpp"
#include "engine/jobs.hpp"
#include "engine/startup_records.hpp"
#include "geom/geom.hpp"
#include "paint/brush_preset.hpp"
#include "paint/brush_state.hpp"
#include "paint/mixer.hpp"
#include "prefs/color_settings.hpp"
#include "prefs/preferences.hpp"
#include "vector/path.hpp"

namespace qv::format {
struct StoreCache;
}

namespace qv::edit {
struct DisplayColorState;
}

namespace qv::engine {

struct ChannelTarget {
  enum class Kind : uint8_t { None, Component, Alpha };
  Kind kind = Kind::None;
  uint32_t index = 0;
  friend bool operator==(const ChannelTarget&, const ChannelTarget&) = default;
};

inline constexpr bool kMaskViewGray = false;
inline constexpr bool kMaskViewOverlay = true;

// How a slot's channels are shown and targeted.
struct ChannelViewState {
  std::vector<bool> hidden_components;
  std::vector<bool> visible_alphas;
  ChannelTarget target_channel;
  // The layer whose mask is the edit target, and the mask's view: `mask_edit` targets the mask while
  // the composite shows (a click on the mask's thumbnail); `mask_target` shows it (absent: off;
  // kMaskViewGray: the mask alone as a grey image; kMaskViewOverlay: tinted over the composite) and
  // targets it too. Both apply only while that layer is active and has a mask.
  doc::LayerId mask_target_layer = 0;
  bool mask_edit = false;
  std::optional<bool> mask_target;
  bool quick_mask_hidden = false;
};

struct DocumentSlot {
  DocumentPtr document;
  History history;
  std::vector<doc::LayerId> selected_layers;  // in the order they were selected
  std::optional<std::string> path;
  std::optional<std::string> last_coalesce_key;
  ChannelViewState channel_view;
  std::vector<doc::LayerId> isolated_layers;
  std::vector<doc::LayerId> collapsed_effects;
  std::optional<doc::LayerId> active_layer_id;
  std::optional<doc::LayerId> selection_anchor;
  uint64_t revision = 1;
  uint64_t saved_revision = 1;
  // What the newest revision step changed: absent means everything; an empty rectangle means no pixels.
  std::optional<geom::Rect> dirty_region;
  // The document as its file held it, kept while the user is still to answer the question about the
  // profile that the colour policy on open changed; good only while the slot is at `revision`.
  struct AsOpened {
    DocumentPtr document;
    uint64_t revision = 0;
  };
  std::optional<AsOpened> as_opened;
  // What the document's .qvdoc saves keep from one to the next (the names of its tiles, where the last
  // file's frames lie), so that a save after a small change copies the rest from the file before it;
  // made by the first such save (edit::bundle_cache).
  std::shared_ptr<format::StoreCache> bundle_cache;

  bool modified() const { return revision != saved_revision; }
  LayerSelection layer_selection() const { return {active_layer_id, selected_layers}; }
};

struct FadeRecord {
  std::string label;
  uint64_t document = 0;
  uint64_t revision = 0;
  doc::LayerId layer = 0;
  bool mask = false;
};

struct CommandLogEntry {
  std::string id;
  nlohmann::json params;
};

// A document opened with "Edit Contents" from a smart-object layer of another open document.
struct SmartObjectLink {
  uint64_t contents = 0;
  uint64_t parent = 0;
  doc::LayerId layer = 0;
};

// Writes a modified contents document back into its parent's smart-object layer; the error text on
// failure. Installed by the smart-object commands that make the links.
using SmartObjectWriteBack =
    std::function<std::optional<std::string>(struct Engine&, const SmartObjectLink&, const DocumentSlot&)>;

struct QuickMaskOptions {
  color::Color color{raster::ColorMode::Rgb, {1, 0, 0, 0}, 1.0f};
  float opacity = 0.5f;
  uint8_t indicates = 0;  // 0 masked areas, 1 selected areas
};

struct Clipboard {
  geom::Rect rect;
  raster::Surface surface;
};

// What Copy Layer Style takes from a layer: its effects record, blend mode and fill opacity (not its
// opacity, visibility, masks or content).
struct LayerStyle {
  doc::Effects effects;
  color::BlendMode blend = color::BlendMode::Normal;
  float fill_opacity = 1.0f;
};

// A vector path kept under a name, for the custom shape tool and the preset manager.
using CustomShape = presets::CustomShape;

// Writes the brush list to the preset store; each failed write adds a warning to the store.
using SaveBrushPresets = std::function<void(paint::BrushStore& store, const std::vector<paint::BrushPreset>& presets)>;

// Settings that commands remember between runs, in this order.
struct RememberedSettings {
  std::vector<uint64_t> asset_documents;       // documents whose image assets are generated
  std::vector<nlohmann::json> script_results;  // results of recent script-event handler runs, newest 32
  std::optional<nlohmann::json> last_print_settings;
  std::optional<nlohmann::json> last_export_settings;
  bool slices_locked = false;
  bool in_script_event = false;  // set while the handlers of an application event run
};

struct Engine {
  std::shared_ptr<const Catalogue> catalogue = empty_catalogue();  // the commands it runs; never null
  std::vector<DocumentSlot> slots;
  std::optional<size_t> active_document;
  std::vector<CommandLogEntry> command_log;

  // Per-command context: set by the dispatcher for the handler that runs, reset afterwards, not saved
  // around nested commands.
  std::optional<std::string> coalesce_key;
  std::optional<uint32_t> component_target;
  bool allow_background = false;

  std::optional<Clipboard> clipboard;
  std::optional<LayerStyle> copied_layer_style;  // emptied with the clipboard
  prefs::ColorSettings color_settings;
  // The proof of each document id, beside the colour settings: engine state, never saved or undone, and
  // kept after its document closes so that a document reopened with the same id finds it again.
  std::unordered_map<uint64_t, prefs::ProofSetup> proof_setups;
  // The 32-bit preview options of each document id, kept the same way.
  std::unordered_map<uint64_t, prefs::ThirtyTwoBitPreview> thirty_two_bit_previews;
  // The display's colour state (edit/color/display_state.hpp): the monitor's platform profile and the
  // caches of display conversions and soft proofs, made on first use. The caches change behind their
  // own locks while the engine is read, hence mutable; the settings they follow stay here.
  mutable std::shared_ptr<edit::DisplayColorState> display_color;
  std::vector<SmartObjectLink> smart_object_links;
  SmartObjectWriteBack write_back_smart_object;
  // The character and paragraph styles new type layers start with, once saved.
  struct TypeStyles {
    doc::CharStyle character;
    doc::ParagraphStyle paragraph;
  };
  std::optional<TypeStyles> default_type_styles;
  // Where Find and Replace Text stands: the match found last, in bytes of that layer's text. One for
  // the whole engine, kept across documents until the command replaces or clears it.
  struct FindCursor {
    doc::LayerId layer = 0;
    uint64_t start = 0, end = 0;
  };
  std::optional<FindCursor> find_cursor;
  prefs::Preferences preferences;
  // Grows by one whenever the preferences or colour settings may have changed; the saver compares it with
  // the revision it last wrote.
  uint64_t prefs_revision = 0;
  uint64_t preset_library_revision = 0;  // grows with every change of a preset library
  std::optional<FadeRecord> fade_record;
  std::vector<doc::Pattern> patterns;  // the pattern library of fills, overlays and pattern commands
  RememberedSettings remembered_settings;
  std::array<float, 4> foreground_color{0, 0, 0, 1};
  std::array<float, 4> background_color{1, 1, 1, 1};
  std::vector<doc::GradientPresetGroup> gradient_library;  // searched group by group, in order
  doc::GradientPreset current_gradient = doc::default_gradient_preset();  // what gradients use by default
  paint::BrushState tool_settings;  // the current brush the painting commands start from
  paint::BrushPresetState brush_presets;  // starts as the built-in library
  // Set only by the engine that owns the preset store: throw-away engines never write the user's brushes.
  SaveBrushPresets save_brush_presets;
  std::vector<CustomShape> custom_shapes;
  // The libraries kept in the preferences beside the gradients, and the pattern chosen by default (an
  // id of `patterns`; none in a new engine).
  std::vector<presets::StyleGroup> style_groups;
  std::vector<presets::ShapeGroup> shape_groups;
  std::vector<presets::PatternGroup> pattern_groups;
  std::optional<std::string> current_pattern;
  std::vector<presets::ToolPreset> tool_presets;
  std::array<CloneSource, 5> clone_sources;      // where the clone and healing brushes sample from
  uint32_t active_clone_source = 0;              // an index of 5 or more means the fifth
  CloneOverlay clone_overlay;                    // how the canvas shows the active source
  paint::MixerState mixer;                       // the mixer brush's paint between strokes
  // The brush gesture under way: the "coalesce" key of a run of "tools.setBrush" (a slider dragged in
  // the brush panel) and the brush from before its first command, so the run logs as one change.
  struct BrushGesture {
    std::string key;
    paint::BrushSettings before;
  };
  std::optional<BrushGesture> brush_gesture;
  QuickMaskOptions quick_mask;
  bool channel_restriction = false;
  // The measurement log of every document together, with the last row id handed out (ids are never
  // reused), the number of the last recorded measurement and which data points each source records.
  std::vector<doc::MeasurementLogRow> measurement_log;
  uint64_t measurement_log_last_id = 0;
  uint64_t measurement_counter = 0;
  MeasurementDataPoints data_points = default_measurement_data_points();
  JobTable jobs;

  Engine() = default;
  Engine(Engine&&) = default;
  Engine& operator=(Engine&&) = default;
  // Slots go first; the job table then cancels whatever still runs.
  ~Engine();
};

// A new engine: no documents, default preferences and colour settings, the commands of `catalogue` (none
// without one). No disk access.
Engine new_engine(std::shared_ptr<const Catalogue> catalogue = nullptr);

// The slot of the active document; null when none is active or the index is out of range.
DocumentSlot* active_slot(Engine& engine);
const DocumentSlot* active_slot(const Engine& engine);

DocumentSlot new_document_slot(doc::Document document, std::optional<std::string> path);
// Gives the document a fresh id while an open document has its id (checking all slots again each
// time), builds its slot with the history limit and budget from the preferences, appends it and
// makes it active. Returns the new index.
size_t add_document(Engine& engine, doc::Document document, std::optional<std::string> path = {});
size_t add_document_slot(Engine& engine, DocumentSlot slot);

struct CloseOutcome {
  std::optional<DocumentSlot> slot;  // the removed slot
  std::optional<std::string> error;  // the smart-object write-back failed; nothing was removed
};
// Removes the slot after writing a modified smart-object contents document back and finishing the
// slot's jobs. The same document stays active when another slot closes. An index out of range
// removes nothing.
CloseOutcome close_document(Engine& engine, size_t index);

// The active layer of the active document, or "no document open" / "no active layer".
base::expected<const doc::Layer*, std::string> active_layer(const Engine& engine);
base::expected<bool, CommandError> make_layer_active(Engine& engine, doc::LayerId id);

void prune_layer_selection(DocumentSlot& slot);
void restore_layer_selection(DocumentSlot& slot, LayerSelection selection);
std::vector<doc::LayerId> selected_layers_in_order(const DocumentSlot& slot);
// How many layers selected_layers_in_order gives, without building the list.
size_t selected_layer_count(const DocumentSlot& slot);

bool undo(Engine& engine);
bool redo(Engine& engine);

// Sets every slot's history limit and budget from the preferences and trims each history.
void apply_performance_prefs(Engine& engine);

// Whether a running job belongs to the document with this id.
bool job_runs_on(const Engine& engine, uint64_t document_id);

}  // namespace qv::engine
