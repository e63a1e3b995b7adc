/*
 * Opens a smart object's contents as a separate document and carries the edits back into the layer
 * they came from. Opening records a link of contents id, owner id and layer id in the engine's
 * list, and the later steps find their way through that list rather than through slot positions.
 * Saving and closing both end in the same write-back, which works on a copy of the owner and
 * commits it only once encoding and re-rendering have succeeded. Closing reaches it through a
 * callback installed on first opening, and discarding drops the link beforehand. Export needs no
 * link and reads the layer's source directly.
 */
#include "commands/layer/smart_contents_commands.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "commands/layer/smart_object_commands.hpp"
#include "doc/tree.hpp"
#include "edit/files/services.hpp"
#include "edit/smart/filters.hpp"
#include "edit/smart/object.hpp"
#include "engine/commit.hpp"
#include "engine/params.hpp"
#include "edit/params/param_errors.hpp"

namespace qv::commands {

using namespace engine;
using json = nlohmann::json;

namespace {

// The result points into the engine's link vector, so adding or erasing links can invalidate it.
// Copy the link before doing anything that might change the list.
const SmartObjectLink* link_for_contents(const Engine& engine, uint64_t contents_id) {
  auto it = std::find_if(engine.smart_object_links.begin(), engine.smart_object_links.end(),
                         [&](const SmartObjectLink& l) { return l.contents == contents_id; });
  return it == engine.smart_object_links.end() ? nullptr : &*it;
}

// The contents' new file name: the embedded name, or the contents document's name for a linked source,
// with its last extension replaced by the bundle's (a name that is all extension keeps it whole).
std::string written_back_name(const doc::SmartSource& source, const std::string& document_name) {
  const auto* embedded = std::get_if<doc::SmartSource::Embedded>(&source.value);
  std::string name = embedded ? embedded->file_name : document_name;
  // "logo.v2.png" becomes "logo.v2.qvdoc" and "logo" becomes "logo.qvdoc". A dot at position 0
  // does not count as an extension, so ".png" becomes ".png.qvdoc".
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name + ".qvdoc";
}

// The write-back of one link from `contents`: the owner's smart object gets the document as embedded
// contents and is re-rendered, one "Edit Contents" step. The command's channel target belongs to the
// contents document and never restricts the owner.
base::expected<void, CommandError> write_back_link(Engine& engine, const SmartObjectLink& link,
                                                   const doc::Document& contents) {
  // The owner is searched by document id because its slot index may have changed since the
  // contents were opened.
  auto parent = std::find_if(engine.slots.begin(), engine.slots.end(),
                             [&](const DocumentSlot& s) { return s.document->id == link.parent; });
  if (parent == engine.slots.end())
    return base::unexpected(CommandError::failed("the smart object's document was closed"));
  auto bytes = edit::encode_smart_contents(contents);
  if (!bytes) return base::unexpected(std::move(bytes.error()));
  // All edits go to this copy. Each early return below therefore leaves the owner's slot with the
  // document it had.
  doc::Document copy = *parent->document;
  auto smart = edit::smart_object_in(copy, link.layer);
  if (!smart) return base::unexpected(std::move(smart.error()));
  (*smart)->source = doc::SmartSource::Embedded{
      // The name is taken from the old source before the assignment replaces it. A linked source
      // turns into an embedded one here: the layer stops referring to the file, and the file
      // itself is not written.
      written_back_name((*smart)->source, contents.name),
      std::make_shared<const std::vector<uint8_t>>(std::move(*bytes))};
  // Dereferenced without a null check because smart_object_in has already found this layer in the
  // same copy.
  edit::drop_placed_layer_data(*doc::find_layer(copy, link.layer));
  if (auto r = edit::rerender_smart_object_or_fail(copy, link.layer); !r) return base::unexpected(std::move(r.error()));
  // Cleared just for the commit and restored right after, so the user's channel choice survives
  // the save.
  const std::optional<uint32_t> target = std::exchange(engine.component_target, std::nullopt);
  commit_document(engine, *parent, std::move(copy), "Edit Contents", parent->active_layer_id);
  engine.component_target = target;
  return {};
}

// The engine's close calls this for a modified contents document.
std::optional<std::string> write_back_on_close(Engine& engine, const SmartObjectLink& link, const DocumentSlot& slot) {
  // A returned string is the reason the write-back failed, an empty optional means the owner was
  // updated.
  if (auto done = write_back_link(engine, link, *slot.document); !done) return done.error().text();
  return std::nullopt;
}

}  // namespace

CommandResult edit_smart_contents(Engine& engine, const json& params) {
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Held separately because `slot` points into the engine's slots and may dangle once add_document
  // adds one, while the owner's id is still needed for the link.
  const DocumentPtr owner = slot->document;
  const doc::Layer* layer = doc::find_layer(*owner, *id);
  if (!layer) return command_error(CommandError::no_such_layer(*id));
  const auto* smart = std::get_if<doc::SmartObject>(&layer->content);
  if (!smart) return command_error(CommandError::failed("the layer is not a smart object"));
  auto resolved = edit::resolve_smart_source(owner->metadata.psd_global_blocks, smart->source);
  if (!resolved) return command_error(edit::smart_contents_unavailable_error());
  auto contents = edit::decode_smart_contents(resolved->file_name, *resolved->bytes);
  if (!contents) return command_error(std::move(contents.error()));
  // A fresh id whatever the bundle was saved with, so the link names this document alone.
  contents->id = doc::next_layer_id();
  const size_t index = add_document(engine, std::move(*contents));
  const uint64_t contents_id = engine.slots[index].document->id;
  // Leaves at most one link per contents id, so the lookup, which takes the first match, cannot
  // land on an outdated one.
  std::erase_if(engine.smart_object_links, [&](const SmartObjectLink& l) { return l.contents == contents_id; });
  engine.smart_object_links.push_back({contents_id, owner->id, *id});
  // Installed on demand and only if empty, so a callback that is already set stays in place.
  if (!engine.write_back_smart_object) engine.write_back_smart_object = write_back_on_close;
  return json{{"document", index}, {"parentLayer", *id}};
}

base::expected<bool, CommandError> write_back_contents(Engine& engine, size_t index) {
  if (index >= engine.slots.size()) return false;
  const DocumentPtr contents = engine.slots[index].document;
  const SmartObjectLink* found = link_for_contents(engine, contents->id);
  if (!found) return false;
  // Copied because the write-back commits into the engine while it still reads the link, and a
  // pointer into the list should not have to outlive that.
  const SmartObjectLink link = *found;
  if (auto done = write_back_link(engine, link, *contents); !done) return base::unexpected(std::move(done.error()));
  // Fetched afresh by index after the commit. Matching the saved revision to the current one is
  // what marks the contents as unmodified, and it happens only after a successful write-back.
  DocumentSlot& slot = engine.slots[index];
  slot.saved_revision = slot.revision;
  return true;
}

// An active document that is not smart object contents is no error here: the answer is {"updated":
// false}.
CommandResult save_smart_contents(Engine& engine, const json&) {
  if (!active_slot(engine)) return command_error(CommandError::no_active_document());
  auto updated = write_back_contents(engine, *engine.active_document);
  if (!updated) return command_error(std::move(updated.error()));
  return json{{"updated", *updated}};
}

// An index out of range skips the link removal and is left to close_document to answer.
CloseOutcome close_contents_discarding(Engine& engine, size_t index) {
  if (index < engine.slots.size()) {
    const uint64_t id = engine.slots[index].document->id;
    std::erase_if(engine.smart_object_links, [&](const SmartObjectLink& l) { return l.contents == id; });
  }
  return close_document(engine, index);
}

// The bytes come from the layer's stored source, so edits in an open contents document are not
// included until they have been written back.
CommandResult export_smart_contents(Engine& engine, const json& params) {
  auto path = read_path_param("layer.smartObjects.exportContents", params);
  if (!path) return command_error(path.error());
  auto id = layer_arg_or_active(engine, params);
  if (!id) return command_error(id.error());
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  const doc::Document& d = *slot->document;
  const doc::Layer* layer = doc::find_layer(d, *id);
  if (!layer) return command_error(CommandError::no_such_layer(*id));
  const auto* smart = std::get_if<doc::SmartObject>(&layer->content);
  if (!smart) return command_error(CommandError::failed("the layer is not a smart object"));
  auto resolved = edit::resolve_smart_source(d.metadata.psd_global_blocks, smart->source);
  if (!resolved) return command_error(edit::smart_contents_unavailable_error());
  if (auto saved = edit::save_bytes_atomic(*path, *resolved->bytes); !saved) return command_error(saved.error());
  return json{{"path", *path}, {"fileName", resolved->file_name}, {"bytes", resolved->bytes->size()}};
}

// Uses the same link lookup as the write-back, so the command is offered exactly when saving would
// find a link.
Availability require_contents_document(const Engine& engine) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return "no document open";
  if (!link_for_contents(engine, slot->document->id)) return "this document isn't smart object contents";
  return std::nullopt;
}

}  // namespace qv::commands
