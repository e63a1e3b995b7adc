// Work over the whole of a document that can run long on a large one (a scan of every pixel, an edit
// of every tile): run as a background job when the caller allows one, as filters are, so that the
// engine and other control clients are served meanwhile; run at once otherwise.
#pragma once

#include <functional>
#include <string>

#include "engine/commit.hpp"
#include "engine/jobs.hpp"

namespace qv::engine {

// `work` on the active document's snapshot (on the job's thread when background work is allowed, so it
// must own everything it uses), then `apply` with its value on the engine's thread. A failure of `work`
// is the command's; nothing is applied.
template <class T>
CommandResult run_snapshot_work(
    Engine& engine, std::string label,
    std::function<base::expected<T, CommandError>(const doc::Document&, JobProgress&)> work,
    std::function<CommandResult(Engine&, T)> apply) {
  const DocumentSlot* slot = active_slot(engine);
  if (!slot) return command_error(CommandError::no_active_document());
  if (!engine.allow_background) {
    JobProgress progress;
    auto value = work(*slot->document, progress);
    if (!value) return command_error(std::move(value.error()));
    return apply(engine, std::move(*value));
  }
  JobStart start;
  start.label = std::move(label);
  start.work = [document = slot->document, work = std::move(work)](JobProgress& progress) -> JobMessage {
    auto value = work(*document, progress);
    if (!value) return base::unexpected(std::move(value.error()));
    return JobOutput::make(std::move(*value));
  };
  start.apply = typed_job_apply<T>(std::move(apply));
  return start_job(engine, std::move(start));
}

// commit_edit whose edit runs that way: on a copy of the snapshot, committed when it ends.
CommandResult commit_edit_in_background(Engine& engine, std::string label, EditFn edit);
// The same for an edit that reports its progress and stops when the job is cancelled (it then fails
// with CommandError::cancelled(), and nothing is committed).
using ProgressEditFn = std::function<EditOutcome(doc::Document& copy, JobProgress& progress)>;
CommandResult commit_edit_in_background(Engine& engine, std::string label, ProgressEditFn edit);

}  // namespace qv::engine
