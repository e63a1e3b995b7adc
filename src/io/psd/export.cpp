// The document as a PSD/PSB file model: version and colour mode, layer ids, the layer walk, the merged
// image with its extra channels, the image resources and the global blocks.
#include "io/psd/export.hpp"

#include "io/psd/export_stream.hpp"

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <variant>

#include "codecs/image/orientation.hpp"
#include "color/display_convert.hpp"
#include "color/display_transform.hpp"
#include "compose/composite.hpp"
#include "cms/profile.hpp"
#include "compose/pattern.hpp"
#include "compose/tiles.hpp"
#include "doc/tree.hpp"
#include "doc/text_style_json.hpp"
#include "io/psd/annotations.hpp"
#include "io/psd/color.hpp"
#include "io/psd/comps.hpp"
#include "io/psd/guides.hpp"
#include "io/psd/import_slices.hpp"
#include "io/psd/linked_files.hpp"
#include "io/psd/linked_record.hpp"
#include "io/psd/pattern_blocks.hpp"
#include "io/psd/planes.hpp"
#include "io/psd/scale.hpp"
#include "io/psd/size_estimate.hpp"
#include "io/psd/vector_paths.hpp"
#include "algo/palette_build.hpp"
#include "psd/kept.hpp"
#include "psd/path_records.hpp"
#include "psd/resources.hpp"
#include "psd/stream.hpp"

namespace qv::io {

namespace {

using raster::ColorMode;
using raster::SampleType;

// A document with a side above this is written as PSB even when the caller asked for PSD, and a
// note says so. A side of exactly 30000 still fits.
constexpr uint32_t kPsdMaxSide = 30000;
// The limit covers the whole file: colour planes, the merged image's alpha, saved channels and the
// Quick Mask all count towards it.
constexpr uint32_t kMaxChannels = 56;
// Saved paths take resource ids from 2000 upwards, so 998 of them end at 2997 and stay below 2999,
// the id of the clipping path.
constexpr size_t kMaxSavedPaths = 998;

// An Indexed document is written as an indexed file when its table fits the file's 256 entries and its
// pixels are 8-bit; anything else goes out as RGB.
bool writes_indexed(const doc::Document& d) {
  return d.mode == ColorMode::Indexed && d.depth == SampleType::U8 && d.color_table &&
         !d.color_table->colors.empty() && d.color_table->colors.size() <= 256;
}

// A Duotone document whose file bytes were kept goes back as a duotone file with those bytes: the grey
// channel and the kept record together are the whole duotone image.
bool writes_duotone(const doc::Document& d) {
  // 32-bit documents are left out, so they go through export_mode and become Grayscale like a
  // Duotone without kept bytes.
  return d.mode == ColorMode::Duotone && d.depth != SampleType::F32 && d.duotone && d.duotone->psd_raw &&
         !d.duotone->psd_raw->empty();
}

// Gives the mode the pixels are converted to, not the one the header names. A Duotone that keeps
// its own bytes also passes through here as Grayscale; export_psd_with then puts the duotone code
// in the header.
ColorMode export_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Duotone:
      return ColorMode::Grayscale;
    case ColorMode::Indexed:
      return ColorMode::Rgb;
    default:
      return mode;
  }
}

// Gives the header code for a mode that export_mode can return. The codes for indexed (2) and
// duotone (8) are set directly by the functions that write those files, because here both modes
// would fall to the default, RGB.
psd::PsdColorMode file_mode(ColorMode mode) {
  switch (mode) {
    case ColorMode::Grayscale:
      return psd::PsdColorMode::from_code(1);
    case ColorMode::Cmyk:
      return psd::PsdColorMode::from_code(4);
    case ColorMode::Lab:
      return psd::PsdColorMode::from_code(9);
    case ColorMode::Multichannel:
      return psd::PsdColorMode::from_code(7);
    default:
      return psd::PsdColorMode::from_code(3);
  }
}

// Every layer depth first, a group before its children.
void each_layer(std::span<const doc::Layer> layers, const auto& f) {
  for (const auto& l : layers) {
    f(l);
    if (const auto* g = l.group()) each_layer(g->children, f);
  }
}

// Gives each layer a non-zero file id that is unique in the document, in two passes. The first
// keeps ids the layers already carry, and the first layer to claim an id wins; the second numbers
// the rest. Layers carrying 5, 5 and none end up as 5, 1 and 2. The layer walk and the slices
// resource both look ids up here, so this has to run before them.
void assign_layer_ids(ExportState& state, const doc::Document& document) {
  each_layer(document.layers, [&](const doc::Layer& l) {
    if (l.psd_id && *l.psd_id != 0 && !state.used_ids.contains(*l.psd_id)) {
      state.psd_ids[l.id] = *l.psd_id;
      state.used_ids.insert(*l.psd_id);
    }
  });
  // The search for free ids starts at 1, because 0 counts as "no id" in the pass above. It has to
  // follow the full first pass: numbering while still collecting could hand out an id that a later
  // layer already carries.
  uint32_t next = 0;
  each_layer(document.layers, [&](const doc::Layer& l) {
    if (state.psd_ids.contains(l.id)) return;
    do ++next;
    while (state.used_ids.contains(next));
    state.psd_ids[l.id] = next;
    state.used_ids.insert(next);
  });
  // This is the highest id in use, not the one given last: with 5, 1 and 2 assigned it is 5.
  state.last_id = state.used_ids.empty() ? 0 : *state.used_ids.rbegin();
}

// One band of composited pixels written into the planes.
struct BandTarget {
  std::span<uint8_t> out;
  uint64_t plane_bytes = 0;  // width x height x bytes per sample
  uint64_t first = 0;        // pixel index of the band's first pixel
};

bool below_full_at_depth(float a, SampleType s) {
  if (std::isnan(a)) return true;
  switch (s) {
    case SampleType::U8:
      return std::round(std::clamp(a, 0.0f, 1.0f) * 255.0f) != 255.0f;
    case SampleType::U16:
      return std::trunc(std::clamp(a, 0.0f, 1.0f) * 65535.0f + 0.5f) != 65535.0f;
    default:
      return a != 1.0f;
  }
}

void put_sample(uint8_t* at, float v, SampleType s) {
  switch (s) {
    case SampleType::U8:
      *at = uint8_t(std::trunc(std::clamp(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f, 0.0f, 255.0f)));
      return;
    case SampleType::U16: {
      const auto q = uint16_t(std::trunc(std::clamp(std::clamp(v, 0.0f, 1.0f) * 65535.0f + 0.5f, 0.0f, 65535.0f)));
      at[0] = uint8_t(q >> 8), at[1] = uint8_t(q);
      return;
    }
    default: {
      // Float samples keep their exact bits without clamping, so values below 0 or above 1 survive
      // in 32-bit files.
      const auto bits = std::bit_cast<uint32_t>(v);
      at[0] = uint8_t(bits >> 24), at[1] = uint8_t(bits >> 16), at[2] = uint8_t(bits >> 8), at[3] = uint8_t(bits);
    }
  }
}

}  // namespace

// Picks a band height of about 8 M pixels, rounded up to a multiple of 256 rows. A width of 4000
// gives 2097 rows, which becomes 2304.
uint32_t merged_band_rows(uint64_t width) {
  constexpr uint64_t kBandPixels = 8388608;
  // A zero width would divide by zero, and a width above the pixel budget would give a height of
  // 0, with which the callers' row loops would not advance.
  if (width == 0 || width > kBandPixels) return 256;
  return uint32_t((kBandPixels / width + 255) / 256 * 256);
}

// Holds the composite context so that every band of one MergedBands is composited with the same
// one instead of building it anew.
struct MergedBands::Setup {
  compose::CompositeContext ctx;
};

uint32_t merged_stream_band_rows(uint64_t width) {
  // Up to 32768 pixels wide the in-memory writer's bands hold at most 16 M pixels already.
  constexpr uint64_t kBandPixels = 8388608;
  if (width <= 32768) return merged_band_rows(width);
  // Past that width, rounding up to 256 rows would make bands too large, so the height is rounded
  // down to a multiple of 64 instead, with 64 as the minimum. A width of 40000 gives 209 rows, cut
  // to 192; a width of 300000 gives 27, raised to 64.
  return uint32_t(std::max<uint64_t>(64, kBandPixels / width / 64 * 64));
}

// The matte request is only honoured for modes whose merged colour is matted; for the others the
// colour is stored unblended. The display transform and composite context are set up once here and
// shared by the render calls.
MergedBands::MergedBands(const doc::Document& document, raster::PixelFormat format, bool invert, bool matte)
    : document_(document),
      format_(format),
      invert_(invert),
      matte_(matte && merged_colour_is_matted(format.mode)),
      transform_(compose::document_display_transform(document)),
      setup_(std::make_shared<Setup>(Setup{compose::new_composite_context(document, nullptr)})) {}

// Composites rows y0 up to but not including y1 and writes them as separate planes. `planes`
// points at the band's first sample in the first plane, and `plane_stride` is the distance in
// bytes to the same sample of the next plane, so one call can fill part of a full-size image or a
// buffer of its own. There must be room for the colour planes plus one for alpha.
void MergedBands::render(uint64_t y0, uint64_t y1, uint8_t* planes, uint64_t plane_stride) {
  const size_t n = raster::channel_count(format_.mode);
  const uint64_t bps = raster::bytes_per_sample(format_.sample);
  const uint64_t w = document_.width;
  // White is converted to the target format once, because the matte blends in that format's own
  // values, where white is not necessarily 1 in every channel.
  const auto white = color::rgba_to_pixel(format_, {1, 1, 1, 1});
  const bool lab16 = format_.mode == ColorMode::Lab && format_.sample == SampleType::U16;
  const geom::Rect band{0, int32_t(y0), int32_t(w), int32_t(y1)};
  const auto rgba = compose::composite_with_context(document_, band, compose::kCompositeTileEdge, setup_->ctx);
  const uint64_t count = band.area();
  std::atomic<bool> translucent{false}, below_one{false};
  // Each task writes only its own pixels of every plane, so the planes are filled in place.
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, count, 16384), [&](const tbb::blocked_range<uint64_t>& r) {
    // The scope is opened inside the task because it acts on the thread that opens it, and the
    // pool may run this range on any thread.
    color::DisplayTransformScope scope(transform_);
    bool t = false, b = false;
    for (uint64_t j = r.begin(); j != r.end(); ++j) {
      const float* p = rgba.px(j);
      const auto px = color::rgba_to_pixel(format_, {p[0], p[1], p[2], p[3]});
      const float a = p[3];
      // Two separate questions are asked of alpha: whether it is below full once stored, and
      // whether it is below 1 at all. An alpha of 0.999 at 8 bits answers no and then yes, which
      // is the case where export_psd_with renders the image a second time.
      t = t || below_full_at_depth(a, format_.sample);
      // Written as a negated comparison so that NaN counts as below one.
      b = b || !(a >= 1.0f);
      for (size_t c = 0; c < n; ++c) {
        float v = px.values[c];
        // Blends the colour over white by its alpha: a channel of 0.2 at alpha 0.5 over a white of
        // 1 becomes 0.6. This has to come before the inversion, since the white it uses is not
        // inverted.
        if (matte_) v = (1.0f - a) * white.values[c] + v * a;
        if (invert_) v = 1.0f - v;
        // Only the second and third planes of 16-bit Lab are scaled, as the last step before
        // storing. A value of 1.0 is written as 65280 rather than 65535.
        if (lab16 && (c == 1 || c == 2)) v *= 0.99610895f;
        put_sample(planes + c * plane_stride + j * bps, v, format_.sample);
      }
      // Alpha follows the last colour plane and is neither matted, inverted nor scaled. Because it
      // comes last, a caller can drop it by shortening the buffer.
      put_sample(planes + n * plane_stride + j * bps, a, format_.sample);
    }
    // Each task collects its answers in locals and touches the shared flags at most once, so the
    // threads do not contend for them on every pixel.
    if (t) translucent.store(true, std::memory_order_relaxed);
    if (b) below_one.store(true, std::memory_order_relaxed);
  });
  // The answers build up over all render calls, so they describe the whole image only after its
  // last band is done.
  translucent_ = translucent_ || translucent.load();
  below_one_ = below_one_ || below_one.load();
}

// Renders the whole merged image into one buffer, plane after plane, with alpha last. A document
// with no width or no height gives an empty buffer and both flags unset.
MergedPlanes merged_image_planes(const doc::Document& document, raster::PixelFormat format, bool invert, bool matte) {
  MergedPlanes out;
  const size_t n = raster::channel_count(format.mode);
  const uint64_t bps = raster::bytes_per_sample(format.sample);
  const uint64_t w = document.width, h = document.height;
  if (w == 0 || h == 0) return out;
  const uint64_t plane_bytes = w * h * bps;
  out.planes.assign((n + 1) * plane_bytes, 0);
  MergedBands bands(document, format, invert, matte);
  const uint64_t rows = merged_band_rows(w);
  // Each band starts y0 rows into the first plane, while the stride stays the size of a full
  // plane, so the bands fill the full-size planes piece by piece. The last band may be shorter.
  for (uint64_t y0 = 0; y0 < h; y0 += rows)
    bands.render(y0, std::min(h, y0 + rows), out.planes.data() + y0 * w * bps, plane_bytes);
  out.translucent_at_depth = bands.translucent_at_depth();
  out.alpha_below_one = bands.alpha_below_one();
  return out;
}

// ---------------------------------------------------------------- resources

std::vector<uint8_t> alpha_names_resource(std::span<const std::string> names) {
  // Names are laid end to end, each after a single length byte, so the format relies on
  // legacy_name returning at most 255 bytes.
  std::vector<uint8_t> out;
  for (const auto& name : names) {
    const auto legacy = legacy_name(name);
    out.push_back(uint8_t(legacy.size()));
    out.insert(out.end(), legacy.begin(), legacy.end());
  }
  return out;
}

// The count before each name is in 16-bit units, not characters, so a character that needs a
// surrogate pair counts as two.
std::vector<uint8_t> unicode_alpha_names_resource(std::span<const std::string> names) {
  psd::PsdWriter w;
  for (const auto& name : names) {
    const auto units = psd::encode_utf16_vec(name);
    w.write_u32(uint32_t(units.size()));
    for (uint16_t u : units) w.write_u16(u);
  }
  return std::move(w.bytes());
}

namespace {

psd::ImageResource resource(uint16_t id, std::vector<uint8_t> data, std::string_view name = {}) {
  return {psd::os_type("8BIM"), id, psd::PsdBytes(std::vector<uint8_t>(name.begin(), name.end())),
          psd::PsdBytes(std::move(data))};
}

std::vector<uint8_t> be_u32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Turns a number into unsigned 16.16 fixed point: 300 becomes 19660800. Negative values and NaN
// become 0, and values too large for the format stop at its maximum, because converting an
// out-of-range double to an integer is undefined.
uint32_t fixed_16_16(double v) {
  if (std::isnan(v)) return 0;
  return uint32_t(std::clamp(std::round(v * 65536.0), 0.0, 4294967295.0));
}

// The clamp comes before the cast for the same reason. Callers pass the result on as unsigned
// bits, so an angle of -30 keeps its two's complement form in the file.
int32_t rounded_i32(double v) {
  if (std::isnan(v)) return 0;
  return int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// The planes in `kind`, else uncompressed; when even that cannot be encoded, the planes as they are.
// RLE planes are encoded side by side on the pool and joined as the section lays them out: every
// plane's row counts, then every plane's rows.
psd::MergedImage encode_merged(std::vector<uint8_t> planes, const psd::ChannelLayout& layout, psd::CompressionKind kind) {
  const auto preferred = psd::Compression::of(kind);
  const auto raw = psd::Compression::of(psd::CompressionKind::Raw);
  if (kind == psd::CompressionKind::Rle && layout.planes > 1) {
    const uint64_t plane_bytes = psd::row_bytes_of(layout) * layout.height;
    // The side-by-side path needs a buffer that divides exactly into the planes of the layout.
    // With any other size the whole buffer goes to the single call further down, which decides for
    // itself.
    if (plane_bytes * layout.planes == planes.size()) {
      std::vector<psd::PsdResult<std::vector<uint8_t>>> parts(layout.planes);
      // Each plane is encoded as if it were an image of one plane, so its result starts with its
      // own row counts, followed by its rows.
      auto one = layout;
      one.planes = 1;
      tbb::parallel_for(uint64_t{0}, layout.planes, [&](uint64_t c) {
        parts[c] = psd::encode_channel_data(preferred, std::span(planes).subspan(c * plane_bytes, plane_bytes), one);
      });
      // One failed plane abandons the parallel result, and the whole image is then tried again as
      // a single piece.
      if (std::ranges::all_of(parts, [](const auto& p) { return p.has_value(); })) {
        // Row counts take two bytes per row, or four when the layout asks for wide ones. With 100
        // rows and three planes, the first 200 bytes of each part are counts, so the section opens
        // with 600 bytes of them.
        const uint64_t counts = layout.height * (layout.wide_counts ? 4 : 2);
        std::vector<uint8_t> out;
        for (const auto& p : parts) out.insert(out.end(), p->begin(), p->begin() + counts);
        // Each part is released as soon as its rows are copied, so the parts and the joined
        // section are not all held in full at once.
        for (auto& p : parts) {
          out.insert(out.end(), p->begin() + counts, p->end());
          *p = {};
        }
        return {preferred, psd::PsdBytes(std::move(out))};
      }
    }
  }
  if (auto bytes = psd::encode_channel_data(preferred, planes, layout)) return {preferred, psd::PsdBytes(std::move(*bytes))};
  if (auto plain = psd::encode_channel_data(raw, planes, layout)) return {raw, psd::PsdBytes(std::move(*plain))};
  return {raw, psd::PsdBytes(std::move(planes))};
}

// Both resolutions in pixels per inch as 16.16 fixed point, shown in inches.
psd::ImageResource resolution_resource(const doc::Document& document) {
  psd::PsdWriter w;
  const uint32_t res = fixed_16_16(document.resolution_dpi);
  w.write_u32(res), w.write_u16(1), w.write_u16(1), w.write_u32(res), w.write_u16(1), w.write_u16(1);
  return resource(1005, std::move(w.bytes()));
}

// Reads the name from the kept clipping path resource, stored as a length byte and then the text.
// The length has to be smaller than the resource's size: 4 is accepted in five bytes but not in
// four, where the text would run past the end. A missing or short resource gives an empty name.
std::string kept_clipping_name(const doc::Document& document) {
  for (const auto& r : document.metadata.psd_resources)
    if (r.id == 2999) {
      if (!r.data || r.data->empty() || (*r.data)[0] >= r.data->size()) return {};
      return std::string(r.data->begin() + 1, r.data->begin() + 1 + (*r.data)[0]);
    }
  return {};
}

std::vector<uint8_t> path_resource(const vector::Path& path, const doc::Document& document) {
  return psd::serialize_path_records(path_to_records(path, document.width, document.height));
}

// Writes one 16-bit group number for each entry that collect_link_groups returns, in its order,
// with 0 for an entry in no group. When nothing is linked there is no resource at all.
std::optional<std::vector<uint8_t>> link_groups_resource(const doc::Document& document) {
  std::vector<std::optional<uint64_t>> groups;
  collect_link_groups(document.layers, groups);
  if (std::ranges::none_of(groups, [](const auto& g) { return g.has_value(); })) return std::nullopt;
  // Group numbers are kept only if all of them fit in 1..65535. Otherwise every group is
  // renumbered, since mixing old and new numbers could join groups that are separate.
  const bool fits = std::ranges::all_of(groups, [](const auto& g) { return !g || (*g >= 1 && *g <= 65535); });
  std::vector<uint64_t> seen;
  psd::PsdWriter w;
  for (const auto& g : groups) {
    if (!g) {
      w.write_u16(0);
    } else if (fits) {
      w.write_u16(uint16_t(*g));
    } else {
      // New numbers follow the order in which groups first appear: 70000, none, 12, 70000 is
      // written as 1, 0, 2, 1.
      auto at = std::ranges::find(seen, *g);
      if (at == seen.end()) seen.push_back(*g), at = seen.end() - 1;
      w.write_u16(uint16_t(std::min<size_t>(size_t(at - seen.begin()) + 1, 65535)));
    }
  }
  return std::move(w.bytes());
}

}  // namespace

// Builds the resource list: first those made from the document's current state, then the kept ones
// that nothing replaced, then the rebuilt ones. The channel names must be the document's channels
// in order, optionally followed by the Quick Mask. Layer ids must already be assigned, because
// slices refer to layers through them. Dropped paths are reported in the state's notes, so the
// notes have to be collected after this call.
std::vector<psd::ImageResource> export_image_resources(const doc::Document& document, ExportState& state,
                                                       std::span<const std::string> channel_names,
                                                       std::optional<uint16_t> quick_mask_index) {
  std::vector<psd::ImageResource> out;
  out.push_back(resolution_resource(document));
  out.push_back(resource(1037, be_u32(uint32_t(rounded_i32(document.global_light.angle)))));
  out.push_back(resource(1049, be_u32(uint32_t(rounded_i32(document.global_light.altitude)))));
  if (document.icc_profile && document.icc_profile->icc_bytes)
    out.push_back(resource(1039, *document.icc_profile->icc_bytes));
  if (!document.guides.horizontal.empty() || !document.guides.vertical.empty())
    out.push_back(resource(1032, build_guides_resource(document)));
  if (!channel_names.empty()) {
    out.push_back(resource(1006, alpha_names_resource(channel_names)));
    out.push_back(resource(1045, unicode_alpha_names_resource(channel_names)));
    std::vector<doc::Channel> written;
    // A name past the end of the document's channels can only be the Quick Mask, which callers put
    // last. If channels were cut off at the limit there is no room for a mask either, so the index
    // still matches.
    for (size_t i = 0; i < channel_names.size(); ++i)
      written.push_back(i < document.channels.size() ? document.channels[i] : *document.quick_mask);
    out.push_back(resource(1077, write_display_info(written)));
  }
  if (quick_mask_index) out.push_back(resource(1022, {uint8_t(*quick_mask_index >> 8), uint8_t(*quick_mask_index), 0}));

  if (document.paths.size() > kMaxSavedPaths)
    state.notes.push_back("only 998 saved paths fit in PSD; the rest were dropped");
  for (size_t i = 0; i < std::min(document.paths.size(), kMaxSavedPaths); ++i) {
    const auto& p = document.paths[i];
    std::vector<uint8_t> data;
    // A path's kept bytes are reused only if reading them at the current canvas size gives exactly
    // the current path. An edited path, or one whose bytes now read differently because the canvas
    // changed, is written afresh below.
    if (p.psd_raw) {
      const std::span<const uint8_t> raw(reinterpret_cast<const uint8_t*>(p.psd_raw->data()), p.psd_raw->size());
      if (const auto back = read_path_resource(raw, document.width, document.height); back && *back == p.path)
        data.assign(raw.begin(), raw.end());
    }
    if (data.empty()) data = path_resource(p.path, document);
    // The position in the list decides the id, so the order of saved paths survives in the file.
    out.push_back(resource(uint16_t(2000 + i), std::move(data), legacy_name(p.name)));
  }
  if (document.work_path) out.push_back(resource(1025, path_resource(*document.work_path, document)));

  const auto kept_clip = kept_clipping_name(document);
  // When the name still matches, the kept resource is copied back in the loop over kept resources
  // below. Otherwise a new one is built here and that loop skips the old one, so the file does not
  // hold both.
  const bool clip_kept = document.clipping_path && document.clipping_path->name == kept_clip;
  if (document.clipping_path && !clip_kept) {
    const auto name = legacy_name(document.clipping_path->name);
    std::vector<uint8_t> data{uint8_t(name.size())};
    data.insert(data.end(), name.begin(), name.end());
    // Flatness is stored as 16.16 fixed point with the remainder cut off, so 1.5 becomes 98304.
    // Negative values become 0; NaN passes through the maximum and is caught on the next line,
    // before the cast.
    const double f = std::max(double(document.clipping_path->flatness), 0.0) * 65536.0;
    const auto flat = be_u32(f >= 4294967295.0 ? 4294967295u : uint32_t(std::isnan(f) ? 0 : f));
    data.insert(data.end(), flat.begin(), flat.end());
    out.push_back(resource(2999, std::move(data)));
  }
  if (auto groups = link_groups_resource(document)) out.push_back(resource(1026, std::move(*groups)));
  if (document.metadata.xmp) {
    // XMP and EXIF can both carry an orientation, so both are reset; treating only one of them
    // would let the two disagree.
    const auto packet = codecs::reset_xmp_orientation(*document.metadata.xmp);
    out.push_back(resource(1060, std::vector<uint8_t>(packet.begin(), packet.end())));
  }
  if (document.metadata.exif && !document.metadata.exif->empty())
    out.push_back(resource(1058, codecs::reset_exif_orientation(*document.metadata.exif)));

  // These checks decide, before the kept resources are copied, which of them still describe the
  // document. A kept resource that no longer does is skipped in the loop.
  const bool comps_same = layer_comps_resource_unchanged(document);
  const bool scale_same = measurement_scale_unchanged(document);
  const bool has_counts = std::ranges::any_of(document.measurement.count_groups,
                                              [](const doc::CountGroup& g) { return !g.points.empty(); });
  // Slices: the kept resource while it still reads as the document's slices, else a new one from them.
  SlicesResourcePlan slices =
      build_slices_resource(document, std::map<doc::LayerId, uint32_t>(state.psd_ids.begin(), state.psd_ids.end()));
  const bool slices_same = std::holds_alternative<KeepSlicesResource>(slices);
  bool scale_written = false;
  for (const auto& r : document.metadata.psd_resources) {
    if ((r.id == 1065 && !comps_same) || (r.id == 1080 && has_counts) || (r.id == 1074 && !scale_same) ||
        (r.id == 2999 && !clip_kept) || (r.id == 1050 && !slices_same))
      continue;
    scale_written = scale_written || r.id == 1074;
    // Signature and name bytes go back as they were read.
    out.push_back(psd::file_resource(r));
  }
  // A measurement scale is written only if no kept one went out and it differs from the default,
  // so a document that has none set gains no resource.
  if (!scale_written && !doc::measurement_scale_is_default(document.measurement.scale))
    out.push_back(resource(1074, write_measurement_scale(document.measurement.scale)));
  if (!comps_same)
    if (auto comps = build_layer_comps_resource(document)) out.push_back(resource(1065, std::move(*comps)));
  if (auto* bytes = std::get_if<std::vector<uint8_t>>(&slices)) out.push_back(resource(1050, std::move(*bytes)));
  // The version info must stay last: export_indexed inserts its table resources just before the
  // final entry.
  out.push_back(psd::version_info_resource(true));
  return out;
}

namespace {

bool global_key_is(const doc::PsdGlobalBlock& b, std::string_view key) {
  // The key is a fixed array of characters with no terminating zero, so its length is passed
  // explicitly.
  return std::string_view(b.key.data(), b.key.size()) == key;
}

bool is_filter_effects_block(const doc::PsdGlobalBlock& b) { return global_key_is(b, "FEid") || global_key_is(b, "FXid"); }

// The global blocks that hold a file's layers (16- and 32-bit files, or a layer section moved there).
// The saved layers come from the document; a kept one would bring back layers it does not hold.
bool is_layer_container_block(const doc::PsdGlobalBlock& b) {
  return global_key_is(b, "Layr") || global_key_is(b, "Lr16") || global_key_is(b, "Lr32");
}

bool is_linked_files_block(const doc::PsdGlobalBlock& b) {
  return global_key_is(b, "lnk2") || global_key_is(b, "lnk3") || global_key_is(b, "lnkD") || global_key_is(b, "lnkE");
}

// Pads the data with zeros to a multiple of four before wrapping it, so 10 bytes become 12.
doc::PsdGlobalBlock filter_effects_global(std::array<char, 4> signature, std::array<char, 4> key,
                                          const psd::FilterEffects& effects) {
  auto bytes = psd::write_filter_effects(effects);
  bytes.resize((bytes.size() + 3) / 4 * 4, 0);
  return {signature, key, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), {}};
}

// Filter caches no exported layer quotes are dropped; while pruning is off every entry stays, since an
// unreadable placement may quote any of them. The first block that reads takes the new caches.
std::optional<doc::PsdGlobalBlock> filter_effects_for_export(const doc::PsdGlobalBlock& block, const ExportState& state,
                                                             bool& new_placed) {
  if (!block.data) return block;
  auto effects = psd::read_filter_effects(*block.data);
  if (!effects) return block;
  const size_t before = effects->entries.size();
  if (state.prune_linked)
    std::erase_if(effects->entries, [&](const psd::FilterEffect& e) { return !state.used_filter_ids.contains(e.id); });
  const bool removed = effects->entries.size() != before;
  bool appended = false;
  if (!new_placed) {
    effects->entries.insert(effects->entries.end(), state.new_filter_entries.begin(), state.new_filter_entries.end());
    // The flag is set only if there was something to append. A block that could not be read
    // returned earlier and leaves it unset, so the next block, or finally the caller, can take the
    // entries.
    appended = new_placed = !state.new_filter_entries.empty();
  }
  if (!removed && !appended) return block;
  if (effects->entries.empty()) return std::nullopt;
  return filter_effects_global(block.signature, block.key, *effects);
}

}  // namespace

// Assembles the blocks that follow the layers: kept ones filtered and updated, then new ones for
// whatever found no place in them. It depends on what the layer walk recorded in the state
// (embedded files, new filter entries, and the ids in use), so it must run after
// export_layer_tree.
std::vector<psd::AdditionalInfo> export_global_blocks(const doc::Document& document, const ExportState& state) {
  const auto base = global_blocks_for_export(document);
  std::vector<std::vector<uint8_t>> added;
  // An embedded file without data still gets its record, with empty contents.
  for (const auto& f : state.embedded)
    added.push_back(build_linked_file_record(f.id, f.name, f.data ? std::span(*f.data) : std::span<const uint8_t>()));
  // Unused linked files go only when every layer's placement could be read and some layer quotes one.
  const auto keep = [&](std::string_view id) {
    // While pruning is off every id passes. With it on, an id passes only if it is in
    // used_file_ids, so an empty set passes none.
    if (!state.prune_linked) return true;
    return !state.used_file_ids.empty() && state.used_file_ids.contains(std::string(id));
  };
  bool added_placed = false, filters_placed = false;
  std::vector<doc::PsdGlobalBlock> blocks;
  for (const auto& b : annotations_block_for_export(document, base)) {
    if (is_layer_container_block(b)) continue;
    if (is_filter_effects_block(b)) {
      if (auto kept = filter_effects_for_export(b, state, filters_placed)) blocks.push_back(std::move(*kept));
    } else if (is_linked_files_block(b) && b.data) {
      // This has to be worked out before the next line sets the flag; the other way round, no
      // block would count as the first and the new files would go into none of them.
      const bool first_lnk2 = global_key_is(b, "lnk2") && !added_placed;
      added_placed = added_placed || global_key_is(b, "lnk2");
      // A block that cannot be rebuilt goes back as it was, and one left without any files is
      // omitted.
      auto rebuilt = rebuild_linked_files(*b.data, keep, first_lnk2 ? std::span(added) : std::span<const std::vector<uint8_t>>());
      if (!rebuilt)
        blocks.push_back(b);
      else if (!rebuilt->empty())
        blocks.push_back({b.signature, b.key, std::make_shared<const std::vector<uint8_t>>(std::move(*rebuilt)), {}});
    } else {
      blocks.push_back(b);
    }
  }
  // With no lnk2 block to extend, the new records are joined end to end into a block of their own.
  if (!added_placed && !added.empty()) {
    std::vector<uint8_t> bytes;
    for (const auto& r : added) bytes.insert(bytes.end(), r.begin(), r.end());
    blocks.push_back({{'8', 'B', 'I', 'M'}, {'l', 'n', 'k', '2'}, std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), {}});
  }
  // Reached with new entries still waiting only if no kept block could take them.
  if (!filters_placed && !state.new_filter_entries.empty()) {
    blocks.push_back(filter_effects_global({'8', 'B', 'I', 'M'}, {'F', 'E', 'i', 'd'},
                                           psd::FilterEffects{3, state.new_filter_entries}));
    // Readers show a filter mask in this colour: red at half opacity.
    if (std::ranges::none_of(blocks, [](const auto& b) { return global_key_is(b, "FMsk"); }))
      blocks.push_back({{'8', 'B', 'I', 'M'}, {'F', 'M', 's', 'k'},
                        std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 50}),
                        {}});
  }
  std::vector<psd::AdditionalInfo> out;
  for (const auto& b : blocks) {
    auto info = psd::file_block(b);
    // Blocks with no padding of their own are filled with zeros to a multiple of four, so 13 bytes
    // become 16. Those that carry padding are left alone, since more bytes would change their
    // layout.
    if (!info.padding && info.data.size() % 4) {
      auto v = info.data.to_vector();
      v.resize((v.size() + 3) / 4 * 4, 0);
      info.data = psd::PsdBytes(std::move(v));
    }
    out.push_back(std::move(info));
  }
  return out;
}

// ---------------------------------------------------------------- Multichannel

namespace {

// Multichannel files hold only the merged image: one file channel per alpha channel, stored as ink
// (a white channel pixel is 0), and no layers.
PsdExport export_multichannel(const doc::Document& document, bool psb) {
  PsdExport result;
  auto& notes = result.notes;
  // Both 16-bit and 32-bit documents are written with two bytes per sample.
  const bool wide = document.depth != SampleType::U8;
  if (document.depth == SampleType::F32)
    notes.push_back("32-bit Multichannel written as 16 bits/channel (the format has no 32-bit Multichannel)");
  if (!document.layers.empty()) notes.push_back("Multichannel documents have no layers: the layers were not written");
  if (document.channels.size() > kMaxChannels) notes.push_back("only 56 channels fit in PSD; the rest were dropped");
  const bool oversize = document.width > kPsdMaxSide || document.height > kPsdMaxSide;
  if (!psb && oversize) notes.push_back("document exceeds 30000 px; written as PSB");

  const size_t count = std::min<size_t>(document.channels.size(), kMaxChannels);
  const uint64_t pixels = uint64_t(document.width) * document.height, bps = wide ? 2 : 1;
  std::vector<uint8_t> planes;
  std::vector<std::string> names;
  const auto canvas = doc::canvas_rect(document);
  // A file needs at least one channel, so a document without any gets a single plane of 0xFF, the
  // value a channel pixel of 0 would be stored as. The header's channel count is raised to 1 to
  // match.
  if (count == 0) planes.assign(pixels * bps, 0xFF);
  for (size_t i = 0; i < count; ++i) {
    const auto& ch = document.channels[i];
    names.push_back(ch.name);
    // Only the first sample of each pixel is used, and the stride steps over any others the
    // surface holds.
    const size_t spp = raster::samples_per_pixel(ch.surface.format);
    auto values = raster::read_region(ch.surface, canvas);
    const size_t at = planes.size();
    planes.resize(at + pixels * bps, 0);
    // A channel that cannot be read keeps its plane of zeros, which reads as white, so the later
    // planes stay in their places.
    if (!values) continue;
    for (uint64_t j = 0; j < pixels; ++j) {
      const float v = (*values)[j * spp];
      // The value is turned into ink and rounded half up: 0.25 becomes 0.75, then 191.25 + 0.5,
      // stored as 191 at 8 bits. NaN counts as full ink.
      const double s = std::isnan(v) ? 1.0 : std::clamp(1.0 - double(v), 0.0, 1.0);
      if (wide) {
        const auto q = uint16_t(std::min(65535.0, 65535.0 * s + 0.5));
        planes[at + 2 * j] = uint8_t(q >> 8), planes[at + 2 * j + 1] = uint8_t(q);
      } else {
        planes[at + j] = uint8_t(std::min(255.0, 255.0 * s + 0.5));
      }
    }
  }

  auto& f = result.file;
  f.header.is_psb = psb || oversize;
  f.header.color_mode = file_mode(ColorMode::Multichannel);
  f.header.width = document.width;
  f.header.height = document.height;
  f.header.depth = wide ? 16 : 8;
  f.header.channels = uint16_t(std::max<size_t>(count, 1));
  const psd::ChannelLayout layout{f.header.channels, document.width, document.height, f.header.depth, f.header.is_psb};
  f.merged = encode_merged(std::move(planes), layout, psd::CompressionKind::Rle);

  f.image_resources.push_back(resolution_resource(document));
  if (!names.empty()) {
    f.image_resources.push_back(resource(1006, alpha_names_resource(names)));
    f.image_resources.push_back(resource(1045, unicode_alpha_names_resource(names)));
    // Display info is limited to the channels that were written, so its entries line up with the
    // names and planes.
    f.image_resources.push_back(
        resource(1077, write_display_info(std::span<const doc::Channel>(document.channels).first(count))));
  }
  if (document.metadata.xmp)
    f.image_resources.push_back(
        resource(1060, std::vector<uint8_t>(document.metadata.xmp->begin(), document.metadata.xmp->end())));
  f.image_resources.push_back(psd::version_info_resource(true));
  return result;
}

// The 768 bytes of an indexed file's colour mode data: all reds, then all greens, then all blues; entries
// past the table are black.
std::vector<uint8_t> planar_table(const doc::ColorTable& table) {
  // Table entry 10 has its red at byte 10, its green at 266 and its blue at 522.
  std::vector<uint8_t> out(768, 0);
  for (size_t i = 0; i < std::min<size_t>(table.colors.size(), 256); ++i)
    for (size_t c = 0; c < 3; ++c) out[c * 256 + i] = table.colors[i][c];
  return out;
}

std::vector<uint8_t> be_u16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

// Indexed files hold one 8-bit plane of table indices and no layers, alpha channels or mask: the
// composite is mapped to the table (a pixel below half alpha takes the transparent entry, when there is
// one) and whatever the file cannot hold is named in a note.
PsdExport export_indexed(const doc::Document& document, bool psb) {
  PsdExport result;
  auto& notes = result.notes;
  const auto& table = *document.color_table;
  // Groups are counted as well, so one group holding one layer is already reported as merged,
  // while a single layer is not.
  size_t layers = 0;
  each_layer(document.layers, [&](const doc::Layer&) { ++layers; });
  if (layers > 1) notes.push_back("Indexed documents are written flattened: the layers were merged");
  if (!document.channels.empty() || document.quick_mask)
    notes.push_back("Indexed documents have no alpha channels: the channels were not written");
  const bool oversize = document.width > kPsdMaxSide || document.height > kPsdMaxSide;
  if (!psb && oversize) notes.push_back("document exceeds 30000 px; written as PSB");

  const uint64_t w = document.width, h = document.height;
  std::vector<uint8_t> plane(w * h, 0);
  if (w > 0 && h > 0) {
    // A transparent index outside the table counts as none, so pixels are not mapped to an entry
    // that does not exist.
    const bool has_transparent = table.transparent.has_value() && *table.transparent < table.colors.size();
    const auto ctx = compose::new_composite_context(document, nullptr);
    const uint64_t rows = merged_band_rows(w);
    std::atomic<bool> matted{false};
    for (uint64_t y0 = 0; y0 < h; y0 += rows) {
      const uint64_t y1 = std::min(h, y0 + rows);
      const geom::Rect band{0, int32_t(y0), int32_t(w), int32_t(y1)};
      auto rgba = compose::composite_with_context(document, band, compose::kCompositeTileEdge, ctx);
      // Without dithering every row maps on its own, so runs of rows map in parallel.
      constexpr uint64_t kRowsPerTask = 32;
      // The number of tasks is rounded up so that the last rows are covered: a band of 100 rows
      // makes three tasks of 32 rows and one of 4. Tasks share no rows, so each can change its
      // pixels and fill its part of the plane without locking.
      tbb::parallel_for(uint64_t{0}, (y1 - y0 + kRowsPerTask - 1) / kRowsPerTask, [&](uint64_t t) {
        const uint64_t r0 = t * kRowsPerTask, r1 = std::min(y1 - y0, r0 + kRowsPerTask);
        const std::span<float> pixels(rgba.pixels.data() + r0 * w * 4, (r1 - r0) * w * 4);
        // With no entry to stand for transparency a see-through pixel is laid over white, as the
        // merged image of other modes is, rather than taking the colour it hides.
        if (!has_transparent) {
          bool any = false;
          for (size_t j = 0; j < pixels.size(); j += 4) {
            // NaN alpha is treated as fully transparent, which makes the pixel plain white.
            const float a = std::isnan(pixels[j + 3]) ? 0.0f : std::clamp(pixels[j + 3], 0.0f, 1.0f);
            if (a >= 1.0f) continue;
            any = true;
            for (size_t c = 0; c < 3; ++c) pixels[j + c] = (1.0f - a) + pixels[j + c] * a;
            // The pixel is opaque once blended, so the mapping to the table sees only its colour.
            pixels[j + 3] = 1.0f;
          }
          if (any) matted.store(true, std::memory_order_relaxed);
        }
        const auto indices = algo::palette_indices(pixels, size_t(w), size_t(y0 + r0), table.colors,
                                                   algo::DitherKind::None, 0.0f, has_transparent,
                                                   table.transparent.value_or(0), true);
        std::copy(indices.begin(), indices.end(), plane.begin() + ptrdiff_t((y0 + r0) * w));
      });
    }
    if (matted.load())
      notes.push_back("the color table has no transparent entry: transparent pixels were written over white");
  }

  auto& f = result.file;
  f.header.is_psb = psb || oversize;
  f.header.color_mode = psd::PsdColorMode::from_code(2);
  f.header.width = document.width;
  f.header.height = document.height;
  f.header.depth = 8;
  f.header.channels = 1;
  f.color_mode_data = psd::PsdBytes(planar_table(table));
  const psd::ChannelLayout layout{1, document.width, document.height, 8, f.header.is_psb};
  f.merged = encode_merged(std::move(plane), layout, psd::CompressionKind::Rle);

  // The document's resources as any save writes them (guides, paths, metadata, profile and the kept
  // ones); the table's length and its transparent entry travel beside the 256-entry data.
  ExportState state;
  state.psb = f.header.is_psb;
  state.canvas = doc::canvas_rect(document);
  assign_layer_ids(state, document);
  f.image_resources = export_image_resources(document, state, {}, std::nullopt);
  notes.insert(notes.end(), state.notes.begin(), state.notes.end());
  // The position stays valid because the table resources are gathered in a separate list and
  // inserted in one step. Adding to the resources in between could move them and leave it
  // dangling.
  const auto at = f.image_resources.end() - 1;  // before the version info, which comes last
  std::vector<psd::ImageResource> table_resources{resource(1046, be_u16(uint16_t(table.colors.size())))};
  if (table.transparent && *table.transparent < table.colors.size())
    table_resources.push_back(resource(1047, be_u16(*table.transparent)));
  f.image_resources.insert(at, table_resources.begin(), table_resources.end());
  return result;
}

}  // namespace

// ---------------------------------------------------------------- driver

bool psd_writes_by_bands(const doc::Document& document) {
  // The modes left out here return early from export_psd_with and build their whole image in
  // memory, without using a band writer.
  return document.mode != ColorMode::Multichannel && !writes_indexed(document);
}

PsdExport export_psd(const doc::Document& document, bool psb, uint32_t depth) {
  return export_psd_with(document, psb, depth, nullptr);
}

// Builds the file model for every mode, handing Multichannel and Indexed documents to their own
// functions first. The layer walk comes before the merged image, and the resources and global
// blocks come last because they use what the earlier steps left in the state. With a null writer
// everything is encoded in memory; otherwise the writer takes over the layer channels, the merged
// image and the extra planes.
PsdExport export_psd_with(const doc::Document& document, bool psb, uint32_t depth, BandWriter* writer) {
  if (document.mode == ColorMode::Multichannel) return export_multichannel(document, psb);
  if (writes_indexed(document)) return export_indexed(document, psb);
  // Layers converted to CMYK on this thread go through the document's profile, as the composite does.
  color::DisplayTransformScope transform(compose::document_display_transform(document));
  ExportState state;
  const compose::PatternCache patterns = compose::new_pattern_cache(document.patterns);
  // The state holds only a pointer to the cache, so the cache has to stay alive until the layers
  // are exported.
  state.patterns = &patterns;
  const ColorMode mode = export_mode(document.mode);
  const bool oversize = document.width > kPsdMaxSide || document.height > kPsdMaxSide;
  // The size estimate is needed only when nothing else has already made the file a PSB.
  const bool too_large = !oversize && !psb && psd_size_exceeds_limit(document);
  state.psb = psb || oversize || too_large;
  if (!psb && oversize) state.notes.push_back("document exceeds 30000 px; written as PSB");
  if (too_large) state.notes.push_back("estimated encoded size exceeds 2 GB; written as PSB");
  const bool duotone = writes_duotone(document);
  // A Duotone written with its kept bytes is not reported, because it stays a duotone in the file
  // although its pixels are handled as Grayscale.
  if (mode != document.mode && !duotone)
    state.notes.push_back(fmt::format("{} document written as {}", raster::color_mode_name(document.mode),
                                      raster::color_mode_name(mode)));

  state.colors = int16_t(raster::channel_count(mode));
  state.canvas = doc::canvas_rect(document);
  state.resolution = document.resolution_dpi;
  state.layer_format = {mode, document.depth, true};
  state.mask_format = {ColorMode::Grayscale, document.depth, false};
  state.cmyk = mode == ColorMode::Cmyk;
  state.nesting = depth;
  state.guides = document.guides;
  state.text_styles = document.text_styles;
  // Layer comps go into the state only if they have changed; otherwise the kept resource is copied
  // back as it is.
  if (!layer_comps_resource_unchanged(document)) {
    state.comps = document.layer_comps;
    state.last_document_state = document.last_document_state;
  }
  assign_layer_ids(state, document);
  state.kept_global_blocks = document.metadata.psd_global_blocks;
  // The filter entries and linked file ids already in the file are gathered before the layer walk,
  // so that exporting a layer can see what exists. Filter blocks that cannot be read add nothing.
  for (const auto& b : state.kept_global_blocks) {
    if (!b.data) continue;
    if (is_filter_effects_block(b)) {
      if (auto effects = psd::read_filter_effects(*b.data))
        for (auto& e : effects->entries) state.kept_filter_entries.push_back(std::move(e));
    } else if (is_linked_files_block(b)) {
      for (auto& id : linked_file_ids(*b.data)) state.kept_file_ids.insert(std::move(id));
    }
  }

  export_layer_tree(state, document.layers);
  const uint64_t plane_bytes = uint64_t(document.width) * document.height * raster::bytes_per_sample(document.depth);
  MergedPlanes merged;
  bool alpha = false;
  // With a writer, the pending layer channels and the merged image are left to it, and only the
  // answer about transparency comes back. Without one, the layer channels are encoded first and
  // their memory given back before the merged image is built.
  if (writer) {
    bands::defer_pending_channels(*writer, state);
    alpha = bands::spill_merged(*writer, document, state);
  } else {
    encode_pending_channels(state);
    // The bands the encoders read and split are free now; the composite below would otherwise come on top.
    psd::return_free_memory();
    merged = merged_image_planes(document, state.layer_format, state.cmyk, true);
    // Every alpha rounds to full here, so no alpha plane will be written, yet some pixels were
    // blended slightly with white. The image is rendered again without the matte so that their
    // colours are stored unblended.
    if (!merged.translucent_at_depth && merged.alpha_below_one)
      merged = merged_image_planes(document, state.layer_format, state.cmyk, false);
    alpha = merged.translucent_at_depth;
    // Alpha is the last plane, so cutting the buffer to the colour planes removes it, and the
    // extra channels can then follow directly.
    if (!alpha) merged.planes.resize(plane_bytes * uint64_t(state.colors));
  }

  const uint32_t colour_slots = uint32_t(state.colors) + (alpha ? 1 : 0);
  // RGB with a merged alpha uses 4 of the 56 channels and leaves 52 for saved channels and the
  // Quick Mask.
  uint32_t free_slots = kMaxChannels - colour_slots;
  std::vector<std::string> names;
  std::vector<const raster::Surface*> extra;
  if (document.channels.size() > free_slots)
    state.notes.push_back("only " + std::to_string(free_slots) + " alpha channels fit in PSD; the rest were dropped");
  for (const auto& c : document.channels) {
    if (extra.size() == free_slots) break;
    names.push_back(c.name), extra.push_back(&c.surface);
  }
  std::optional<uint16_t> quick_mask_index;
  if (document.quick_mask) {
    if (extra.size() == free_slots) {
      state.notes.push_back("Quick Mask was dropped because the PSD channel limit was reached");
    } else {
      // The index counts from 0 over all the file's planes: after RGB, alpha and two saved
      // channels, the Quick Mask is plane 6.
      quick_mask_index = uint16_t(colour_slots + extra.size());
      names.push_back(document.quick_mask->name), extra.push_back(&document.quick_mask->surface);
    }
  }
  if (writer) bands::set_extra_planes(*writer, extra);
  // With a writer this loop runs over nothing, because the surfaces were handed over just above
  // and must not be added to the merged planes too.
  for (const auto* s : writer ? std::span<const raster::Surface* const>() : std::span(extra)) {
    const auto surface =
        s->format == state.mask_format ? *s : color::convert_surface_format(*s, state.mask_format);
    auto raw = raster::read_region_raw(surface, state.canvas);
    // A channel that cannot be read is written as zeros, since the header's channel count and the
    // names already include it.
    if (!raw) raw = std::vector<uint8_t>(plane_bytes, 0);
    // Saved channels are stored as they are even in CMYK documents, where the merged colour planes
    // are inverted.
    const uint8_t no_invert[1] = {0};
    auto plane = split_planes(*raw, 1, document.depth, no_invert);
    merged.planes.insert(merged.planes.end(), plane.front().begin(), plane.front().end());
  }
  const auto channels = uint16_t(colour_slots + extra.size());

  PsdExport result;
  auto& f = result.file;
  f.header.is_psb = state.psb;
  f.header.channels = channels;
  f.header.width = document.width;
  f.header.height = document.height;
  f.header.depth = uint16_t(8 * raster::bytes_per_sample(document.depth));
  // Only the header code and the colour mode data mark a duotone file; its pixels are those of a
  // Grayscale one.
  f.header.color_mode = duotone ? psd::PsdColorMode::from_code(8) : file_mode(mode);
  if (document.depth == SampleType::F32) f.color_mode_data = psd::PsdBytes(psd::hdr_toning_color_mode_data());
  // This cannot overwrite the 32-bit data set above, because writes_duotone turns down 32-bit
  // documents.
  if (duotone) f.color_mode_data = psd::PsdBytes(*document.duotone->psd_raw);

  const psd::ChannelLayout layout{channels, document.width, document.height, f.header.depth, state.psb};
  // Float planes are stored uncompressed and the others with RLE. With a writer, the merged
  // section of the model is left unset.
  if (!writer)
    f.merged = encode_merged(std::move(merged.planes), layout,
                             document.depth == SampleType::F32 ? psd::CompressionKind::Raw : psd::CompressionKind::Rle);

  // The names and the mask index must match the order in which the extra planes were added above.
  f.image_resources = export_image_resources(document, state, names, quick_mask_index);
  f.global_blocks = export_global_blocks(document, state);
  if (!state.records.empty()) {
    // The alpha flag passed along with the layers is the same one that decided whether the merged
    // image keeps its transparency plane.
    f.layer_info = psd::LayerInfo{std::move(state.records), alpha, std::nullopt};
    // Layers deeper than 8 bits go into a global block of their own, Lr16 or Lr32. That is why
    // kept blocks with those keys are dropped in export_global_blocks: the file would otherwise
    // hold two sets of layers.
    if (document.depth != SampleType::U8)
      f.layer_block = psd::LayerBlockOrigin{0, psd::os_type("8BIM"),
                                            document.depth == SampleType::U16 ? psd::os_type("Lr16") : psd::os_type("Lr32"),
                                            std::nullopt};
  }
  // An empty global mask is set whenever there are layers or global blocks, and left unset when
  // there are neither.
  if (f.layer_info || !f.global_blocks.empty()) f.global_mask = psd::PsdBytes();
  // The notes are moved out last because building the image resources can still add to them.
  result.notes = std::move(state.notes);
  return result;
}

}  // namespace qv::io
