#include "app/brush_store_file.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "app/services.hpp"
#include "base/os.hpp"
#include "base/pretty_json_writer.hpp"
#include "engine/engine.hpp"
#include "paint/brush_library.hpp"

namespace qv::app {

namespace {

constexpr const char* kIndexName = "index.json";

std::string bytes_text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The array of strings under `key`; other members or elements are a warning each.
std::vector<std::string> string_list(const nlohmann::json& index, const char* key,
                                     std::vector<std::string>& warnings) {
  std::vector<std::string> out;
  const auto it = index.find(key);
  if (it == index.end()) return out;
  if (!it->is_array()) {
    warnings.push_back(std::string("brush presets: index.json: `") + key + "` is not a list");
    return out;
  }
  for (const nlohmann::json& v : *it) {
    if (v.is_string())
      out.push_back(v.get<std::string>());
    else
      warnings.push_back(std::string("brush presets: index.json: an entry of `") + key + "` is not a text");
  }
  return out;
}

// "group-{n}.json": file names never taken from preset or group names, which may hold any text.
std::string group_file_name(size_t n) {
  return "group-" + std::to_string(n + 1) + ".json";
}

}  // namespace

commands::LoadedBrushStore load_brush_store(const std::filesystem::path& folder) {
  commands::LoadedBrushStore loaded;
  std::vector<std::string>& warnings = loaded.warnings;
  const std::filesystem::path index_path = folder / kIndexName;
  std::error_code ec;
  if (!std::filesystem::exists(index_path, ec)) return loaded;
  auto bytes = base::read_regular_file(index_path.string(), kMaxBrushStoreFileBytes);
  if (!bytes) {
    warnings.push_back("brush presets: index.json: " + bytes.error().text);
    return loaded;
  }
  const nlohmann::json index = nlohmann::json::parse(bytes_text(*bytes), nullptr, false);
  if (!index.is_object()) {
    warnings.push_back("brush presets: index.json: not a JSON object");
    return loaded;
  }
  loaded.hidden_builtins = string_list(index, "hidden", warnings);
  loaded.order = string_list(index, "order", warnings);
  const auto groups = index.find("groups");
  if (groups == index.end() || !groups->is_array()) return loaded;
  for (const nlohmann::json& g : *groups) {
    const auto name = g.is_object() ? g.find("name") : g.end();
    const auto file = g.is_object() ? g.find("file") : g.end();
    if (!g.is_object() || name == g.end() || !name->is_string() || file == g.end() || !file->is_string()) {
      warnings.push_back("brush presets: index.json: a group needs a `name` and a `file`");
      continue;
    }
    const std::string file_name = file->get<std::string>();
    // Only a plain name inside the folder: the index never sends the reader elsewhere.
    if (file_name.empty() || file_name.find('/') != std::string::npos || file_name == "." ||
        file_name == "..") {
      warnings.push_back("brush presets: index.json: `" + file_name + "` is not a file of the folder");
      continue;
    }
    auto group_bytes = base::read_regular_file((folder / file_name).string(), kMaxBrushStoreFileBytes);
    if (!group_bytes) {
      warnings.push_back("brush presets: " + file_name + ": " + group_bytes.error().text);
      continue;
    }
    const nlohmann::json elements = nlohmann::json::parse(bytes_text(*group_bytes), nullptr, false);
    if (!elements.is_array()) {
      warnings.push_back("brush presets: " + file_name + ": not a JSON array");
      continue;
    }
    for (const nlohmann::json& e : elements) {
      auto stored = paint::json_parse_stored_preset(e.dump());
      if (!stored) {
        warnings.push_back("brush presets: " + file_name + ": " + stored.error().message);
        continue;
      }
      loaded.presets.push_back(paint::BrushPreset{std::move(stored->name), name->get<std::string>(),
                                                  std::move(stored->brush), false});
    }
  }
  return loaded;
}

void save_brush_store(const std::filesystem::path& folder, paint::BrushStore& store,
                      const std::vector<paint::BrushPreset>& presets) {
  std::vector<std::string> groups;  // in order of first appearance
  std::map<std::string, std::vector<paint::StoredPreset>> by_group;
  std::set<std::string> present;
  nlohmann::json order = nlohmann::json::array();
  for (const paint::BrushPreset& p : presets) {
    order.push_back(p.name);
    if (p.builtin) {
      present.insert(p.name);
      continue;
    }
    if (!by_group.contains(p.group)) groups.push_back(p.group);
    by_group[p.group].push_back(paint::StoredPreset{p.name, p.brush, {}});
  }
  nlohmann::json hidden = nlohmann::json::array();
  for (const std::string& name : paint::builtin_brush_names()) {
    const bool kept = std::any_of(presets.begin(), presets.end(), [&](const paint::BrushPreset& p) {
      return paint::brush_names_match(p.name, name);
    });
    if (!kept) hidden.push_back(name);
  }
  nlohmann::json group_entries = nlohmann::json::array();
  for (size_t i = 0; i < groups.size(); ++i) {
    auto w = base::PrettyJsonWriter::compact();
    w.begin_array();
    paint::write_stored_presets_json(w, by_group[groups[i]]);
    w.end_array();
    auto text = std::move(w).finish();
    const std::string file = group_file_name(i);
    if (!text) {
      store.pending_warnings.push_back("brush presets: " + file + ": " + text.error());
      return;  // the index keeps naming the files as they were
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text->data()), text->size());
    if (ServiceResult failed = write_file((folder / file).string(), bytes)) {
      store.pending_warnings.push_back("brush presets: " + *failed);
      return;
    }
    group_entries.push_back({{"file", file}, {"name", groups[i]}});
  }
  base::PrettyJsonWriter w;
  w.begin_object();
  w.key("groups");
  w.value(group_entries);
  w.key("hidden");
  w.value(hidden);
  w.key("order");
  w.value(order);
  w.u32_field("version", 1);
  w.end_object();
  auto finished = std::move(w).finish();
  if (!finished) {
    store.pending_warnings.push_back("brush presets: index.json: " + finished.error());
    return;
  }
  const std::string& text = *finished;
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (ServiceResult failed = write_file((folder / kIndexName).string(), bytes))
    store.pending_warnings.push_back("brush presets: " + *failed);
}

void start_brush_store(engine::Engine& engine, const std::filesystem::path& folder,
                       const std::function<void(const std::string&)>& notice) {
  engine.save_brush_presets = [folder](paint::BrushStore& store,
                                       const std::vector<paint::BrushPreset>& presets) {
    save_brush_store(folder, store, presets);
  };
  commands::LoadedBrushStore loaded = load_brush_store(folder);
  for (const std::string& w :
       commands::install_brush_store(engine.brush_presets, std::move(loaded), engine.save_brush_presets))
    if (notice) notice(w);
}

}  // namespace qv::app
