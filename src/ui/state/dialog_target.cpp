/*
 * A dialog's JSON fields carry the ids of the document and layer it was opened on, and every
 * lookup resolves those ids again in the engine's present slots, so a closed or deleted target is
 * noticed with no message being sent. The marker keys and the command decide how much of the
 * stored target counts. bind_dialog_target has to write the target before bind_dialog_layer can
 * redirect its layer. dialog_target then turns it into a slot index, a layer or a loss, and the
 * texts, the notes and the step before OK build on that answer.
 */
#include "ui/state/dialog_target.hpp"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "doc/tree.hpp"
#include "engine/catalogue.hpp"
#include "engine/engine.hpp"
#include "i18n/i18n.hpp"
#include "ui/state/app_state.hpp"

namespace qv::ui {

using nlohmann::json;

namespace {

bool has(const json& fields, std::string_view key) { return fields.is_object() && fields.contains(key); }

// The markers of the dialogs that need no document, then of those that work on a layer, then of those
// that work on the document; tried in that order.
constexpr std::array<std::string_view, 3> kNoDocument = {"__prefsui", "__colorPicker", "__batch"};
constexpr std::array<std::string_view, 5> kOnLayer = {"__adjust", "__filter", "__warpText", "__fill",
                                                      "__smartFilter"};
constexpr std::array<std::string_view, 8> kOnDocument = {"__rasterize", "__web",    "__print",    "__colorRange",
                                                         "__export",    "__sizing", "__variables", "__analysis"};

template <size_t N>
bool any_marker(const json& fields, const std::array<std::string_view, N>& markers) {
  return std::any_of(markers.begin(), markers.end(), [&](std::string_view m) { return has(fields, m); });
}

// The pointer leads into `fields`, so it holds only while that JSON lives and its target is not
// replaced. A target that is missing or no object gives null, which dialog_target treats as a
// dialog bound to nothing.
const json* target_of(const json& fields) {
  if (!fields.is_object()) return nullptr;
  const auto it = fields.find(kDialogTargetKey);
  return it != fields.end() && it->is_object() ? &*it : nullptr;
}

// Accepts only a number JSON holds as unsigned, the form a uint64_t id is stored in; the null that
// write_layer puts for no layer gives nullopt.
std::optional<uint64_t> id_at(const json& target, const char* key) {
  const auto it = target.find(key);
  if (it == target.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

// The view points into the JSON's own string, so it must not outlive the fields.
std::string_view text_at(const json& target, const char* key) {
  const auto it = target.find(key);
  return it != target.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>()) : std::string_view();
}

// All three keys are written together, as nulls without a layer, so an earlier layer's name or
// kind cannot linger beside a new id. The kind name is what dialog_target later compares to notice
// that the layer changed kind.
void write_layer(json& target, const doc::Layer* layer) {
  target["layer"] = layer ? json(layer->id) : json();
  target["layerName"] = layer ? json(layer->name) : json();
  target["content"] = layer ? json(doc::layer_kind_name(doc::layer_kind(layer->content))) : json();
}

// Turns a lasting id into a present index: with documents 3 and 7 in the slots, id 7 gives 1.
// Slots without a document are passed over, so the document of a returned slot can be
// dereferenced.
std::optional<size_t> slot_of_document(const engine::Engine& engine, uint64_t document) {
  for (size_t i = 0; i < engine.slots.size(); ++i)
    if (engine.slots[i].document && engine.slots[i].document->id == document) return i;
  return std::nullopt;
}

}  // namespace

// The kind is judged first, then the markers, and the command's own availability only when no
// marker matched.
DialogNeed dialog_need(const engine::Engine& engine, DialogKind kind, const json& fields) {
  if (kind == DialogKind::LayerStyle) return DialogNeed::Layer;
  if (kind != DialogKind::Command || !fields.is_object()) return DialogNeed::None;
  // The first group that matches wins: fields with both "__batch" and "__filter" need no document.
  if (any_marker(fields, kNoDocument)) return DialogNeed::None;
  if (any_marker(fields, kOnLayer)) return DialogNeed::Layer;
  if (any_marker(fields, kOnDocument)) return DialogNeed::Document;
  const auto command = fields.find("__command");
  if (command == fields.end() || !command->is_string()) return DialogNeed::None;
  // An unknown command or one without an availability test needs nothing. The test is compared by
  // address, so only engine::always_available itself counts as needing no document; another
  // function that happens to return true still makes the dialog need one.
  const engine::CommandSpec* spec = engine::find_command_spec(engine, command->get_ref<const std::string&>());
  // Batch, Image Processor and the other forms over files run with no document open.
  if (!spec || !spec->available || spec->available == &engine::always_available) return DialogNeed::None;
  return DialogNeed::Document;
}

// A target already there is kept, so binding again after the user switched tabs does not move the
// dialog.
void bind_dialog_target(const engine::Engine& engine, json& fields) {
  if (!fields.is_object() || fields.contains(kDialogTargetKey)) return;
  const engine::DocumentSlot* slot = engine::active_slot(engine);
  if (!slot || !slot->document) return;
  const doc::Layer* layer = slot->active_layer_id ? doc::find_layer(*slot->document, *slot->active_layer_id) : nullptr;
  json target = {{"document", slot->document->id}, {"name", slot->document->name}};
  write_layer(target, layer);
  fields[std::string(kDialogTargetKey)] = std::move(target);
}

// Rewrites only the layer's keys and leaves the document as bound. A layer the bound document
// lacks changes nothing, so the earlier layer stays the target.
void bind_dialog_layer(const engine::Engine& engine, json& fields, doc::LayerId layer) {
  if (!fields.is_object()) return;
  const auto it = fields.find(kDialogTargetKey);
  if (it == fields.end() || !it->is_object()) return;
  const std::optional<uint64_t> document = id_at(*it, "document");
  const std::optional<size_t> slot = document ? slot_of_document(engine, *document) : std::nullopt;
  if (!slot) return;
  if (const doc::Layer* found = doc::find_layer(*engine.slots[*slot].document, layer)) write_layer(*it, found);
}

DialogTarget dialog_target(const AppState& state, DialogKind kind, const json& fields) {
  const engine::Engine& e = state.engine;
  const DialogNeed need = dialog_need(e, kind, fields);
  // A dialog that needs no document ignores even a stored target and follows the active document
  // below.
  const json* target = need == DialogNeed::None ? nullptr : target_of(fields);
  const std::optional<uint64_t> document = target ? id_at(*target, "document") : std::nullopt;
  if (!document) {
    const engine::DocumentSlot* active = engine::active_slot(e);
    if (!active || !active->document) return {};
    return {e.active_document, need == DialogNeed::Layer ? active->active_layer_id : std::nullopt, TargetLoss::None};
  }
  // From here on there is no falling back to the active document: an id that no slot holds is a
  // loss, otherwise the OK could land on an unrelated document.
  const std::optional<size_t> slot = slot_of_document(e, *document);
  if (!slot) return {std::nullopt, std::nullopt, TargetLoss::DocumentClosed};
  const std::optional<uint64_t> layer_id = need == DialogNeed::Layer ? id_at(*target, "layer") : std::nullopt;
  // A dialog bound while no layer was active has a null id; that is no loss, and the slot comes
  // back without a layer.
  if (!layer_id) return {slot, std::nullopt, TargetLoss::None};
  const doc::Layer* layer = doc::find_layer(*e.slots[*slot].document, *layer_id);
  if (!layer) return {std::nullopt, std::nullopt, TargetLoss::LayerDeleted};
  const doc::LayerKind now = doc::layer_kind(layer->content);
  // A layer bound as "text" that is now raster gives LayerRasterized, and one bound as "raster"
  // that is now text gives LayerChanged. Without a stored kind name the check is skipped.
  if (const std::string_view opened = text_at(*target, "content"); !opened.empty() && opened != doc::layer_kind_name(now))
    return {std::nullopt, std::nullopt,
            now == doc::LayerKind::Raster ? TargetLoss::LayerRasterized : TargetLoss::LayerChanged};
  return {slot, layer_id, TargetLoss::None};
}

const engine::DocumentSlot* dialog_target_slot(const AppState& state, DialogKind kind, const json& fields) {
  const std::optional<size_t> slot = dialog_target(state, kind, fields).slot;
  return slot && *slot < state.engine.slots.size() ? &state.engine.slots[*slot] : nullptr;
}

std::string_view target_loss_text(const json& fields, TargetLoss loss, std::string& out) {
  out.clear();
  // The names come from the stored target, as they were at opening, because a closed document or
  // deleted layer can no longer be asked for its own.
  const json* target = target_of(fields);
  const std::string_view document = target ? text_at(*target, "name") : std::string_view();
  const std::string_view layer = target ? text_at(*target, "layerName") : std::string_view();
  switch (loss) {
    case TargetLoss::None: return out;
    case TargetLoss::DocumentClosed:
      return i18n::tr_format_into(out, "“{document}” is closed: this dialog has nothing to apply to.",
                                  {{"document", document}});
    case TargetLoss::LayerDeleted:
      return i18n::tr_format_into(out, "The layer “{layer}” was deleted: this dialog has nothing to apply to.",
                                  {{"layer", layer}});
    case TargetLoss::LayerRasterized:
      return i18n::tr_format_into(out, "The layer “{layer}” was rasterized: this dialog has nothing to apply to.",
                                  {{"layer", layer}});
    case TargetLoss::LayerChanged:
      return i18n::tr_format_into(
          out, "The layer “{layer}” is no longer the kind this dialog works on: it has nothing to apply to.",
          {{"layer", layer}});
  }
  return out;
}

std::string_view dialog_target_problem(const AppState& state, const OpenDialog& dialog, std::string& out) {
  return target_loss_text(dialog.fields, dialog_target(state, dialog.kind, dialog.fields).loss, out);
}

std::string_view dialog_target_note(const AppState& state, const OpenDialog& dialog, std::string& out) {
  out.clear();
  const DialogTarget target = dialog_target(state, dialog.kind, dialog.fields);
  const json* bound = target_of(dialog.fields);
  // An unbound dialog follows whatever is active, so it has nothing to point out.
  if (target.loss != TargetLoss::None || !target.slot || !bound) return out;
  const engine::DocumentSlot& slot = state.engine.slots[*target.slot];
  const bool other_document = state.engine.active_document != target.slot;
  const std::string_view document = slot.document ? std::string_view(slot.document->name) : std::string_view();
  // The layer is named when either the tab or the active layer differs: a dialog on layer 4 of the
  // active document gets this note while layer 9 is active.
  if (target.layer && (other_document || slot.active_layer_id != target.layer)) {
    const doc::Layer* layer = doc::find_layer(*slot.document, *target.layer);
    return i18n::tr_format_into(out, "Applies to the layer “{layer}” of “{document}”.",
                                {{"layer", layer ? std::string_view(layer->name) : std::string_view()},
                                 {"document", document}});
  }
  if (other_document) return i18n::tr_format_into(out, "Applies to “{document}”.", {{"document", document}});
  return out;
}

// The loss is checked before anything is assigned, so a failure leaves the active document and
// layer untouched. The document is made active before the layer, since make_layer_active is given
// only the engine and a layer id.
base::expected<void, std::string> enter_dialog_target(AppState& state, const OpenDialog& dialog) {
  const DialogTarget target = dialog_target(state, dialog.kind, dialog.fields);
  if (target.loss != TargetLoss::None) {
    std::string why;
    (void)target_loss_text(dialog.fields, target.loss, why);
    return base::unexpected(std::move(why));
  }
  if (!target.slot || dialog_need(state.engine, dialog.kind, dialog.fields) == DialogNeed::None) return {};
  engine::Engine& e = state.engine;
  e.active_document = *target.slot;
  // A layer the user selected meanwhile gives way: the dialog's is the one its preview showed.
  if (target.layer && e.slots[*target.slot].active_layer_id != target.layer)
    (void)engine::make_layer_active(e, *target.layer);
  return {};
}

// Compares the stored ids directly, without asking whether the target still exists. An absent id
// equals no number, so unbound dialogs never match. The result points into `state.dialogs` and
// holds only until that list changes.
const OpenDialog* dialog_on_layer(const AppState& state, uint64_t document, doc::LayerId layer) {
  for (const OpenDialog& d : state.dialogs) {
    if (dialog_need(state.engine, d.kind, d.fields) != DialogNeed::Layer) continue;
    const json* target = target_of(d.fields);
    if (target && id_at(*target, "document") == document && id_at(*target, "layer") == layer) return &d;
  }
  return nullptr;
}

std::string_view canvas_pick_held(const AppState& state, const OpenDialog& dialog, size_t index, std::string& out) {
  out.clear();
  const DialogTarget target = dialog_target(state, dialog.kind, dialog.fields);
  if (target.loss != TargetLoss::None) return target_loss_text(dialog.fields, target.loss, out);
  // With the dialog's document in slot 0, a press on the canvas of slot 0 is served, while one on
  // slot 2 goes on to the message below.
  if (!target.slot || *target.slot == index || dialog_need(state.engine, dialog.kind, dialog.fields) == DialogNeed::None)
    return out;
  const engine::DocumentSlot& slot = state.engine.slots[*target.slot];
  std::string title;
  dialog_title(dialog, title);
  return i18n::tr_format_into(out, "“{dialog}” works on “{document}”: switch to its tab to use the canvas for it.",
                              {{"dialog", i18n::tr(title)},
                               {"document", slot.document ? std::string_view(slot.document->name) : std::string_view()}});
}

std::string dialog_title(const OpenDialog& d) {
  std::string out;
  dialog_title(d, out);
  return out;
}

// "__label" is tried before "__command", and a value that is not a string is passed over. Trailing
// ellipses are cut by their length in bytes, as one takes several in UTF-8, and repeatedly, so
// "Fill……" becomes "Fill".
void dialog_title(const OpenDialog& d, std::string& out) {
  if (d.kind == DialogKind::Command) {
    for (const char* key : {"__label", "__command"})
      if (auto it = d.fields.find(key); it != d.fields.end() && it->is_string()) {
        out.assign(it->get_ref<const std::string&>());
        static constexpr std::string_view kEllipsis = "\u2026";
        while (out.ends_with(kEllipsis)) out.resize(out.size() - kEllipsis.size());
        return;
      }
    out.assign("Command");
    return;
  }
  if (d.kind == DialogKind::About) {
    // The object check has to come first, because json::value throws on any other type. Comparing
    // with json(true) also lets a value that is not a boolean count as false.
    const bool system_info = d.fields.is_object() && d.fields.value("systemInfo", json()) == json(true);
    out.assign(system_info ? "System Info" : "About VESKA");
    return;
  }
  // Indexed by the kind's numeric value, so the order must follow DialogKind and a new kind needs
  // its entry here. "About" and "Command" are answered above but hold their positions.
  static constexpr std::array<std::string_view, 5> kTitles = {"New Document", "About", "Command", "Error", "Layer Style"};
  out.assign(kTitles[static_cast<size_t>(d.kind)]);
}

}  // namespace qv::ui
