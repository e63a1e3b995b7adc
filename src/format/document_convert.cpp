/*
 * Turns a document into the manifest records of a bundle and back, and joins both conversions to
 * the writing and reading of bundles. A save checks group nesting, builds the records while tiles
 * and byte payloads gather in one SaveContent, then writes the JSON text and checks its depth. An
 * open goes from raw text to a plain JSON tree, typed records, preloaded tiles and at last the
 * document. Its steps share a ConversionContext, and layers are converted first because layer
 * comps and slices look their layers up in its id map.
 */
#include "format/document_convert.hpp"

#include <nlohmann/json.hpp>

#include "base/json_text.hpp"
#include "cms/write.hpp"
#include "format/hex.hpp"
#include "format/surface_convert.hpp"

namespace qv::format {
namespace {

// Runs a step for its success only: on failure the enclosing function returns the step's error, on
// success the result is dropped, so values are stored through assign() inside the expression. The
// do/while makes it one statement, fit to follow an if without braces.
#define QV_TRY(expr)                                       \
  do {                                                     \
    if (auto st_ = (expr); !st_) return base::unexpected(st_.error()); \
  } while (false)

// A null payload is stored as an empty blob so that its record still gets a name; null and empty
// therefore look the same in the manifest.
std::string blob_of(SaveContent& save, const SharedBytes& bytes) {
  return intern_blob(save, bytes ? bytes : std::make_shared<const std::vector<uint8_t>>());
}

std::string key_hex(const std::array<char, 4>& key) {
  return bytes_to_hex(std::span(reinterpret_cast<const uint8_t*>(key.data()), 4));
}

BundleResult<std::array<char, 4>> key_of(std::string_view text) {
  auto k = hex_to_key4(text);
  if (!k) return base::unexpected(std::move(k).error());
  std::array<char, 4> out;
  std::copy(k->begin(), k->end(), out.begin());
  return out;
}

ChannelM channel_to_manifest(const doc::Channel& c, SaveContent& save) {
  return {c.name, surface_to_manifest(c.surface, save), c.spot, c.color, c.opacity, c.indicates};
}

BundleResult<doc::Channel> channel_from_manifest(const ChannelM& c, ContentSource& source, std::string_view what) {
  auto s = coverage_from_manifest(c.surface, source, what);
  if (!s) return base::unexpected(std::move(s).error());
  return doc::Channel{c.name, std::move(*s), c.spot, c.color, c.opacity, c.indicates};
}

// A state naming a layer the open did not give an id keeps a value with the top bit set, which no
// layer id has, so applying the comp leaves it alone.
uint64_t mapped_layer(const ConversionContext& context, uint64_t stored) {
  if (const auto it = context.id_map.find(stored); it != context.id_map.end()) return it->second;
  // Stored id 5 becomes 2^64 - 6, and different ids below 2^63 stay different. The clamp is for
  // ids of 2^63 and above: their plain complement would have the top bit clear and could equal a
  // real layer's id. Clamped to 2^63 - 1 first, they become 2^63.
  return ~std::min<uint64_t>(stored, (uint64_t{1} << 63) - 1);
}

BundleResult<doc::LayerComp> comp_from_manifest(ConversionContext& context, const LayerCompM& comp) {
  doc::LayerComp out{comp.id, comp.name, comp.comment, comp.apply_visibility, comp.apply_position,
                     comp.apply_appearance, {}};
  for (const CompStateM& s : comp.states) {
    doc::CompState state{mapped_layer(context, s.layer), s.visible, s.position, std::nullopt};
    if (s.appearance) {
      doc::CompAppearance a{s.appearance->blend, s.appearance->opacity, s.appearance->fill_opacity, {}};
      QV_TRY(assign(a.effects, effects_from_manifest(s.appearance->effects, *context.content_source)));
      state.appearance = std::move(a);
    }
    out.states.push_back(std::move(state));
  }
  return out;
}

// `depth` is the number of groups around these layers; callers start at 0. The limit is tested per
// layer, so a layer inside 100 groups passes and one inside 101 is refused, while an empty group
// at depth 100 passes because the next call has nothing to test. This also bounds the function's
// own recursion.
BundleStatus check_group_nesting(const std::vector<LayerM>& layers, int depth) {
  for (const LayerM& l : layers) {
    if (depth > kMaxGroupNesting)
      return base::unexpected(
          BundleError::limit("layer groups nested deeper than " + std::to_string(kMaxGroupNesting)));
    if (const auto* g = std::get_if<GroupContentM>(&l.content.value)) QV_TRY(check_group_nesting(g->children, depth + 1));
  }
  return {};
}

// The same rule on the document's own layers. Change both overloads together, or a save could
// write a bundle that an open refuses.
BundleStatus check_group_nesting(const std::vector<doc::Layer>& layers, int depth) {
  for (const doc::Layer& l : layers) {
    if (depth > kMaxGroupNesting)
      return base::unexpected(
          BundleError::limit("layer groups nested deeper than " + std::to_string(kMaxGroupNesting)));
    if (const auto* g = l.group()) QV_TRY(check_group_nesting(g->children, depth + 1));
  }
  return {};
}

}  // namespace

// Layer ids are written as they stand in the document; translating them to the ids of the opened
// layers is left to comp_from_manifest.
LayerCompM layer_comp_to_manifest(const doc::LayerComp& comp, SaveContent& save) {
  LayerCompM out{comp.id, comp.name, comp.comment, comp.apply_visibility, comp.apply_position, comp.apply_appearance, {}};
  out.states.reserve(comp.states.size());
  for (const doc::CompState& s : comp.states) {
    CompStateM state{s.layer, s.visible, s.position, std::nullopt};
    if (s.appearance)
      state.appearance = CompAppearanceM{s.appearance->blend, s.appearance->opacity, s.appearance->fill_opacity,
                                         effects_to_manifest(s.appearance->effects, save)};
    out.states.push_back(std::move(state));
  }
  return out;
}

// Every member is a plain value today; the copy is named so that a member sharing a buffer later gets
// copied here, once, for both directions.
doc::Variables clone_variables(const doc::Variables& variables) { return variables; }

// Optional members that are absent stay absent. A member added to the document has to be copied
// here and in manifest_to_document, or it is lost on a save and reopen.
DocM document_to_manifest(const doc::Document& d, SaveContent& save) {
  DocM m;
  m.id = d.id;
  m.name = d.name;
  m.size = {d.width, d.height};
  m.resolution_dpi = d.resolution_dpi;
  m.mode = d.mode;
  m.depth = d.depth;
  if (d.icc_profile) {
    // A profile that still has its ICC bytes is saved with exactly those; load_icc_profile is
    // asked only when it has none.
    const cms::IccBytes bytes = d.icc_profile->icc_bytes ? d.icc_profile->icc_bytes : cms::load_icc_profile(*d.icc_profile);
    m.icc_profile = blob_of(save, bytes);
  }
  for (const doc::Layer& l : d.layers) m.layers.push_back(layer_to_manifest(l, save));
  for (const doc::Channel& c : d.channels) m.channels.push_back(channel_to_manifest(c, save));
  m.guides = d.guides;
  if (d.selection) m.selection = surface_to_manifest(*d.selection, save);
  m.metadata.xmp = d.metadata.xmp;
  // Null EXIF data leaves the member absent. The resources and global blocks below get a record
  // even when their data is null, which is why they go through blob_of.
  if (d.metadata.exif) m.metadata.exif = intern_blob(save, d.metadata.exif);
  for (const auto& r : d.metadata.psd_resources) m.metadata.psd_resources.push_back({r.id, r.name, blob_of(save, r.data)});
  for (const auto& b : d.metadata.psd_global_blocks)
    m.metadata.psd_global_blocks.push_back({key_hex(b.signature), key_hex(b.key), blob_of(save, b.data)});
  m.global_light = d.global_light;
  m.paths = d.paths;
  m.work_path = d.work_path;
  m.clipping_path = d.clipping_path;
  if (d.quick_mask) m.quick_mask = channel_to_manifest(*d.quick_mask, save);
  for (const doc::Pattern& p : d.patterns)
    m.patterns.push_back({p.id, p.name, p.width, p.height, surface_to_manifest(p.surface, save)});
  m.color_table = d.color_table;
  m.duotone = d.duotone;
  for (const doc::LayerComp& c : d.layer_comps) m.layer_comps.push_back(layer_comp_to_manifest(c, save));
  m.last_applied_comp = d.last_applied_comp;
  if (d.last_document_state) m.last_document_state = layer_comp_to_manifest(*d.last_document_state, save);
  m.variables = clone_variables(d.variables);
  m.timeline = d.timeline;
  m.measurement = d.measurement;
  m.notes = d.notes;
  m.text_styles = d.text_styles;
  m.slices = d.slices;
  return m;
}

BundleResult<doc::Document> manifest_to_document(ConversionContext& context, const Manifest& manifest) {
  const DocM& m = manifest.document;
  ContentSource& source = *context.content_source;
  if (m.size.width < 1 || m.size.height < 1 || m.size.width > kMaxDocumentSide ||
      m.size.height > kMaxDocumentSide)
    return base::unexpected(BundleError::corrupt("document size " + std::to_string(m.size.width) + " × " +
                                                 std::to_string(m.size.height) + " is outside 1..300000"));
  QV_TRY(check_group_nesting(m.layers, 0));
  doc::Document d;
  {
    // Has to run before the comps, the last document state and the slices, which translate stored
    // layer ids through the id map this call fills.
    auto layers = layers_from_manifest(context, m.layers);
    if (!layers) return base::unexpected(std::move(layers).error());
    d.layers = doc::LayerList(std::move(*layers));
  }
  for (const ChannelM& c : m.channels) {
    auto ch = channel_from_manifest(c, source, "channel");
    if (!ch) return base::unexpected(std::move(ch).error());
    d.channels.push_back(std::move(*ch));
  }
  if (m.quick_mask) {
    auto ch = channel_from_manifest(*m.quick_mask, source, "quick mask");
    if (!ch) return base::unexpected(std::move(ch).error());
    d.quick_mask = std::move(*ch);
  }
  d.metadata.xmp = m.metadata.xmp;
  if (m.metadata.exif) QV_TRY(assign(d.metadata.exif, source.load_blob(*m.metadata.exif)));
  for (const PsdResourceM& r : m.metadata.psd_resources) {
    doc::PsdImageResource out{r.id, r.name, nullptr};
    QV_TRY(assign(out.data, source.load_blob(r.blob)));
    d.metadata.psd_resources.push_back(std::move(out));
  }
  for (const PsdGlobalBlockM& b : m.metadata.psd_global_blocks) {
    doc::PsdGlobalBlock out;
    QV_TRY(assign(out.signature, key_of(b.signature)));
    QV_TRY(assign(out.key, key_of(b.key)));
    QV_TRY(assign(out.data, source.load_blob(b.blob)));
    d.metadata.psd_global_blocks.push_back(std::move(out));
  }
  d.paths = m.paths;
  for (const PatternM& p : m.patterns) {
    doc::Pattern out{p.id, p.name, p.width, p.height, {}};
    QV_TRY(assign(out.surface, surface_from_manifest(p.surface, source)));
    d.patterns.push_back(std::move(out));
  }
  for (const LayerCompM& c : m.layer_comps) {
    auto comp = comp_from_manifest(context, c);
    if (!comp) return base::unexpected(std::move(comp).error());
    d.layer_comps.push_back(std::move(*comp));
  }
  if (m.last_document_state) {
    auto comp = comp_from_manifest(context, *m.last_document_state);
    if (!comp) return base::unexpected(std::move(comp).error());
    d.last_document_state = std::move(*comp);
  }
  d.slices = m.slices;
  for (doc::Slice& s : d.slices.list) {
    if (!s.layer) continue;
    if (const auto it = context.id_map.find(*s.layer); it != context.id_map.end()) {
      s.layer = it->second;
    } else {
      // Unlike a comp state, a slice drops a link it cannot resolve. Origin Layer makes no sense
      // without a layer, so such a slice becomes a user slice; its other members stay as stored.
      s.layer.reset();
      if (s.origin == doc::SliceOrigin::Layer) s.origin = doc::SliceOrigin::User;
    }
  }
  if (context.keep_layer_ids) {
    d.id = m.id;
    // The document's id is drawn from the same counter as layer ids, so it takes part in the
    // maximum the counter is later raised to.
    context.max_kept_id = std::max(context.max_kept_id, m.id);
  } else {
    d.id = doc::next_layer_id();
  }
  d.name = m.name;
  if (m.icc_profile) {
    SharedBytes bytes;
    QV_TRY(assign(bytes, source.load_blob(*m.icc_profile)));
    // A payload that loads but does not parse as a profile fails the whole open, rather than
    // giving a document without its profile.
    auto profile = cms::parse_icc_profile(*bytes);
    if (!profile) return base::unexpected(BundleError::corrupt("colour profile: " + profile.error().display()));
    d.icc_profile = std::make_shared<const cms::Profile>(std::move(*profile));
  }
  d.guides = m.guides;
  if (m.selection) {
    auto s = coverage_from_manifest(*m.selection, source, "selection");
    if (!s) return base::unexpected(std::move(s).error());
    d.selection = std::move(*s);
  }
  d.work_path = m.work_path;
  d.clipping_path = m.clipping_path;
  d.color_table = m.color_table;
  d.duotone = m.duotone;
  d.variables = clone_variables(m.variables);
  d.timeline = m.timeline;
  d.measurement = m.measurement;
  d.notes = m.notes;
  d.text_styles = m.text_styles;
  d.last_applied_comp = m.last_applied_comp;
  d.width = m.size.width;
  d.height = m.size.height;
  d.global_light = m.global_light;
  d.resolution_dpi = m.resolution_dpi;
  d.depth = m.depth;
  d.mode = m.mode;
  return d;
}

// Counts open brackets in one pass over the raw text. It does not check syntax: kinds of brackets
// are not matched and unfinished text passes, which is left to the parser. Bytes can be tested
// singly because UTF-8 multi-byte characters contain no ASCII bytes. The deepest level of
// [{"a":"["}] is 2, as the quoted bracket does not count.
BundleStatus check_json_nesting(std::string_view text, uint64_t limit) {
  uint64_t depth = 0;
  bool in_string = false, escaped = false;
  for (const char c : text) {
    if (in_string) {
      // A backslash uses up exactly the next character: \" does not end the string, while in \\"
      // the backslashes pair up and the quote does end it. Otherwise quoted brackets could be
      // counted or real ones missed.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // The count is raised before the test, so with a limit of 367 the 367th open bracket passes
      // and the 368th is refused.
      if (++depth > limit)
        return base::unexpected(
            BundleError::limit("manifest JSON nested deeper than " + std::to_string(limit) + " levels"));
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above zero: a stray closing bracket would otherwise wrap the unsigned count.
      --depth;
    }
  }
  return {};
}

BundleResult<PreparedBundle> prepare_bundle(StoreCache& cache, const doc::Document& document,
                                            const BundlePreviews& previews) {
  cache.tile_hashes.begin_save();
  QV_TRY(check_group_nesting(document.layers, 0));
  SaveContent save;
  save.cache = &cache.tile_hashes;
  Manifest manifest;
  manifest.document = document_to_manifest(document, save);
  PreparedBundle out;
  if (previews.thumbnail_png) {
    manifest.thumbnail = "thumb.png";
    out.extras.emplace_back("thumb.png", *previews.thumbnail_png);
  }
  if (previews.preview_png) {
    manifest.composite = "composite/preview.png";
    out.extras.emplace_back("composite/preview.png", *previews.preview_png);
  }
  auto text = write_manifest(manifest);
  if (!text) return base::unexpected(BundleError::json({text.error(), std::nullopt, std::nullopt}));
  // The group limit alone does not bound the text, because free-form JSON such as a smart filter's
  // params nests on its own. read_manifest applies the same limit, so a text too deep to reopen
  // fails the save instead.
  QV_TRY(check_json_nesting(*text, kMaxManifestNesting));
  out.manifest_json = std::move(*text);
  out.entries = content_entries(save);
  out.tile_count = save.tile_set.size();
  out.blob_count = save.blob_set.size();
  return out;
}

BundleResult<SaveStats> save_bundle_file(StoreCache& cache, const doc::Document& document,
                                         const std::filesystem::path& path, const BundlePreviews& previews,
                                         size_t max_threads) {
  // The path is handed on only after preparation succeeds, so a document that cannot be prepared
  // leaves an existing file there alone.
  auto bundle = prepare_bundle(cache, document, previews);
  if (!bundle) return base::unexpected(std::move(bundle).error());
  return save_prepared_zip_file(cache, *bundle, path, max_threads);
}

namespace {

// Every surface record of the manifest, in the order the conversion loads them.
void collect_surfaces(const std::vector<LayerM>& layers, std::vector<const SurfaceM*>& out) {
  // The collected pointers refer into the manifest's own records, which must stay alive and
  // unchanged while `out` is used. A group adds its children's surfaces before its own mask.
  for (const LayerM& l : layers) {
    const ContentM& c = l.content;
    if (const auto* g = std::get_if<GroupContentM>(&c.value)) collect_surfaces(g->children, out);
    if (const auto* r = std::get_if<RasterContentM>(&c.value)) out.push_back(&r->surface);
    if (const auto* t = std::get_if<TextContentM>(&c.value); t && t->cache) out.push_back(&*t->cache);
    if (const auto* sh = std::get_if<ShapeContentM>(&c.value); sh && sh->cache) out.push_back(&*sh->cache);
    if (const auto* o = std::get_if<SmartContentM>(&c.value)) {
      if (o->cache) out.push_back(&*o->cache);
      if (o->filter_mask) out.push_back(&o->filter_mask->surface);
    }
    if (l.mask) out.push_back(&l.mask->surface);
    if (l.fill_cache) out.push_back(&l.fill_cache->surface);
    if (l.video)
      for (const SurfaceM& f : l.video->frames) out.push_back(&f);
  }
}

// Follows the order of manifest_to_document: layers, channels, quick mask, patterns, selection. A
// tile used by several surfaces is listed once per use, each time with the byte size that
// surface's format calls for.
std::vector<ArchiveContentSource::TileRequest> tile_requests(const DocM& m) {
  std::vector<const SurfaceM*> surfaces;
  collect_surfaces(m.layers, surfaces);
  for (const ChannelM& c : m.channels) surfaces.push_back(&c.surface);
  if (m.quick_mask) surfaces.push_back(&m.quick_mask->surface);
  for (const PatternM& p : m.patterns) surfaces.push_back(&p.surface);
  if (m.selection) surfaces.push_back(&*m.selection);
  std::vector<ArchiveContentSource::TileRequest> out;
  for (const SurfaceM* s : surfaces)
    for (const TileRef& t : s->tiles) out.push_back({t.hash, raster::tile_byte_size(s->format)});
  return out;
}

// Kept ids far beyond the counter would use up the id space for nothing.
constexpr uint64_t kMaxKeptIdLead = 10'000'000;

// The version on the plain JSON: what a newer build wrote must say so before its records fail to read.
BundleStatus check_format_version(const nlohmann::json& tree) {
  const auto v = tree.is_object() ? tree.find("format_version") : tree.end();
  if (!tree.is_object() || v == tree.end() || !v->is_number_unsigned())
    return base::unexpected(BundleError::corrupt("manifest has no format_version"));
  const uint64_t version = v->get<uint64_t>();
  // Tested before the cast to 32 bits, which would turn 4294967297 into 1 and name the wrong
  // version. Zero then needs its own test, or the inequality after it would report it as a newer
  // version.
  if (version > UINT32_MAX) return base::unexpected(BundleError::corrupt("format_version out of range"));
  if (version == 0) return base::unexpected(BundleError::corrupt("format_version 0 is invalid"));
  if (version != kSupportedFormatVersion)
    return base::unexpected(BundleError::newer_version(static_cast<uint32_t>(version)));
  return {};
}

}  // namespace

BundleResult<Manifest> read_manifest(const EntrySource& entries, uint64_t max_manifest_bytes) {
  auto bytes = entries.read_entry("manifest.json", max_manifest_bytes);
  if (!bytes) return base::unexpected(std::move(bytes).error());
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  QV_TRY(check_json_nesting(text, kMaxManifestNesting));
  // The editor's own reader: it reads numbers without the C library's locale-bound conversion and
  // names the line and column of a syntax error or a number beyond the double range.
  auto tree = base::parse_json_text(text, static_cast<unsigned>(kMaxManifestNesting));
  if (!tree) return base::unexpected(BundleError::json({tree.error().message, tree.error().line, tree.error().column}));
  QV_TRY(check_format_version(*tree));
  auto manifest = ManifestCodec::read(base::tree_value(*tree));
  if (!manifest) return base::unexpected(BundleError::json({manifest.error(), std::nullopt, std::nullopt}));
  return std::move(*manifest);
}

BundleResult<doc::Document> open_bundle_source(const EntrySource& entries, const BundleOpenOptions& options) {
  auto manifest = read_manifest(entries, options.limits.max_manifest_bytes);
  if (!manifest) return base::unexpected(std::move(manifest).error());
  // `keep` can only go from true to false, so the loop below converts at most twice; the manifest
  // is read once for both passes.
  bool keep = options.limits.keep_layer_ids;
  const auto requests = tile_requests(manifest->document);
  for (;;) {
    // Tiles are decoded on the task pool first. When that fails, the conversion runs on a fresh loader
    // instead, so the error reported is the first one its own order meets, charged as it would be.
    auto source = std::make_unique<ArchiveContentSource>(entries, options.limits);
    if (!source->preload_tiles(requests)) source = std::make_unique<ArchiveContentSource>(entries, options.limits);
    // Source and context are new on each pass, so ids mapped in an abandoned pass cannot leak into
    // the next.
    ConversionContext context;
    context.content_source = source.get();
    context.keep_layer_ids = keep;
    auto document = manifest_to_document(context, *manifest);
    if (!document) return document;
    if (keep) {
      // Taking the next id shows where the counter stands, and uses that id up. If it gives 50, a
      // highest kept id of 10000050 is accepted, while 10000051 starts a second pass with fresh
      // ids.
      const uint64_t next = doc::next_layer_id();
      if (context.stored_ids_unusable || context.max_kept_id > next + kMaxKeptIdLead) {
        keep = false;
        continue;
      }
      // Raised only after a successful conversion, so that ids handed out later do not meet the
      // kept ones.
      doc::raise_layer_id_counter(context.max_kept_id);
    }
    return document;
  }
}

BundleResult<doc::Document> open_bundle_file(const std::filesystem::path& path, const BundleOpenOptions& options) {
  std::error_code ec;
  // The error_code overload does not throw: a path that is missing or cannot be examined counts as
  // no directory and goes on to file_source. The temporary FolderArchive lives until
  // open_bundle_source returns.
  if (std::filesystem::is_directory(path, ec)) return open_bundle_source(FolderArchive(path), options);
  auto file = file_source(path);
  if (!file) return base::unexpected(std::move(file).error());
  auto archive = parse_zip(std::move(*file));
  if (!archive) return base::unexpected(std::move(archive).error());
  return open_bundle_source(ZipEntrySource(std::move(*archive)), options);
}

BundleResult<doc::Document> open_bundle_bytes(std::span<const uint8_t> bytes, const BundleOpenOptions& options) {
  auto archive = parse_zip(bytes);
  if (!archive) return base::unexpected(std::move(archive).error());
  return open_bundle_source(ZipEntrySource(std::move(*archive)), options);
}

}  // namespace qv::format
