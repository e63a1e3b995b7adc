#include "engine/open_job.hpp"

#include <fmt/format.h>

#include "base/numeric.hpp"
#include "base/os.hpp"
#include "engine/engine.hpp"

namespace qv::engine {

// Files are read whole; the opener refuses what it cannot hold, this only keeps the read itself bounded.
JobMessage open_job_body(JobProgress& progress, std::string_view name, const OpenSource& source,
                         const DocumentOpener& open, const prefs::RawDefaults& raw_defaults) {
  report_job_progress(progress, 0.0f, "Reading");
  // A file read here is the opener's to take: the file is then held once while it opens.
  std::shared_ptr<std::vector<uint8_t>> read;
  if (const std::string* path = std::get_if<std::string>(&source)) {
    auto bytes = base::read_regular_file(*path, base::kMaxBufferBytes);
    if (!bytes) return base::unexpected(CommandError::failed(fmt::format("{}: {}", *path, bytes.error().text)));
    read = std::make_shared<std::vector<uint8_t>>(std::move(*bytes));
  }
  const std::span<const uint8_t> bytes = read ? std::span<const uint8_t>(*read) : std::get<1>(source);
  if (progress.cancelled()) return base::unexpected(CommandError::cancelled());
  report_job_progress(progress, 0.02f, "Decoding");
  OpenCallbacks callbacks{[&progress] { return progress.cancelled(); },
                          [&progress](float f) { report_job_progress(progress, 0.02f + 0.98f * f, {}); },
                          raw_defaults, std::move(read)};
  auto opened = open(name, bytes, callbacks);
  if (!opened) {
    if (opened.error().cancelled) return base::unexpected(CommandError::cancelled());
    return base::unexpected(CommandError::failed(std::move(opened.error().text)));
  }
  return JobOutput::make(std::move(*opened));
}

}  // namespace qv::engine
