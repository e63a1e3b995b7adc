// Listing entries and effective shortcuts.
#include "edit/list_entries.hpp"

#include "doc/patterns.hpp"
#include "doc/tree.hpp"

#include <unordered_map>
#include <unordered_set>

namespace qv::edit {

using namespace engine;
namespace {

// The shortcut for `id` given its default: an override when the map has one (null when empty).
std::optional<std::string_view> shortcut_for(const ShortcutMap& overrides, std::string_view id,
                                             std::optional<std::string_view> def) {
  // No entry keeps the default, an empty entry removes the shortcut, and other text replaces it.
  // The returned view may point into `overrides`, which must then outlive the result.
  auto it = overrides.find(std::string(id));
  if (it == overrides.end()) return def;
  if (it->second.empty()) return std::nullopt;
  return std::string_view(it->second);
}

// One flat array of four numbers, both black values before both white ones.
nlohmann::json range_values(const doc::BlendRange& r) {
  return nlohmann::json::array({static_cast<uint64_t>(r.black[0]), static_cast<uint64_t>(r.black[1]),
                                static_cast<uint64_t>(r.white[0]), static_cast<uint64_t>(r.white[1])});
}

}  // namespace

// Lists the catalogue's ids first, then ids found only in the rows ahead, then those only in the
// rows behind, then the remaining temporary tools. Ids that end up without a shortcut are left
// out. The pairs are views into the arguments, so the arguments must outlive the result.
std::vector<std::pair<std::string_view, std::string_view>> effective_shortcuts(
    const ShortcutMap& overrides, std::span<const CommandSpec> catalogue,
    std::span<const TemporaryToolBinding> temporary, std::span<const DefaultShortcutRow> ahead,
    std::span<const DefaultShortcutRow> behind) {
  // The first non-empty shortcut of each id in a source; a row without one does not stop the search.
  const auto first_shortcuts = [](std::span<const DefaultShortcutRow> rows) {
    std::unordered_map<std::string_view, std::string_view> out;
    // try_emplace keeps the first value: rows for one id with "", "P" and "Q" give "P".
    for (const DefaultShortcutRow& r : rows)
      if (!r.shortcut.empty()) out.try_emplace(r.id, r.shortcut);
    return out;
  };
  const auto ahead_of = first_shortcuts(ahead);
  const auto behind_of = first_shortcuts(behind);
  const auto lookup = [](const auto& map, std::string_view id) -> std::optional<std::string_view> {
    auto it = map.find(id);
    return it == map.end() ? std::nullopt : std::optional<std::string_view>(it->second);
  };
  const auto temporary_of = [&](std::string_view id) -> std::optional<std::string_view> {
    for (const TemporaryToolBinding& t : temporary)
      if (t.id == id) return t.shortcut;
    return std::nullopt;
  };
  std::vector<std::pair<std::string_view, std::string_view>> out;
  std::unordered_set<std::string_view> seen;
  for (const CommandSpec& spec : catalogue) {
    // Marked as seen even when no shortcut results. Otherwise a command whose shortcut was cleared
    // by an override would be picked up again by the loops below.
    seen.insert(spec.id);
    // Order of preference: rows ahead, the command's own shortcut, rows behind. With "A" ahead and
    // "B" in the command the default is "A"; an override still replaces or clears it. Temporary
    // bindings are not consulted for catalogue commands.
    auto def = lookup(ahead_of, spec.id);
    if (!def && spec.shortcut) def = *spec.shortcut;
    if (!def) def = lookup(behind_of, spec.id);
    if (auto s = shortcut_for(overrides, spec.id, def)) out.emplace_back(spec.id, *s);
  }
  for (std::span<const DefaultShortcutRow> rows : {ahead, behind})
    for (const DefaultShortcutRow& r : rows) {
      // insert reports false for an id already handled, which skips both catalogue ids and
      // repeated rows.
      if (!seen.insert(r.id).second) continue;
      // Looked up by id instead of read from `r`, since this row may be blank while a later one
      // holds the shortcut.
      auto def = lookup(ahead_of, r.id);
      if (!def) def = lookup(behind_of, r.id);
      if (!def) def = temporary_of(r.id);
      if (auto s = shortcut_for(overrides, r.id, def)) out.emplace_back(r.id, *s);
    }
  // These ids appeared nowhere above, so the binding's own shortcut is the default, still subject
  // to an override.
  for (const TemporaryToolBinding& t : temporary)
    if (seen.insert(t.id).second)
      if (auto s = shortcut_for(overrides, t.id, t.shortcut)) out.emplace_back(t.id, *s);
  return out;
}

// Only defaults are recorded here; overrides come in later, in shortcut_entries. The final flag of
// each item is `hold`, set for temporary tools alone.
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
    // An empty `listed` lets every item through.
    if (listed && !listed(item)) continue;
    nlohmann::json e = {{"id", item.id}, {"label", item.label}, {"menu", item.menu}};
    // Both keys are written every time, with null for no shortcut. An item with default "B" and an
    // empty override gets "default": "B" and "shortcut": null, so a reader can tell a cleared
    // shortcut from one that never existed.
    e["default"] = item.default_shortcut ? nlohmann::json(*item.default_shortcut) : nlohmann::json(nullptr);
    const auto s = shortcut_for(overrides, item.id, item.default_shortcut);
    e["shortcut"] = s ? nlohmann::json(*s) : nlohmann::json(nullptr);
    // Written only when true; readers have to take a missing key as false.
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
    // Channels at their default values are skipped, yet the others keep their own index: if only
    // ranges 0 and 2 differ, the entries carry channels 0 and 2.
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
  // Ids without a layer are dropped silently, so the result can be shorter than `ids` and must be
  // matched by "layer", not by position.
  for (doc::LayerId id : ids)
    if (const doc::Layer* l = doc::find_layer(document, id))
      out.push_back({{"layer", id}, {"name", l->name}});
  return out;
}

std::vector<nlohmann::json> pattern_entries(std::span<const std::string> ids,
                                            std::span<const doc::Pattern> patterns) {
  std::vector<nlohmann::json> out;
  // The order follows `ids`, not `patterns`. An unknown id adds nothing and a repeated one adds
  // its entry again.
  for (const std::string& id : ids)
    for (const doc::Pattern& p : patterns)
      if (p.id == id) {
        out.push_back({{"id", p.id},
                       {"name", std::string(doc::strip_zstring_key(p.name))},
                       {"width", static_cast<uint64_t>(p.width)},
                       {"height", static_cast<uint64_t>(p.height)}});
        // Stops at the first pattern with this id, so duplicates in `patterns` do not produce
        // extra entries.
        break;
      }
  return out;
}

std::vector<nlohmann::json> tool_preset_entries(
    std::span<const ToolPresetRef> presets, std::optional<std::string_view> tool,
    const std::function<std::string(std::string_view)>& normalize) {
  std::vector<nlohmann::json> out;
  for (const ToolPresetRef& p : presets) {
    // Only the preset's tool name is normalized, so `tool` has to arrive in normalized form
    // already. `normalize` is called only when there is a filter and must be set then. The entry
    // reports the name as the preset stores it.
    if (tool && normalize(p.tool) != *tool) continue;
    out.push_back({{"name", p.name}, {"tool", p.tool}});
  }
  return out;
}

}  // namespace qv::edit
