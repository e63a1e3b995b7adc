#include "edit/documents/open.hpp"

#include <fmt/format.h>

#include <cmath>

#include "cms/builtin.hpp"
#include "cms/compare.hpp"
#include "edit/color/profile_convert.hpp"
#include "engine/jobs.hpp"

namespace qv::edit {

using nlohmann::json;
using prefs::ColorPolicy;
using raster::ColorMode;

std::optional<ColorPolicy> open_policy_for_mode(const prefs::ColorSettings& settings, ColorMode mode) {
  switch (mode) {
    case ColorMode::Lab: return std::nullopt;
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return settings.policy_gray;
    case ColorMode::Cmyk: return settings.policy_cmyk;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel: break;
  }
  return settings.policy_rgb;
}

json& merge_json_objects(json& a, json b) {
  if (!a.is_object() || !b.is_object()) return a;
  for (auto& [key, value] : b.items()) a[key] = std::move(value);
  return a;
}

json apply_open_profile_policy(const prefs::ColorSettings& settings, doc::Document& document) {
  const std::optional<ColorPolicy> policy = open_policy_for_mode(settings, document.mode);
  if (!policy) return json{{"action", "kept"}};
  const cms::SharedProfile working = working_profile_for_mode(settings, document.mode);
  const char* const policy_word = prefs::color_policy_word(*policy);

  // A profile of another family than the document's mode (or none) cannot describe its pixels: the
  // document is read in the family default, exactly as if it had no profile.
  const cms::SharedProfile embedded =
      document.icc_profile && document.icc_profile->color_space.kind == mode_profile_space(document.mode).kind
          ? document.icc_profile
          : nullptr;
  if (embedded) {
    bool equivalent = cms::profiles_equivalent(*embedded, *working);
    json report{{"embedded", embedded->description},
                {"working", working->description},
                {"mismatch", !equivalent},
                {"policy", policy_word}};
    // Float documents are often linear sRGB by nature; that is no reason to convert them.
    if (!equivalent && document.depth == raster::SampleType::F32)
      if (const cms::SharedProfile linear = cms::build_builtin_profile(cms::BuiltinProfile::LinearSrgb))
        equivalent = cms::profiles_equivalent(*embedded, *linear);
    if (equivalent) return merge_json_objects(report, json{{"action", "kept"}});
    const char* action = "kept";
    switch (*policy) {
      case ColorPolicy::Preserve: break;
      case ColorPolicy::Convert: {
        const cms::RenderingIntent intent =
            cms::parse_rendering_intent(settings.intent).value_or(cms::RenderingIntent::RelativeColorimetric);
        // The conversion leaves the document as it was when it fails; the embedded profile then stays,
        // and the report says so instead of passing the failure off as a choice to keep it.
        auto converted = convert_document_to_profile(document, working, intent, settings.bpc);
        if (!converted)
          return merge_json_objects(report, json{{"action", "convertFailed"},
                                                 {"error", converted.error().text()},
                                                 {"ask", settings.ask_on_open_mismatch}});
        action = "converted";
        break;
      }
      case ColorPolicy::Off:
        document.icc_profile.reset();
        action = "discarded";
        break;
    }
    return merge_json_objects(report, json{{"action", action}, {"ask", settings.ask_on_open_mismatch}});
  }

  const char* action = "untagged";
  if (*policy != ColorPolicy::Off) {
    const cms::SharedProfile fallback = builtin_profile_for_mode(document.mode);
    // An untagged document is read in the family default anyway; only another working space is stored.
    if (!fallback || cms::profile_fingerprint(*working) != cms::profile_fingerprint(*fallback)) {
      document.icc_profile = working;
      action = "assigned";
    }
  }
  return json{{"action", action},
              {"working", working->description},
              {"policy", policy_word},
              {"ask", settings.ask_on_missing},
              {"missing", true}};
}

bool open_report_asks(const json& report) {
  if (!report.is_object()) return false;
  auto ask = report.find("ask");
  if (ask == report.end() || !ask->is_boolean() || !ask->get<bool>()) return false;
  auto mismatch = report.find("mismatch");
  return (mismatch != report.end() && mismatch->is_boolean() && mismatch->get<bool>()) || report.contains("missing");
}

io::RawOpenSettings raw_open_settings(const prefs::RawDefaults& defaults) {
  io::RawOpenSettings out;
  switch (defaults.color_space) {
    case prefs::RawColorSpace::Srgb: out.space = raw::RawOutputSpace::Srgb; break;
    case prefs::RawColorSpace::OpRgb: out.space = raw::RawOutputSpace::OpRgb; break;
    case prefs::RawColorSpace::ProPhoto: out.space = raw::RawOutputSpace::ProPhoto; break;
    case prefs::RawColorSpace::DisplayP3: out.space = raw::RawOutputSpace::DisplayP3; break;
  }
  out.eight_bit = defaults.bit_depth == prefs::RawBitDepth::Eight;
  // The file may hold any number; only one a document can carry is given to it.
  if (std::isfinite(defaults.resolution) && defaults.resolution >= 1 && defaults.resolution <= 10000)
    out.resolution = static_cast<float>(defaults.resolution);
  return out;
}

AdoptedDocument adopt_opened_document(engine::Engine& engine, doc::Document document,
                                      std::optional<std::string> path) {
  AdoptedDocument out;
  // Layers share their tiles with the copy, so keeping the file's own state costs only what the policy
  // replaced.
  std::optional<doc::Document> as_opened;
  const prefs::ColorSettings& settings = engine.color_settings;
  if (settings.ask_on_open_mismatch || settings.ask_on_missing) as_opened = document;
  out.report = apply_open_profile_policy(settings, document);
  out.index = engine::add_document(engine, std::move(document), std::move(path));
  const std::string& action = out.report["action"].get_ref<const std::string&>();
  if (as_opened && open_report_asks(out.report) && action != "kept" && action != "untagged") {
    engine::DocumentSlot& slot = engine.slots[out.index];
    as_opened->id = slot.document->id;
    slot.as_opened = engine::DocumentSlot::AsOpened{
        std::make_shared<const doc::Document>(std::move(*as_opened)), slot.revision};
  }
  return out;
}

engine::CommandResult open_job_apply(engine::Engine& engine, const std::string& name, engine::OpenedFile opened) {
  AdoptedDocument adopted = adopt_opened_document(engine, std::move(opened.document));
  return json{{"color", std::move(adopted.report)},
              {"document", adopted.index},
              {"name", name},
              {"warnings", std::move(opened.warnings)}};
}

engine::CommandResult start_open_job(engine::Engine& engine, std::string name, engine::OpenSource source,
                                     engine::DocumentOpener open) {
  using namespace engine;
  JobStart start;
  start.label = fmt::format("Opening {}", name);
  start.on_active_document = false;
  start.params = json{{"name", name}};
  // The raw defaults as they are when the open starts: a change while it runs is for the next open.
  start.work = [name, source = std::move(source), open = std::move(open),
                raw = engine.preferences.raw_defaults](JobProgress& progress) {
    return open_job_body(progress, name, source, open, raw);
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
  pending->params = json{{"name", std::move(name)}};
  const uint64_t id = pending->id;
  queue_job(engine, std::move(*pending));
  return StartedJob{id};
}

}  // namespace qv::edit
