/*
 * Converts layers of a document to manifest records and back. On saving, the layer tree is walked
 * from the top, pixels and byte buffers are handed to the shared SaveContent, and the records keep
 * what comes back in their place. On loading, the records are walked and the pixels and bytes are
 * fetched through the ContentSource in the conversion context; the first failure ends the walk and
 * is passed up. A group's children are converted before the group itself and then moved into it.
 * The context also gathers the map from stored layer ids to the ids in use.
 */
#include "format/layer_convert.hpp"

#include "format/hex.hpp"
#include "format/surface_convert.hpp"
#include "geom/warp.hpp"

namespace qv::format {
namespace {

// A null buffer gives no name, so "none" stays distinct from a buffer that is present but empty,
// which is interned like others.
std::optional<std::string> blob_name(SaveContent& save, const SharedBytes& bytes) {
  if (!bytes) return std::nullopt;
  return intern_blob(save, bytes);
}

std::optional<SurfaceM> optional_surface(SaveContent& save, const std::optional<raster::Surface>& s) {
  if (!s) return std::nullopt;
  return surface_to_manifest(*s, save);
}

MaskM mask_to_manifest(const doc::Mask& mask, SaveContent& save) {
  return {surface_to_manifest(mask.surface, save), mask.enabled, mask.linked, mask.density, mask.feather};
}

// The overload is picked by the type the content holds, so a new content kind does not compile
// until it has one here. Groups recurse through layer_to_manifest, which calls back into this
// function for each child; the depth of the recursion is the depth of the group nesting.
ContentM content_to_manifest(const doc::LayerContent& content, SaveContent& save) {
  struct Visit {
    SaveContent& save;
    ContentM operator()(const raster::Surface& s) const { return {RasterContentM{surface_to_manifest(s, save)}}; }
    ContentM operator()(const doc::GroupContent& g) const {
      GroupContentM out{{}, g.expanded, g.artboard};
      out.children.reserve(g.children.size());
      for (const doc::Layer& child : g.children) out.children.push_back(layer_to_manifest(child, save));
      return {std::move(out)};
    }
    ContentM operator()(const doc::Adjustment& a) const { return {AdjustmentContentM{a}}; }
    ContentM operator()(const vector::Fill& f) const { return {FillContentM{vector::clone_fill(f)}}; }
    ContentM operator()(const doc::TextContent& t) const {
      // The values are matched to the record's members by position, so this list must follow the
      // declaration order of TextContentM. Braces also fix the evaluation from left to right: the
      // cached surface is stored before the PSD bytes.
      return {TextContentM{t.text, t.font_family, t.size_pt, t.color, t.transform, optional_surface(save, t.cache),
                           blob_name(save, t.psd_raw), t.runs, t.paragraphs, t.shape, t.orientation, t.antialias,
                           t.warp}};
    }
    ContentM operator()(const vector::ShapeContent& s) const {
      std::optional<vector::Fill> fill;
      if (s.fill) fill = vector::clone_fill(*s.fill);
      return {ShapeContentM{std::move(fill), optional_surface(save, s.cache), blob_name(save, s.psd_raw), s.path,
                            s.stroke, s.live}};
    }
    ContentM operator()(const doc::SmartObject& o) const {
      SmartContentM out;
      if (const auto* e = std::get_if<doc::SmartSource::Embedded>(&o.source.value)) {
        // An embedded source always has its bytes; an empty file stands for a missing buffer.
        const SharedBytes bytes = e->data ? e->data : std::make_shared<const std::vector<uint8_t>>();
        out.source.value = SmartSourceM::Embedded{e->file_name, intern_blob(save, bytes)};
      } else {
        // Whatever is not embedded is taken to be linked. With a third kind of source, std::get
        // would throw here.
        out.source.value = SmartSourceM::Linked{std::get<doc::SmartSource::Linked>(o.source.value).path};
      }
      out.transform = o.transform;
      out.smart_filters = o.smart_filters;
      out.cache = optional_surface(save, o.cache);
      out.psd_raw = blob_name(save, o.psd_raw);
      out.filters_enabled = o.filters_enabled;
      if (o.filter_mask) out.filter_mask = mask_to_manifest(*o.filter_mask, save);
      out.warp = o.warp;
      out.stack_mode = o.stack_mode;
      return {std::move(out)};
    }
  };
  return std::visit(Visit{save}, content);
}

// No name is a success with a null pointer, while a name whose blob does not load is an error.
// This mirrors blob_name on the saving side.
BundleResult<SharedBytes> optional_blob(ContentSource& source, const std::optional<std::string>& name) {
  if (!name) return SharedBytes{};
  return source.load_blob(*name);
}

BundleResult<std::optional<raster::Surface>> optional_surface(ContentSource& source,
                                                              const std::optional<SurfaceM>& record) {
  if (!record) return std::optional<raster::Surface>{};
  auto s = surface_from_manifest(*record, source);
  if (!s) return base::unexpected(std::move(s).error());
  return std::optional<raster::Surface>(std::move(*s));
}

// Masks are read through coverage_from_manifest and not through the general surface reader. `what`
// tells it which mask is meant: "mask" for a layer's own, "filter mask" for a smart object's.
BundleResult<doc::Mask> mask_from_manifest(ContentSource& source, const MaskM& record, std::string_view what) {
  auto s = coverage_from_manifest(record.surface, source, what);
  if (!s) return base::unexpected(std::move(s).error());
  return doc::Mask{std::move(*s), record.enabled, record.linked, record.density, record.feather};
}

// A smart object's warp stays only when its mesh, if it has one, can be evaluated.
std::optional<geom::Warp> checked_warp(const std::optional<geom::Warp>& warp) {
  // A mesh that is not valid drops the whole warp, not just the mesh, and the layer still loads. A
  // warp without a mesh passes unchanged.
  if (warp && warp->mesh && !geom::is_valid_mesh(*warp->mesh)) return std::nullopt;
  return warp;
}

// `children` holds the group's layers already converted. Only the group overload takes them, and
// the records in GroupContentM::children are not looked at here; layers_from_manifest has to
// convert them beforehand.
BundleResult<doc::LayerContent> content_from_manifest(ContentSource& source, const ContentM& content,
                                                      std::vector<doc::Layer>& children) {
  struct Visit {
    ContentSource& source;
    std::vector<doc::Layer>& children;
    BundleResult<doc::LayerContent> operator()(const RasterContentM& r) const {
      auto s = surface_from_manifest(r.surface, source);
      if (!s) return base::unexpected(std::move(s).error());
      // The surface is built by index, which ties this line to raster being the first alternative
      // of LayerContent.
      return doc::LayerContent(std::in_place_index<0>, std::move(*s));
    }
    BundleResult<doc::LayerContent> operator()(const GroupContentM& g) const {
      // The operator is const, but that does not reach through the reference member, so the
      // caller's vector can be moved from. It must not be used again afterwards.
      return doc::LayerContent(doc::GroupContent{std::move(children), g.expanded, g.artboard});
    }
    BundleResult<doc::LayerContent> operator()(const AdjustmentContentM& a) const {
      return doc::LayerContent(a.adjustment);
    }
    BundleResult<doc::LayerContent> operator()(const FillContentM& f) const {
      return doc::LayerContent(vector::clone_fill(f.fill));
    }
    BundleResult<doc::LayerContent> operator()(const TextContentM& t) const {
      // The empty optional and the null pointer hold the places of the cache and the PSD bytes.
      // Both can fail to load, so they are filled in by the checked steps below.
      doc::TextContent out{t.text,  t.font_family, t.size_pt, t.color,       t.transform, std::nullopt, nullptr,
                           t.runs, t.paragraphs,  t.shape,   t.orientation, t.antialias, t.warp};
      if (auto st = assign(out.cache, optional_surface(source, t.cache)); !st) return base::unexpected(st.error());
      if (auto st = assign(out.psd_raw, optional_blob(source, t.psd_raw)); !st) return base::unexpected(st.error());
      return doc::LayerContent(std::move(out));
    }
    BundleResult<doc::LayerContent> operator()(const ShapeContentM& s) const {
      vector::ShapeContent out;
      out.path = s.path;
      if (s.fill) out.fill = vector::clone_fill(*s.fill);
      out.stroke = s.stroke;
      out.live = s.live;
      if (auto st = assign(out.cache, optional_surface(source, s.cache)); !st) return base::unexpected(st.error());
      if (auto st = assign(out.psd_raw, optional_blob(source, s.psd_raw)); !st) return base::unexpected(st.error());
      return doc::LayerContent(std::move(out));
    }
    BundleResult<doc::LayerContent> operator()(const SmartContentM& m) const {
      doc::SmartObject out;
      if (const auto* e = std::get_if<SmartSourceM::Embedded>(&m.source.value)) {
        // The blob of an embedded file is required: if it cannot be loaded, the layer fails. A
        // linked source only carries its path over, and nothing is opened for it.
        auto bytes = source.load_blob(e->blob);
        if (!bytes) return base::unexpected(std::move(bytes).error());
        out.source = doc::SmartSource::Embedded{e->file_name, std::move(*bytes)};
      } else {
        out.source = doc::SmartSource::Linked{std::get<SmartSourceM::Linked>(m.source.value).path};
      }
      out.smart_filters = m.smart_filters;
      if (auto st = assign(out.cache, optional_surface(source, m.cache)); !st) return base::unexpected(st.error());
      if (auto st = assign(out.psd_raw, optional_blob(source, m.psd_raw)); !st) return base::unexpected(st.error());
      if (m.filter_mask) {
        auto mask = mask_from_manifest(source, *m.filter_mask, "filter mask");
        if (!mask) return base::unexpected(std::move(mask).error());
        out.filter_mask = std::move(*mask);
      }
      out.warp = checked_warp(m.warp);
      out.transform = m.transform;
      out.filters_enabled = m.filters_enabled;
      out.stack_mode = m.stack_mode;
      return doc::LayerContent(std::move(out));
    }
  };
  return std::visit(Visit{source, children}, content.value);
}

// The members a layer and its record hold alike, in either direction.
template <class From, class To>
void copy_plain_members(const From& from, To& to) {
  // Content, id, mask and effects are left out because they need a SaveContent, a ContentSource or
  // the id map. The callers handle those themselves.
  to.name = from.name;
  to.visible = from.visible;
  to.locks = from.locks;
  to.blend = from.blend;
  to.opacity = from.opacity;
  to.fill_opacity = from.fill_opacity;
  to.clipped = from.clipped;
  // Without a vector mask in `from`, the target's own is left as it was. Both callers pass a
  // freshly made target, so it is empty there.
  if (from.vector_mask) {
    to.vector_mask = from.vector_mask;
    // The assignment above copies the mask as a whole, and the subpaths are then replaced with
    // clones made by the vector library's own function.
    to.vector_mask->path.subpaths = vector::clone_path_subpaths(from.vector_mask->path.subpaths);
  }
  to.label = from.label;
  to.psd_id = from.psd_id;
  to.link_group = from.link_group;
  to.excluded_channels = from.excluded_channels;
  to.blend_if = from.blend_if;
}

uint64_t assign_id(ConversionContext& context, uint64_t stored) {
  uint64_t id = stored;
  if (context.keep_layer_ids) {
    // This test must come before the id is entered in the map below, or each layer would look like
    // a duplicate of itself. With kept ids 5, 0, 5 the flag is set by the 0 and again by the
    // second 5. The ids are still returned as stored; the flag only tells the caller that they are
    // zero or repeated.
    if (stored == 0 || context.id_map.contains(stored)) context.stored_ids_unusable = true;
    context.max_kept_id = std::max(context.max_kept_id, stored);
  } else {
    id = doc::next_layer_id();
  }
  // For a repeated stored id the later layer wins, so the map leads to the last one converted.
  context.id_map[stored] = id;
  return id;
}

}  // namespace

EffectsM effects_to_manifest(const doc::Effects& effects, SaveContent& save) {
  return {effects.enabled, effects.items, blob_name(save, effects.psd_raw), effects.reference};
}

BundleResult<doc::Effects> effects_from_manifest(const EffectsM& record, ContentSource& source) {
  doc::Effects out;
  out.enabled = record.enabled;
  out.items = record.items;
  out.reference = record.reference;
  // The PSD bytes are the only member fetched from the source, and so the only step here that can
  // fail.
  if (auto st = assign(out.psd_raw, optional_blob(source, record.psd_raw)); !st) return base::unexpected(st.error());
  return out;
}

LayerM layer_to_manifest(const doc::Layer& layer, SaveContent& save) {
  LayerM out;
  // Content comes first, so all layers inside a group hand over their pixels and bytes before the
  // group's own mask, effects and blocks do.
  out.content = content_to_manifest(layer.content, save);
  out.id = layer.id;
  copy_plain_members(layer, out);
  if (layer.mask) out.mask = mask_to_manifest(*layer.mask, save);
  out.effects = effects_to_manifest(layer.effects, save);
  out.psd_blocks.reserve(layer.psd_blocks.size());
  for (const doc::PsdBlock& block : layer.psd_blocks) {
    const auto* key = reinterpret_cast<const uint8_t*>(block.key.data());
    // A block record has to name a blob, so a null buffer is interned as an empty one instead of
    // being left out. The block and its key are thus kept.
    const SharedBytes bytes = block.data ? block.data : std::make_shared<const std::vector<uint8_t>>();
    // The key is written as its four raw bytes in stored order, which gives eight digits.
    // hex_to_key4 expects just that on loading.
    out.psd_blocks.push_back({bytes_to_hex(std::span(key, 4)), intern_blob(save, bytes)});
  }
  if (layer.fill_cache)
    out.fill_cache = FillCacheM{vector::clone_fill(layer.fill_cache->fill), surface_to_manifest(layer.fill_cache->surface, save)};
  if (layer.video) {
    // The frames start empty and are added in their order, since each has to go through
    // surface_to_manifest.
    VideoDataM video{{}, layer.video->source, layer.video->fps, layer.video->show_altered};
    for (const raster::Surface& frame : layer.video->frames) video.frames.push_back(surface_to_manifest(frame, save));
    out.video = std::move(video);
  }
  return out;
}

BundleResult<doc::Layer> layer_from_manifest(ConversionContext& context, const LayerM& record,
                                             std::vector<doc::Layer> children) {
  // The context must carry a content source; the pointer is dereferenced without a test.
  ContentSource& source = *context.content_source;
  doc::Layer layer;
  // For a group this moves `children` into the layer; for other kinds the vector stays unused.
  if (auto st = assign(layer.content, content_from_manifest(source, record.content, children)); !st)
    return base::unexpected(st.error());
  if (record.mask) {
    auto mask = mask_from_manifest(source, *record.mask, "mask");
    if (!mask) return base::unexpected(std::move(mask).error());
    layer.mask = std::move(*mask);
  }
  if (record.fill_cache) {
    doc::FillCache cache{vector::clone_fill(record.fill_cache->fill), {}};
    if (auto st = assign(cache.surface, surface_from_manifest(record.fill_cache->surface, source)); !st)
      return base::unexpected(st.error());
    layer.fill_cache = std::move(cache);
  }
  layer.psd_blocks.reserve(record.psd_blocks.size());
  for (const PsdBlockM& block : record.psd_blocks) {
    // A key that is not hexadecimal, or not four bytes long, fails the whole layer and not just
    // this block.
    auto key = hex_to_key4(block.key);
    if (!key) return base::unexpected(std::move(key).error());
    auto bytes = source.load_blob(block.blob);
    if (!bytes) return base::unexpected(std::move(bytes).error());
    doc::PsdBlock out;
    std::copy(key->begin(), key->end(), out.key.begin());
    out.data = std::move(*bytes);
    layer.psd_blocks.push_back(std::move(out));
  }
  // The id is given only after the content, mask, fill cache and blocks have loaded, so a failure
  // in those leaves this layer out of the map. If the effects or video frames fail later, the
  // entry stays in the context.
  layer.id = assign_id(context, record.id);
  copy_plain_members(record, layer);
  if (auto st = assign(layer.effects, effects_from_manifest(record.effects, source)); !st)
    return base::unexpected(st.error());
  if (record.video) {
    doc::VideoData video{{}, record.video->source, record.video->fps, record.video->show_altered};
    video.frames.reserve(record.video->frames.size());
    for (const SurfaceM& frame : record.video->frames) {
      auto s = surface_from_manifest(frame, source);
      if (!s) return base::unexpected(std::move(s).error());
      video.frames.push_back(std::move(*s));
    }
    layer.video = std::move(video);
  }
  return layer;
}

// Keeps the order of the records and returns either all layers or the first error; those converted
// before a failure are dropped, though their ids stay in the context's map.
BundleResult<std::vector<doc::Layer>> layers_from_manifest(ConversionContext& context,
                                                           const std::vector<LayerM>& records) {
  std::vector<doc::Layer> out;
  out.reserve(records.size());
  for (const LayerM& record : records) {
    std::vector<doc::Layer> children;
    // Children go first, so ids are assigned from the inside out. For the records A, G holding B
    // and C, then D, the order is A, B, C, G, D.
    if (const auto* group = std::get_if<GroupContentM>(&record.content.value)) {
      auto converted = layers_from_manifest(context, group->children);
      if (!converted) return base::unexpected(std::move(converted).error());
      children = std::move(*converted);
    }
    auto layer = layer_from_manifest(context, record, std::move(children));
    if (!layer) return base::unexpected(std::move(layer).error());
    out.push_back(std::move(*layer));
  }
  return out;
}

}  // namespace qv::format
