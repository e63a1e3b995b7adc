// The command policy of the control port: clients reach files only through the automation roots, so a
// command that would open or write a path the client names is refused before it runs.
#include <array>

#include "automation/security.hpp"
#include "base/text.hpp"
#include "engine/file_parameters.hpp"
#include "engine/json_args.hpp"
#include "prefs/color_settings.hpp"
#include "prefs/preferences.hpp"

namespace qv::automation {

namespace {

using nlohmann::json;

// File commands that read and write no file: File › Exit names no path (and a client can already quit
// with "app.quit"; unsaved work asks first); Crop and Straighten Photos makes new documents from the
// composite; the scanner query enumerates devices.
constexpr std::array<std::string_view, 15> kAllowedFileCommands = {
    "file.new",
    "file.exit",
    "file.close",
    "file.closeAll",
    "file.closeOthers",
    "file.fileInfo",
    "file.newFromClipboard",
    "file.automate.fitImage",
    "file.automate.conditionalModeChange",
    "file.automate.cropAndStraightenPhotos",
    "file.scripts.flattenAllMasks",
    "file.scripts.flattenAllLayerEffects",
    "file.scripts.deleteAllEmptyLayers",
    "file.export.exportPreferences",
    "file.import.wiaSupport",
};

// Commands refused whole, each for what it would do: the files they reach are not named by a parameter
// the roots could resolve, or they start programs and code outside the editor. The effect completes
// "it would …" in the refusal, so that a client reads what was prevented.
struct RefusedCommand {
  std::string_view id;
  std::string_view effect;
};
constexpr RefusedCommand kRefusedCommands[] = {
    {"image.applyDataSet", "read the pixel files that the document's data sets name, which no parameter names"},
    {"layer.videoLayers.reloadFrame", "read the footage file that the video layer names, which no parameter names"},
    {"layer.videoLayers.replaceFootage", "read a footage file that no parameter names"},
    {"layer.videoLayers.newVideoLayerFromFile", "read a footage file that no parameter names"},
    {"layer.smartObjects.revealInFinder", "start another program: the file manager"},
    {"file.revert", "read the document's own file again, which no parameter names"},
    {"file.automate.createDroplet", "write a droplet and a shell program that starts another program"},
    {"file.automate.runDroplet", "run a droplet, whose steps and folders the droplet file names"},
    {"file.scripts.browse", "run a script file, code outside the editor"},
    {"file.scripts.scriptEventsManager", "bind scripts and steps that run on later events"},
    {"file.printOneCopy", "start another program: the print spooler"},
    {"file.export.dataSetsAsFiles", "read the data sets' pixel files and write a folder that no parameter names"},
    {"file.export.renderVideo", "read video footage and write a folder that no parameter names"},
    {"file.import.videoFramesToLayers", "read a video file that no parameter names"},
};

// File commands that, bare, open one of the window's file browsers and name no path: what a client
// confirms there is judged beneath the roots by the window, as any path of its own; a path given with
// the command would be reached unconfined. Save As is none of them: its path is a row of the file
// table, resolved beneath the write root, and bare it still opens the browser from a menu row.
struct BrowserCommand {
  std::string_view id;
  std::string_view effect;   // what the path would be used for
  std::string_view instead;  // how a client reaches a file there
};
constexpr BrowserCommand kBrowserCommands[] = {
    {"file.open", "open a file", "confirm the Open browser with a file beneath the automation read root, or use app.open"},
    {"file.export.exportAs", "write a file",
     "confirm the Export As dialog with a file beneath the automation write root"},
};

const BrowserCommand* browser_row(std::string_view id) {
  for (const BrowserCommand& b : kBrowserCommands)
    if (b.id == id) return &b;
  return nullptr;
}

// A file command that neither a rule nor the file table knows: nothing says which files it reaches.
constexpr std::string_view kUnknownFileEffect = "reach files that no parameter names";
// What the protected preferences decide.
constexpr std::string_view kColorSettingsEffect =
    "change the colour settings, whose working spaces may name profile files";
constexpr std::string_view kScriptEventsEffect = "bind scripts and steps that run on later events";
constexpr std::string_view kPluginFolderEffect = "choose which plug-in code the editor loads";

const RefusedCommand* refused_row(std::string_view id) {
  for (const RefusedCommand& r : kRefusedCommands)
    if (r.id == id) return &r;
  return nullptr;
}

template <size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view id) {
  for (std::string_view s : list)
    if (s == id) return true;
  return false;
}

// A preference path naming a section (or anything inside it).
bool names_section(std::string_view path, std::string_view section) {
  return path == section || (path.starts_with(section) && path.size() > section.size() && path[section.size()] == '.');
}

// The plug-ins folder preference decides which code the editor loads: a client may not move it.
bool names_plugin_folder(std::string_view path, const json* value) {
  if (names_section(path, "plugIns.additionalPluginsFolder")) return true;
  return path == "plugIns" && value && value->is_object() && value->contains("additionalPluginsFolder");
}

const std::string* string_member(const json& params, std::string_view key) {
  if (!params.is_object()) return nullptr;
  auto it = params.find(key);
  return it != params.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

bool file_like_profile(std::string_view p) {
  if (p.find_first_of("/\\:") != std::string_view::npos) return true;
  const std::string lower = base::ascii_lower(p);
  return lower.ends_with(".icc") || lower.ends_with(".icm");
}

base::unexpected<AutomationError> refuse(std::string_view id, std::string_view effect) {
  return base::unexpected(AutomationError::message(command_refusal(id, effect)));
}

// The protected section a preference path names, as the effect of changing it; nothing for another.
std::optional<std::string_view> protected_section_effect(std::string_view path) {
  if (names_section(path, "colorSettings")) return kColorSettingsEffect;
  if (names_section(path, "scriptEvents")) return kScriptEventsEffect;
  return std::nullopt;
}

// Whether a request fills a member: any value but null, an empty string or an empty array.
bool filled(const json& params, std::string_view key) {
  if (!params.is_object()) return false;
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return false;
  if (it->is_string()) return !it->get_ref<const std::string&>().empty();
  if (it->is_array() || it->is_object()) return !it->empty();
  return true;
}

base::unexpected<AutomationError> refuse_member(std::string_view id, std::string_view member,
                                                std::string_view why) {
  return base::unexpected(AutomationError::message(file_parameter_refusal(id, member, why)));
}

std::string_view root_word(engine::FileUse use) {
  return use == engine::FileUse::Write ? "write" : "read";
}

}  // namespace

std::optional<std::string_view> refused_command_effect(std::string_view id) {
  if (const RefusedCommand* r = refused_row(id)) return r->effect;
  return std::nullopt;
}

std::string command_refusal(std::string_view id, std::string_view effect) {
  return "automation command `" + std::string(id) + "` is disabled for control clients: it would " +
         std::string(effect);
}

std::string file_parameter_refusal(std::string_view id, std::string_view member, std::string_view why) {
  return "automation command `" + std::string(id) + "`: parameter `" + std::string(member) + "` " +
         std::string(why);
}

AutomationResult<bool> check_ambient_path_command(std::string_view id, const json& params) {
  if (listed(kAllowedFileCommands, id)) return true;
  // Bare, each opens its browser or dialog, whose confirmation by a client reaches files beneath the
  // roots only; a path of the client's own is refused, as the command would reach it unjudged.
  if (const BrowserCommand* browser = browser_row(id)) {
    if (filled(params, "path"))
      return refuse_member(id, "path",
                           "would " + std::string(browser->effect) + " that no root judges: leave it out and " +
                               std::string(browser->instead));
    return true;
  }
  if (const RefusedCommand* row = refused_row(id)) return refuse(id, row->effect);
  if (id == "prefs.set") {
    if (const std::string* path = string_member(params, "path"))
      if (auto effect = protected_section_effect(*path)) return refuse(id, *effect);
    if (params.is_object())
      if (auto v = params.find("values"); v != params.end() && v->is_object())
        for (auto it = v->begin(); it != v->end(); ++it)
          if (auto effect = protected_section_effect(it.key())) return refuse(id, *effect);
    return true;
  }
  return true;
}

namespace {

std::optional<engine::FileUse> file_use_of_value(engine::FileUse use, const json& value) {
  if (use != engine::FileUse::Profile) return use;
  // A profile named by its id is data; only a text that reads like a file is a file to read.
  if (value.is_string() && file_like_profile(value.get_ref<const std::string&>()))
    return engine::FileUse::Read;
  return std::nullopt;
}

AutomationResult<bool> check_file_parameter(std::string_view id, const engine::FileParameter& row,
                                            const json& params, FileParameters files) {
  if (!filled(params, row.member)) {
    if (row.required && files == FileParameters::Resolved)
      return refuse_member(id, row.member,
                           "is required through the control port: name a file beneath the automation " +
                               std::string(root_word(row.use)) + " root");
    return true;
  }
  const json& value = params.at(row.member);
  if (row.use == engine::FileUse::Code)
    return refuse_member(id, row.member, "names code to load, which control clients cannot choose");
  const std::optional<engine::FileUse> use = file_use_of_value(row.use, value);
  if (!use) return true;
  if (files == FileParameters::Refused)
    return refuse_member(
        id, row.member,
        "names a file, which is resolved beneath the automation roots only for a command a client "
        "sends itself");
  const std::string expected =
      "must name a file beneath the automation " + std::string(root_word(*use)) + " root";
  auto check_text = [&](const json& v) -> AutomationResult<bool> {
    if (!v.is_string()) return refuse_member(id, row.member, expected + " as a path text");
    if (auto valid = validate_automation_path(v.get_ref<const std::string&>()); !valid)
      return refuse_member(id, row.member, expected + ": " + valid.error().display());
    return true;
  };
  if (value.is_array()) {
    for (const json& v : value)
      if (auto ok = check_text(v); !ok) return ok;
    return true;
  }
  return check_text(value);
}

}  // namespace

AutomationResult<bool> check_preference_result(std::string_view id, const prefs::Preferences& now,
                                               const prefs::ColorSettings& now_colors,
                                               const prefs::Preferences& after,
                                               const prefs::ColorSettings& after_colors) {
  if (after.plug_ins.additional_plugins_folder != now.plug_ins.additional_plugins_folder)
    return refuse(id, kPluginFolderEffect);
  if (!(after_colors == now_colors)) return refuse(id, kColorSettingsEffect);
  if (!(after.script_events == now.script_events)) return refuse(id, kScriptEventsEffect);
  return true;
}

AutomationResult<bool> check_control_command(std::span<const engine::FileParameter> table,
                                             std::string_view id, const json& params, FileParameters files) {
  if (auto fixed = check_ambient_path_command(id, params); !fixed) return fixed;
  if (id == "prefs.set") {
    // A preference path is dotted key text, not a file; only the plug-ins folder is guarded here.
    if (const std::string* path = string_member(params, "path");
        path && names_plugin_folder(*path, params.contains("value") ? &params["value"] : nullptr))
      return refuse(id, kPluginFolderEffect);
    if (params.is_object())
      if (auto v = params.find("values"); v != params.end() && v->is_object())
        for (auto it = v->begin(); it != v->end(); ++it)
          if (names_plugin_folder(it.key(), &*it)) return refuse(id, kPluginFolderEffect);
    return true;
  }
  // Turning image assets off writes nothing; turning them on writes the assets now and after each save,
  // into `dir` (its row) or else beside the document's own file.
  if (id == "file.generate.imageAssets" && params.is_object())
    if (auto on = params.find("on"); on != params.end() && on->is_boolean() && !on->get<bool>()) return true;
  const std::vector<engine::FileParameter> rows = engine::file_parameters_of(table, id);
  // A file command that no rule above allows and no row of the file table describes reaches files that
  // no parameter names: refused, as an id the tables do not know may do anything.
  if (id.starts_with("file.") && !listed(kAllowedFileCommands, id) && !browser_row(id) && rows.empty())
    return refuse(id, kUnknownFileEffect);
  for (const engine::FileParameter& row : rows)
    if (auto ok = check_file_parameter(id, row, params, files); !ok) return ok;
  // Spooling runs the print spooler, a program outside the editor; a dry run or a PDF alone does not.
  if (id == "file.print") {
    auto flag = [&](const char* key) -> std::optional<bool> {
      auto it = params.is_object() ? params.find(key) : params.end();
      return it != params.end() && it->is_boolean() ? std::optional(it->get<bool>()) : std::nullopt;
    };
    if (!flag("dryRun").value_or(false) && flag("send").value_or(!filled(params, "output")))
      return refuse_member(id, "send",
                           "would run the print spooler, a program outside the editor: give `output` beneath the "
                           "automation write root or `dryRun`");
    // A dry run without `output` keeps its PDF in the server's temporary folder unless told not to; the
    // port runs a client's own with `keepPdf` false (resolve_file_parameters), and nothing else may ask.
    if (flag("dryRun").value_or(false) && !filled(params, "output")) {
      // The command keeps the file for anything but false.
      const bool keep = params.contains("keepPdf") ? flag("keepPdf") != std::optional(false)
                                                   : files == FileParameters::Refused;
      if (keep)
        return refuse_member(id, "keepPdf",
                             "would leave the PDF in the server's temporary folder, outside the automation roots: "
                             "give `output` beneath the automation write root, or `keepPdf` false for the page's "
                             "facts alone");
    }
  }
  // A batch runs its steps on each file in a throw-away engine: each step answers to the same policy,
  // as one that cannot have files resolved (the batch's own folders are its only files).
  if (id == "file.automate.batch" && params.is_object()) {
    const json* steps = nullptr;
    if (auto it = params.find("steps"); it != params.end()) steps = &*it;
    else if (auto a = params.find("action"); a != params.end()) steps = &*a;
    if (steps && steps->is_array()) {
      auto parsed = engine::parse_action_steps(*steps, id, engine::StepReader::Batch);
      // Steps that cannot be read run nothing: the command reports them.
      if (parsed)
        for (size_t i = 0; i < parsed->size(); ++i) {
          const engine::ActionStep& step = (*parsed)[i];
          if (auto ok = check_control_command(table, step.first, step.second, FileParameters::Refused); !ok)
            return base::unexpected(AutomationError::message("automation command `" + std::string(id) + "`: step " +
                                                             std::to_string(i + 1) + ": " + ok.error().display()));
        }
    }
  }
  return true;
}

AutomationResult<json> resolve_file_parameters(const AutomationWorkspace& ws,
                                               std::span<const engine::FileParameter> table,
                                               std::string_view id, json params) {
  if (auto ok = check_control_command(table, id, params, FileParameters::Resolved); !ok)
    return base::unexpected(ok.error());
  // A client's dry run names no file: it gets the page's facts, and no PDF lands outside the roots.
  if (id == "file.print" && params.is_object() && !filled(params, "output") && !params.contains("keepPdf"))
    if (auto dry = params.find("dryRun"); dry != params.end() && dry->is_boolean() && dry->get<bool>())
      params["keepPdf"] = false;
  for (const engine::FileParameter& row : engine::file_parameters_of(table, id)) {
    if (!filled(params, row.member)) continue;
    json& value = params[std::string(row.member)];
    const std::optional<engine::FileUse> use = file_use_of_value(row.use, value);
    if (!use) continue;
    auto resolve = [&](json& text) -> AutomationResult<bool> {
      auto path =
          resolve_automation_path(ws, text.get_ref<const std::string&>(), *use == engine::FileUse::Write);
      if (!path)
        return refuse_member(id, row.member,
                             "must name a file beneath the automation " + std::string(root_word(*use)) +
                                 " root: " + path.error().display());
      text = std::move(*path);
      return true;
    };
    if (value.is_array()) {
      for (json& v : value)
        if (auto ok = resolve(v); !ok) return base::unexpected(ok.error());
    } else if (auto ok = resolve(value); !ok) {
      return base::unexpected(ok.error());
    }
  }
  return params;
}

}  // namespace qv::automation
