// The command dispatcher and the bookkeeping after each successful command.
#include "engine/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "doc/tree.hpp"
#include "engine/closed_documents.hpp"
#include "engine/engine.hpp"
#include "engine/file_parameters.hpp"
#include "engine/layer_slices.hpp"
#include "engine/params.hpp"
#include "engine/script_events.hpp"
#include "paint/brush_state.hpp"

namespace qv::engine {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool exempt_from_job_rule(std::string_view id) {
  static constexpr std::array<std::string_view, 7> kPrefixes{
      "jobs.", "view.", "tools.", "window.", "help.", "brush.presets.", "gradient.presets."};
  static constexpr std::array<std::string_view, 7> kExact{
      "file.new",         "file.close",         "file.closeAll",         "edit.menus",
      "edit.preferences", "edit.colorSettings", "edit.keyboardShortcuts"};
  for (auto p : kPrefixes)
    if (starts_with(id, p)) return true;
  return std::find(kExact.begin(), kExact.end(), id) != kExact.end();
}

const Job* first_job_on_active_document(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return nullptr;
  for (const Job& j : engine.jobs.running_jobs)
    if (j.document == slot->document->id) return &j;
  return nullptr;
}

// A non-negative JSON integer, written without fraction or exponent.
std::optional<uint64_t> whole_number(const nlohmann::json& params, std::string_view key) {
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(key);
  if (it == params.end()) return std::nullopt;
  return json_index(&*it);
}

Availability check_available(Engine& engine, const CommandSpec& spec, const nlohmann::json& params) {
  // Smart-filter commands name their layer; whether they can run is judged with that layer active.
  if (starts_with(spec.id, "layer.smartFilter.")) {
    const auto layer = whole_number(params, "layer");
    DocumentSlot* slot = active_slot(engine);
    if (layer && slot && doc::find_layer(*slot->document, *layer)) {
      const auto saved = slot->active_layer_id;
      const size_t index = *engine.active_document;
      slot->active_layer_id = *layer;
      Availability answer = spec.available(engine);
      if (index < engine.slots.size()) engine.slots[index].active_layer_id = saved;
      return answer;
    }
  }
  return spec.available(engine);
}

// The "target" value resolves to the layer's own pixels.
bool targets_layer_pixels(const nlohmann::json& params) {
  if (!params.is_object()) return true;
  auto it = params.find("target");
  if (it == params.end()) return true;
  if (it->is_string()) return *it != "mask" && *it != "quickMask";
  if (it->is_object() && it->contains("channel")) return false;
  return true;
}

void reset_context(Engine& engine) {
  engine.allow_background = false;
  engine.coalesce_key.reset();
  engine.component_target.reset();
}

}  // namespace

void set_default_target(const DocumentSlot& slot, nlohmann::json& params) {
  const doc::Document& d = *slot.document;
  const ChannelTarget& t = slot.channel_view.target_channel;
  nlohmann::json target;
  if (t.kind == ChannelTarget::Kind::Alpha) {
    if (t.index < d.channels.size()) target = nlohmann::json{{"channel", t.index}};
  } else if (t.kind == ChannelTarget::Kind::None) {
    if (d.quick_mask)
      target = "quickMask";
    else if (active_layer_mask_target(slot))
      target = "mask";
  }
  if (target.is_null()) return;
  if (params.is_null()) params = nlohmann::json::object();
  params["target"] = std::move(target);
}

bool accepts_pixel_target(std::string_view id) {
  static constexpr std::array<std::string_view, 29> kExact{"plugin.run",
                                                           "paint.burn",
                                                           "paint.blur",
                                                           "edit.fill",
                                                           "paint.dodge",
                                                           "paint.stroke",
                                                           "paint.pencil",
                                                           "paint.bucket",
                                                           "paint.sponge",
                                                           "paint.smudge",
                                                           "paint.sharpen",
                                                           "paint.gradient",
                                                           "paint.mixerBrush",
                                                           "image.applyImage",
                                                           "paint.cloneStamp",
                                                           "paint.spotHealing",
                                                           "paint.healingBrush",
                                                           "paint.historyBrush",
                                                           "edit.fillForeground",
                                                           "edit.fillBackground",
                                                           "edit.fillForegroundPreserve",
                                                           "edit.fillBackgroundPreserve",
                                                           "edit.stroke",
                                                           "edit.transform",
                                                           // The fixed turns and mirrors run edit.transform
                                                           // as their own step and pass it this target.
                                                           "edit.transform.rotate180",
                                                           "edit.transform.rotate90Cw",
                                                           "edit.transform.rotate90Ccw",
                                                           "edit.transform.flipHorizontal",
                                                           "edit.transform.flipVertical"};
  if (starts_with(id, "filter.") || starts_with(id, "image.adjustments.")) return true;
  return std::find(kExact.begin(), kExact.end(), id) != kExact.end();
}

namespace {

bool active_layer_has_mask(const DocumentSlot& slot, doc::LayerId id) {
  if (!slot.document || !slot.active_layer_id || id != *slot.active_layer_id) return false;
  auto path = doc::find_layer_path(*slot.document, id);
  const doc::Layer* layer = path ? doc::layer_at_path(*slot.document, *path) : nullptr;
  return layer && layer->mask.has_value();
}

}  // namespace

bool active_layer_mask_target(const DocumentSlot& slot) {
  const ChannelViewState& view = slot.channel_view;
  return (view.mask_edit || view.mask_target) && active_layer_has_mask(slot, view.mask_target_layer);
}

bool active_layer_mask_view(const DocumentSlot& slot) {
  return slot.channel_view.mask_target && active_layer_has_mask(slot, slot.channel_view.mask_target_layer);
}

void set_layer_mask_edit_target(DocumentSlot& slot, bool on) {
  ChannelViewState& view = slot.channel_view;
  if (on && slot.active_layer_id && active_layer_has_mask(slot, *slot.active_layer_id)) {
    if (view.mask_target_layer != *slot.active_layer_id) view.mask_target.reset();
    view.mask_target_layer = *slot.active_layer_id;
    view.mask_edit = true;
    return;
  }
  view.mask_edit = false;
  view.mask_target.reset();
}

Availability check_no_running_job(const Engine& engine, std::string_view id, bool changes_document) {
  if (!changes_document || exempt_from_job_rule(id)) return std::nullopt;
  return running_job_reason(engine);
}

Availability running_job_reason(const Engine& engine) {
  if (const Job* job = first_job_on_active_document(engine)) {
    const JobRecord record = snapshot_job(*job);
    return fmt::format(
        "\u201c{}\u201d is still running on this document; wait for it to finish or cancel it (Esc)",
        record.label);
  }
  return std::nullopt;
}

bool is_command_available(const Engine& engine, std::string_view id) {
  return !command_unavailable_reason(engine, id).has_value();
}

Availability command_unavailable_reason(const Engine& engine, std::string_view id) {
  const CommandSpec* spec = find_command_spec(engine, id);
  if (!spec) return CommandError::unknown_command(id).text();
  if (Availability reason = spec->available(engine)) return reason;
  return check_no_running_job(engine, id, spec->changes_document);
}

CommandResult execute_command(Engine& engine, std::string_view id, nlohmann::json params,
                              bool allow_background) {
  const CommandSpec* spec = find_command_spec(engine, id);
  if (!spec) return command_error(CommandError::unknown_command(id));
  return execute_spec(engine, *spec, std::move(params), allow_background);
}

CommandResult execute_spec(Engine& engine, const CommandSpec& spec, nlohmann::json params,
                           bool allow_background) {
  const std::string_view id = spec.id;
  if (!params.is_null() && !params.is_object())
    return command_error(CommandError::invalid_params(id, "params must be a JSON object"));
  if (Availability reason = check_available(engine, spec, params))
    return command_error(CommandError::not_available(id, *reason));
  if (Availability reason = check_no_running_job(engine, id, spec.changes_document))
    return command_error(CommandError::not_available(id, *reason));
  // A file the caller did not say may go is never written over: the window has asked by now.
  if (spec.targets && !overwrite_given(params))
    if (auto kept = refuse_replacing(existing_targets(spec.targets(engine, params)), params, id); !kept)
      return command_error(std::move(kept.error()));

  engine.coalesce_key.reset();
  if (params.is_object()) {
    auto it = params.find("coalesce");
    if (it != params.end() && it->is_string()) engine.coalesce_key = it->get<std::string>();
  }

  nlohmann::json args = params;
  std::optional<std::string_view> kind;
  if (id.size() >= 25 && starts_with(id, "layer.newAdjustmentLayer."))
    kind = id.substr(25);
  else if (id.size() >= 18 && starts_with(id, "image.adjustments."))
    kind = id.substr(18);
  if (kind) {
    if (args.is_null()) args = nlohmann::json::object();
    args["__kind"] = std::string(*kind);
  }

  const DocumentSlot* slot = active_slot(engine);
  const bool pixel_command = accepts_pixel_target(id);
  if (pixel_command && slot && !(args.is_object() && args.contains("target")))
    set_default_target(*slot, args);
  engine.component_target.reset();
  if (pixel_command && slot && targets_layer_pixels(args) &&
      slot->channel_view.target_channel.kind == ChannelTarget::Kind::Component)
    engine.component_target = slot->channel_view.target_channel.index;
  engine.allow_background = allow_background;
  const bool had_documents = !engine.slots.empty();

  CommandResult result = [&]() -> CommandResult {
    try {
      return spec.run(engine, args);
    } catch (...) {
      return command_error(current_fault_error(id));
    }
  }();

  reset_context(engine);
  // However the last document went (a close, a close of all, a command that replaces its sources), the
  // compositor's stores and the tile pool hold what the closed documents were drawn from, and serve
  // nothing until a new one is drawn; the smart-object renderings went with their documents as each
  // closed.
  if (had_documents && engine.slots.empty()) {
    drop_render_caches();
    give_back_memory();
  }
  std::optional<Job> pending = std::move(engine.jobs.pending_job);
  engine.jobs.pending_job.reset();

  if (!result.has_value()) {
    if (pending && pending->progress) pending->progress->cancel();
    return result;
  }
  if (!pending) {
    after_command(engine, id, params, spec.changes_document);
    return result;
  }
  pending->command = std::string(id);
  pending->params = std::move(params);
  pending->changes_document = spec.changes_document;
  const uint64_t job_id = pending->id;
  queue_job(engine, std::move(*pending));
  return StartedJob{job_id};
}

CommandResult execute_command_and_wait(Engine& engine, std::string_view id, nlohmann::json params) {
  CommandResult r = execute_command(engine, id, std::move(params), false);
  if (const StartedJob* job = started_job(r)) return wait_for_command_job(engine, job->id);
  return r;
}

CommandResult run_command_by_id(Engine& engine, std::string_view id, nlohmann::json params) {
  const CommandSpec* spec = find_command_spec(engine, id);
  if (!spec) return command_error(CommandError::unknown_command(id));
  if (Availability reason = spec->available(engine))
    return command_error(CommandError::not_available(id, *reason));
  return spec->run(engine, params);
}

doc::Document& make_document_mut(DocumentSlot& slot) {
  // Always a new box: a job that holds a weak reference to the old snapshot must see it is gone.
  auto fresh = std::make_shared<doc::Document>(*slot.document);
  doc::Document& ref = *fresh;
  slot.document = std::move(fresh);
  return ref;
}

namespace {

bool is_fadeable(std::string_view id) {
  static constexpr std::array<std::string_view, 6> kExact{"edit.fill",          "edit.stroke",
                                                          "image.autoTone",     "image.autoColor",
                                                          "image.autoContrast", "edit.contentAwareFill"};
  if (starts_with(id, "filter.") || starts_with(id, "image.adjustments.") || starts_with(id, "paint."))
    return true;
  return std::find(kExact.begin(), kExact.end(), id) != kExact.end();
}

// A layer's pixel surface: its raster, or the cached raster of a text, shape or smart-object layer.
const raster::Surface* pixel_surface(const doc::Layer* layer) {
  if (!layer) return nullptr;
  return std::visit(
      [](const auto& c) -> const raster::Surface* {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, raster::Surface>) {
          return &c;
        } else if constexpr (std::is_same_v<T, doc::TextContent> || std::is_same_v<T, vector::ShapeContent> ||
                             std::is_same_v<T, doc::SmartObject>) {
          return c.cache ? &*c.cache : nullptr;
        } else {
          return nullptr;
        }
      },
      layer->content);
}

// Two surfaces are the same stored pixels when they hold the very same shared tiles under the same
// keys (copies share tiles; an edit replaces the tiles it writes).
bool same_stored_pixels(const raster::Surface* a, const raster::Surface* b) {
  if (!a || !b) return a == b;
  if (a->format != b->format || a->default_pixel != b->default_pixel || a->tiles.size() != b->tiles.size())
    return false;
  return std::equal(a->tiles.begin(), a->tiles.end(), b->tiles.begin(),
                    [](const auto& x, const auto& y) { return x.first == y.first && x.second == y.second; });
}

void record_fade(Engine& engine, std::string_view id) {
  DocumentSlot* slot = active_slot(engine);
  if (!slot || !slot->active_layer_id) return;
  const doc::LayerId layer_id = *slot->active_layer_id;
  FadeRecord fade;
  fade.label = slot->history.undo.empty() ? std::string(id) : slot->history.current_label;
  const doc::Layer* now = doc::find_layer(*slot->document, layer_id);
  if (now && now->mask && !slot->history.undo.empty()) {
    const doc::Layer* before = doc::find_layer(*slot->history.undo.back().document, layer_id);
    const bool pixels_same = same_stored_pixels(pixel_surface(before), pixel_surface(now));
    const bool mask_changed =
        !before || !before->mask || !same_stored_pixels(&before->mask->surface, &now->mask->surface);
    fade.mask = pixels_same && mask_changed;
  }
  fade.document = slot->document->id;
  fade.revision = slot->revision;
  fade.layer = layer_id;
  engine.fade_record = std::move(fade);
}

// Only an engine that owns a preset store writes it, and only when the list moved since the last write
// (or was never written): engines made for a batch run or a preview start with the built-in library
// and must not replace the user's brushes with it.
void save_brushes_when_changed(Engine& engine) {
  paint::BrushPresetState& brushes = engine.brush_presets;
  if (!brushes.store || !engine.save_brush_presets) return;
  if (brushes.store->saved_at_revision == brushes.revision) return;
  engine.save_brush_presets(*brushes.store, brushes.presets);
  brushes.store->saved_at_revision = brushes.revision;
}

// The log is read newest first, for the last transform and the last filter to repeat; a session that
// runs for days (the control port) would otherwise keep every edit's parameters. Past twice the kept
// length the oldest entries go, all but the newest of each id that is looked for by id ("edit.transform"
// and the filters), which stay, in their order, ahead of the kept ones.
constexpr size_t kCommandLogKept = 4096;

bool looked_up_by_id(const std::string& id) {
  return id == "edit.transform" || id.starts_with("filter.");
}

void trim_command_log(std::vector<CommandLogEntry>& log) {
  if (log.size() <= 2 * kCommandLogKept) return;
  const size_t cut = log.size() - kCommandLogKept;
  std::vector<CommandLogEntry> kept;
  for (size_t i = cut; i-- > 0;) {
    if (!looked_up_by_id(log[i].id)) continue;
    const auto same = [&](const CommandLogEntry& e) { return e.id == log[i].id; };
    if (std::any_of(kept.begin(), kept.end(), same) || std::any_of(log.begin() + cut, log.end(), same)) continue;
    kept.push_back(std::move(log[i]));
  }
  std::reverse(kept.begin(), kept.end());
  const size_t head = kept.size();
  std::move(kept.begin(), kept.end(), log.begin());
  log.erase(log.begin() + head, log.begin() + cut);
}

void log_command(Engine& engine, std::string_view id, const nlohmann::json& params) {
  // Brush changes dragged in one gesture carry one "coalesce" key and stay one log entry.
  if (merge_into_command_log(engine, id, params)) return;
  engine.command_log.push_back(CommandLogEntry{std::string(id), params});
  trim_command_log(engine.command_log);
}

}  // namespace

bool merge_into_command_log(Engine& engine, std::string_view id, const nlohmann::json& params) {
  if (id != "tools.setBrush" || !params.is_object()) return false;
  const auto key = params.find("coalesce");
  if (key == params.end() || !key->is_string()) return false;
  const std::string& k = key->get_ref<const std::string&>();
  if (!engine.brush_gesture || engine.brush_gesture->key != k) return false;
  if (engine.command_log.empty()) return false;
  CommandLogEntry& last = engine.command_log.back();
  if (last.id != id || !last.params.is_object()) return false;
  const auto last_key = last.params.find("coalesce");
  if (last_key == last.params.end() || !last_key->is_string() || last_key->get_ref<const std::string&>() != k)
    return false;
  // The whole gesture as one change: replayed on the brush from before it, it gives the brush now.
  nlohmann::json diff = paint::brush_settings_diff(engine.brush_gesture->before, engine.tool_settings.settings);
  last.params = nlohmann::json{{"brush", std::move(diff)}, {"coalesce", k}};
  return true;
}

void after_command(Engine& engine, std::string_view id, const nlohmann::json& params, bool changes_document) {
  if (DocumentSlot* slot = active_slot(engine);
      slot && (slot->channel_view.mask_target || slot->channel_view.mask_edit)) {
    if (!active_layer_mask_target(*slot)) {
      slot->channel_view.mask_target.reset();
      slot->channel_view.mask_edit = false;
    }
  }
  if (is_fadeable(id)) record_fade(engine, id);
  if (DocumentSlot* slot = active_slot(engine)) refresh_layer_slices(*slot);
  save_brushes_when_changed(engine);
  if (changes_document) log_command(engine, id, params);
  // Last, so that bound steps see the document the command made or the documents it left.
  if (id == "file.new")
    (void)fire_script_event(engine, "newDocument");
  else if (id == "file.close" || id == "file.closeAll" || id == "file.closeOthers")
    (void)fire_script_event(engine, "closeDocument");
}

}  // namespace qv::engine
