// A document read from a file entering the engine: the colour settings' profile policy decides what
// happens to its embedded profile (kept, converted to the working space, discarded, or the working
// space assigned to an untagged document), then the document gets a slot of its own. Every way a file
// becomes an open document (the open commands, the background open job, the interface's own opens and
// the control port) goes through adopt_opened_document, so all of them treat profiles alike. The policy
// only reports whether the user wants to be asked; asking is the interface's business.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "doc/document.hpp"
#include "engine/engine.hpp"
#include "engine/open_job.hpp"
#include "io/camera_raw_import.hpp"
#include "prefs/color_settings.hpp"
#include "prefs/preferences.hpp"

namespace qv::edit {

// The policy that governs a document of `mode`: policyGray for Bitmap, Grayscale and Duotone, policyCmyk
// for Cmyk, policyRgb for Indexed, Rgb and Multichannel; none for Lab, which no policy touches.
std::optional<prefs::ColorPolicy> open_policy_for_mode(const prefs::ColorSettings& settings, raster::ColorMode mode);

// Applies the policy to `document` in place and answers the report, an object with "action" ("kept",
// "converted", "convertFailed", "discarded", "untagged" or "assigned") and, where they apply,
// "embedded", "working", "mismatch", "policy", "ask", "missing" and "error". Never fails: a
// conversion that fails leaves the document and its profile as they were and reports
// "convertFailed" with the conversion's error.
nlohmann::json apply_open_profile_policy(const prefs::ColorSettings& settings, doc::Document& document);

struct AdoptedDocument {
  size_t index = 0;      // the new slot's
  nlohmann::json report;  // apply_open_profile_policy's
};

// The report asks the user: an object whose "ask" is true and whose "mismatch" is true or that has a
// "missing" member.
bool open_report_asks(const nlohmann::json& report);

// The policy with the engine's colour settings, then a fresh id while an open document has the
// document's id, a new slot keeping `path`, appended and made active. When the report asks the user
// and the policy changed the document, the slot keeps the document as the file held it (`as_opened`),
// so that the answer replaces the policy's treatment rather than adding to it.
AdoptedDocument adopt_opened_document(engine::Engine& engine, doc::Document document,
                                      std::optional<std::string> path = std::nullopt);

// What the Raw Develop Defaults make of a camera raw file that opens: its space, its depth and its
// resolution. Every open of a document file (the window's, the open commands', the control port's and
// the command line's) passes them to io::open_document.
io::RawOpenSettings raw_open_settings(const prefs::RawDefaults& defaults);

// When both are objects, moves every entry of `b` into `a` (b's entry wins on a shared key); otherwise
// `a` is left as it was. Returns `a`.
nlohmann::json& merge_json_objects(nlohmann::json& a, nlohmann::json b);

// The background open job's apply step, on the engine thread: the document adopted, answering
// {"color": the report, "document": index, "name", "warnings"}.
engine::CommandResult open_job_apply(engine::Engine& engine, const std::string& name, engine::OpenedFile opened);

// Starts the job labelled "Opening {name}" for command "file.open" and queues it at once; the result is
// the started job. The worker only reads and decodes; adoption waits for the apply step.
engine::CommandResult start_open_job(engine::Engine& engine, std::string name, engine::OpenSource source,
                                     engine::DocumentOpener open);

}  // namespace qv::edit
