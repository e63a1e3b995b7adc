// Listing entries and effective shortcuts.
#include "edit/list_entries.hpp"

#include "doc/patterns.hpp"
#include "doc/tree.hpp"

namespace qv::edit {

using namespace engine;
namespace {

// The shortcut for `id` given its default: an override when the map has one (null when empty).
std::optional<std::string_view> shortcut_for(const ShortcutMap& overrides, std::string_view id,
                                             std::optional<std::string_view> def) {
  auto it = overrides.find(std::string(id));
  if (it == overrides.end()) return def;
  if (it->second.empty()) return std::nullopt;
  return std::string_view(it->second);
}

nlohmann::json range_values(const doc::BlendRange& r) {
  return nlohmann::json::array({static_cast<uint64_t>(r.black[0]), static_cast<uint64_t>(r.black[1]),
                                static_cast<uint64_t>(r.white[0]), static_cast<uint64_t>(r.white[1])});
}

}  // namespace

std::vector<std::pair<std::string_view, std::string_view>> effective_shortcuts(
    const ShortcutMap& overrides, std::span<const CommandSpec> catalogue,
    std::span<const TemporaryToolBinding> temporary) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  for (const CommandSpec& spec : catalogue) {
    const auto def = spec.shortcut ? std::optional<std::string_view>(*spec.shortcut) : std::nullopt;
    if (auto s = shortcut_for(overrides, spec.id, def)) out.emplace_back(spec.id, *s);
  }
  for (const TemporaryToolBinding& t : temporary)
    if (auto s = shortcut_for(overrides, t.id, t.shortcut)) out.emplace_back(t.id, *s);
  return out;
}

std::vector<ShortcutItem> shortcut_items(std::span<const CommandSpec> catalogue,
                                         std::span<const TemporaryToolBinding> temporary) {
  std::vector<ShortcutItem> out;
  out.reserve(catalogue.size() + temporary.size());
  for (const CommandSpec& spec : catalogue)
    out.push_back({spec.id, spec.label, spec.menu,
                   spec.shortcut ? std::optional<std::string_view>(*spec.shortcut) : std::nullopt, false});
  for (const TemporaryToolBinding& t : temporary)
    out.push_back({t.id, t.label, {"Tools", "Temporary"}, t.shortcut, true});
  return out;
}

std::vector<nlohmann::json> shortcut_entries(std::span<const ShortcutItem> items,
                                             const std::function<bool(const ShortcutItem&)>& listed,
                                             const ShortcutMap& overrides) {
  std::vector<nlohmann::json> out;
  for (const ShortcutItem& item : items) {
    if (listed && !listed(item)) continue;
    nlohmann::json e = {{"id", item.id}, {"label", item.label}, {"menu", item.menu}};
    e["default"] = item.default_shortcut ? nlohmann::json(*item.default_shortcut) : nlohmann::json(nullptr);
    const auto s = shortcut_for(overrides, item.id, item.default_shortcut);
    e["shortcut"] = s ? nlohmann::json(*s) : nlohmann::json(nullptr);
    if (item.hold) e["hold"] = true;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<nlohmann::json> blend_if_entries(const doc::BlendIf& blend_if) {
  std::vector<nlohmann::json> out;
  const doc::BlendIfChannel neutral{};
  for (size_t i = 0; i < blend_if.ranges.size(); ++i) {
    const doc::BlendIfChannel& c = blend_if.ranges[i];
    if (c == neutral) continue;
    out.push_back({{"channel", static_cast<uint64_t>(i)},
                   {"thisLayer", range_values(c.this_layer)},
                   {"underlying", range_values(c.underlying)}});
  }
  return out;
}

std::vector<nlohmann::json> layer_name_entries(const doc::Document& document,
                                               std::span<const doc::LayerId> ids) {
  std::vector<nlohmann::json> out;
  for (doc::LayerId id : ids)
    if (const doc::Layer* l = doc::find_layer(document, id))
      out.push_back({{"layer", id}, {"name", l->name}});
  return out;
}

std::vector<nlohmann::json> pattern_entries(std::span<const std::string> ids,
                                            std::span<const doc::Pattern> patterns) {
  std::vector<nlohmann::json> out;
  for (const std::string& id : ids)
    for (const doc::Pattern& p : patterns)
      if (p.id == id) {
        out.push_back({{"id", p.id},
                       {"name", std::string(doc::strip_zstring_key(p.name))},
                       {"width", static_cast<uint64_t>(p.width)},
                       {"height", static_cast<uint64_t>(p.height)}});
        break;
      }
  return out;
}

std::vector<nlohmann::json> tool_preset_entries(
    std::span<const ToolPresetRef> presets, std::optional<std::string_view> tool,
    const std::function<std::string(std::string_view)>& normalize) {
  std::vector<nlohmann::json> out;
  for (const ToolPresetRef& p : presets) {
    if (tool && normalize(p.tool) != *tool) continue;
    out.push_back({{"name", p.name}, {"tool", p.tool}});
  }
  return out;
}

}  // namespace qv::edit
