/*
 * Runs an edit on a copy of the active document and commits the copy once the edit succeeds. The
 * plain-edit overload wraps its function in one that ignores progress and forwards to the other.
 * That one gives run_snapshot_work an edit step and a commit step, with EditedCopy carrying the
 * results between them.
 */
#include "engine/snapshot_job.hpp"

namespace qv::engine {

namespace {

struct EditedCopy {
  doc::Document document;
  EditResult result;
};

}  // namespace

CommandResult commit_edit_in_background(Engine& engine, std::string label, EditFn edit) {
  return commit_edit_in_background(
      engine, std::move(label),
      ProgressEditFn([edit = std::move(edit)](doc::Document& copy, JobProgress&) { return edit(copy); }));
}

CommandResult commit_edit_in_background(Engine& engine, std::string label, ProgressEditFn edit) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  // Read before the work starts, so an edit that names no layer commits the one active at launch.
  const std::optional<doc::LayerId> remembered = slot->active_layer_id;
  return run_snapshot_work<EditedCopy>(
      engine, std::move(label),
      [edit = std::move(edit)](const doc::Document& d,
                               JobProgress& progress) -> base::expected<EditedCopy, CommandError> {
        doc::Document copy = d;
        auto outcome = edit(copy, progress);
        if (!outcome) return base::unexpected(std::move(outcome.error()));
        return EditedCopy{std::move(copy), std::move(*outcome)};
      },
      [remembered](Engine& e, EditedCopy out) -> CommandResult {
        DocumentSlot* s = active_slot(e);
        if (!s) return command_error(CommandError::no_active_document());
        std::optional<doc::LayerId> active = out.result.active_layer ? out.result.active_layer : remembered;
        // Clearing wins even when the edit also named a layer.
        if (out.result.clear_active_layer) active.reset();
        commit_document(e, *s, std::move(out.document), out.result.label, active);
        return std::move(out.result.value);
      });
}

}  // namespace qv::engine
