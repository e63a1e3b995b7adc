/*
 * Renders a smart object from its embedded or linked contents and stores the result in its layer.
 * The source is resolved to bytes, the bytes to pixels (from a process-wide cache, or by decoding
 * and compositing on a miss), and those pixels are then placed by transform and warp, run through
 * the filter stack and mixed through the filter mask. The contents cache and the list of filter
 * runners are shared between threads, each behind its own mutex. Runners have to be registered
 * before a rendering that needs them, since an entry without one is passed over.
 */
#include "edit/smart/object.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <list>
#include <mutex>
#include <new>
#include <utility>

#include "algo/placement.hpp"
#include "base/memory.hpp"
#include "color/blend.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/composite.hpp"
#include "compose/records.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "edit/layers/composite_surface.hpp"
#include "edit/smart/stack_reduce.hpp"
#include "engine/catalogue.hpp"
#include "engine/closed_documents.hpp"
#include "engine/engine.hpp"
#include "format/bundle_store.hpp"
#include "format/zip.hpp"
#include "format/document_convert.hpp"
#include "io/open_save.hpp"
#include "io/psd/linked_files.hpp"
#include "raster/surface_geometry.hpp"

namespace qv::edit {

using engine::CommandError;

// --- contents ------------------------------------------------------------------------------------

base::expected<doc::Document, CommandError> decode_smart_contents(std::string_view file_name,
                                                                  std::span<const uint8_t> bytes) {
  auto opened = io::open_document(file_name, bytes);
  if (!opened)
    return base::unexpected(CommandError::failed(
        fmt::format("can't read smart object contents \"{}\": {}", file_name, opened.error().text())));
  return std::move(opened->document);
}

// The bundle is built in memory in two steps that share one store cache: preparing it, then
// writing the zip into a vector. Either step's failure is reported with the same wording.
base::expected<std::vector<uint8_t>, CommandError> encode_smart_contents(const doc::Document& document) {
  format::StoreCache cache;
  auto bundle = format::prepare_bundle(cache, document, format::BundlePreviews{});
  if (!bundle)
    return base::unexpected(
        CommandError::failed(fmt::format("can't encode smart object contents: {}", bundle.error().text())));
  format::VectorSink sink;
  if (auto written = format::write_prepared_zip(cache, *bundle, sink); !written)
    return base::unexpected(
        CommandError::failed(fmt::format("can't encode smart object contents: {}", written.error().text())));
  return std::move(sink.bytes());
}

// Cuts after the last separator of either kind, whatever the platform: "a/b\c.psd" gives "c.psd".
// A path without one comes back whole, and one that ends in a separator gives an empty name.
std::string file_name_of_path(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// An empty answer means the contents are unavailable, which callers treat apart from an error.
// Embedded bytes are shared with the source, not copied.
std::optional<ResolvedContents> resolve_smart_source(std::span<const doc::PsdGlobalBlock> blocks,
                                                     const doc::SmartSource& source) {
  if (const auto* embedded = std::get_if<doc::SmartSource::Embedded>(&source.value)) {
    if (!embedded->data) return std::nullopt;
    return ResolvedContents{embedded->file_name, embedded->data};
  }
  const std::string& path = std::get<doc::SmartSource::Linked>(source.value).path;
  if (path.empty()) return std::nullopt;
  // A copy kept in the document wins over the file on disk, so the disk is read only when the
  // blocks hold none for this path.
  if (auto kept = io::find_linked_file(blocks, path))
    return ResolvedContents{std::move(kept->name),
                            std::make_shared<const std::vector<uint8_t>>(std::move(kept->data))};
  auto bytes = read_smart_file(path);
  if (!bytes) return std::nullopt;
  return ResolvedContents{file_name_of_path(path), std::make_shared<const std::vector<uint8_t>>(std::move(*bytes))};
}

// --- small edits ---------------------------------------------------------------------------------

void translate_smart_object(doc::SmartObject& smart, int32_t dx, int32_t dy) {
  // Placement, shown pixels and filter mask have to move by the same amount: if the transform
  // stayed behind, the next re-render would put the pixels back at the old place. Whole-pixel
  // steps let the surfaces be offset instead of rendered again.
  smart.transform.m[4] += dx;
  smart.transform.m[5] += dy;
  if (smart.cache) smart.cache = raster::offset_surface(*smart.cache, dx, dy);
  if (smart.filter_mask) smart.filter_mask->surface = raster::offset_surface(smart.filter_mask->surface, dx, dy);
}

void drop_placed_layer_data(doc::Layer& layer) {
  if (auto* smart = std::get_if<doc::SmartObject>(&layer.content)) smart->psd_raw.reset();
  std::erase_if(layer.psd_blocks, [](const doc::PsdBlock& b) {
    // The view is given the key's size, so the key needs no terminating zero.
    const std::string_view key(b.key.data(), b.key.size());
    return key == "SoLd" || key == "SoLE" || key == "PlLd";
  });
}

// The pointer leads into the active layer itself, so it shouldn't be kept past a change to the
// document.
base::expected<const doc::SmartObject*, std::string> active_smart_object(const engine::Engine& engine) {
  auto layer = engine::active_layer(engine);
  if (!layer) return base::unexpected(std::move(layer.error()));
  const auto* smart = std::get_if<doc::SmartObject>(&(*layer)->content);
  if (!smart)
    return base::unexpected(fmt::format("the active layer is a {} layer, not a smart object",
                                        engine::layer_kind_display_name(**layer)));
  return smart;
}

// --- the contents cache --------------------------------------------------------------------------

namespace {

struct ContentsEntry {
  ContentsKey first;
  ContentsValue second;
  // The open documents whose smart objects this rendering serves; the entry goes when the last of
  // them closes. Empty for entries stored without a document.
  std::vector<uint64_t> documents;
};

// The list and the flag are read and written only with `lock` held. A list lets a hit move to the
// newest end without copying the entry or allocating.
struct ContentsCache {
  std::mutex lock;
  std::list<ContentsEntry> entries;  // oldest first
  bool bypassed = false;  // an insertion failed halfway: the list can't be trusted any more
};

// Notes `document` as served by the entry. Without room for the note the entry is dropped instead:
// kept without it, the entry would outlive the document.
bool serve_document(std::list<ContentsEntry>& entries, std::list<ContentsEntry>::iterator it, uint64_t document) {
  // Id 0 stands for no document and is never noted; an id already noted isn't added twice.
  if (document == 0 || std::find(it->documents.begin(), it->documents.end(), document) != it->documents.end())
    return true;
  try {
    it->documents.push_back(document);
    return true;
  } catch (const std::bad_alloc&) {
    // From here `it` is invalid, which the false answer tells the caller.
    entries.erase(it);
    return false;
  }
}

ContentsCache& contents_cache() {
  static ContentsCache cache;
  return cache;
}

// Counts four bytes a sample over the full rectangle, whatever the stored depth and however many
// tiles are really there. A 1000 by 1000 rendering with three colour channels and alpha counts as
// 1,000,000 * 4 * 4 = 16,000,000 bytes.
uint64_t entry_estimate(const ContentsEntry& e) {
  const uint64_t samples = raster::channel_count(e.first.format.mode) + (e.first.format.alpha ? 1 : 0);
  return e.second.rect.area() * samples * 4;
}

std::string stack_key_name(doc::StackMode mode) {
  std::string name = doc::stack_mode_name(mode);
  // Plain ASCII arithmetic, so the name must start with a capital from A to Z: 'M' is 77, and 77 -
  // 65 + 97 = 109 is 'm'.
  if (!name.empty()) name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return name;
}

}  // namespace

// The same bytes rendered flat and by a stack mode, or in two pixel formats, give different pixels
// and so need different keys. The file name is not part of the key, so equal contents under two
// names share an entry.
ContentsKey contents_key(std::span<const uint8_t> bytes, std::optional<doc::StackMode> stack_mode,
                         raster::PixelFormat format) {
  ContentsKey key{base::blake3(bytes), format};
  if (stack_mode) {
    // The second hash runs over the first digest followed by text such as "stack:median", so the
    // contents themselves are hashed only once.
    std::vector<uint8_t> joined(key.digest.begin(), key.digest.end());
    const std::string tail = "stack:" + stack_key_name(*stack_mode);
    joined.insert(joined.end(), tail.begin(), tail.end());
    key.digest = base::blake3(joined);
  }
  return key;
}

std::optional<ContentsValue> contents_cache_lookup(const ContentsKey& key, uint64_t document) {
  ContentsCache& c = contents_cache();
  const std::lock_guard guard(c.lock);
  if (c.bypassed) return std::nullopt;
  auto it = std::find_if(c.entries.begin(), c.entries.end(), [&](const auto& e) { return e.first == key; });
  if (it == c.entries.end()) return std::nullopt;
  // A hit becomes the newest entry, which makes the trimming in contents_cache_insert drop the
  // least recently used one first.
  c.entries.splice(c.entries.end(), c.entries, it);
  // Copied out before the document is noted, because serve_document may erase the entry when
  // memory runs out; the caller still gets its pixels.
  ContentsValue value = c.entries.back().second;
  (void)serve_document(c.entries, std::prev(c.entries.end()), document);
  return value;
}

// Stores the rendering as the newest entry, then trims from the oldest end, first by count and
// then by estimated bytes. The static initialiser registers the close hook once per process,
// before the cache lock is taken.
void contents_cache_insert(const ContentsKey& key, ContentsValue value, uint64_t document) {
  // Once anything is stored, closing a document drops what only it used.
  static const bool forgets = (engine::add_document_closed_hook(&contents_cache_forget_document), true);
  (void)forgets;
  ContentsCache& c = contents_cache();
  const std::lock_guard guard(c.lock);
  if (c.bypassed) return;
  try {
    std::vector<uint64_t> documents;
    for (auto it = c.entries.begin(); it != c.entries.end();) {
      if (it->first == key) {
        // Two threads can miss on the same key and both insert. The later rendering takes over the
        // earlier one's documents, so closing one document doesn't drop pixels that another still
        // uses.
        documents = std::move(it->documents);
        it = c.entries.erase(it);
      } else {
        ++it;
      }
    }
    c.entries.push_back(ContentsEntry{key, std::move(value), std::move(documents)});
    // On false the new entry is already gone and the list is no longer than before, so there is
    // nothing to trim.
    if (!serve_document(c.entries, std::prev(c.entries.end()), document)) return;
  } catch (...) {
    // Nothing sets this back, not even contents_cache_clear: from here on lookups miss and
    // insertions do nothing, and renderings are simply made anew.
    c.bypassed = true;
    c.entries.clear();
    return;
  }
  while (c.entries.size() > kContentsCacheEntries) c.entries.pop_front();
  uint64_t total = 0;
  for (const auto& e : c.entries) total += entry_estimate(e);
  // The newest entry stays even when it alone exceeds the budget. With estimates 3, 4, 5 and a
  // budget of 8, the total 12 falls to 9, then to 5, and only the last entry is left.
  while (c.entries.size() >= 2 && total > kContentsCacheBudget) {
    total -= entry_estimate(c.entries.front());
    c.entries.pop_front();
  }
}

size_t contents_cache_size() {
  ContentsCache& c = contents_cache();
  const std::lock_guard guard(c.lock);
  return c.entries.size();
}

void contents_cache_forget_document(uint64_t document) {
  // Entries stored without a document don't list 0, so there is nothing to look for.
  if (document == 0) return;
  ContentsCache& c = contents_cache();
  const std::lock_guard guard(c.lock);
  std::erase_if(c.entries, [&](ContentsEntry& e) {
    // An entry that didn't list this document stays. Without this test, entries stored without a
    // document would be dropped by the empty check below.
    if (std::erase(e.documents, document) == 0) return false;
    return e.documents.empty();
  });
}

void contents_cache_clear() {
  ContentsCache& c = contents_cache();
  const std::lock_guard guard(c.lock);
  c.entries.clear();
}

// --- filters -------------------------------------------------------------------------------------

namespace {

// One runner per command family, each answering only its own ids; a stack render takes one snapshot.
using RunnerList = std::vector<std::pair<std::string, SmartFilterRunner>>;

std::mutex g_runner_lock;
// The list behind the pointer is never changed, only replaced whole under the lock, and the
// pointer is never null.
std::shared_ptr<const RunnerList> g_runners = std::make_shared<const RunnerList>();

// The lock covers just the copying of the pointer, so a slow filter doesn't block registration,
// and a runner replaced meanwhile lives on in the snapshot.
std::shared_ptr<const RunnerList> current_runners() {
  const std::lock_guard guard(g_runner_lock);
  return g_runners;
}

// The first runner that gives a result ends the search; an empty answer means that none took the
// entry.
std::optional<raster::Surface> run_with(const RunnerList& runners, const doc::SmartFilter& entry,
                                        const raster::Surface& input, const geom::Rect& canvas,
                                        const geom::Rect& region) {
  for (const auto& [family, runner] : runners)
    if (auto out = runner(entry, input, canvas, region)) return out;
  return std::nullopt;
}

// C blended with F by the entry's blend mode and opacity over R2; pixels the blend leaves alone keep
// their stored bytes.
raster::Surface blend_filter_result(const raster::Surface& c, const raster::Surface& f, const doc::SmartFilter& entry) {
  raster::Surface out = c;
  const geom::Rect r2 = geom::rect_union(raster::surface_content_bounds(c), raster::surface_content_bounds(f));
  // A result in another format can't be mixed sample by sample, so the input comes back unchanged.
  if (r2.empty() || f.format != c.format) return out;
  const raster::PixelFormat format = c.format;
  const size_t spp = raster::samples_per_pixel(format);
  const size_t colors = raster::channel_count(format.mode);
  // NaN or infinite opacity counts as full opacity.
  const float opacity = std::isfinite(entry.opacity) ? std::clamp(entry.opacity, 0.0f, 1.0f) : 1.0f;
  std::vector<geom::Rect> bands;
  raster::for_each_tile_row_band(r2, [&](const geom::Rect& b) { bands.push_back(b); });
  std::vector<std::vector<float>> results(bands.size());
  // Each band writes only its own slot in `results`, so the tasks need no lock. A band that can't
  // be read leaves its slot empty and keeps the input's pixels.
  tbb::parallel_for(size_t{0}, bands.size(), [&](size_t bi) {
    const geom::Rect& band = bands[bi];
    std::vector<float> cv, fv;
    if (!raster::read_region_into(c, band, cv) || !raster::read_region_into(f, band, fv)) return;
    for (size_t i = 0; i < band.area(); ++i) {
      float* cp = cv.data() + i * spp;
      const float* fp = fv.data() + i * spp;
      const float fa = format.alpha ? fp[colors] : 1.0f;
      const float s = std::clamp(fa * opacity, 0.0f, 1.0f);
      // Written as a negated comparison so that a NaN coverage is skipped too.
      if (!(s > 0.0f)) continue;
      const float b = format.alpha ? cp[colors] : 1.0f;
      // w is the share of the input left showing, a the resulting alpha. With s = 0.5 and b = 0.5,
      // w = 0.25 and a = 0.75; samples 0.8 over 0.2 then give (0.4 + 0.05) / 0.75 = 0.6.
      const float w = (1.0f - s) * b, a = s + w;
      // With s above 0 and b not negative, a is above 0; this catches a negative or NaN input
      // alpha before the division.
      if (!(a > 0.0f)) {
        std::fill_n(cp, spp, 0.0f);
        continue;
      }
      if (entry.blend == color::BlendMode::Normal) {
        // B = f, so the mix is linear in the samples: done in the stored format itself.
        for (size_t k = 0; k < colors; ++k) cp[k] = (s * fp[k] + w * cp[k]) / a;
      } else {
        // The blend functions take three RGB components, while the format may store other
        // channels, so both pixels go through RGBA and back.
        const color::Rgba cr = color::pixel_to_rgba(format, {cp, spp});
        const color::Rgba fr = color::pixel_to_rgba(format, {fp, spp});
        const std::array<float, 3> bb = color::blend_rgb(entry.blend, {cr[0], cr[1], cr[2]}, {fr[0], fr[1], fr[2]});
        float rgb[3];
        // The weights are b * s where both pixels overlap, (1 - b) * s where the filter has
        // nothing beneath it, and w for the input; they add up to a. With b = 1, s = 0.5, input
        // 0.2 and blended value 0.1, the result is 0.05 + 0 + 0.1 = 0.15.
        for (int k = 0; k < 3; ++k) rgb[k] = (b * s * bb[k] + (1 - b) * s * fr[k] + w * cr[k]) / a;
        const color::PixelSamples px = color::rgba_to_pixel(format, {rgb[0], rgb[1], rgb[2], a});
        std::copy_n(px.values.data(), colors, cp);
      }
      if (format.alpha) cp[colors] = a;
    }
    results[bi] = std::move(cv);
  });
  // One thread writes the bands, after the parallel part has ended, because they share the surface
  // `out`.
  for (size_t bi = 0; bi < bands.size(); ++bi)
    if (!results[bi].empty()) (void)raster::write_region(out, bands[bi], results[bi]);
  raster::drop_default_tiles(out);
  return out;
}

}  // namespace

// Goes per pixel from `i_surf` at coverage 0 to `c` at coverage 1. Both contents bounds are
// covered, so pixels that the filter added or cleared are mixed as well.
raster::Surface mix_through_mask(const raster::Surface& i_surf, const raster::Surface& c,
                                 const raster::Surface* mask, const std::optional<geom::Rect>& limit) {
  raster::Surface out = c;
  const geom::Rect r3 = geom::rect_union(raster::surface_content_bounds(i_surf), raster::surface_content_bounds(c));
  if (r3.empty() || i_surf.format != c.format) return out;
  const raster::PixelFormat format = c.format;
  const size_t spp = raster::samples_per_pixel(format);
  const size_t colors = raster::channel_count(format.mode);
  // Zero doubles as the sign that there is no mask; otherwise it is the step to a pixel's first
  // sample, which is read as the coverage.
  const size_t mspp = mask ? raster::samples_per_pixel(mask->format) : 0;
  std::vector<geom::Rect> bands;
  raster::for_each_tile_row_band(r3, [&](const geom::Rect& b) { bands.push_back(b); });
  std::vector<std::vector<float>> results(bands.size());
  tbb::parallel_for(size_t{0}, bands.size(), [&](size_t bi) {
    const geom::Rect& band = bands[bi];
    std::vector<float> iv, cv, mv;
    if (!raster::read_region_into(i_surf, band, iv) || !raster::read_region_into(c, band, cv) ||
        (mask && !raster::read_region_into(*mask, band, mv)))
      return;
    const auto bw = static_cast<size_t>(band.width());
    for (size_t p = 0; p < band.area(); ++p) {
      // Turns the row-by-row index into a position: in a band 256 wide, p = 300 is column 44 of
      // row 1.
      const bool inside = !limit || limit->contains(band.x0 + static_cast<int32_t>(p % bw),
                                                    band.y0 + static_cast<int32_t>(p / bw));
      // The limit outranks the mask: outside it the unfiltered pixel returns whatever the mask
      // holds.
      const float raw = !inside ? 0.0f : mspp ? mv[p * mspp] : 1.0f;
      const float m = std::isfinite(raw) ? std::clamp(raw, 0.0f, 1.0f) : 1.0f;
      if (m >= 1.0f) continue;  // the filtered pixel stays exactly as stored
      const float* ip = iv.data() + p * spp;
      float* cp = cv.data() + p * spp;
      if (!format.alpha) {
        for (size_t k = 0; k < spp; ++k) cp[k] = ip[k] + (cp[k] - ip[k]) * m;
        continue;
      }
      const float ia = ip[colors], ca = cp[colors];
      const float alpha = (ca - ia) * m + ia;
      // Colours are weighted by their alpha, so a nearly clear pixel hardly tints the mix. With
      // input 0.2 at alpha 1, filtered 0.8 at alpha 0.5 and m = 0.5, alpha is 0.75 and the colour
      // ((0.4 - 0.2) * 0.5 + 0.2) / 0.75 = 0.4, where a plain average would give 0.5.
      for (size_t k = 0; k < colors; ++k)
        cp[k] = alpha > 0 ? std::clamp(((cp[k] * ca - ip[k] * ia) * m + ip[k] * ia) / alpha, 0.0f, 1.0f) : 0.0f;
      cp[colors] = alpha;
    }
    results[bi] = std::move(cv);
  });
  for (size_t bi = 0; bi < bands.size(); ++bi)
    if (!results[bi].empty()) (void)raster::write_region(out, bands[bi], results[bi]);
  raster::drop_default_tiles(out);
  return out;
}

// Builds a new list without the family and swaps it in, so renderings under way keep their old
// snapshot. An empty runner just removes the family; a replacement goes to the end of the order.
void set_smart_filter_runner(std::string_view family, SmartFilterRunner runner) {
  const std::lock_guard guard(g_runner_lock);
  RunnerList next;
  for (const auto& item : *g_runners)
    if (item.first != family) next.push_back(item);
  if (runner) next.emplace_back(std::string(family), std::move(runner));
  g_runners = std::make_shared<const RunnerList>(std::move(next));
}

std::optional<raster::Surface> run_smart_filter(const doc::SmartFilter& entry, const raster::Surface& input,
                                                const geom::Rect& canvas, const geom::Rect& region) {
  return run_with(*current_runners(), entry, input, canvas, region);
}

// Runs the visible entries from first to last, each on the result of the one before.
raster::Surface apply_smart_filters(const raster::Surface& placed, const doc::SmartObject& smart,
                                    const geom::Rect& canvas) {
  const bool any_visible =
      std::any_of(smart.smart_filters.begin(), smart.smart_filters.end(), [](const auto& f) { return f.visible; });
  if (!smart.filters_enabled || !any_visible) return placed;
  const geom::Rect content = raster::surface_content_bounds(placed);
  // Content that reaches past the canvas is filtered too: a canvas from 0 to 100 and content from
  // -20 to 50 give -20 to 100.
  const geom::Rect region = canvas.empty() ? content : (content.empty() ? canvas : geom::rect_union(canvas, content));
  const std::shared_ptr<const RunnerList> runners = current_runners();
  raster::Surface c = placed;
  for (const doc::SmartFilter& entry : smart.smart_filters) {
    if (!entry.visible) continue;
    std::optional<raster::Surface> f = run_with(*runners, entry, c, canvas, region);
    // An entry that no runner takes has no effect, and the rest of the stack still runs.
    if (!f) continue;
    // The result is taken whole, so a filter can lower alpha. Blending would let the input show
    // through: at fa = 0.5 over an opaque pixel, alpha would stay 1 instead of falling to 0.5.
    if (entry.opacity >= 1.0f && entry.blend == color::BlendMode::Normal)
      c = std::move(*f);
    else
      c = blend_filter_result(c, *f, entry);
  }
  // The mask is applied once, between the unfiltered placement and the end of the stack, not after
  // each entry.
  if (smart.filter_mask && smart.filter_mask->enabled)
    return mix_through_mask(placed, c, &smart.filter_mask->surface, std::nullopt);
  return c;
}

// --- rendering -----------------------------------------------------------------------------------

namespace {

// Straight RGBA of `rect` as samples of `format` (colour through the owner's display transform); fully
// transparent pixels stay the all-zero default.
raster::Surface rgba_to_surface(const doc::Document& owner, std::span<const float> rgba, const geom::Rect& rect,
                                raster::PixelFormat format) {
  raster::Surface out = raster::new_surface(format);
  const size_t spp = raster::samples_per_pixel(format);
  const color::DisplayTransformRef transform = compose::document_display_transform(owner);
  std::vector<float> values(rect.area() * spp, 0.0f);
  tbb::parallel_for(tbb::blocked_range<size_t>(0, rect.area(), 4096), [&](const tbb::blocked_range<size_t>& r) {
    // The scope is set inside the task, on the thread that converts the pixels. Isolation keeps a
    // nested wait there from picking up unrelated work while the scope is in force.
    tbb::this_task_arena::isolate([&] {
      const color::DisplayTransformScope scope(transform);
      for (size_t j = r.begin(); j != r.end(); ++j) {
        const float* p = rgba.data() + j * 4;
        if (!(p[3] > 0.0f)) continue;
        const color::PixelSamples s = color::rgba_to_pixel(format, {p[0], p[1], p[2], p[3]});
        std::copy_n(s.values.data(), spp, values.data() + j * spp);
      }
    });
  });
  (void)raster::write_region_parallel(out, rect, values);
  raster::drop_default_tiles(out);
  return out;
}

// The layers a stack mode reduces: the top-level layers, or the children of a lone top-level group.
std::span<const doc::Layer> stack_layers(const doc::Document& contents) {
  // The group is opened only when it is the sole top-level layer; a sole layer of another kind is
  // a stack of one. The span borrows from `contents`.
  if (contents.layers.size() == 1)
    if (const auto* group = std::get_if<doc::GroupContent>(&contents.layers.front().content))
      return group->children;
  return contents.layers;
}

base::expected<raster::Surface, CommandError> stack_pixels(const doc::Document& owner, const doc::Document& contents,
                                                           doc::StackMode mode, raster::PixelFormat format) {
  const geom::Rect rect = doc::canvas_rect(contents);
  std::vector<const doc::Layer*> visible;
  for (const doc::Layer& l : stack_layers(contents))
    if (l.visible) visible.push_back(&l);
  // Counts 16 bytes a pixel for each visible layer, plus two more such buffers as room for the
  // reduced result and its conversion. For 1,000,000 pixels and 3 layers that is 1,000,000 * 5 *
  // 16 = 80,000,000 bytes. An overflowing product gives no value and is refused.
  const auto bytes = base::checked_mul(rect.area(), (visible.size() + 2) * 4 * sizeof(float));
  if (!bytes) return base::unexpected(CommandError::failed("the smart object's contents are too large"));
  if (auto short_of = base::memory_shortfall("Rendering the smart object", *bytes))
    return base::unexpected(CommandError::failed(*short_of));
  std::vector<compose::RgbaBuffer> renderings;
  renderings.reserve(visible.size());
  // The layers are rendered over the same rectangle, so one index means the same pixel in each
  // plane.
  for (const doc::Layer* l : visible) renderings.push_back(compose::render_layer_region(*l, rect));
  std::vector<std::span<const float>> planes;
  for (const compose::RgbaBuffer& b : renderings) planes.emplace_back(b.pixels.data(), b.pixels.size());
  const std::vector<float> reduced = stack_mode_reduce(planes, rect.area(), mode);
  // Frees the layer buffers before the conversion allocates its own; the spans in `planes` must
  // not be used after this.
  renderings.clear();
  return rgba_to_surface(owner, reduced, rect, format);
}

base::expected<ContentsValue, CommandError> contents_pixels(const doc::Document& owner, const ResolvedContents& resolved,
                                                            const doc::SmartObject& smart,
                                                            raster::PixelFormat format) {
  const ContentsKey key = contents_key(*resolved.bytes, smart.stack_mode, format);
  // A hit skips decoding and compositing, and notes the owner so that the entry lives as long as a
  // document that uses it.
  if (auto hit = contents_cache_lookup(key, owner.id)) return std::move(*hit);
  auto contents = decode_smart_contents(resolved.file_name, *resolved.bytes);
  if (!contents) return base::unexpected(std::move(contents.error()));
  const geom::Rect rect = doc::canvas_rect(*contents);
  // Checked before the pixels are allocated, so oversized contents end in an error message instead
  // of a failed allocation.
  const auto bytes = base::checked_mul(rect.area(), static_cast<uint64_t>(raster::bytes_per_pixel(format)));
  if (!bytes) return base::unexpected(CommandError::failed("the smart object's contents are too large"));
  if (auto short_of = base::memory_shortfall("Rendering the smart object", *bytes))
    return base::unexpected(CommandError::failed(*short_of));
  raster::Surface pixels;
  if (smart.stack_mode) {
    auto stacked = stack_pixels(owner, *contents, *smart.stack_mode, format);
    if (!stacked) return base::unexpected(std::move(stacked.error()));
    pixels = std::move(*stacked);
  } else {
    pixels = composite_rect_to_surface(*contents, rect, format);
  }
  ContentsValue value{std::make_shared<const raster::Surface>(std::move(pixels)), rect};
  // Cache and caller share the same constant surface, so no pixels are copied. Failures return
  // earlier and aren't stored, so the next rendering tries again.
  contents_cache_insert(key, value, owner.id);
  return value;
}

}  // namespace

// Has three outcomes: an error, an empty optional when the source is unavailable, or the finished
// pixels. The document is only read.
base::expected<std::optional<raster::Surface>, CommandError> render_smart_object(const doc::Document& document,
                                                                                 const doc::SmartObject& smart) {
  const auto resolved = resolve_smart_source(document.metadata.psd_global_blocks, smart.source);
  if (!resolved) return std::optional<raster::Surface>();
  const raster::PixelFormat format = doc::layer_pixel_format(document);
  auto pixels = contents_pixels(document, *resolved, smart, format);
  if (!pixels) return base::unexpected(std::move(pixels.error()));
  // Placement starts from the contents' own pixels, not from the layer's cached ones, so repeated
  // transforms don't pile up resampling loss.
  auto placed = algo::apply_warp(*pixels->surface, pixels->rect, smart.transform, smart.warp);
  if (!placed) return base::unexpected(CommandError::failed(std::move(placed.error())));
  // Entries that work through display colour (the adjustments) read the owner's transform.
  const color::DisplayTransformScope scope(compose::document_display_transform(document));
  return std::optional<raster::Surface>(apply_smart_filters(*placed, smart, doc::canvas_rect(document)));
}

base::expected<bool, CommandError> rerender_smart_object(doc::Document& document, doc::LayerId id) {
  const doc::Layer* found = doc::find_layer(document, id);
  if (!found) return base::unexpected(CommandError::no_such_layer(id));
  const auto* smart = std::get_if<doc::SmartObject>(&found->content);
  if (!smart) return base::unexpected(CommandError::failed("the layer is not a smart object"));
  auto rendered = render_smart_object(document, *smart);
  if (!rendered) return base::unexpected(std::move(rendered.error()));
  // The old pixels stay in place, as they do after an error: the cache is replaced only once a new
  // rendering exists.
  if (!*rendered) return false;
  // Needs no null check: the rendering took the document as const, so the layer found above is
  // still there and still a smart object.
  doc::Layer* layer = doc::find_layer(document, id);
  std::get<doc::SmartObject>(layer->content).cache = std::move(**rendered);
  return true;
}

}  // namespace qv::edit
