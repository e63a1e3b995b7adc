/*
 * Keeps loaded plug-ins in one map behind a reader-writer lock and fills it from a folder of
 * module files. Lookups and listings copy shared pointers out under a shared lock, while changes
 * take the exclusive one. A scan collects the matching names, sorts them, then loads and registers
 * file by file, holding the lock only for each registration.
 */
#include "plugin/registry.hpp"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace qv::plugin {

namespace {

struct Registry {
  std::shared_mutex lock;
  std::map<std::string, PluginRef, std::less<>> plugins;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The dot must not come first and exactly four characters must follow it: in a.Wasm the size is 6
// and the dot is at 1, so 6 - 1 - 1 = 4 passes, while a bare .wasm is refused.
bool wasm_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot - 1 != 4) return false;
  std::string ext = name.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; });
  return ext == "wasm";
}

}  // namespace

PluginRef register_plugin(LoadedPlugin plugin) {
  auto ref = std::make_shared<const LoadedPlugin>(std::move(plugin));
  auto& r = registry();
  std::unique_lock hold(r.lock);
  r.plugins.insert_or_assign(ref->manifest.id, ref);
  return ref;
}

PluginRef find_plugin(std::string_view id) {
  auto& r = registry();
  std::shared_lock hold(r.lock);
  auto it = r.plugins.find(id);
  return it == r.plugins.end() ? nullptr : it->second;
}

std::vector<PluginRef> list_plugins() {
  auto& r = registry();
  std::shared_lock hold(r.lock);
  std::vector<PluginRef> out;
  out.reserve(r.plugins.size());
  for (const auto& [id, p] : r.plugins) out.push_back(p);
  return out;
}

bool remove_plugin(std::string_view id) {
  PluginRef dropped;  // released after the lock, so a last reference never dies under it
  auto& r = registry();
  std::unique_lock hold(r.lock);
  auto it = r.plugins.find(id);
  if (it == r.plugins.end()) return false;
  dropped = std::move(it->second);
  r.plugins.erase(it);
  return true;
}

PluginResult<ScanReport> scan_plugin_folder(const std::string& folder) {
  std::vector<std::filesystem::path> paths;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return base::unexpected(PluginError{PluginError::Kind::File, folder + ": " + ec.message()});
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (wasm_extension(it->path().filename().string())) paths.push_back(std::filesystem::path(folder) / it->path().filename());
  }
  // Path order compares component by component, byte by byte.
  std::sort(paths.begin(), paths.end());
  if (paths.size() > kMaxScannedPluginFiles) paths.resize(kMaxScannedPluginFiles);
  ScanReport report;
  // When two files carry the same id, both are listed in loaded but the later path keeps the
  // registry entry.
  for (const auto& path : paths) {
    auto plugin = load_plugin_file(path.string(), kStandardPluginLimits);
    if (!plugin) {
      report.failed.emplace_back(path.string(), plugin_error_text(plugin.error()));
      continue;
    }
    // The id has to be copied before the next line moves the plug-in away.
    report.loaded.push_back(plugin->manifest.id);
    register_plugin(std::move(*plugin));
  }
  return report;
}

}  // namespace qv::plugin
