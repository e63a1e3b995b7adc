/*
 * Turns the dock's arrangement records into JSON and back, and maps a dock group to its name, its
 * visibility flag and its selected tab. Writing builds JSON trees directly, while reading goes
 * through record tables whose codecs check each value, so the key strings on both sides have to
 * agree. A saved arrangement enters through `restore_panel_layout`, which hands it to
 * `apply_panel_layout`; that runs one reader per member and assigns a record only when its reader
 * succeeds. The functions keep no state of their own: results go back by value or into the records
 * the caller passes in.
 */
#include "ui/state/layout_records.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_record.hpp"

namespace qv::ui {

namespace {
// Indexed by the enum's value, so the order has to follow `DockGroup`'s declaration. Swapping two
// names here alone would make stored layouts name the wrong groups.
constexpr std::array<std::string_view, kDockGroupCount> kGroupNames = {"color",    "properties", "character",
                                                                       "navigator", "history",   "layers"};
}

std::string_view dock_group_name(DockGroup g) { return kGroupNames[static_cast<size_t>(g)]; }

// The match is exact, case included. The index found is the enum value: "character" sits at 2,
// which is `DockGroup::Character`.
std::optional<DockGroup> dock_group_from_name(std::string_view name) {
  for (size_t i = 0; i < kGroupNames.size(); ++i)
    if (kGroupNames[i] == name) return static_cast<DockGroup>(i);
  return std::nullopt;
}

// The keys repeat those of `kPanelsTable`. A required one renamed on one side only would make
// `panels_from_json` refuse the whole record.
nlohmann::json serialize_panels(const Panels& p) {
  return {{"layers", p.layers},   {"history", p.history},         {"properties", p.properties},
          {"color", p.color},     {"navigator", p.navigator},     {"toolbar", p.toolbar},
          {"options_bar", p.options_bar}, {"status_bar", p.status_bar}, {"brush_settings", p.brush_settings},
          {"character", p.character}};
}

nlohmann::json serialize_dock_tabs(const DockTabs& t) {
  return {{"properties", t.properties}, {"color", t.color},         {"layers", t.layers},
          {"navigator", t.navigator},   {"history", t.history},     {"character", t.character}};
}

nlohmann::json serialize_dock_layout(const DockLayout& l) {
  // Starting from an explicit array makes an empty list come out as [] and not as null.
  auto names = [](const std::vector<DockGroup>& groups) {
    nlohmann::json a = nlohmann::json::array();
    for (DockGroup g : groups) a.push_back(dock_group_name(g));
    return a;
  };
  // An explicit object for the same reason: with no entries it has to be {}, because
  // `GroupMapCodec` refuses anything but an object.
  nlohmann::json heights = nlohmann::json::object();
  for (const auto& [g, h] : l.heights)
    if (std::isfinite(h)) heights[std::string(dock_group_name(g))] = static_cast<double>(h);
  // Each position becomes a two-number array, the form `PairCodec` reads: Color at (10, 20) gives
  // {"color": [10.0, 20.0]}.
  nlohmann::json floating = nlohmann::json::object();
  for (const auto& [g, pos] : l.floating)
    if (std::isfinite(pos.first) && std::isfinite(pos.second))
      floating[std::string(dock_group_name(g))] = {static_cast<double>(pos.first), static_cast<double>(pos.second)};
  return {{"order", names(l.order)}, {"heights", std::move(heights)}, {"collapsed", names(l.collapsed)},
          {"floating", std::move(floating)}};
}

namespace {

using namespace base;
using GroupCodec = EnumCodec<DockGroup, kGroupNames>;

// A map keyed by group name, in group order; each key must name a group.
template <class C>
struct GroupMapCodec {
  using type = std::map<DockGroup, typename C::type>;
  // One unknown key or unreadable value fails the whole map, so a caller never gets part of it.
  static JsonResult<type> read(JsonSource s) {
    if (!s->is_object()) return unexpected(invalid_type(*s, "a map"));
    type out;
    for (auto it = s->begin(); it != s->end(); ++it) {
      auto g = dock_group_from_name(it.key());
      if (!g) return unexpected(unknown_variant(it.key(), kGroupNames));
      auto v = C::read(s.at(it.value()));
      if (!v) return unexpected(std::move(v.error()));
      out.emplace(*g, std::move(*v));
    }
    return out;
  }
  // The map is sorted by enum value, so "color" comes first and "layers" last, whatever order the
  // entries were added in.
  static void write(PrettyJsonWriter& w, const type& m) {
    w.begin_object();
    for (const auto& [g, v] : m) {
      w.key(dock_group_name(g));
      C::write(w, v);
    }
    w.end_object();
  }
  static bool equal(const type& a, const type& b) {
    if (a.size() != b.size()) return false;
    // Both maps are sorted by group, so equal maps match entry by entry; the size check above
    // keeps `ib` from running past its end.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
      if (ia->first != ib->first || !C::equal(ia->second, ib->second)) return false;
    return true;
  }
};

struct PairCodec {
  using type = std::pair<float, float>;
  static JsonResult<type> read(JsonSource s) {
    auto a = ArrayCodec<F32Codec, 2, true>::read(s);
    if (!a) return unexpected(std::move(a.error()));
    return type{(*a)[0], (*a)[1]};
  }
  static void write(PrettyJsonWriter& w, const type& v) {
    w.begin_array();
    w.f32(v.first);
    w.f32(v.second);
    w.end_array();
  }
  static bool equal(const type& a, const type& b) { return F32Codec::equal(a.first, b.first) && F32Codec::equal(a.second, b.second); }
};

// The field order is also the position order of the array form, so a new field belongs at the end.
// Only the fields marked `Absent::Defaulted` may be missing, which lets a layout without
// "brush_settings" or "character" still be read.
constexpr auto kPanelsTable = record<Panels>(
    "Panels", field<&Panels::layers, BoolCodec>("layers"), field<&Panels::history, BoolCodec>("history"),
    field<&Panels::properties, BoolCodec>("properties"), field<&Panels::color, BoolCodec>("color"),
    field<&Panels::navigator, BoolCodec>("navigator"), field<&Panels::toolbar, BoolCodec>("toolbar"),
    field<&Panels::options_bar, BoolCodec>("options_bar"), field<&Panels::status_bar, BoolCodec>("status_bar"),
    field<&Panels::brush_settings, BoolCodec>("brush_settings", Absent::Defaulted),
    field<&Panels::character, BoolCodec>("character", Absent::Defaulted));

constexpr auto kDockTabsTable = record<DockTabs>(
    "DockTabs", field<&DockTabs::properties, U64Codec>("properties", Absent::Defaulted),
    field<&DockTabs::color, U64Codec>("color", Absent::Defaulted),
    field<&DockTabs::layers, U64Codec>("layers", Absent::Defaulted),
    field<&DockTabs::navigator, U64Codec>("navigator", Absent::Defaulted),
    field<&DockTabs::history, U64Codec>("history", Absent::Defaulted),
    field<&DockTabs::character, U64Codec>("character", Absent::Defaulted));

constexpr auto kDockLayoutTable = record<DockLayout>(
    "DockLayout", field<&DockLayout::order, ListCodec<GroupCodec>>("order", Absent::Defaulted),
    field<&DockLayout::heights, GroupMapCodec<F32Codec>>("heights", Absent::Defaulted),
    field<&DockLayout::collapsed, ListCodec<GroupCodec>>("collapsed", Absent::Defaulted),
    field<&DockLayout::floating, GroupMapCodec<PairCodec>>("floating", Absent::Defaulted));

}  // namespace

base::expected<Panels, std::string> panels_from_json(const nlohmann::json& v) {
  return read_record(kPanelsTable, tree_value(v));
}
base::expected<DockTabs, std::string> dock_tabs_from_json(const nlohmann::json& v) {
  return read_record(kDockTabsTable, tree_value(v));
}
base::expected<DockLayout, std::string> dock_layout_from_json(const nlohmann::json& v) {
  return read_record(kDockLayoutTable, tree_value(v));
}

// A record that reads replaces the old one whole, so fields absent from the JSON do not keep their
// current values. With good "panels" and a "dock" that names an unknown group, the panels change
// and the dock stays as it was.
void apply_panel_layout(const nlohmann::json& layout, Panels& panels, DockTabs& tabs, DockLayout& dock) {
  if (!layout.is_object()) return;
  // Each member on its own: one that is missing or does not read leaves its part as it was.
  if (auto it = layout.find("panels"); it != layout.end())
    if (auto r = panels_from_json(*it)) panels = *r;
  if (auto it = layout.find("dockTabs"); it != layout.end())
    if (auto r = dock_tabs_from_json(*it)) tabs = *r;
  if (auto it = layout.find("dock"); it != layout.end())
    if (auto r = dock_layout_from_json(*it)) dock = std::move(*r);
}

// With `remember` off nothing is touched, the workspace name included. The name is taken even when
// none of the records could be read.
void restore_panel_layout(const nlohmann::json& stored, bool remember, std::string& workspace, Panels& panels,
                          DockTabs& tabs, DockLayout& layout) {
  if (!remember) return;
  apply_panel_layout(stored, panels, tabs, layout);
  if (!stored.is_object()) return;
  // The type check comes first because `get<std::string>` throws on a value that is not a string.
  if (auto it = stored.find("workspace"); it != stored.end() && it->is_string()) workspace = it->get<std::string>();
}

// Returns a reference into `p`, so callers can flip the flag through it. Layers leaves the switch
// for the final return, which gives every path a result; without a default label, compilers can
// warn when a new group has no case.
bool& dock_group_shown(Panels& p, DockGroup g) {
  switch (g) {
    case DockGroup::Color: return p.color;
    case DockGroup::Properties: return p.properties;
    case DockGroup::Character: return p.character;
    case DockGroup::Navigator: return p.navigator;
    case DockGroup::History: return p.history;
    case DockGroup::Layers: break;
  }
  return p.layers;
}

// The cast selects the overload above; without it this function would call itself forever. Nothing
// is written through the reference, and the flag is returned as a copy.
bool dock_group_shown(const Panels& p, DockGroup g) { return dock_group_shown(const_cast<Panels&>(p), g); }

// Has the same shape as `dock_group_shown`: a new group needs a case in both, or it would share
// the Layers field.
uint64_t& dock_group_tab(DockTabs& t, DockGroup g) {
  switch (g) {
    case DockGroup::Color: return t.color;
    case DockGroup::Properties: return t.properties;
    case DockGroup::Character: return t.character;
    case DockGroup::Navigator: return t.navigator;
    case DockGroup::History: return t.history;
    case DockGroup::Layers: break;
  }
  return t.layers;
}

}  // namespace qv::ui
