/*
 * Smart-object commands run as edits on a document handed to them by the commit functions: find
 * the layer, change its source or content, render it again where the pixels depend on the change,
 * and return a result or an error. Single-layer changes share smart_layer_edit, while conversion,
 * copying and the update of all links build their own edit. Commands that take a file path check
 * it first, before they look for a document or a layer. The availability checks and the table at
 * the end tie these functions, and those of the neighbouring smart-object files, to command ids
 * and menus.
 */
#include "commands/layer/smart_object_commands.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands/layer/smart_contents_commands.hpp"
#include "commands/layer/smart_filter_commands.hpp"
#include "commands/layer/smart_filter_switches.hpp"
#include "base/atomic_file.hpp"
#include "doc/clone.hpp"
#include "doc/tree.hpp"
#include "edit/files/services.hpp"
#include "edit/smart/convert.hpp"
#include "edit/smart/filters.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/dispatch.hpp"
#include "engine/engine.hpp"
#include "engine/params.hpp"
#include "engine/snapshot_job.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using namespace engine;
using json = nlohmann::json;
using engine::EditOutcome;
using engine::edit_failure;

namespace {


}  // namespace

// "path": a text of at least one character, checked before anything else.
base::expected<std::string, CommandError> read_path_param(std::string_view id, const json& params) {
  // Parameters that are null or not an object, a missing "path", a value of another type and an
  // empty string all fall through to the same error below.
  if (params.is_object())
    if (auto it = params.find("path"); it != params.end() && it->is_string() && !it->get<std::string>().empty())
      return it->get<std::string>();
  return base::unexpected(CommandError::invalid_params(id, "pass `path`"));
}

// Runs in a fixed order: resolve the layer id, open the edit, look up the smart object, apply
// `change`, re-render, build the result. The render comes after `change` because it has to see the
// new source or filters, and an error at any step returns before a result exists, so nothing is
// committed.
CommandResult smart_layer_edit(Engine& engine, const json& params, const std::string& label,
                               const SmartChange& change) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    auto smart = edit::smart_object_in(d, *id);
    if (!smart) return edit_failure(smart.error());
    // The layer lookup is dereferenced unchecked because smart_object_in has just found the same
    // id in the same document. Only the error state of `changed` is tested: a change that returns
    // false is still rendered and committed, so a change that must stop the command has to return
    // an error.
    if (auto changed = change(d, *doc::find_layer(d, *id), **smart); !changed) return edit_failure(changed.error());
    if (auto r = edit::rerender_smart_object_or_fail(d, *id); !r) return edit_failure(r.error());
    return edit_result(label, std::nullopt, json{{"layer", *id}});
  });
}

// The edit may run on a background job after this function has returned, so it captures the id by
// value, unlike the other edits here, which capture by reference. For the same reason it looks up
// the layer's path again in the document it is given and reports a layer that is no longer there.
CommandResult convert_to_smart_object(Engine& engine, const json& params) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  // Encoding the layer's pixels as the object's contents takes seconds on a large layer: a background
  // job when the caller allows one.
  return commit_edit_in_background(engine, "Convert to Smart Object", EditFn([id = *id](doc::Document& d) -> EditOutcome {
    auto path = doc::find_layer_path(d, id);
    if (!path) return edit_failure(CommandError::no_such_layer(id));
    doc::Layer* old = doc::layer_at_path(d, *path);
    auto converted = edit::convert_layer_to_smart_object(d, *old);
    if (!converted) return edit_failure(converted.error());
    // The id is read before the move below, since the result needs it after `*converted` has been
    // given away.
    const doc::LayerId new_id = converted->id;
    *old = std::move(*converted);
    // The converted layer is gone; the new object takes its place as the active layer.
    return edit_result("Convert to Smart Object", new_id, json{{"layer", new_id}});
  }));
}

// Clones the layer, gives the clone fresh ids and inserts it with the original's id as the
// reference point. The copy becomes the active layer, as its id is passed to edit_result.
CommandResult new_smart_object_via_copy(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    auto smart = edit::smart_object_in(d, *id);
    if (!smart) return edit_failure(smart.error());
    doc::Layer copy = doc::clone_layer(*doc::find_layer(d, *id));
    // Must come before the insertion: until then the clone carries the same ids as the original,
    // and a lookup by id could not tell the two apart.
    doc::renumber_layer_ids(copy);
    copy.name += " copy";
    // std::get cannot throw here, because smart_object_in succeeded for the layer this was cloned
    // from. If the source can't be resolved below, the copy simply keeps the source it was cloned
    // with and the command goes on.
    auto& copied = std::get<doc::SmartObject>(copy.content);
    // A copy of a linked object carries its own contents and no longer follows the file.
    if (auto resolved = edit::resolve_smart_source(d.metadata.psd_global_blocks, copied.source))
      copied.source = doc::SmartSource::Embedded{std::move(resolved->file_name), std::move(resolved->bytes)};
    edit::drop_placed_layer_data(copy);
    // insert_layer takes the clone by move, so `copy` and the reference `copied` must not be used
    // after this line; the id to report is the one it returns.
    const doc::LayerId copy_id = doc::insert_layer(d, *id, std::move(copy));
    return edit_result("New Smart Object via Copy", copy_id, json{{"layer", copy_id}});
  });
}

// Hands the parameters unchanged to the general rasterize command, so this entry adds no edit or
// undo step of its own.
CommandResult rasterize_smart_object(Engine& engine, const json& params) {
  return run_command_by_id(engine, "layer.rasterize.smartObject", params);
}

// The file is read and decoded once as a trial before any document is touched, so an unreadable
// path or an unsupported format fails with its own message. Only then are the bytes put into the
// object.
CommandResult replace_smart_contents(Engine& engine, const json& params) {
  // The id appears in the error text for a bad path and repeats the one in the table at the end;
  // the two have to be changed together.
  static constexpr std::string_view kId = "layer.smartObjects.replaceContents";
  auto path = read_path_param(kId, params);
  if (!path) return command_error(path.error());
  auto bytes = edit::read_smart_file(*path);
  if (!bytes) return command_error(CommandError::failed(fmt::format("can't read {}: {}", *path, bytes.error())));
  const std::string name = edit::file_name_of_path(*path);
  if (auto check = edit::decode_smart_contents(name, *bytes); !check) return command_error(check.error());
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  // The bytes are moved out here, so the decode check has to stay above. Wrapping them in a shared
  // pointer to const lets the source in the edit take the contents by copying a pointer instead of
  // the whole file.
  auto blob = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
  return smart_layer_edit(engine, params, "Replace Contents",
                    [&](doc::Document&, doc::Layer& layer, doc::SmartObject& smart) -> base::expected<bool, CommandError> {
                      smart.source = doc::SmartSource::Embedded{name, blob};
                      edit::drop_placed_layer_data(layer);
                      return true;
                    });
}

// Stores the path exactly as given and reads nothing itself. Whether the file can be shown is
// settled by the re-render in smart_layer_edit, and if that fails the object keeps its earlier
// source.
CommandResult relink_smart_object(Engine& engine, const json& params) {
  auto path = read_path_param("layer.smartObjects.relinkToFile", params);
  if (!path) return command_error(path.error());
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return smart_layer_edit(engine, params, "Relink to File",
                    [&](doc::Document&, doc::Layer& layer, doc::SmartObject& smart) -> base::expected<bool, CommandError> {
                      smart.source = doc::SmartSource::Linked{*path};
                      edit::drop_placed_layer_data(layer);
                      return true;
                    });
}

// The change is empty on purpose of the shared path: the re-render that follows it is the whole
// work, and it also gives the command its undo step.
CommandResult update_modified_content(Engine& engine, const json& params) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return smart_layer_edit(engine, params, "Update Modified Content",
                    [](doc::Document&, doc::Layer&, doc::SmartObject&) -> base::expected<bool, CommandError> {
                      return true;
                    });
}

// Updates every linked object in a single edit, hence one undo step for all of them. The first
// render that returns an error ends the edit, and the objects already rendered in it are not
// committed either.
CommandResult update_all_modified_content(Engine& engine, const json&) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return commit_edit(engine, [&](doc::Document& d) -> EditOutcome {
    // Ids are gathered first and the rendering is done in a second loop, so the walk over the tree
    // is over before any layer changes.
    std::vector<doc::LayerId> linked;
    for (const doc::LayerEntry& e : doc::collect_layer_paths(d))
      if (const auto* smart = std::get_if<doc::SmartObject>(&e.layer->content);
          smart && std::holds_alternative<doc::SmartSource::Linked>(smart->source.value))
        linked.push_back(e.layer->id);
    json updated = json::array();
    for (doc::LayerId id : linked) {
      auto done = edit::rerender_smart_object(d, id);
      if (!done) return edit_failure(done.error());
      // A render can succeed and still answer false; such a layer is left out of the list. With
      // linked layers 4 and 7, where only 7 answers true, the result is {"updated":[7]}. With no
      // linked layers the list is empty and the command still succeeds.
      if (*done) updated.push_back(id);
    }
    return edit_result("Update All Modified Content", std::nullopt, json{{"updated", std::move(updated)}});
  });
}

// Reads the contents through the current source and stores them in the object under the resolved
// file name. If they can't be read, the error leaves the link in place.
CommandResult convert_smart_to_embedded(Engine& engine, const json& params) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  return smart_layer_edit(engine, params, "Convert to Embedded",
                    [](doc::Document& d, doc::Layer&, doc::SmartObject& smart) -> base::expected<bool, CommandError> {
                      auto resolved = edit::resolve_smart_source(d.metadata.psd_global_blocks, smart.source);
                      if (!resolved) return base::unexpected(CommandError::failed("the linked file can't be read"));
                      smart.source = doc::SmartSource::Embedded{std::move(resolved->file_name), std::move(resolved->bytes)};
                      return true;
                    });
}

// Writes the current contents to `path` and then points the object at that file. The file system
// is outside the undoable edit, so two flags, `existed` and `wrote`, record what has to be taken
// back by hand if the command fails.
CommandResult convert_smart_to_linked(Engine& engine, const json& params) {
  auto path = read_path_param("layer.smartObjects.convertToLinked", params);
  if (!path) return command_error(path.error());
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  // The file is written before the link is read back: a command that then fails takes away the file it
  // made (one that was there before stays, now holding the contents).
  std::error_code ec;
  // Has to be asked before the edit, as afterwards the file is there in either case.
  // symlink_status does not follow links, so a symbolic link whose target is missing still counts
  // as existing and is not removed later.
  const bool existed = std::filesystem::exists(std::filesystem::symlink_status(*path, ec));
  bool wrote = false;
  CommandResult r = smart_layer_edit(
      engine, params, "Convert to Linked",
      [&](doc::Document& d, doc::Layer& layer, doc::SmartObject& smart) -> base::expected<bool, CommandError> {
        auto resolved = edit::resolve_smart_source(d.metadata.psd_global_blocks, smart.source);
        if (!resolved) return base::unexpected(edit::smart_contents_unavailable_error());
        // The contents are resolved above before anything is written, so an object without
        // readable contents leaves no file behind.
        if (auto w = edit::save_bytes_atomic(*path, *resolved->bytes); !w) return base::unexpected(std::move(w.error()));
        // Set only once the save has succeeded: if the save itself fails, the clean-up below is
        // skipped.
        wrote = true;
        // The link reads what this command wrote, also beneath a control client's write root.
        edit::note_written_link(*path);
        smart.source = doc::SmartSource::Linked{*path};
        edit::drop_placed_layer_data(layer);
        return true;
      });
  // Take a path that was free: if the save works and the re-render then fails, `wrote` is true and
  // `existed` false, so both the note and the file go. If a file was there before, `existed` is
  // true and neither is touched.
  if (!r && wrote && !existed) {
    edit::forget_written_link(*path);
    (void)base::remove_written_file(*path);
  }
  // The error returned is that of the edit; the outcome of removing the file is ignored and cannot
  // replace it.
  return r;
}

// The returned text is the reason the command is unavailable, and std::nullopt means it can run;
// the other checks here answer the same way.
Availability require_convertible_layer(const Engine& engine) {
  auto layer = active_layer(engine);
  if (!layer) return std::move(layer.error());
  if (doc::layer_kind((*layer)->content) == doc::LayerKind::Smart) return "the layer is already a smart object";
  return std::nullopt;
}

Availability require_smart_object(const Engine& engine) {
  auto smart = edit::active_smart_object(engine);
  if (!smart) return std::move(smart.error());
  return std::nullopt;
}

// Only an embedded source is refused, so any other kind of source passes.
Availability require_linked_smart_object(const Engine& engine) {
  auto smart = edit::active_smart_object(engine);
  if (!smart) return std::move(smart.error());
  if (std::holds_alternative<doc::SmartSource::Embedded>((*smart)->source.value)) return "the smart object is embedded";
  return std::nullopt;
}

// Builds the table that connects each id to its label, menu path, parameter text, availability
// check and function. Rows with an empty menu path are given no place in a menu here.
std::vector<CommandSpec> smart_object_command_specs() {
  const std::vector<std::string> so{"Layer", "Smart Objects"};
  auto row = [](const char* id, const char* label, std::vector<std::string> menu, const char* params,
                AvailableFn available, RunFn run) {
    // The last two fields are the same for all rows, so they are set here once; a command that
    // needs other values has to build its CommandSpec directly.
    return CommandSpec{id, label, std::move(menu), params, available, run, std::nullopt, true};
  };
  std::vector<CommandSpec> out;
  out.push_back(row("layer.smartObjects.convertToSmartObject", "Convert to Smart Object", so, R"({"layer":id?})",
                    require_active_layer, convert_to_smart_object));
  // Runs the same function as the row above but with a stricter check: a layer that is already a
  // smart object is refused here, while the row above only asks for an active layer.
  out.push_back(row("filter.convertForSmartFilters", "Convert for Smart Filters", {"Filter"}, R"({"layer":id?})",
                    require_convertible_layer, convert_to_smart_object));
  out.push_back(row("layer.smartObjects.newSmartObjectViaCopy", "New Smart Object via Copy", so, R"({"layer":id?})",
                    require_smart_object, new_smart_object_via_copy));
  out.push_back(row("layer.smartObjects.rasterize", "Rasterize", so, R"({"layer":id?})", require_smart_object,
                    rasterize_smart_object));
  out.push_back(row("layer.smartObjects.editContents", "Edit Contents", so,
                    R"({"layer":id?} → opens the contents as a new document; saving (layer.smartObjects.saveContents) or closing it updates the smart object)",
                    require_smart_object, edit_smart_contents));
  out.push_back(row("layer.smartObjects.saveContents", "Save Contents", {}, "{} (in an Edit Contents document)",
                    require_contents_document, save_smart_contents));
  out.push_back(row("layer.smartObjects.replaceContents", "Replace Contents\u2026", so,
                    R"({"layer":id?,"path":str})", require_smart_object, replace_smart_contents));
  out.push_back(row("layer.smartObjects.exportContents", "Export Contents…", so, R"({"layer":id?,"path":str})",
                    require_smart_object, export_smart_contents));
  out.push_back(row("layer.smartObjects.relinkToFile", "Relink to File\u2026", so, R"({"layer":id?,"path":str})",
                    require_smart_object, relink_smart_object));
  out.push_back(row("layer.smartObjects.updateModifiedContent", "Update Modified Content", so, R"({"layer":id?})",
                    require_linked_smart_object, update_modified_content));
  out.push_back(row("layer.smartObjects.updateAllModifiedContent", "Update All Modified Content", so, "{}",
                    require_document, update_all_modified_content));
  out.push_back(row("layer.smartObjects.convertToEmbedded", "Convert to Embedded", so, R"({"layer":id?})",
                    require_linked_smart_object, convert_smart_to_embedded));
  out.push_back(row("layer.smartObjects.convertToLinked", "Convert to Linked\u2026", so,
                    R"({"layer":id?,"path":str} (writes the contents there))", require_smart_object,
                    convert_smart_to_linked));
  // The commands on the filter stack and its single entries.
  const std::vector<std::string> sf{"Layer", "Smart Filter"};
  out.push_back(row("layer.smartFilter.disableSmartFilters", "Disable Smart Filters", sf,
                    R"({"layer":id?,"enabled":bool? (default: toggle)})", require_smart_filters,
                    disable_smart_filters));
  out.push_back(row("layer.smartFilter.deleteFilterMask", "Delete Filter Mask", sf, R"({"layer":id?})",
                    require_filter_mask, delete_filter_mask));
  out.push_back(row("layer.smartFilter.disableFilterMask", "Disable Filter Mask", sf,
                    R"({"layer":id?,"enabled":bool? (default: toggle)})", require_filter_mask, disable_filter_mask));
  // Indexes count from the bottom: in a stack of three, 0 is the bottom filter and leaving "index"
  // out means 2, the top one.
  out.push_back(row("layer.smartFilter.blendingOptions", "Blending Options\u2026", sf,
                    R"({"layer":id?,"index":u32? (0 = bottom; default top),"blend":str?,"opacity":0..1?})",
                    require_smart_filters, set_smart_filter_blending));
  out.push_back(row("layer.smartFilter.clearSmartFilters", "Clear Smart Filters", sf, R"({"layer":id?})",
                    require_smart_filters, clear_smart_filters));
  out.push_back(row("layer.smartFilter.setVisible", "Show/Hide Smart Filter", {},
                    R"({"layer":id?,"index":u32?,"visible":bool? (default: toggle)})", require_smart_filters,
                    set_smart_filter_visible));
  out.push_back(row("layer.smartFilter.setParams", "Edit Smart Filter", {},
                    R"({"layer":id?,"index":u32?,"params":{…} (merged)})", require_smart_filters,
                    set_smart_filter_params));
  out.push_back(row("layer.smartFilter.delete", "Delete Smart Filter", {}, R"({"layer":id?,"index":u32?})",
                    require_smart_filters, delete_smart_filter));
  out.push_back(row("layer.smartFilter.move", "Move Smart Filter", {}, R"({"layer":id?,"index":u32?,"to":u32})",
                    require_smart_filters, move_smart_filter));
  return out;
}

}  // namespace qv::commands
