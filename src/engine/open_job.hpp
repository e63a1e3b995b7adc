// Opening a file in the background: a worker reads the file (or takes bytes already read) and turns it
// into a document through the opener it is given; the engine thread then adopts the document as a new
// slot (edit::start_open_job, which applies the colour policy on open). The engine knows no file
// formats, so whoever starts the job (the shell) hands in the opener. A failed or cancelled open adds
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "engine/jobs.hpp"
#include "prefs/preferences.hpp"

namespace qv::engine {

struct Engine;

// What the worker hands to the engine thread.
struct OpenedFile {
  doc::Document document;
  std::vector<std::string> warnings;
};

struct OpenFailure {
  bool cancelled = false;
  std::string text;  // the error's display text
};

// The opener asks `cancelled` between its steps and reports its own fraction 0..1 through `progress`;
// a camera raw file opens as the raw defaults taken when the open started say. `file_bytes`, when
// set, holds the bytes of a file read for this open alone, which the opener may take (move out) to
// use them up rather than copy them (a layered file's model keeps views into its bytes).
struct OpenCallbacks {
  std::function<bool()> cancelled;
  std::function<void(float)> progress;
  prefs::RawDefaults raw_defaults;
  std::shared_ptr<std::vector<uint8_t>> file_bytes;
};
using DocumentOpener = std::function<base::expected<OpenedFile, OpenFailure>(
    std::string_view name, std::span<const uint8_t> bytes, const OpenCallbacks& callbacks)>;

// A path to read on the worker, or the file's bytes.
using OpenSource = std::variant<std::string, std::vector<uint8_t>>;

// The worker: "Reading" at 0, the file read, "Decoding" at 0.02, then the opener with its fraction
// mapped onto 0.02..1. A cancel request before decoding or from the opener gives Cancelled. The opener
// is handed `raw_defaults` with its callbacks.
JobMessage open_job_body(JobProgress& progress, std::string_view name, const OpenSource& source,
                         const DocumentOpener& open, const prefs::RawDefaults& raw_defaults = {});

}  // namespace qv::engine
