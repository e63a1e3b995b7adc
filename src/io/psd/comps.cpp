/*
 * Reads layer comps from the comp list and the per-layer records, and builds both again for
 * saving. Reading takes two passes: the comps are listed first, then each layer's settings are
 * attached to them by comp id, with id 0 standing for the last document state. Positions are
 * absolute in the document but stored as offsets from the layer's origin, so reader and writer
 * both depend on layer_comp_origin and on the layer's present content.
 * layer_comps_resource_unchanged runs the same reader over the kept data to decide whether it
 * still describes the document.
 */
#include "io/psd/comps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "compose/bounds.hpp"
#include "io/psd/descriptor_color.hpp"
#include "doc/tree.hpp"
#include "psd/blocks.hpp"
#include "raster/surface.hpp"

namespace qv::io {

namespace {

using psd::DescKey;
using psd::DescValue;
using psd::Descriptor;

// "doub"/"UntF" rounded half away from zero (NaN 0, saturated), "long" and "comp" as they are.
std::optional<int64_t> integer_of(const DescValue* v) {
  if (!v) return std::nullopt;
  const auto rounded = [](double d) -> int64_t {
    if (std::isnan(d)) return 0;
    const double r = std::round(d);
    // The bound is 2^63, one above the largest int64_t, which a double cannot hold exactly.
    // Casting a double at or beyond it would be undefined, hence the comparison with >= before the
    // cast.
    if (r >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return int64_t(r);
  };
  if (const auto* d = std::get_if<double>(&v->v)) return rounded(*d);
  if (const auto* u = std::get_if<psd::DescUnitFloat>(&v->v)) return rounded(u->value);
  if (const auto* l = std::get_if<int32_t>(&v->v)) return *l;
  if (const auto* c = std::get_if<int64_t>(&v->v)) return *c;
  return std::nullopt;
}

// Display name of one NUL unit and class "null", as the per-layer records carry them.
Descriptor null_object() {
  return Descriptor{{0}, DescKey::char_id("null"), {}};
}

// The caller picks the stored kind by the type it passes: doubles for the reference point, 32-bit
// integers for a layer offset.
Descriptor point_object(DescValue h, DescValue v) {
  Descriptor d = null_object();
  d = psd::descriptor_with(std::move(d), "Hrzn", std::move(h));
  return psd::descriptor_with(std::move(d), "Vrtc", std::move(v));
}

// Applies visibility and position but not appearance. same_comp compares these fields too, so
// changing them here makes a document imported earlier with the old values differ from a fresh
// read.
doc::LayerComp last_document_state_comp() {
  return doc::LayerComp{0, "Last Document State", "", true, true, false, {}};
}

// The setting objects of a layer's "cmls" record, read into states and handed to the comps they name.
void read_layer_settings(const doc::Layer& layer, std::vector<doc::LayerComp>& comps, doc::LayerComp& last_state) {
  const auto shmd = std::find_if(layer.psd_blocks.begin(), layer.psd_blocks.end(), [](const doc::PsdBlock& b) {
    return std::string_view(b.key.data(), 4) == "shmd";
  });
  // Each level may be absent or unreadable, from the block down to the settings list. The layer
  // then adds no states, and the other layers are still read.
  if (shmd == layer.psd_blocks.end() || !shmd->data) return;
  const auto items = psd::read_metadata_items(*shmd->data);
  if (!items) return;
  const auto cmls = std::find_if(items->begin(), items->end(),
                                 [](const psd::MetadataItem& i) { return i.key == psd::os_type("cmls"); });
  if (cmls == items->end()) return;
  const auto record = psd::parse_versioned_descriptor(cmls->data);
  if (!record) return;
  const DescValue* settings = psd::descriptor_get(record->value.descriptor, "layerSettings");
  const auto* list = settings ? std::get_if<psd::DescList>(&settings->v) : nullptr;
  if (!list) return;
  // Taken once, as all settings of the layer share the same origin.
  const auto origin = layer_comp_origin(layer);
  for (const DescValue& element : list->values) {
    const auto* obj = std::get_if<psd::DescObject>(&element.v);
    if (!obj) continue;
    const Descriptor& s = obj->descriptor;
    // One setting can name several comps, each of which receives a copy of the state. Elements
    // that are not 32-bit integers are passed over.
    std::vector<int32_t> ids;
    if (const DescValue* cl = psd::descriptor_get(s, "compList"))
      if (const auto* l = std::get_if<psd::DescList>(&cl->v))
        for (const DescValue& id : l->values)
          if (const auto* n = std::get_if<int32_t>(&id.v)) ids.push_back(*n);
    // Kept optional so that a missing "enab" stays distinct from a stored false.
    std::optional<bool> visible;
    if (const DescValue* e = psd::descriptor_get(s, "enab"))
      if (const auto* b = std::get_if<bool>(&e->v)) visible = *b;
    std::optional<std::pair<int64_t, int64_t>> offset;
    if (const Descriptor* o = desc_value_object(psd::descriptor_get(s, "Ofst"))) {
      const auto h = integer_of(psd::descriptor_get(*o, "Hrzn"));
      const auto v = integer_of(psd::descriptor_get(*o, "Vrtc"));
      // Both axes are needed; an offset with one of them missing counts as no offset.
      if (h && v) offset = {{*h, *v}};
    }
    // A setting with just a comp list records nothing. The writer emits such entries for layers
    // without a state, and dropping them here keeps them from turning into empty states on the
    // next read.
    if (!visible && !offset) continue;
    doc::CompState state{layer.id, visible, std::nullopt, std::nullopt};
    // Without an origin the offset cannot be resolved, so the state is kept with its position
    // unset.
    if (offset && origin) {
      const auto clamp32 = [](int64_t v) {
        return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
      };
      // Sums saturate: a hostile offset cannot wrap a position around.
      const auto add = [&](int32_t base, int64_t d) {
        // Limiting the offset to 2^40 either way keeps the 64-bit sum from overflowing, and is
        // still far enough outside 32 bits for the result to saturate. With a base of 100, the
        // largest int64_t gives 2147483647.
        const int64_t safe = std::clamp<int64_t>(d, -(int64_t{1} << 40), int64_t{1} << 40);
        return clamp32(int64_t{base} + safe);
      };
      state.position = {{add(origin->first, offset->first), add(origin->second, offset->second)}};
    }
    for (const int32_t id : ids) {
      // Id 0 is reserved for the last document state and is not looked up among the comps, even if
      // one of them has that id.
      if (id == 0) {
        last_state.states.push_back(state);
        continue;
      }
      // The id is compared in unsigned form, so -1 finds comp 4294967295. With duplicate ids the
      // first comp gets the state, and an id that no comp has is dropped.
      const auto comp = std::find_if(comps.begin(), comps.end(),
                                     [&](const doc::LayerComp& c) { return c.id == uint32_t(id); });
      if (comp != comps.end()) comp->states.push_back(state);
    }
  }
}

bool same_comp(const doc::LayerComp& a, const doc::LayerComp& b) {
  return a.id == b.id && a.apply_visibility == b.apply_visibility && a.apply_position == b.apply_position &&
         a.apply_appearance == b.apply_appearance && a.name == b.name && a.comment == b.comment &&
         a.states == b.states;
}

}  // namespace

// For a group just an artboard's rectangle counts, and for other layers the bounds of the
// surface's content. A plain group, a video layer or a layer without a surface leaves the default
// rectangle, which must count as empty for the result to be nothing.
std::optional<std::pair<int32_t, int32_t>> layer_comp_origin(const doc::Layer& layer) {
  geom::Rect bounds{};
  if (const auto* g = layer.group()) {
    if (g->artboard) bounds = g->artboard->rect;
  } else if (!layer.video) {
    if (const raster::Surface* s = compose::layer_surface(layer)) bounds = raster::surface_content_bounds(*s);
  }
  if (bounds.empty()) return std::nullopt;
  return std::pair{bounds.x0, bounds.y0};
}

LayerCompsImport read_layer_comps(std::optional<std::span<const uint8_t>> resource, const doc::Document& document) {
  LayerCompsImport out;
  if (!resource) return out;
  const auto parsed = psd::parse_versioned_descriptor(*resource);
  if (!parsed) return out;
  const Descriptor& d = parsed->value.descriptor;
  if (const DescValue* list = psd::descriptor_get(d, "list"))
    if (const auto* l = std::get_if<psd::DescList>(&list->v))
      for (const DescValue& element : l->values) {
        const auto* obj = std::get_if<psd::DescObject>(&element.v);
        if (!obj) continue;
        const Descriptor& c = obj->descriptor;
        const auto id = integer_of(psd::descriptor_get(c, "compID"));
        // An id that does not fit 32 bits would alias another comp's id: the comp is skipped.
        if (!id || *id < 0 || *id > int64_t{std::numeric_limits<uint32_t>::max()}) continue;
        // A missing value counts as 0, which turns all three flags off. The bits are 1 for
        // visibility, 2 for position and 4 for appearance, so 5 applies visibility and appearance
        // but not position.
        const auto info = uint8_t(integer_of(psd::descriptor_get(c, "capturedInfo")).value_or(0));
        out.comps.push_back(doc::LayerComp{uint32_t(*id), psd::descriptor_text(c.items, "Nm  "),
                                           psd::descriptor_text(c.items, "comment"), (info & 1) != 0,
                                           (info & 2) != 0, (info & 4) != 0, {}});
      }
  // Kept when it names a comp read above, so the import does not point at a comp that was skipped.
  // This is why the list has to be read first.
  if (const auto last = integer_of(psd::descriptor_get(d, "lastAppliedComp"))) {
    const auto id = uint32_t(*last);
    if (std::any_of(out.comps.begin(), out.comps.end(), [&](const doc::LayerComp& c) { return c.id == id; }))
      out.last_applied = id;
  }
  doc::LayerComp last_state = last_document_state_comp();
  // Runs after the list is complete, because settings are matched against the comps already in
  // out.comps.
  for (const auto& entry : doc::collect_layer_paths(document)) read_layer_settings(*entry.layer, out.comps, last_state);
  // Left unset when no layer added a state, so its presence alone tells that something was
  // recorded.
  if (!last_state.states.empty()) out.last_document_state = std::move(last_state);
  return out;
}

std::optional<std::vector<uint8_t>> build_layer_comps_resource(const doc::Document& document) {
  if (document.layer_comps.empty()) return std::nullopt;
  psd::DescList list;
  for (const auto& comp : document.layer_comps) {
    Descriptor c{{}, DescKey::char_id("Comp"), {}};
    c = psd::descriptor_with(std::move(c), "Nm  ", {psd::DescText{psd::encode_utf16_nul(comp.name)}});
    if (!comp.comment.empty())
      c = psd::descriptor_with(std::move(c), "comment", {psd::DescText{psd::encode_utf16_nul(comp.comment)}});
    c = psd::descriptor_with(std::move(c), "compID", {int32_t(comp.id)});
    // The same bits the reader tests: visibility and position together give 3.
    const int32_t info = (comp.apply_visibility ? 1 : 0) | (comp.apply_position ? 2 : 0) | (comp.apply_appearance ? 4 : 0);
    c = psd::descriptor_with(std::move(c), "capturedInfo", {info});
    list.values.push_back({psd::DescObject{std::move(c)}});
  }
  Descriptor d{{}, DescKey::text("CompList"), {}};
  d = psd::descriptor_with(std::move(d), "list", {std::move(list)});
  // The key is left out when no comp was applied, and the reader then leaves last_applied unset.
  if (document.last_applied_comp) d = psd::descriptor_with(std::move(d), "lastAppliedComp", {int32_t(*document.last_applied_comp)});
  return psd::write_versioned_descriptor(d, 16);
}

// A null state gives an entry that holds just the comp id. The writer makes one entry per comp
// rather than sharing one among several ids.
psd::DescValue layer_comp_setting_entry(uint32_t comp_id, const doc::CompState* state,
                                        std::optional<std::pair<int32_t, int32_t>> origin) {
  Descriptor s = null_object();
  if (state && state->visible) s = psd::descriptor_with(std::move(s), "enab", {*state->visible});
  if (state && state->position && origin) {
    // The difference of two 32-bit values can leave 32 bits; it is saturated rather than wrapped.
    const auto diff = [](int32_t a, int32_t b) {
      return int32_t(std::clamp<int64_t>(int64_t{a} - b, std::numeric_limits<int32_t>::min(),
                                         std::numeric_limits<int32_t>::max()));
    };
    // The inverse of the reader's sum: origin (10, 20) and position (15, 18) store (5, -2), which
    // reads back as (15, 18) while the origin stays the same.
    s = psd::descriptor_with(std::move(s), "Ofst",
                             {psd::DescObject{point_object({diff(state->position->first, origin->first)},
                                                           {diff(state->position->second, origin->second)})}});
  }
  s = psd::descriptor_with(std::move(s), "compList", {psd::DescList{{DescValue{int32_t(comp_id)}}}});
  return {psd::DescObject{std::move(s)}};
}

std::optional<std::vector<uint8_t>> build_layer_comp_settings(std::span<const doc::LayerComp> comps,
                                                              const std::optional<doc::LayerComp>& last_document_state,
                                                              const doc::Layer& layer, uint32_t psd_layer_id) {
  if (comps.empty()) return std::nullopt;
  const auto origin = layer_comp_origin(layer);
  // Returns a pointer into comp.states, valid as long as the comps are not changed during the
  // call. If a layer has several states in a comp, the first is used.
  const auto state_in = [&](const doc::LayerComp& comp) -> const doc::CompState* {
    const auto it = std::find_if(comp.states.begin(), comp.states.end(),
                                 [&](const doc::CompState& s) { return s.layer == layer.id; });
    return it == comp.states.end() ? nullptr : &*it;
  };
  psd::DescList settings;
  for (const auto& comp : comps) settings.values.push_back(layer_comp_setting_entry(comp.id, state_in(comp), origin));
  // Written even without a recorded state, so the list has one more entry than there are comps.
  settings.values.push_back(
      layer_comp_setting_entry(0, last_document_state ? state_in(*last_document_state) : nullptr, origin));
  Descriptor d{{}, DescKey::char_id("null"), {}};
  d = psd::descriptor_with(std::move(d), "origFXRefPoint", {psd::DescObject{point_object({0.0}, {0.0})}});
  // States are looked up by layer.id, while the record carries the id the caller assigns for the
  // file; the two need not be equal.
  d = psd::descriptor_with(std::move(d), "LyrI", {int32_t(psd_layer_id)});
  d = psd::descriptor_with(std::move(d), "layerSettings", {std::move(settings)});
  return psd::write_versioned_descriptor(d, 16);
}

// Offsets are resolved against the layers as they are now. If a layer has moved by 5 pixels since
// import, its kept offset gives a position 5 pixels off, the states differ and the result is
// false.
bool layer_comps_resource_unchanged(const doc::Document& document) {
  const auto& resources = document.metadata.psd_resources;
  const auto kept = std::find_if(resources.begin(), resources.end(),
                                 [](const doc::PsdImageResource& r) { return r.id == kPsdResourceLayerComps; });
  // Without kept data the read comes back empty, which matches just a document that has no comps,
  // no last applied comp and no last document state.
  std::optional<std::span<const uint8_t>> bytes;
  if (kept != resources.end() && kept->data) bytes = std::span<const uint8_t>(*kept->data);
  const auto read = read_layer_comps(bytes, document);
  if (read.comps.size() != document.layer_comps.size()) return false;
  // Compared by index, so the same comps in another order count as changed. The size test above
  // keeps the index within both lists.
  for (size_t i = 0; i < read.comps.size(); ++i)
    if (!same_comp(read.comps[i], document.layer_comps[i])) return false;
  if (read.last_applied != document.last_applied_comp) return false;
  if (read.last_document_state.has_value() != document.last_document_state.has_value()) return false;
  // Both sides are known to agree on presence here, so the second dereference is valid whenever
  // the first is.
  return !read.last_document_state || same_comp(*read.last_document_state, *document.last_document_state);
}

}  // namespace qv::io
