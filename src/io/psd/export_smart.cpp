// Smart-object layers in an exported PSD: the placed file of each layer goes into the linked-files block
// once per distinct contents, and the layer gets placed-layer blocks that quote it. Kept placed bytes are
// written back unchanged while they still describe the layer.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "algo/placement.hpp"
#include "base/hash.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/composite.hpp"
#include "format/document_convert.hpp"
#include "format/zip.hpp"
#include "io/linked_file_read.hpp"
#include "io/open_save.hpp"
#include "io/psd/export.hpp"
#include "io/psd/filter_cache.hpp"
#include "io/psd/kept_blocks.hpp"
#include "io/psd/layer_import.hpp"
#include "io/psd/linked_files.hpp"
#include "io/psd/placed_size.hpp"
#include "io/psd/placed_warp.hpp"
#include "io/psd/smart_object.hpp"
#include "geom/project_quad.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::io {
namespace {

// Turns a smart-object layer into the blocks a PSD stores for it. write_smart_object_blocks finds
// the layer's file, registers its contents in the shared ExportState under an id taken from the
// bytes, then either copies the kept placed bytes back or builds new blocks. Contents that are
// bundles are exported recursively to PSB first. Filtered layers may also have their contents
// rendered and queued as a filter cache entry. ExportState carries the results from layer to
// layer: files seen, ids in use, nested documents, rendered contents and notes, so its sets of
// used ids are complete once the last layer is written.
constexpr uint32_t kMaxSmartNesting = 8;

// The key is four characters with no terminator, so the view is built with an explicit length.
bool key_is(const doc::PsdBlock& b, std::string_view key) { return std::string_view(b.key.data(), 4) == key; }

void remove_keys(std::vector<doc::PsdBlock>& kept, std::initializer_list<std::string_view> keys) {
  std::erase_if(kept, [&](const doc::PsdBlock& b) { return std::ranges::any_of(keys, [&](auto k) { return key_is(b, k); }); });
}

doc::SharedBytes shared(std::vector<uint8_t> bytes) {
  return std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

std::vector<uint8_t> text_bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Reads four characters without checking, so the key passed in must have at least four.
std::array<char, 4> key_of(std::string_view key) { return {key[0], key[1], key[2], key[3]}; }

// Cuts at the last dot: "logo.final.psd" gives "logo.final", and a name without a dot comes back
// whole.
std::string file_stem(std::string_view name) {
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// Accepts both separators on every platform, so "C:\art\logo.png" gives "logo.png" on Linux too. A
// path that ends in a separator gives an empty name.
std::string base_name(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Gives the bytes an id and a size and queues them for embedding unless that id is already there.
// A bundle is replaced by its PSB export, so its id, name and size describe the PSB and not the
// bytes passed in; other files are embedded byte for byte.
base::expected<SmartFileRef, std::string> register_file(ExportState& state, std::string_view file_name,
                                                         std::span<const uint8_t> bytes) {
  std::string name(file_name);
  std::vector<uint8_t> nested_bytes;
  SmartFileRef ref;
  if (!format::looks_like_bundle(bytes)) {
    if (auto size = placed_file_size(file_name, bytes)) {
      ref = *size;
    } else {
      // A file that can't be measured is still embedded. The size is left unset here, and
      // write_smart_object_blocks looks for another one when it isn't positive.
      ref.resolution = state.resolution;
    }
  } else {
    // Stops runaway recursion: a document at nesting 7 can still export a bundle at level 8, but a
    // bundle found inside that one is refused and its layer falls back to pixels.
    if (state.nesting >= kMaxSmartNesting)
      return base::unexpected(fmt::format("smart objects nest more than {} deep", kMaxSmartNesting));
    format::BundleOpenOptions options;
    // The three limits are 256 MiB for the manifest, 1 GiB for one blob and 16 GiB expanded.
    options.limits.max_manifest_bytes = 268435456;
    options.limits.max_blob_bytes = 1073741824;
    options.limits.max_expanded_bytes = 17179869184ull;
    auto nested = format::open_bundle_bytes(bytes, options);
    if (!nested) return base::unexpected(fmt::format("its contents can't be read: {}", nested.error().text()));
    auto exported = export_psd(*nested, true, state.nesting + 1);
    auto written = psd::write_psd(exported.file);
    if (!written) return base::unexpected(fmt::format("its contents can't be written: {}", written.error().text()));
    const std::string stem = file_stem(file_name);
    // Notes from the nested export are passed up with the object's name in front, so deeper levels
    // read as a chain of names.
    for (const auto& note : exported.notes) state.notes.push_back(fmt::format("smart object {}: {}", stem, note));
    name = stem + ".psb";
    nested_bytes = std::move(*written);
    // The id is computed from the written PSB, so it must come after write_psd and before the
    // document is moved away below.
    ref = {content_uuid(nested_bytes), double(nested->width), double(nested->height), double(nested->resolution_dpi)};
    // Kept for rendering the filter cache, which needs the contents as a document anyway.
    state.nested_documents[ref.id] = std::make_shared<const doc::Document>(std::move(*nested));
  }
  // Empty nested_bytes means the file was not a bundle, and the same test below chooses which
  // bytes to embed.
  if (nested_bytes.empty()) ref.id = content_uuid(bytes);
  // Contents kept from the opened file or queued by an earlier layer are not added twice. The
  // first name stays when the same contents turn up under another one.
  const bool known = state.kept_file_ids.contains(ref.id) ||
                     std::ranges::any_of(state.embedded, [&](const EmbeddedFile& f) { return f.id == ref.id; });
  if (!known)
    state.embedded.push_back(
        {ref.id, name, shared(nested_bytes.empty() ? std::vector<uint8_t>(bytes.begin(), bytes.end()) : std::move(nested_bytes))});
  return ref;
}

// Compares the filter settings but not the mask's pixels, which kept_placement_unchanged checks
// afterwards. A layer without a mask counts as enabled and unlinked, the same defaults
// write_smart_object_blocks uses when it writes the stack.
bool filters_match(const SmartFilterStack& kept, const doc::SmartObject& smart) {
  const bool mask_enabled = smart.filter_mask ? smart.filter_mask->enabled : true;
  const bool mask_linked = smart.filter_mask ? smart.filter_mask->linked : false;
  return kept.enabled == smart.filters_enabled && kept.mask_enabled == mask_enabled &&
         kept.mask_linked == mask_linked && kept.cache_attempt == smart.filter_cache_attempt &&
         kept.filters == smart.smart_filters;
}

// The document behind a file id: a nested bundle, an embedded file or a kept linked file.
std::shared_ptr<const doc::Document> contents_document(const ExportState& state, const std::string& id) {
  // Looked up first because register_file has already opened these bundles; parsing the PSB again
  // would cost time and memory.
  if (const auto it = state.nested_documents.find(id); it != state.nested_documents.end()) return it->second;
  std::optional<std::pair<std::string, std::span<const uint8_t>>> file;
  // Declared outside the branch so that it lives until open_document has read the span taken from
  // it.
  std::optional<LinkedFile> linked;
  if (const auto it = std::ranges::find_if(state.embedded, [&](const EmbeddedFile& f) { return f.id == id; });
      it != state.embedded.end() && it->data) {
    file.emplace(it->name, *it->data);
  } else if ((linked = find_linked_file(state.kept_global_blocks, id))) {
    file.emplace(linked->name, linked->data);
  }
  if (!file) return nullptr;
  auto opened = open_document(file->first, file->second);
  if (!opened) return nullptr;
  return std::make_shared<const doc::Document>(std::move(opened->document));
}

// The composite of the document in `format`, in bands of whole 256-row strips of about 8 M pixels.
raster::Surface render_contents(const doc::Document& document, raster::PixelFormat format) {
  auto surface = raster::new_surface(format);
  const uint64_t w = document.width, h = document.height;
  // A document with no area gives an empty surface, and the band size is not computed for a zero
  // width.
  if (w == 0 || h == 0) return surface;
  const uint64_t rows = merged_band_rows(w);
  const size_t n = raster::samples_per_pixel(format);
  // Converted into the saved document's colours, as the export's thread converts them.
  const auto transform = color::current_display_transform();
  // One context serves all bands, so the document is prepared for compositing once.
  const auto ctx = compose::new_composite_context(document, nullptr);
  for (uint64_t y0 = 0; y0 < h; y0 += rows) {
    const geom::Rect band{0, int32_t(y0), int32_t(w), int32_t(std::min(h, y0 + rows))};
    const auto rgba = compose::composite_with_context(document, band, compose::kCompositeTileEdge, ctx);
    std::vector<float> values(uint64_t(band.area()) * n);
    tbb::parallel_for(tbb::blocked_range<uint64_t>(0, uint64_t(band.area()), 16384),
                      [&](const tbb::blocked_range<uint64_t>& r) {
                        // TBB may run a chunk on another thread, so the transform read on the
                        // calling thread is put in force again inside each chunk.
                        color::DisplayTransformScope scope(transform);
                        for (uint64_t j = r.begin(); j != r.end(); ++j) {
                          const float* p = rgba.px(j);
                          const auto px = color::rgba_to_pixel(format, {p[0], p[1], p[2], p[3]});
                          std::copy_n(px.values.begin(), n, values.begin() + ptrdiff_t(j * n));
                        }
                      });
    // A failed write gives up the whole render, so a half-filled surface is not taken for the
    // contents.
    if (!raster::write_region(surface, band, values)) return raster::new_surface(format);
  }
  raster::drop_default_tiles(surface);
  return surface;
}

// The cache entry of a filtered smart object: its unfiltered contents where the placement (and the warp,
// when there is one) puts them. Nothing when the contents can't be found, opened or placed.
std::optional<psd::FilterEffect> filter_cache_entry(ExportState& state, const std::string& file_id,
                                                    const std::string& entry_id, const doc::SmartObject& smart) {
  // Rendered once per file id and shared by the layers that place it. A failed attempt leaves the
  // slot empty, so later layers return at once without opening the file again.
  auto [it, fresh] = state.rendered_contents.try_emplace(file_id);
  if (fresh)
    if (const auto document = contents_document(state, file_id))
      it->second = render_contents(*document, state.layer_format);
  if (!it->second) return std::nullopt;
  const auto bounds = raster::surface_content_bounds(*it->second);
  // The source rectangle starts at 0,0 and not at the first painted pixel: content bounds of 20,30
  // to 100,80 are placed as 0,0 to 100,80. The transform works in the contents' own coordinates,
  // so trimming the margin would shift the result.
  const auto placed = algo::apply_warp(*it->second, {0, 0, bounds.x1, bounds.y1}, smart.transform, smart.warp);
  if (!placed) return std::nullopt;
  geom::Rect rect = state.canvas;
  // The area covers the canvas and also the parts of the layer's cached pixels that lie beyond it.
  if (smart.cache) rect = geom::rect_union(raster::surface_content_bounds(*smart.cache), rect);
  return build_filter_effects_entry(entry_id, *placed, smart.filter_mask ? &smart.filter_mask->surface : nullptr, rect,
                                    state.layer_format);
}

// Kept placed bytes that read as a placed descriptor, with what they say.
struct KeptPlacement {
  SmartObjectBlock block;
  // A view into the layer's psd_raw, valid as long as the layer holds those bytes.
  std::span<const uint8_t> bytes;
};

}  // namespace

// Measures a file without registering it, so the returned id is empty and the caller must fill it
// in.
base::expected<SmartFileRef, std::string> placed_file_size(std::string_view file_name, std::span<const uint8_t> bytes) {
  static constexpr std::string_view kPsd = "8BPS";
  if (bytes.size() >= 4 && std::equal(kPsd.begin(), kPsd.end(), bytes.begin())) {
    // The fields read below end at byte 22: height is at offset 14 and width at 18, both
    // big-endian. Reading the header avoids decoding the whole PSD, and 72 stands in for the
    // resolution, which is not read.
    if (bytes.size() < 22) return base::unexpected(std::string("truncated PSD header"));
    const auto be32 = [&](size_t at) {
      return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    return SmartFileRef{"", double(be32(18)), double(be32(14)), 72};
  }
  auto opened = open_document(file_name, bytes);
  if (!opened) return base::unexpected(opened.error().text());
  return SmartFileRef{"", double(opened->document.width), double(opened->document.height),
                      double(opened->document.resolution_dpi)};
}

// Results are remembered by a digest of the bytes alone, so a second layer with the same contents
// gets the first one's reference whatever its file name. Failures are remembered too, which saves
// exporting a broken bundle once per layer.
base::expected<SmartFileRef, std::string> smart_object_file(ExportState& state, std::string_view file_name,
                                                            std::span<const uint8_t> bytes) {
  const auto digest = base::blake3(bytes);
  if (const auto it = state.smart_files.find(digest); it != state.smart_files.end()) return it->second;
  auto result = register_file(state, file_name, bytes);
  state.smart_files.emplace(digest, result);
  return result;
}

// Tells whether the kept bytes can go back as they are. Transform, warp and filter settings must
// all equal the layer's; with filters present, the mask stored in the kept cache entry must match
// as well. Bytes that don't parse count as changed.
bool kept_placement_unchanged(const ExportState& state, std::span<const uint8_t> kept_bytes,
                              const doc::SmartObject& smart) {
  const auto block = read_smart_object_block(kept_bytes);
  if (!block || !(block->transform == smart.transform)) return false;
  if (warp_from_placed_block("SoLd", kept_bytes) != smart.warp) return false;
  if (!filters_match(block->filters.value_or(SmartFilterStack{}), smart)) return false;
  if (smart.smart_filters.empty()) return true;
  const auto entry = std::ranges::find_if(state.kept_filter_entries,
                                          [&](const psd::FilterEffect& e) { return e.id == block->placed_id; });
  // Without a stored mask the bytes still describe the layer, provided the layer has none either.
  if (entry == state.kept_filter_entries.end() || !entry->extra) return !smart.filter_mask;
  const bool enabled = smart.filter_mask ? smart.filter_mask->enabled : true;
  const bool linked = smart.filter_mask ? smart.filter_mask->linked : false;
  // The enabled and linked flags are taken from the layer because filters_match has already
  // compared them, so here the mask's pixels decide.
  const auto mask = decode_filter_mask(*entry, state.mask_format.sample, enabled, linked);
  if (!mask) return false;
  return *mask == smart.filter_mask;
}

// Estimates the contents' size from the layer's cached pixels when nothing better is known. The
// corners of the pixel bounds are mapped back through the transform and the farthest one gives the
// size. With scale 2, offset 10,10 and bounds 10,10 to 110,60, the far corner maps to 50,25, so
// the size is 50 by 25.
std::pair<double, double> smart_content_size(const doc::SmartObject& smart) {
  if (!smart.cache) return {1, 1};
  const geom::Rect bounds = raster::surface_content_bounds(*smart.cache);
  const auto& m = smart.transform.m;
  const double det = m[0] * m[3] - m[1] * m[2];
  // Written as a negated comparison so that a NaN determinant is refused along with one near zero,
  // which would make the division below blow up.
  if (bounds.empty() || !(std::abs(det) >= 1e-12)) return {1, 1};
  const auto inverse = [&](double x, double y) {
    const double dx = x - m[4], dy = y - m[5];
    return std::pair{(m[3] * dx - m[2] * dy) / det, (m[0] * dy - m[1] * dx) / det};
  };
  // Starting from 1 keeps the size positive even when the corners map to negative or non-finite
  // values.
  double w = 1, h = 1;
  for (const auto& [x, y] : {std::pair{bounds.x0, bounds.y0}, {bounds.x1, bounds.y0}, {bounds.x1, bounds.y1},
                             {bounds.x0, bounds.y1}}) {
    const auto [u, v] = inverse(x, y);
    if (std::isfinite(u)) w = std::max(w, std::round(u));
    if (std::isfinite(v)) h = std::max(h, std::round(v));
  }
  return {w, h};
}

// Works in order: read the kept bytes, find the file, then copy or rebuild the blocks. Each exit
// leaves `kept` consistent with the choice made, and problems become notes rather than errors, so
// one bad object doesn't stop the export.
void write_smart_object_blocks(ExportState& state, const doc::Layer& layer, const doc::SmartObject& smart,
                               std::vector<doc::PsdBlock>& kept) {
  std::optional<KeptPlacement> placement;
  if (smart.psd_raw) {
    const std::span<const uint8_t> raw(*smart.psd_raw);
    if (auto block = read_smart_object_block(raw)) {
      placement = KeptPlacement{std::move(*block), raw};
    } else {
      // Ids these bytes may quote are unknown, so no linked file or filter cache can be dropped.
      state.prune_linked = false;
      // The first four bytes tell which block the unreadable bytes came from, so they go back
      // under a fitting key. Bytes shorter than four or with another start may replace any of the
      // three.
      const std::string_view head(reinterpret_cast<const char*>(raw.data()), std::min<size_t>(raw.size(), 4));
      static constexpr std::array<std::string_view, 2> kSoLd{"SoLd", "SoLE"};
      static constexpr std::array<std::string_view, 1> kPlLd{"PlLd"};
      static constexpr std::array<std::string_view, 3> kAny{"SoLd", "PlLd", "SoLE"};
      const KeptKeys keys = head == "soLD" ? KeptKeys(kSoLd) : head == "plcL" ? KeptKeys(kPlLd) : KeptKeys(kAny);
      upsert_kept_block(kept, keys, smart.psd_raw);
      return;
    }
  }

  const std::string kept_id = placement ? placement->block.identity : std::string();
  // An empty error to begin with; each branch below assigns the real result.
  base::expected<SmartFileRef, std::string> ref = base::unexpected(std::string());
  if (const auto* embedded = std::get_if<doc::SmartSource::Embedded>(&smart.source.value)) {
    static const std::vector<uint8_t> kNone;
    ref = smart_object_file(state, embedded->file_name, embedded->data ? std::span(*embedded->data) : std::span(kNone));
  } else {
    const auto& path = std::get<doc::SmartSource::Linked>(smart.source.value).path;
    // A linked source's path can be the id of a file kept from the opened PSD. Such an id is
    // quoted as it is and must not be read from disk.
    if (state.kept_file_ids.contains(path) || (placement && path == kept_id)) {
      SmartFileRef r{path, 0, 0, state.resolution};
      std::optional<std::pair<double, double>> size;
      // The size is looked for in the kept descriptor first, then in the linked file itself, and
      // last in the cached pixels.
      if (placement && path == kept_id) size = placed_content_size(placement->block.descriptor);
      if (size) {
        r.width = size->first, r.height = size->second;
      } else if (auto file = find_linked_file(state.kept_global_blocks, path);
                 file && placed_file_size(file->name, file->data)) {
        const auto measured = *placed_file_size(file->name, file->data);
        r.width = measured.width, r.height = measured.height, r.resolution = measured.resolution;
      } else {
        std::tie(r.width, r.height) = smart_content_size(smart);
      }
      ref = r;
    } else if (auto bytes = read_linked_file(path); !bytes) {
      ref = base::unexpected(fmt::format("the linked file {} can't be read: {}", path, bytes.error()));
    } else {
      const std::string name = base_name(path);
      state.notes.push_back(fmt::format("layer \"{}\": the linked smart object {} was embedded (PSD export keeps no external links)",
                                        layer.name, name));
      ref = smart_object_file(state, name, *bytes);
    }
  }

  if (!ref) {
    // The old placed blocks go, since they would still declare the layer a smart object while just
    // its pixels are written.
    remove_keys(kept, {"PlLd", "SoLd", "SoLE"});
    state.notes.push_back(fmt::format("layer \"{}\": smart object written as pixels ({})", layer.name, ref.error()));
    return;
  }
  // Recorded before the unchanged case returns, so copied and rebuilt blocks both mark their file
  // as used.
  state.used_file_ids.insert(ref->id);

  // The kept descriptor is worth reusing when it quotes the same file. After the contents are
  // replaced the ids differ, and everything below is built afresh.
  const bool matched = placement && kept_id == ref->id;
  if (matched && kept_placement_unchanged(state, placement->bytes, smart)) {
    static constexpr std::array<std::string_view, 2> kSoLd{"SoLd", "SoLE"};
    upsert_kept_block(kept, kSoLd, smart.psd_raw);
    // The copied bytes quote this cache entry, so it has to stay in the file with them.
    if (!smart.smart_filters.empty()) state.used_filter_ids.insert(placement->block.placed_id);
    return;
  }

  PlacedLayerInfo info;
  info.identity = ref->id;
  // A kept placed id is reused so that references to it stay valid. A new one is derived from the
  // file id and the layer id, which makes exports repeatable and gives two layers that share a
  // file different ids.
  info.placed_id = matched && !placement->block.placed_id.empty()
                       ? placement->block.placed_id
                       : content_uuid(text_bytes(fmt::format("{}:{}", ref->id, layer.id)));
  info.transform = smart.transform;
  info.resolution = ref->resolution;
  info.warp = smart.warp;
  std::optional<std::pair<double, double>> size;
  if (matched) size = placed_content_size(placement->block.descriptor);
  std::tie(info.width, info.height) = size.value_or(std::pair{ref->width, ref->height});
  // The negated tests also catch NaN, so a missing or meaningless size falls back to the estimate
  // from the cached pixels.
  if (!(info.width > 0) || !(info.height > 0)) std::tie(info.width, info.height) = smart_content_size(smart);

  std::vector<std::string> notes;
  if (!smart.smart_filters.empty()) {
    const SmartFilterStack stack{smart.smart_filters, smart.filters_enabled,
                                 smart.filter_mask ? smart.filter_mask->enabled : true,
                                 smart.filter_mask ? smart.filter_mask->linked : false, smart.filter_cache_attempt};
    info.filter_fx = write_smart_filter_list(stack, layer.name, notes);
  }
  // With a matching file the old descriptor is the starting point, which lets the builder work
  // from what was stored; otherwise it starts from nothing.
  auto descriptor = build_smart_object_block(matched ? std::optional(placement->block.descriptor) : std::nullopt, info, notes);
  auto placed = build_placed_layer_block(info, notes);
  // Both builders write to the same list and may report the same thing, so neighbouring duplicates
  // are dropped.
  notes.erase(std::unique(notes.begin(), notes.end()), notes.end());

  const bool has_sold = std::ranges::any_of(kept, [](const auto& b) { return key_is(b, "SoLd"); });
  const bool has_sole = std::ranges::any_of(kept, [](const auto& b) { return key_is(b, "SoLE"); });
  // SoLE is kept when it was the layer's sole descriptor and still quotes the same file. If both
  // keys are present, SoLd wins and the SoLE block is erased below.
  const std::string_view key = matched && has_sole && !has_sold ? "SoLE" : "SoLd";
  std::erase_if(kept, [&](const doc::PsdBlock& b) { return (key_is(b, "SoLd") || key_is(b, "SoLE")) && !key_is(b, key); });

  if (auto at = std::ranges::find_if(kept, [](const auto& b) { return key_is(b, "PlLd"); }); at != kept.end()) {
    at->data = shared(std::move(placed)), at->padding.reset();
  } else {
    // PlLd goes in front of the descriptor block. With no descriptor yet it lands at the end, and
    // the push_back below then puts the descriptor after it, so the order is the same.
    const auto before = std::ranges::find_if(kept, [&](const auto& b) { return key_is(b, key); });
    kept.insert(before, doc::PsdBlock{key_of("PlLd"), shared(std::move(placed)), {'8', 'B', 'I', 'M'}, {}});
  }
  if (auto at = std::ranges::find_if(kept, [&](const auto& b) { return key_is(b, key); }); at != kept.end())
    at->data = shared(std::move(descriptor)), at->padding.reset();
  else
    kept.push_back({key_of(key), shared(std::move(descriptor)), {'8', 'B', 'I', 'M'}, {}});

  if (!smart.smart_filters.empty()) {
    // The entry is stored under the placed id written in the descriptor, which is how the two are
    // matched on reading.
    auto entry = smart.filter_cache_attempt == 255 ? filter_cache_entry(state, ref->id, info.placed_id, smart)
                                                   : std::nullopt;
    if (entry)
      state.new_filter_entries.push_back(std::move(*entry));
    else if (smart.filter_mask)
      notes.push_back(fmt::format("layer \"{}\": the smart filter mask was not written to PSD", layer.name));
  }
  // Notes that already name their layer are passed on as they are, which avoids a doubled prefix.
  for (auto& note : notes)
    state.notes.push_back(note.starts_with("layer ") ? std::move(note) : fmt::format("layer \"{}\": {}", layer.name, note));
}

}  // namespace qv::io
