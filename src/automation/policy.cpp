// The command policy of the control port: clients reach files only through the automation roots, so a
// command that would open or write a path the client names is refused before it runs.
#include <array>

#include "automation/security.hpp"
#include "base/text.hpp"
#include "engine/catalogue.hpp"
#include "prefs/color_settings.hpp"
#include "prefs/preferences.hpp"

namespace qv::automation {

namespace {

using nlohmann::json;

// File › Exit names no path, and a client can already quit with "app.quit"; unsaved work asks first.
constexpr std::array<std::string_view, 13> kAllowedFileCommands = {
    "file.new",
    "file.exit",
    "file.close",
    "file.closeAll",
    "file.closeOthers",
    "file.fileInfo",
    "file.newFromClipboard",
    "file.automate.fitImage",
    "file.automate.conditionalModeChange",
    "file.scripts.flattenAllMasks",
    "file.scripts.flattenAllLayerEffects",
    "file.scripts.deleteAllEmptyLayers",
    "file.export.exportPreferences",
};

constexpr std::array<std::string_view, 11> kRefusedCommands = {
    "pattern.import",
    "pattern.export",
    "view.proofSetup",
    "image.applyDataSet",
    "edit.colorSettings",
    "measurementLog.export",
    "color.profileMismatch",
    "edit.presets.migratePresets",
    "layer.videoLayers.reloadFrame",
    "layer.videoLayers.replaceFootage",
    "layer.videoLayers.newVideoLayerFromFile",
};

constexpr std::array<std::string_view, 8> kNamedProfiles = {
    "working",     "default",      "workingRgb",   "workingCmyk",
    "workingGray", "working-rgb", "working-cmyk", "working-gray",
};

enum class MemberKind : uint8_t { File, Profile };
struct Examined {
  std::string_view id;
  std::string_view member;
  MemberKind kind;
};
constexpr std::array<Examined, 10> kExamined = {{
    {"layer.exportAs", "path", MemberKind::File},
    {"layer.quickExportAsPng", "path", MemberKind::File},
    {"layer.setAdjustment", "file", MemberKind::File},
    {"image.adjustments.colorLookup", "file", MemberKind::File},
    {"layer.newAdjustmentLayer.colorLookup", "file", MemberKind::File},
    {"filter.distort.displace", "mapPath", MemberKind::File},
    {"view.gamutWarning", "profile", MemberKind::Profile},
    {"edit.profileInfo", "profile", MemberKind::Profile},
    {"edit.assignProfile", "profile", MemberKind::Profile},
    {"edit.convertToProfile", "profile", MemberKind::Profile},
}};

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

bool names_protected_section(std::string_view path) {
  return names_section(path, "colorSettings") || names_section(path, "scriptEvents");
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

base::unexpected<AutomationError> refuse(std::string_view id) {
  return base::unexpected(AutomationError::message(ambient_path_refusal(id)));
}

// Whether a request fills a member: any value but null, an empty string or an empty array.
bool filled(const json& params, const std::string& key) {
  if (!params.is_object()) return false;
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) return false;
  if (it->is_string()) return !it->get_ref<const std::string&>().empty();
  if (it->is_array() || it->is_object()) return !it->empty();
  return true;
}

bool file_member_name(std::string_view key) {
  static constexpr std::string_view exact[] = {"path", "paths", "file", "files", "folder", "dir", "directory"};
  for (std::string_view e : exact)
    if (key == e) return true;
  static constexpr std::string_view suffixes[] = {"Path", "Paths", "File", "Files", "Folder", "Dir", "Directory"};
  for (std::string_view s : suffixes)
    if (key.size() > s.size() && key.ends_with(s)) return true;
  return false;
}

// A member whose name reads like a file may be given as quoted choices that are names of something else
// ("path":"work|<saved path name>" is a path in the document): those are judged by what they say.
bool names_something_else(std::string_view value) {
  if (!value.starts_with('"')) return false;
  const size_t close = value.find('"', 1);
  if (close == std::string_view::npos) return false;
  const std::string choices = base::ascii_lower(value.substr(1, close - 1));
  for (std::string_view file_word : {"file", "folder", "dir", "/", ".", "\\"})
    if (choices.find(file_word) != std::string::npos) return false;
  return true;
}

}  // namespace

std::string ambient_path_refusal(std::string_view id) {
  return "automation command `" + std::string(id) +
         "` uses ambient filesystem paths and is disabled; use capability-scoped document methods";
}

AutomationResult<bool> check_ambient_path_command(std::string_view id, const json& params) {
  if (listed(kAllowedFileCommands, id)) return true;
  // Bare, it opens the Export As dialog, whose confirmation by a client writes beneath the write root
  // only; a path of the client's own is refused as anywhere else.
  if (id == "file.export.exportAs") {
    if (filled(params, "path")) return refuse(id);
    return true;
  }
  if (id.starts_with("file.")) return refuse(id);
  if (id.starts_with("layer.smartObjects.")) {
    if (id == "layer.smartObjects.convertToSmartObject") return true;
    return refuse(id);
  }
  if (listed(kRefusedCommands, id)) return refuse(id);
  if (id == "prefs.set") {
    if (const std::string* path = string_member(params, "path"); path && names_protected_section(*path))
      return refuse(id);
    if (params.is_object())
      if (auto v = params.find("values"); v != params.end() && v->is_object())
        for (auto it = v->begin(); it != v->end(); ++it)
          if (names_protected_section(it.key())) return refuse(id);
    return true;
  }
  if (id == "edit.profileInfo" || id == "edit.assignProfile" || id == "edit.convertToProfile")
    if (const std::string* p = string_member(params, "profile"); p && listed(kNamedProfiles, *p)) return refuse(id);
  for (const Examined& e : kExamined) {
    if (e.id != id) continue;
    const std::string* value = string_member(params, e.member);
    if (!value || value->empty()) continue;
    if (e.kind == MemberKind::File || file_like_profile(*value)) return refuse(id);
  }
  return true;
}

AutomationResult<bool> check_preference_result(std::string_view id, const prefs::Preferences& now,
                                               const prefs::ColorSettings& now_colors,
                                               const prefs::Preferences& after,
                                               const prefs::ColorSettings& after_colors) {
  if (after.plug_ins.additional_plugins_folder != now.plug_ins.additional_plugins_folder) return refuse(id);
  if (!(after_colors == now_colors)) return refuse(id);
  if (!(after.script_events == now.script_events)) return refuse(id);
  return true;
}

std::vector<std::string> file_members_of_synopsis(std::string_view synopsis) {
  // Keys are the quoted names directly inside the outer braces, each followed by a colon.
  std::vector<std::string> out;
  int depth = 0;
  bool in_string = false;
  size_t key_start = 0;
  for (size_t i = 0; i < synopsis.size(); ++i) {
    const char c = synopsis[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
        if (depth == 1 && i + 1 < synopsis.size() && synopsis[i + 1] == ':') {
          std::string key(synopsis.substr(key_start, i - key_start));
          // A member given as an object ("path":{…}, a vector path record) holds no file name.
          const std::string_view value = synopsis.substr(i + 2);
          if (file_member_name(key) && !names_something_else(value) && !value.starts_with('{'))
            out.push_back(std::move(key));
        }
      }
      continue;
    }
    if (c == '"') in_string = true, key_start = i + 1;
    else if (c == '{' || c == '[') ++depth;
    else if (c == '}' || c == ']') --depth;
  }
  return out;
}

AutomationResult<bool> check_control_command(const engine::Catalogue* catalogue, std::string_view id,
                                             const json& params) {
  if (auto fixed = check_ambient_path_command(id, params); !fixed) return fixed;
  if (id.starts_with("image.mode.")) return refuse(id);
  if (id == "prefs.set") {
    // A preference path is dotted key text, not a file; only the plug-ins folder is guarded here.
    if (const std::string* path = string_member(params, "path");
        path && names_plugin_folder(*path, params.contains("value") ? &params["value"] : nullptr))
      return refuse(id);
    if (params.is_object())
      if (auto v = params.find("values"); v != params.end() && v->is_object())
        for (auto it = v->begin(); it != v->end(); ++it)
          if (names_plugin_folder(it.key(), &*it)) return refuse(id);
    return true;
  }
  // The fixed lists name the commands known when they were drawn up; a command that takes a file or
  // folder in its parameters is refused whenever the request fills that member, unless allowed above.
  if (listed(kAllowedFileCommands, id) || id == "layer.smartObjects.convertToSmartObject") return true;
  // Their `path` is a dotted preference path, never a file.
  if (id == "prefs.get" || id == "prefs.reset") return true;
  if (catalogue)
    if (const engine::CommandSpec* spec = engine::find_command_spec(*catalogue, id))
      for (const std::string& key : file_members_of_synopsis(spec->params)) {
        // The flame's "path" names a path of the document it draws in, never a file.
        if (id == "filter.render.flame" && key == "path") continue;
        if (filled(params, key)) return refuse(id);
      }
  return true;
}

}  // namespace qv::automation
