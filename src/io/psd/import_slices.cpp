/*
 * Turns the bytes of the kept slices resource into the document's slice list, and that list back
 * into resource bytes. Reading links layer-based records to layers through the ids the layers had
 * in the PSD, so resources and layers must be in the document before the import runs. Export
 * repeats that reading to see whether the kept bytes still describe the list. If they do not, it
 * builds new records, fills the uncovered canvas with auto slices and serialises everything.
 */
#include "io/psd/import_slices.hpp"

#include <algorithm>
#include <map>

#include "doc/slices.hpp"
#include "doc/tree.hpp"
#include "psd/descriptor.hpp"

namespace qv::io {

namespace {

// The span views bytes the document's metadata holds, so it must not be used once those resources
// change. An entry with the right id but no data is passed over, and the search goes on.
std::optional<std::span<const uint8_t>> kept_slices(const doc::Document& document) {
  for (const auto& r : document.metadata.psd_resources)
    if (r.id == kPsdResourceSlices && r.data) return std::span<const uint8_t>(*r.data);
  return std::nullopt;
}

int32_t psd_slice_type(doc::SliceKind kind) {
  switch (kind) {
    case doc::SliceKind::NoImage:
      return 0;
    case doc::SliceKind::Table:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

doc::Slices read_slices(std::optional<std::span<const uint8_t>> resource, const doc::Document& document) {
  doc::Slices out;
  if (!resource) return out;
  auto parsed = psd::read_slices_resource(*resource);
  if (!parsed) return out;
  std::map<uint32_t, doc::LayerId> by_psd_id;
  // emplace keeps the first layer found when two share a PSD id; layers without one cannot be
  // linked.
  for (const auto& e : doc::collect_layer_paths(document))
    if (e.layer->psd_id) by_psd_id.emplace(*e.layer->psd_id, e.layer->id);
  out.group_name = parsed->group_name;
  for (const auto& s : parsed->slices) {
    // Origin 0 marks an auto slice, which export computes again from the gaps between the others.
    if (s.origin == 0) continue;
    doc::Slice slice;
    slice.origin = doc::SliceOrigin::User;
    if (s.origin == 1 && s.layer_id) {
      if (auto it = by_psd_id.find(uint32_t(*s.layer_id)); it != by_psd_id.end()) {
        slice.layer = it->second;
        slice.origin = doc::SliceOrigin::Layer;
      }
    }
    slice.id = uint32_t(s.id);
    slice.group_id = uint32_t(s.group_id);
    slice.name = s.name;
    slice.rect = geom::Rect{s.bounds[0], s.bounds[1], s.bounds[2], s.bounds[3]};
    // psd_slice_type is the reverse of this mapping. Any type other than 0 and 2 becomes Image, so
    // a record of type 3 would be written as 1 in a rebuilt resource.
    slice.kind = s.slice_type == 0   ? doc::SliceKind::NoImage
                 : s.slice_type == 2 ? doc::SliceKind::Table
                                     : doc::SliceKind::Image;
    slice.url = s.url;
    slice.target = s.target;
    slice.message = s.message;
    slice.alt = s.alt_tag;
    slice.cell_text_is_html = s.cell_text_is_html;
    slice.cell_text = s.cell_text;
    slice.horizontal_align = uint32_t(s.horizontal_alignment);
    slice.vertical_align = uint32_t(s.vertical_alignment);
    // A first byte of 0 means no background, whatever the other three hold: {0, 255, 0, 0} reads
    // as none and is rebuilt as four zeros.
    if (s.color[0] != 0) slice.background = s.color;
    slice.outsets = s.outsets;
    out.list.push_back(std::move(slice));
  }
  return out;
}

void import_slices(doc::Document& document) {
  document.slices = read_slices(kept_slices(document), document);
}

bool slices_unchanged(const doc::Document& document) {
  return read_slices(kept_slices(document), document) == document.slices;
}

SlicesResourcePlan build_slices_resource(const doc::Document& document,
                                         const std::map<doc::LayerId, uint32_t>& psd_ids) {
  // This test must come before the empty one: a resource holding only auto slices reads as an
  // empty list, and would otherwise be dropped instead of kept.
  if (slices_unchanged(document)) return KeepSlicesResource{};
  if (document.slices.list.empty()) return NoSlicesResource{};
  std::vector<psd::PsdSlice> records;
  std::vector<geom::Rect> occupied;
  uint32_t last_id = 0;
  for (const auto& s : document.slices.list) {
    psd::PsdSlice r;
    r.id = int32_t(s.id);
    r.group_id = int32_t(s.group_id);
    r.origin = int32_t(s.origin);
    if (s.layer)
      if (auto it = psd_ids.find(*s.layer); it != psd_ids.end()) r.layer_id = int32_t(it->second);
    // A layer-based slice whose layer is gone keeps its place as a user slice.
    if (r.origin == 1 && !r.layer_id) r.origin = 2;
    r.name = s.name;
    r.slice_type = psd_slice_type(s.kind);
    r.bounds = {s.rect.x0, s.rect.y0, s.rect.x1, s.rect.y1};
    r.url = s.url;
    r.target = s.target;
    r.message = s.message;
    r.alt_tag = s.alt;
    r.cell_text = s.cell_text;
    r.cell_text_is_html = s.cell_text_is_html;
    r.horizontal_alignment = int32_t(s.horizontal_align);
    r.vertical_alignment = int32_t(s.vertical_align);
    r.color = s.background.value_or(std::array<uint8_t, 4>{});
    r.outsets = s.outsets;
    records.push_back(std::move(r));
    occupied.push_back(s.rect);
    // The highest id so far lets auto slices continue the numbering without clashes: after slices
    // 3 and 7 they get 8, 9 and so on.
    last_id = std::max(last_id, s.id);
  }
  const geom::Rect canvas{0, 0, int32_t(document.width), int32_t(document.height)};
  for (const auto& rect : doc::auto_slice_rects(canvas, occupied)) {
    psd::PsdSlice r;
    r.id = int32_t(++last_id);
    r.origin = 0;
    r.slice_type = 0;
    r.bounds = {rect.x0, rect.y0, rect.x1, rect.y1};
    records.push_back(std::move(r));
  }
  const std::string group =
      document.slices.group_name.empty() ? doc::slice_base_name(document) : document.slices.group_name;
  // The resource bounds go top, left, bottom, right, unlike the slice rectangles: a canvas 800
  // wide and 600 high gives {0, 0, 600, 800}.
  return write_slices_resource({0, 0, int32_t(document.height), int32_t(document.width)}, group, records);
}

std::vector<uint8_t> write_slices_resource(const psd::PsdRect& bounds, std::string_view group_name,
                                           std::span<const psd::PsdSlice> slices) {
  psd::PsdWriter w;
  w.write_u32(6);
  w.write_rect(bounds);
  psd::write_unicode_text(w, group_name);
  w.write_u32(uint32_t(slices.size()));
  for (const auto& s : slices) {
    w.write_i32(s.id);
    w.write_i32(s.group_id);
    w.write_i32(s.origin);
    // The layer id field exists only for origin 1; writing it for other origins would shift every
    // field after it.
    if (s.origin == 1) w.write_i32(s.layer_id.value_or(0));
    psd::write_unicode_text(w, s.name);
    w.write_i32(s.slice_type);
    for (int32_t b : s.bounds) w.write_i32(b);
    for (const std::string* t : {&s.url, &s.target, &s.message, &s.alt_tag}) psd::write_unicode_text(w, *t);
    w.write_u8(s.cell_text_is_html ? 1 : 0);
    psd::write_unicode_text(w, s.cell_text);
    w.write_i32(s.horizontal_alignment);
    w.write_i32(s.vertical_alignment);
    w.write_bytes(s.color);
  }
  // One non-zero outset anywhere brings in the descriptor, which then lists every slice by id,
  // including those whose outsets are all 0.
  const bool outsets = std::ranges::any_of(slices, [](const psd::PsdSlice& s) {
    return std::ranges::any_of(s.outsets, [](int32_t v) { return v != 0; });
  });
  if (outsets) {
    psd::DescList list;
    for (const auto& s : slices) {
      psd::Descriptor d = psd::descriptor_of_class("slice");
      d = psd::descriptor_with(std::move(d), "sliceID", {int32_t(s.id)});
      d = psd::descriptor_with(std::move(d), "topOutset", {s.outsets[0]});
      d = psd::descriptor_with(std::move(d), "leftOutset", {s.outsets[1]});
      d = psd::descriptor_with(std::move(d), "bottomOutset", {s.outsets[2]});
      d = psd::descriptor_with(std::move(d), "rightOutset", {s.outsets[3]});
      list.values.push_back({psd::DescObject{std::move(d)}});
    }
    const auto body = psd::write_versioned_descriptor(
        psd::descriptor_with(psd::descriptor_of_class("null"), "slices", {std::move(list)}), 16);
    w.write_bytes(body);
  }
  return std::move(w.bytes());
}

}  // namespace qv::io
