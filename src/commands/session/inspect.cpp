// "document.inspect": one open document described in full, its layer tree topmost first.
#include <cmath>

#include "base/pretty_json_writer.hpp"
#include "color/blend.hpp"
#include "commands/session/session_commands.hpp"
#include "doc/document.hpp"
#include "edit/channels/view_edits.hpp"
#include "engine/engine.hpp"
#include "engine/history.hpp"
#include "engine/params.hpp"
#include "format/adjustment_m.hpp"
#include "raster/surface.hpp"

namespace qv::commands {

using namespace engine;
using nlohmann::json;

namespace {

// JSON has no way to write infinity or NaN, so such values become null.
json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json pair_json(const doc::PointF64& p) { return json::array({number(p[0]), number(p[1])}); }

// Gives x, y, width and height, not the two corners. The numbers go straight into an array
// reserved for four, which avoids building an intermediate list.
json rect_json(const geom::Rect& r) {
  json out(json::value_t::array);
  json::array_t& a = *out.get_ptr<json::array_t*>();
  a.reserve(4);
  for (const int64_t v : {int64_t{r.x0}, int64_t{r.y0}, int64_t{r.width()}, int64_t{r.height()}}) a.emplace_back(v);
  return out;
}

// Kept per tile map: a client inspecting after each command would otherwise scan every layer again,
// although a command changes few of them.
json bounds_json(const raster::Surface* s) {
  // Null means that there is no surface, while a surface without content gives the default
  // rectangle, so a client can tell the two apart.
  if (!s) return nullptr;
  const geom::Rect b = raster::cached_content_bounds(*s);
  return rect_json(b.empty() ? geom::Rect{} : b);
}

// The enum's value is used directly as the index, so the names must stay in the enum's order and a
// new mode needs an entry here.
const char* mode_name(raster::ColorMode m) {
  static constexpr const char* kNames[] = {"Bitmap", "Grayscale", "Indexed", "Rgb", "Cmyk", "Lab", "Multichannel", "Duotone"};
  return kNames[static_cast<size_t>(m)];
}

// Any sample type other than U8 and U16 is reported as 32 bits.
uint32_t depth_bits(raster::SampleType t) {
  return t == raster::SampleType::U8 ? 8 : t == raster::SampleType::U16 ? 16 : 32;
}

// The manifest's text of the adjustment read back, every float widened from its single-precision
// value (the writer prints floats in their shortest single-precision form).
json widen_floats(json v) {
  // The round trip through float restores the value in use: the text 0.1 is read as a double,
  // narrowed, and comes out as about 0.10000000149. Integers don't take this branch and stay
  // exact.
  if (v.is_number_float()) return number(static_cast<double>(static_cast<float>(v.get<double>())));
  // Containers are rewritten in place, each element being moved out, converted and put back, so
  // nested settings are widened at any depth.
  if (v.is_array() || v.is_object())
    for (auto& e : v) e = widen_floats(std::move(e));
  return v;
}

// The layers of one list, topmost first, in an array sized once.
json describe_layer_list_json(std::span<const doc::Layer> layers, std::span<const doc::LayerId> selected) {
  json out(json::value_t::array);
  json::array_t& a = *out.get_ptr<json::array_t*>();
  a.reserve(layers.size());
  // Layers are stored from the bottom up, so the reverse walk puts the topmost first. Groups come
  // back here through describe_layer_json, which gives their children the same order.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) a.push_back(describe_layer_json(*it, selected));
  return out;
}

}  // namespace

json describe_adjustment_json(const doc::Adjustment& adjustment) {
  // Reuses the codec's own output rather than listing each kind of adjustment again, so the report
  // follows the codec. Parsing runs with exceptions turned off.
  base::PrettyJsonWriter w = base::PrettyJsonWriter::compact();
  format::AdjustmentCodec::write(w, adjustment);
  return widen_floats(json::parse(w.text(), nullptr, false));
}

// Writes the members that each layer has first, then those that depend on its kind, then optional
// ones such as blend ranges, effects and video. Groups call back for their children, so the result
// is a whole subtree.
json describe_layer_json(const doc::Layer& layer, std::span<const doc::LayerId> selected) {
  // Stays null for kinds without pixels, such as groups and adjustments, and for text, shapes and
  // smart objects whose cache is empty; "bounds" is then null.
  const raster::Surface* raster = nullptr;
  if (const auto* s = std::get_if<raster::Surface>(&layer.content)) raster = s;
  else if (const auto* t = std::get_if<doc::TextContent>(&layer.content)) raster = t->cache ? &*t->cache : nullptr;
  else if (const auto* sh = std::get_if<vector::ShapeContent>(&layer.content)) raster = sh->cache ? &*sh->cache : nullptr;
  else if (const auto* so = std::get_if<doc::SmartObject>(&layer.content)) raster = so->cache ? &*so->cache : nullptr;
  // Members go straight into the object: a brace list would first build each pair as an array of its
  // own (two allocations a member), which a document of many layers pays in every inspection. They
  // come in key order, so each lands at the end without a search of the keys before it.
  json out(json::value_t::object);
  json::object_t& o = *out.get_ptr<json::object_t*>();
  // The hint says that each key belongs at the end, which holds while the calls below stay in
  // alphabetical order. A key added out of order would still land in the right place, but at the
  // cost of a search.
  const auto add = [&o](const char* key, json value) { o.emplace_hint(o.end(), key, std::move(value)); };
  add("blend", color::blend_mode_display_name(static_cast<size_t>(layer.blend)));
  add("bounds", bounds_json(raster));
  add("clipped", layer.clipped);
  add("fill", number(layer.fill_opacity));
  add("hasMask", layer.mask.has_value());
  add("id", layer.id);
  add("kind", layer_kind_display_name(layer));
  add("linkGroup", layer.link_group ? json(*layer.link_group) : json(nullptr));
  add("name", layer.name);
  add("opacity", number(layer.opacity));
  // Looks through the selected ids once for each layer, so the cost grows with the number of
  // layers times the size of the selection.
  add("selected", std::find(selected.begin(), selected.end(), layer.id) != selected.end());
  add("visible", layer.visible);
  if (const auto* g = std::get_if<doc::GroupContent>(&layer.content)) {
    // From here on the plain operator is used, because keys such as "children" sort before some
    // already present and the end hint would no longer fit.
    out["children"] = describe_layer_list_json(g->children, selected);
    out["expanded"] = g->expanded;
    if (g->artboard) {
      static constexpr const char* kBackgrounds[] = {"white", "black", "transparent", "custom"};
      // The name is chosen by which alternative the background holds, so the table must follow the
      // order of the variant's types.
      out["artboard"] = {{"background", kBackgrounds[g->artboard->background.value.index()]},
                         {"preset", g->artboard->preset},
                         {"rect", rect_json(g->artboard->rect)}};
    }
  } else if (const auto* a = std::get_if<doc::Adjustment>(&layer.content)) {
    out["adjustment"] = describe_adjustment_json(*a);
  } else if (const auto* t = std::get_if<doc::TextContent>(&layer.content)) {
    out["text"] = {{"font", t->font_family}, {"size", number(t->size_pt)}, {"text", t->text}};
  } else if (const auto* so = std::get_if<doc::SmartObject>(&layer.content)) {
    json filters = json::array();
    // Filters keep their stored order, unlike the layers, which are reversed.
    for (const doc::SmartFilter& f : so->smart_filters)
      filters.push_back({{"blend", std::string(color::blend_mode_display_name(static_cast<size_t>(f.blend)))},
                         {"command", f.command},
                         {"opacity", number(f.opacity)},
                         {"params", f.params.get()},
                         {"visible", f.visible}});
    out["smartFilters"] = std::move(filters);
    out["smartFiltersEnabled"] = so->filters_enabled;
  }
  // Written only when a channel is excluded, so a missing "channels" member means that all of them
  // take part.
  if (layer.excluded_channels != 0) {
    json channels = json::array();
    // A set bit excludes a channel, and the report turns that round to say which are in use: a
    // mask with only bit 1 set gives [true, false, true, true].
    for (uint32_t i = 0; i < 4; ++i) channels.push_back((layer.excluded_channels & (1u << i)) == 0);
    out["channels"] = std::move(channels);
  }
  json blend_if = json::array();
  for (size_t i = 0; i < layer.blend_if.ranges.size(); ++i) {
    const doc::BlendIfChannel& r = layer.blend_if.ranges[i];
    // Channels left at their defaults are skipped. Each entry therefore carries its own index,
    // since its position in the array no longer tells which channel it is.
    if (r == doc::BlendIfChannel{}) continue;
    auto range = [](const doc::BlendRange& b) { return json::array({b.black[0], b.black[1], b.white[0], b.white[1]}); };
    blend_if.push_back({{"channel", i}, {"thisLayer", range(r.this_layer)}, {"underlying", range(r.underlying)}});
  }
  if (!blend_if.empty()) out["blendIf"] = std::move(blend_if);
  if (!layer.effects.items.empty()) {
    static constexpr const char* kNames[] = {"Drop Shadow", "Inner Shadow",     "Outer Glow",      "Inner Glow", "Stroke",
                                             "Color Overlay", "Gradient Overlay", "Pattern Overlay", "Satin",      "Bevel & Emboss"};
    // Catches a kind added without a name, but not a change of order: the names are looked up by
    // the variant's index and must follow it.
    static_assert(std::size(kNames) == doc::kEffectKindCount);
    json items = json::array();
    for (const doc::Effect& e : layer.effects.items)
      items.push_back({{"enabled", doc::effect_enabled(e)}, {"kind", kNames[e.index()]}});
    out["effects"] = {{"enabled", layer.effects.enabled}, {"items", std::move(items)}};
  }
  if (layer.video) {
    // The source is the plain string "blank" unless the video comes from a file, when it becomes
    // an object holding the path.
    json source = "blank";
    if (const auto* f = std::get_if<doc::VideoSource::File>(&layer.video->source.value)) source = {{"file", f->path}};
    out["video"] = {{"fps", number(layer.video->fps)},
                    {"frames", layer.video->frames.size()},
                    {"showAltered", layer.video->show_altered},
                    {"source", std::move(source)}};
  }
  return out;
}

// Combines the document's own content with the state of its slot, such as active layer, isolation,
// history and revision. It only reads, so inspecting leaves no undo step.
json describe_layers_json(const DocumentSlot& slot) {
  const doc::Document& d = *slot.document;
  // Worked out once and passed down the whole tree, so each layer is marked against the same list.
  const std::vector<doc::LayerId> selected = selected_layers_in_order(slot);
  json out = {{"name", d.name},
              {"width", d.width},
              {"height", d.height},
              {"mode", mode_name(d.mode)},
              {"depth", depth_bits(d.depth)},
              {"resolution", number(d.resolution_dpi)},
              {"activeLayer", slot.active_layer_id ? json(*slot.active_layer_id) : json(nullptr)},
              {"selectedLayers", selected},
              {"isolatedLayers", slot.isolated_layers},
              {"hasSelection", d.selection.has_value()},
              {"selectionBounds", d.selection ? bounds_json(&*d.selection) : json(nullptr)}};
  out["layers"] = describe_layer_list_json(d.layers, selected);
  out["history"] = history_labels(slot.history);
  out["canUndo"] = !slot.history.undo.empty();
  out["canRedo"] = !slot.history.redo.empty();
  out["revision"] = slot.revision;
  json channels = edit::channel_list_json(slot);
  // This member is copied out before the next line moves channels away; in the other order it
  // would be read from an emptied value.
  out["layerMaskView"] = channels["layerMaskView"];
  out["channels"] = std::move(channels);
  out["quickMask"] = d.quick_mask.has_value();
  json comps = json::array();
  for (const doc::LayerComp& c : d.layer_comps) comps.push_back({{"id", c.id}, {"name", c.name}});
  out["layerComps"] = std::move(comps);
  out["lastAppliedComp"] = d.last_applied_comp ? json(*d.last_applied_comp) : json(nullptr);
  // Adds up the points of all groups: two groups with 3 and 4 markers give "count" 7 and
  // "countGroups" 2.
  uint64_t markers = 0;
  for (const doc::CountGroup& g : d.measurement.count_groups) markers += g.points.size();
  // Stays null without a ruler. With one, the protractor point may still be null by itself.
  json ruler = nullptr;
  if (const auto& r = d.measurement.ruler)
    ruler = {{"end", pair_json(r->end)},
             {"protractor", r->protractor ? pair_json(*r->protractor) : json(nullptr)},
             {"start", pair_json(r->start)}};
  out["measurement"] = {{"scale", doc::measurement_scale_text(d.measurement.scale)},
                        {"ruler", std::move(ruler)},
                        {"count", markers},
                        {"countGroups", d.measurement.count_groups.size()}};
  json notes = json::array();
  for (const doc::Note& n : d.notes) notes.push_back({{"author", n.author}, {"position", pair_json(n.position)}, {"text", n.text}});
  out["notes"] = std::move(notes);
  // The whole member is null when the document has no timeline, so a client should test for that
  // before reading "fps".
  out["timeline"] = d.timeline ? json{{"current", d.timeline->current},
                                      {"duration", d.timeline->duration},
                                      {"fps", number(d.timeline->fps)}}
                               : json(nullptr);
  json variables = nullptr;
  // Either definitions or data sets are enough to report the object; null is left for a document
  // that has neither.
  if (!d.variables.defs.empty() || !d.variables.data_sets.empty()) {
    json sets = json::array(), defs = json::array();
    for (const doc::DataSet& s : d.variables.data_sets) sets.push_back(s.name);
    for (const doc::VariableDef& v : d.variables.defs) defs.push_back({{"layer", v.layer}, {"name", v.name}});
    variables = {{"active", d.variables.active ? json(*d.variables.active) : json(nullptr)},
                 {"dataSets", std::move(sets)},
                 {"defs", std::move(defs)}};
  }
  out["variables"] = std::move(variables);
  return out;
}

// Describes the active document unless "document" gives the index of another open one.
CommandResult run_document_inspect(Engine& engine, const json& params) {
  std::optional<size_t> index = engine.active_document;
  // The parameter replaces the default only when it can be read as an index; otherwise the active
  // document stays chosen.
  if (auto i = json_index(CommandParams{{}, &params}.get("document"))) index = static_cast<size_t>(*i);
  // An index past the last slot gives the same error as having no document, and the test comes
  // before the slot is accessed.
  if (!index || *index >= engine.slots.size()) return command_error(CommandError::no_active_document());
  return describe_layers_json(engine.slots[*index]);
}

}  // namespace qv::commands
