/*
 * Answers whether a command can run, reusing earlier answers for as long as a snapshot of the
 * engine state compares equal. Each query reads the state into probe_ and compares it with key_;
 * on a difference the two swap and answers_ is emptied, so a stored answer belongs to the state in
 * key_. Answers are filled in one spec at a time, as they are asked for.
 */
#include "engine/availability_memo.hpp"

#include "engine/dispatch.hpp"

namespace qv::engine {

void AvailabilityMemo::read_key(const Engine& engine, Key& key) {
  key.engine = &engine;
  // Assigned only on a change, which spares the reference count updates when the catalogue is the
  // same.
  if (key.catalogue != engine.catalogue) key.catalogue = engine.catalogue;
  key.slots = engine.slots.size();
  key.active = engine.active_document;
  const DocumentSlot* slot = active_slot(engine);
  key.document = slot ? slot->document.get() : nullptr;
  // The document pointer is not owning, so a later document could sit at the same address; the id
  // and revisions help tell the two apart.
  key.document_id = key.document ? key.document->id : 0;
  key.revision = slot ? slot->revision : 0;
  key.saved_revision = slot ? slot->saved_revision : 0;
  key.undo = slot ? slot->history.undo.size() : 0;
  key.redo = slot ? slot->history.redo.size() : 0;
  key.isolated = slot ? slot->isolated_layers.size() : 0;
  key.has_path = slot && slot->path.has_value();
  key.as_opened = slot && slot->as_opened.has_value();
  key.active_layer = slot ? slot->active_layer_id : std::nullopt;
  // An empty slot stands in when none is active, so the assigns below clear the lists while
  // keeping their capacity.
  static const DocumentSlot kNoSlot;
  const DocumentSlot& s = slot ? *slot : kNoSlot;
  key.selected_layers.assign(s.selected_layers.begin(), s.selected_layers.end());
  const ChannelViewState& view = s.channel_view;
  key.hidden_components.assign(view.hidden_components.begin(), view.hidden_components.end());
  key.visible_alphas.assign(view.visible_alphas.begin(), view.visible_alphas.end());
  key.target_channel = view.target_channel;
  key.mask_target_layer = view.mask_target_layer;
  key.mask_edit = view.mask_edit;
  key.quick_mask_hidden = view.quick_mask_hidden;
  key.mask_target = view.mask_target;
  key.clipboard = engine.clipboard.has_value();
  key.layer_style = engine.copied_layer_style.has_value();
  key.type_styles = engine.default_type_styles.has_value();
  key.find_cursor = engine.find_cursor.has_value();
  key.slices_locked = engine.remembered_settings.slices_locked;
  key.in_script_event = engine.remembered_settings.in_script_event;
  key.channel_restriction = engine.channel_restriction;
  key.current_pattern = engine.current_pattern.has_value();
  const FadeRecord none;
  const FadeRecord& fade = engine.fade_record ? *engine.fade_record : none;
  key.fade = engine.fade_record.has_value();
  key.fade_mask = fade.mask;
  key.fade_document = fade.document;
  key.fade_revision = fade.revision;
  key.fade_layer = fade.layer;
  key.prefs_revision = engine.prefs_revision;
  key.preset_library_revision = engine.preset_library_revision;
  key.smart_object_links = engine.smart_object_links.size();
  key.patterns = engine.patterns.size();
  key.custom_shapes = engine.custom_shapes.size();
  key.style_groups = engine.style_groups.size();
  key.tool_presets = engine.tool_presets.size();
  key.command_log = engine.command_log.size();
  // The id is compared as well as the count, since a log of equal length can end in another
  // command.
  if (engine.command_log.empty())
    key.last_command.clear();
  else if (key.last_command != engine.command_log.back().id)
    key.last_command = engine.command_log.back().id;
}

bool AvailabilityMemo::available(const Engine& engine, std::string_view id) {
  const CommandSpec* spec = find_command_spec(engine, id);
  if (!spec) return false;
  read_key(engine, probe_);
  if (!filled_ || !(probe_ == key_)) {
    // Swapping keeps the buffers of both keys for reuse; the old state left in probe_ is
    // overwritten by the next read_key.
    std::swap(key_, probe_);
    answers_.clear();
    filled_ = true;
  }
  auto it = answers_.find(spec);
  // A check returns a refusal reason, so an empty result is stored as true.
  if (it == answers_.end()) it = answers_.emplace(spec, !spec->available(engine).has_value()).first;
  return it->second && !check_no_running_job(engine, id, spec->changes_document).has_value();
}

}  // namespace qv::engine
