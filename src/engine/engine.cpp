// The engine record, its document slots, the layer selection that follows each slot's document, and
// undo and redo.
#include "engine/engine.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <new>
#include <span>
#include <unordered_set>

#include "compose/content.hpp"
#include "compose/fx_cache.hpp"
#include "compose/mask.hpp"
#include "compose/shape.hpp"
#include "doc/tree.hpp"
#include "engine/channel_view.hpp"
#include "engine/closed_documents.hpp"
#include "engine/layer_ids.hpp"
#include "engine/plugin_folder.hpp"
#include "paint/brush_library.hpp"
#include "presets/builtin_presets.hpp"
#include "presets/gradient_presets.hpp"
#include "presets/style_presets.hpp"

namespace qv::engine {

Engine::~Engine() {
  // Slots go before the job table, which then asks every job that still runs to stop.
  slots.clear();
  active_document.reset();
}

Engine new_engine(std::shared_ptr<const Catalogue> catalogue) {
  Engine e;
  e.catalogue = catalogue ? std::move(catalogue) : empty_catalogue();
  e.color_settings = prefs::default_color_settings();
  e.preferences = prefs::default_preferences();
  // Built once per process: its tips are immutable and shared, so an engine's copy costs only the list
  // (throw-away engines and every test make many).
  static const std::vector<paint::BrushPreset> library = paint::default_brush_library();
  e.brush_presets.presets = library;
  // The same for the other built-in libraries: making them takes most of a millisecond, which every
  // throw-away engine (the Layer Style dialog's preview makes one per change) would pay again.
  static const auto tool_presets = presets::builtin_tool_presets();
  static const auto patterns = presets::builtin_patterns();
  static const auto pattern_groups = presets::builtin_pattern_groups(patterns);
  static const auto shape_groups = presets::builtin_custom_shapes();
  static const auto style_groups = presets::builtin_style_groups();
  static const auto gradient_library = presets::builtin_gradient_groups();
  e.tool_presets = tool_presets;
  e.patterns = patterns;
  e.pattern_groups = pattern_groups;
  e.shape_groups = shape_groups;
  e.style_groups = style_groups;
  e.gradient_library = gradient_library;
  return e;
}

DocumentSlot* active_slot(Engine& engine) {
  if (!engine.active_document || *engine.active_document >= engine.slots.size()) return nullptr;
  return &engine.slots[*engine.active_document];
}

const DocumentSlot* active_slot(const Engine& engine) {
  if (!engine.active_document || *engine.active_document >= engine.slots.size()) return nullptr;
  return &engine.slots[*engine.active_document];
}

DocumentSlot new_document_slot(doc::Document document, std::optional<std::string> path) {
  DocumentSlot slot;
  if (!document.layers.empty()) {
    const doc::LayerId top = document.layers.back().id;
    slot.active_layer_id = top;
    slot.selection_anchor = top;
    slot.selected_layers = {top};
  }
  slot.document = std::make_shared<const doc::Document>(std::move(document));
  slot.path = std::move(path);
  slot.history.current_selection = slot.layer_selection();
  return slot;
}

size_t add_document_slot(Engine& engine, DocumentSlot slot) {
  slot.history.limit = prefs::history_limit_from(engine.preferences.performance);
  slot.history.budget = prefs::history_budget_from(engine.preferences.performance);
  engine.slots.push_back(std::move(slot));
  engine.active_document = engine.slots.size() - 1;
  return engine.slots.size() - 1;
}

size_t add_document(Engine& engine, doc::Document document, std::optional<std::string> path) {
  for (bool clash = true; clash;) {
    clash = std::any_of(engine.slots.begin(), engine.slots.end(),
                        [&](const DocumentSlot& s) { return s.document->id == document.id; });
    if (clash) document.id = doc::next_layer_id();
  }
  return add_document_slot(engine, new_document_slot(std::move(document), std::move(path)));
}

bool job_runs_on(const Engine& engine, uint64_t document_id) {
  return std::any_of(engine.jobs.running_jobs.begin(), engine.jobs.running_jobs.end(),
                     [&](const Job& j) { return j.document == document_id; });
}

namespace {

struct ClosedHooks {
  std::mutex lock;
  std::vector<DocumentClosedHook> hooks;
};

ClosedHooks& closed_hooks() {
  static ClosedHooks* hooks = new ClosedHooks;  // never destroyed: engines close documents at exit
  return *hooks;
}

void document_closed(const Engine& engine, uint64_t id) {
  if (std::any_of(engine.slots.begin(), engine.slots.end(), [&](const DocumentSlot& s) { return s.document->id == id; }))
    return;
  std::vector<DocumentClosedHook> hooks;
  {
    ClosedHooks& h = closed_hooks();
    const std::lock_guard guard(h.lock);
    try {
      hooks = h.hooks;
    } catch (const std::bad_alloc&) {
      return;  // the entries stay until their stores evict them
    }
  }
  for (DocumentClosedHook hook : hooks) hook(id);
}

}  // namespace

void add_document_closed_hook(DocumentClosedHook hook) {
  ClosedHooks& h = closed_hooks();
  const std::lock_guard guard(h.lock);
  if (std::find(h.hooks.begin(), h.hooks.end(), hook) == h.hooks.end()) h.hooks.push_back(hook);
}

void drop_render_caches() {
  (void)compose::purge_effect_cache();
  compose::mask_cache_clear();
  compose::shape_cache_clear();
  compose::nonzero_bounds_cache_clear();
}

CloseOutcome close_document(Engine& engine, size_t index) {
  CloseOutcome out;
  if (index >= engine.slots.size()) return out;
  const uint64_t id = engine.slots[index].document->id;

  if (engine.slots[index].modified()) {
    for (const SmartObjectLink& link : engine.smart_object_links) {
      if (link.contents != id) continue;
      // Losing the edits of a contents document silently is worse than keeping it open: the slot
      // stays and the caller reports why.
      std::optional<std::string> error =
          engine.write_back_smart_object
              ? engine.write_back_smart_object(engine, link, engine.slots[index])
              : std::optional<std::string>("the smart object could not be updated");
      if (error) {
        out.error = std::move(error);
        return out;
      }
    }
  }
  std::erase_if(engine.smart_object_links,
                [&](const SmartObjectLink& l) { return l.contents == id || l.parent == id; });

  std::vector<uint64_t> jobs;
  for (const Job& j : engine.jobs.running_jobs)
    if (j.document == id) jobs.push_back(j.id);
  for (uint64_t j : jobs) finish_job(engine, j);

  out.slot = std::move(engine.slots[index]);
  engine.slots.erase(engine.slots.begin() + static_cast<ptrdiff_t>(index));

  if (engine.slots.empty()) {
    engine.active_document.reset();
  } else if (!engine.active_document || *engine.active_document == index) {
    engine.active_document = std::min(index, engine.slots.size() - 1);
  } else if (*engine.active_document > index) {
    // Another document closed below the active one: the active document keeps being the same one.
    engine.active_document = *engine.active_document - 1;
  } else if (*engine.active_document >= engine.slots.size()) {
    engine.active_document = engine.slots.size() - 1;
  }
  document_closed(engine, id);
  return out;
}

base::expected<const doc::Layer*, std::string> active_layer(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(std::string("no document open"));
  if (!slot->active_layer_id) return base::unexpected(std::string("no active layer"));
  // The menus ask this for many rows every frame: the search keeps no path, so it allocates nothing.
  const doc::Layer* layer = doc::find_layer(*slot->document, *slot->active_layer_id);
  if (!layer) return base::unexpected(std::string("no active layer"));
  return layer;
}

base::expected<bool, CommandError> make_layer_active(Engine& engine, doc::LayerId id) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return base::unexpected(CommandError::no_active_document());
  if (!doc::find_layer(*slot->document, id)) return base::unexpected(CommandError::no_such_layer(id));
  slot->active_layer_id = id;
  slot->selected_layers = {id};
  slot->selection_anchor = id;
  const bool was_saved = !slot->modified();
  ++slot->revision;
  if (was_saved) slot->saved_revision = slot->revision;
  slot->dirty_region = geom::Rect{0, 0, 0, 0};
  return true;
}

namespace {

// Every layer id in tree order (a group before its children) until `visit` answers false, without building
// index paths: the selection bookkeeping runs on every click and key press, in documents of thousands of
// layers.
template <typename Visit>
bool visit_layer_ids(std::span<const doc::Layer> layers, Visit& visit) {
  for (const doc::Layer& l : layers) {
    if (!visit(l.id)) return false;
    if (const doc::GroupContent* g = l.group(); g && !visit_layer_ids(g->children, visit)) return false;
  }
  return true;
}

// A set of wanted ids with the range they span: most layers of a big document fall outside it, and the
// walk stops once every wanted id has been met. A selection of a few layers, the usual case, is kept
// inline: the panels ask about it every frame and a hash set would allocate each time.
struct WantedIds {
  static constexpr size_t kInline = 16;
  std::array<doc::LayerId, kInline> few{};
  size_t few_count = 0;
  std::unordered_set<doc::LayerId> many;
  bool use_many = false;
  doc::LayerId lo = 0, hi = 0;

  explicit WantedIds(std::span<const doc::LayerId> wanted) {
    if (wanted.empty()) return;
    const auto [min, max] = std::minmax_element(wanted.begin(), wanted.end());
    lo = *min, hi = *max;
    if (wanted.size() > kInline) {
      use_many = true;
      many.insert(wanted.begin(), wanted.end());
      return;
    }
    for (doc::LayerId id : wanted)
      if (std::find(few.begin(), few.begin() + static_cast<std::ptrdiff_t>(few_count), id) ==
          few.begin() + static_cast<std::ptrdiff_t>(few_count))
        few[few_count++] = id;
  }
  // True once when `id` is wanted and met for the first time.
  bool take(doc::LayerId id) {
    if (id < lo || id > hi) return false;
    if (use_many) return many.erase(id) > 0;
    const auto end = few.begin() + static_cast<std::ptrdiff_t>(few_count);
    const auto it = std::find(few.begin(), end, id);
    if (it == end) return false;
    *it = few[--few_count];
    return true;
  }
  bool done() const { return use_many ? many.empty() : few_count == 0; }
};

// The selection the slot's commands act on: the selected layers when the active one is among them,
// else the active layer alone.
std::span<const doc::LayerId> acted_on_ids(const DocumentSlot& slot) {
  const auto& sel = slot.selected_layers;
  if (std::find(sel.begin(), sel.end(), *slot.active_layer_id) != sel.end()) return sel;
  return {&*slot.active_layer_id, 1};
}

}  // namespace

std::unordered_set<doc::LayerId> existing_layer_ids(const doc::Document& document, std::span<const doc::LayerId> ids) {
  WantedIds unseen(ids);
  std::unordered_set<doc::LayerId> found;
  auto visit = [&](doc::LayerId id) {
    if (unseen.take(id)) found.insert(id);
    return !unseen.done();
  };
  if (!unseen.done()) visit_layer_ids(document.layers, visit);
  return found;
}

void prune_layer_selection(DocumentSlot& slot) {
  if (!slot.active_layer_id) {
    slot.selected_layers.clear();
    return;
  }
  const doc::LayerId active = *slot.active_layer_id;
  auto& sel = slot.selected_layers;
  if (std::find(sel.begin(), sel.end(), active) == sel.end()) {
    sel = {active};
  } else {
    const std::unordered_set<doc::LayerId> existing = existing_layer_ids(*slot.document, sel);
    std::unordered_set<doc::LayerId> kept;
    std::vector<doc::LayerId> out;
    for (doc::LayerId id : sel)
      if (existing.contains(id) && kept.insert(id).second) out.push_back(id);
    sel = std::move(out);
  }
  if (slot.selection_anchor && std::find(sel.begin(), sel.end(), *slot.selection_anchor) == sel.end())
    slot.selection_anchor = active;
}

void restore_layer_selection(DocumentSlot& slot, LayerSelection selection) {
  const doc::Document& d = *slot.document;
  if (selection.active && doc::find_layer(d, *selection.active)) {
    slot.active_layer_id = selection.active;
    slot.selected_layers = std::move(selection.selected);
  } else if (!slot.active_layer_id || !doc::find_layer(d, *slot.active_layer_id)) {
    slot.active_layer_id = d.layers.empty() ? std::nullopt : std::optional<doc::LayerId>(d.layers.back().id);
  }
  prune_layer_selection(slot);
}

std::vector<doc::LayerId> selected_layers_in_order(const DocumentSlot& slot) {
  if (!slot.active_layer_id) return {};
  WantedIds wanted(acted_on_ids(slot));
  std::vector<doc::LayerId> out;
  auto take = [&](doc::LayerId id) {
    if (wanted.take(id)) out.push_back(id);
    return !wanted.done();
  };
  visit_layer_ids(slot.document->layers, take);
  return out;
}

size_t selected_layer_count(const DocumentSlot& slot) {
  if (!slot.active_layer_id) return 0;
  WantedIds wanted(acted_on_ids(slot));
  size_t count = 0;
  auto take = [&](doc::LayerId id) {
    if (wanted.take(id)) ++count;
    return !wanted.done();
  };
  visit_layer_ids(slot.document->layers, take);
  return count;
}

namespace {

bool step_history(Engine& engine, bool forward) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot) return false;
  if (job_runs_on(engine, slot->document->id)) return false;
  slot->last_coalesce_key.reset();
  auto state = forward ? take_redo_state(slot->history, slot->document)
                       : take_undo_state(slot->history, slot->document);
  if (!state) return false;
  slot->document = std::move(state->first);
  restore_layer_selection(*slot, std::move(state->second));
  normalize_channel_targets(*slot);  // the history does not keep the view: it follows the restored document
  ++slot->revision;
  slot->dirty_region.reset();
  return true;
}

}  // namespace

bool undo(Engine& engine) {
  return step_history(engine, false);
}
bool redo(Engine& engine) {
  return step_history(engine, true);
}

void apply_performance_prefs(Engine& engine) {
  for (auto& slot : engine.slots) {
    slot.history.limit = prefs::history_limit_from(engine.preferences.performance);
    slot.history.budget = prefs::history_budget_from(engine.preferences.performance);
    trim_history_to_budget(slot.history, slot.document);
  }
  // The compositor's effect cache reads its budget on worker threads; it is written whole.
  compose::fx_cache_budget.store(
      compose::fx_cache_budget_for_mb(engine.preferences.performance.effect_cache_mb),
      std::memory_order_relaxed);
  apply_additional_plugins_folder(engine.preferences.plug_ins.use_additional_plugins_folder,
                                  engine.preferences.plug_ins.additional_plugins_folder);
}

}  // namespace qv::engine
