#include "engine/open_job.hpp"

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "base/os.hpp"
#include "engine/engine.hpp"

namespace qv::engine {

// Files are read whole; the opener refuses what it cannot hold, this only keeps the read itself bounded.
JobMessage open_job_body(JobProgress& progress, std::string_view name, const OpenSource& source,
                         const DocumentOpener& open) {
  report_job_progress(progress, 0.0f, "Reading");
  std::vector<uint8_t> read;
  if (const std::string* path = std::get_if<std::string>(&source)) {
    auto bytes = base::read_regular_file(*path, base::kMaxBufferBytes);
    if (!bytes) return base::unexpected(CommandError::failed(fmt::format("{}: {}", *path, bytes.error().text)));
    read = std::move(*bytes);
  }
  const std::span<const uint8_t> bytes =
      std::holds_alternative<std::string>(source) ? std::span<const uint8_t>(read) : std::get<1>(source);
  if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
  report_job_progress(progress, 0.02f, "Decoding");
  const OpenCallbacks callbacks{[&progress] { return progress.cancelled(); },
                                [&progress](float f) { report_job_progress(progress, 0.02f + 0.98f * f, {}); }};
  auto opened = open(name, bytes, callbacks);
  if (!opened) {
    if (opened.error().cancelled) return base::unexpected(CommandError::cancelled());
    return base::unexpected(CommandError::failed(std::move(opened.error().text)));
  }
  return JobOutput::make(std::move(*opened));
}

CommandResult open_job_apply(Engine& engine, const std::string& name, OpenedFile opened) {
  const size_t index = add_document(engine, std::move(opened.document));
  // The colour report of the profile-on-open policy joins here once that policy is applied on open.
  return nlohmann::json{{"color", nullptr}, {"document", index}, {"name", name}, {"warnings", opened.warnings}};
}

CommandResult start_open_job(Engine& engine, std::string name, OpenSource source, DocumentOpener open) {
  JobStart start;
  start.label = fmt::format("Opening {}", name);
  start.on_active_document = false;
  start.params = nlohmann::json{{"name", name}};
  start.work = [name, source = std::move(source), open = std::move(open)](JobProgress& progress) {
    return open_job_body(progress, name, source, open);
  };
  start.apply = typed_job_apply<OpenedFile>(
      [name](Engine& e, OpenedFile opened) { return open_job_apply(e, name, std::move(opened)); });
  const bool allowed = engine.allow_background;
  engine.allow_background = true;
  CommandResult started = start_job(engine, std::move(start));
  engine.allow_background = allowed;
  std::optional<Job> pending = std::move(engine.jobs.pending_job);
  engine.jobs.pending_job.reset();
  if (!started) {
    if (pending && pending->progress) pending->progress->cancel();
    return started;
  }
  if (!pending) return command_error(CommandError::failed(internal_error_text("file.open")));
  pending->command = "file.open";
  pending->params = nlohmann::json{{"name", std::move(name)}};
  const uint64_t id = pending->id;
  queue_job(engine, std::move(*pending));
  return StartedJob{id};
}

}  // namespace qv::engine
