/*
 * Builds document layers from parsed PSD layer records in two passes. decode_all_records fills
 * ctx.decoded in parallel: ChannelRows supplies the planes and write_channels_in_bands puts them
 * on surfaces a few rows at a time. collect_imported_layers then walks the layer tree on the
 * calling thread, picks a content type for each leaf and moves the decoded pixels, mask and notes
 * into the layer. Assembly indexes ctx.decoded by record number, so decoding has to come first.
 * Both passes share the context's byte budget, cancelled flag and callbacks, and a channel that
 * fails to decode leaves a note while the import goes on.
 */
#include "io/psd/layer_import.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "base/memory.hpp"
#include "base/text.hpp"
#include "compose/shape.hpp"
#include "io/psd/adjustment_blocks.hpp"
#include "io/psd/artboard.hpp"
#include "io/psd/blending.hpp"
#include "io/psd/descriptor_color.hpp"
#include "io/psd/effects.hpp"
#include "io/psd/fill_descriptors.hpp"
#include "io/psd/import_support.hpp"
#include "io/psd/legacy_effects.hpp"
#include "io/psd/linked_files.hpp"
#include "io/psd/placed_warp.hpp"
#include "io/psd/planes.hpp"
#include "io/psd/smart_filters.hpp"
#include "io/psd/smart_object.hpp"
#include "io/psd/type_layers.hpp"
#include "io/psd/vector_blocks.hpp"
#include "io/psd/vector_paths.hpp"
#include "vector/shape_render.hpp"

namespace qv::io {

// A failed exchange reloads `now`, so the limit is tested again against the total other threads
// left. The test subtracts from the limit because now + bytes could overflow. With a limit of 100
// and 70 used, a request for 40 fails and changes nothing, while 30 succeeds and brings the total
// to exactly 100.
bool DecodeBudget::reserve(uint64_t bytes) {
  uint64_t now = used.load();
  do {
    if (bytes > limit || now > limit - bytes) return false;
  } while (!used.compare_exchange_weak(now, now + bytes));
  return true;
}

namespace {

// Rows handled per step. For RLE channels this bounds the unpacked data held at once to 64 rows
// per channel.
constexpr int32_t kBandRows = 64;

std::string_view key_of(const psd::AdditionalInfo& b) {
  return {b.key.data(), b.key.size()};
}

// With duplicate keys the first block in the record wins. The pointer refers into the record, so
// it is valid as long as the record's block list is not changed.
const psd::AdditionalInfo* find_block(const psd::LayerRecord& r, std::string_view key) {
  for (const auto& b : r.blocks)
    if (key_of(b) == key) return &b;
  return nullptr;
}

// The first key of the list that some block carries.
template <size_t N>
std::optional<std::string_view> first_key(const psd::LayerRecord& r,
                                          const std::array<std::string_view, N>& keys) {
  // The order of the key list decides, not the order in the file: a record holding "vmsk" before
  // "vsms" still gives "vsms" for kVectorMaskKeys.
  for (auto k : keys)
    if (find_block(r, k)) return k;
  return std::nullopt;
}

// The layer's kept copy of a block, so the content and the next save share one buffer.
doc::SharedBytes kept_data(std::span<const doc::PsdBlock> kept, std::string_view key) {
  for (const auto& k : kept)
    if (std::string_view(k.key.data(), k.key.size()) == key) return k.data;
  // Null also results for keys that collect_kept_layer_blocks leaves out, since they have no kept
  // copy to share.
  return nullptr;
}

doc::SharedBytes shared_copy(const psd::AdditionalInfo& b) {
  return std::make_shared<const std::vector<uint8_t>>(b.data.to_vector());
}

bool has_channel(const psd::LayerRecord& r, int16_t id) {
  return std::ranges::any_of(r.channels, [id](const psd::ChannelData& c) { return c.id == id; });
}

const psd::LayerMask* read_mask_data(const psd::LayerRecord& r) {
  return std::get_if<psd::LayerMask>(&r.mask);
}

// Empty, inverted and oversized rectangles are all refused. Code behind this check can therefore
// cast the sides to unsigned and multiply them in 64 bits.
bool rect_usable(const psd::PsdRect& r) {
  return r.width() > 0 && r.height() > 0 && r.width() <= psd::kMaxImageSide &&
         r.height() <= psd::kMaxImageSide;
}

size_t sample_bytes(raster::SampleType t) {
  return raster::bytes_per_sample(t);
}

std::string channel_note(const std::string& name, int16_t id, const psd::PsdError& e) {
  return fmt::format("layer \"{}\": channel {} could not be decoded ({}); treated as empty", name, id,
                     e.text());
}

std::string too_large_note(const std::string& name, const psd::PsdRect& r) {
  return fmt::format("layer \"{}\": {} x {} pixels are more than one import can hold; imported as empty",
                     name, r.width(), r.height());
}

}  // namespace

// Nullopt means the record has no such channel. A channel that exists but cannot be read comes
// back as a ChannelRows in the failed state, carrying its note. RLE data is only indexed here and
// unpacked later by band; other data is decoded whole at once.
std::optional<ChannelRows> ChannelRows::open(const PsdImportContext& ctx, const psd::LayerRecord& r,
                                             int16_t id, const std::string& name) {
  const auto it = std::ranges::find(r.channels, id, &psd::ChannelData::id);
  if (it == r.channels.end()) return std::nullopt;
  const auto& h = ctx.file->header;
  const psd::PsdRect rect = psd::channel_rect(r, id);
  // A negative width counts as 0 and a depth below 8 as one byte per sample. A row 100 samples
  // wide takes 200 bytes at depth 16.
  const uint64_t row_bytes = uint64_t(std::max<int64_t>(rect.width(), 0)) * std::max(1, h.depth / 8);
  // The name is captured by value because the callback may run long after this call, when a later
  // band fails.
  Describe describe = [name, id](const psd::PsdError& e) { return channel_note(name, id, e); };
  // Row-wise reading sizes its offset table from the height, so it is limited to rectangles with
  // sides in range. Others go to decode_layer_channel below.
  const bool rle = it->compression && it->compression->kind == psd::CompressionKind::Rle &&
                   rect.width() >= 0 && rect.height() >= 0 && rect.width() <= psd::kMaxImageSide &&
                   rect.height() <= psd::kMaxImageSide;
  if (rle)
    return from_rle(it->data.span(), uint64_t(rect.height()), row_bytes, h.is_psb ? 4 : 2,
                    std::move(describe));
  ChannelRows rows;
  rows.describe_ = std::move(describe);
  rows.row_bytes_ = row_bytes;
  auto plane = psd::decode_layer_channel(r, id, h.depth, h.is_psb);
  if (plane) {
    rows.owned_ = std::move(*plane);
    // whole_ views the heap buffer of owned_. Moving the object carries that buffer along, but a
    // copied object would still view the source's buffer.
    rows.whole_ = rows.owned_;
  } else {
    rows.fail(plane.error());
  }
  return rows;
}

ChannelRows ChannelRows::from_plane(std::vector<uint8_t> plane, uint64_t row_bytes) {
  ChannelRows rows;
  rows.owned_ = std::move(plane);
  rows.whole_ = rows.owned_;
  rows.row_bytes_ = row_bytes;
  return rows;
}

// Nothing is copied: the caller's bytes have to outlive the returned object.
ChannelRows ChannelRows::from_view(std::span<const uint8_t> plane, uint64_t row_bytes) {
  ChannelRows rows;
  rows.whole_ = plane;
  rows.row_bytes_ = row_bytes;
  return rows;
}

// The data starts with one big-endian byte count per row, followed by the packed rows back to
// back. With 300 rows and two-byte counts the table is 600 bytes, so row 0 starts at offset 600.
// Both size checks run before index_rows allocates its offsets, so a short input cannot claim a
// large table.
ChannelRows ChannelRows::from_rle(std::span<const uint8_t> data, uint64_t rows, uint64_t row_bytes,
                                  uint64_t count_size, Describe describe) {
  ChannelRows c;
  c.data_ = data;
  c.row_bytes_ = row_bytes;
  c.describe_ = std::move(describe);
  const uint64_t table = rows * count_size;
  // Size after unpacking. Two packed bytes give at most 128, a ratio of 64 to 1, and the check
  // rounds up: 6,400 expected bytes need at least 100 packed ones, 6,401 need 101.
  const uint64_t expected = rows * row_bytes;
  if (table > data.size()) {
    c.fail(psd::PsdError::eof(0, table - data.size()));
  } else if (data.size() - table < expected / 64 + (expected % 64 != 0)) {
    // A PackBits pair expands to at most 128 bytes.
    c.fail(psd::PsdError::decompression("RLE data too short for declared size"));
  } else {
    c.index_rows(data.first(table), table, rows, count_size);
  }
  return c;
}

// For counts stored apart from the packed rows; `first` is the offset of the first row within
// `data`. The counts are read without a bounds check, so the caller must supply at least rows *
// count_size bytes of them.
ChannelRows ChannelRows::from_rle_rows(std::span<const uint8_t> data, std::span<const uint8_t> counts,
                                       uint64_t first, uint64_t rows, uint64_t row_bytes, uint64_t count_size,
                                       Describe describe) {
  ChannelRows c;
  c.data_ = data;
  c.row_bytes_ = row_bytes;
  c.describe_ = std::move(describe);
  c.index_rows(counts, first, rows, count_size);
  return c;
}

// Sums the byte counts into offsets so that band can start at any row. Row r occupies starts_[r]
// up to starts_[r + 1]; counts of 5 and 3 with first = 4 give the offsets 4, 9 and 12.
void ChannelRows::index_rows(std::span<const uint8_t> counts, uint64_t first, uint64_t rows,
                             uint64_t count_size) {
  // The extra entry marks the end of the last row. It also makes starts_ non-empty even for zero
  // rows, which is how band tells indexed data from a plane decoded whole.
  starts_.resize(rows + 1);
  uint64_t pos = first;
  for (uint64_t r = 0; r < rows; ++r) {
    const uint8_t* p = counts.data() + r * count_size;
    const uint64_t n = count_size == 4
                           ? (uint64_t(p[0]) << 24 | uint64_t(p[1]) << 16 | uint64_t(p[2]) << 8 | p[3])
                           : (uint64_t(p[0]) << 8 | p[1]);
    // The min keeps the subtraction from wrapping when pos lies past the data. On failure the
    // remaining offsets stay 0, but band checks failed_ before it looks at them.
    if (n > data_.size() - std::min<uint64_t>(pos, data_.size())) {
      fail(psd::PsdError::eof(pos, pos + n - data_.size()));
      return;
    }
    starts_[r] = pos;
    pos += n;
  }
  starts_[rows] = pos;
}

// Failure is permanent for the channel: band returns early from then on, so a channel yields at
// most one note.
void ChannelRows::fail(const psd::PsdError& e) {
  if (describe_) notes_.push_back(describe_(e));
  failed_ = true;
}

// Returns the bytes of rows y0 up to y0 + n. For RLE data the span points into buffer_, which the
// next call overwrites, so the caller must finish with one band before asking for another. Once a
// row fails, this and later bands return nullopt, while bands already handed out are unaffected.
std::optional<std::span<const uint8_t>> ChannelRows::band(uint64_t y0, uint64_t n) {
  if (failed_) return std::nullopt;
  if (starts_.empty()) {  // decoded whole; a short plane gives what it holds
    // Both ends are clamped to the plane. With 1,000 bytes held, 100 per row, y0 = 8 and n = 4,
    // the result is bytes 800 to 999, two rows instead of four.
    const uint64_t from = std::min<uint64_t>(whole_.size(), y0 * row_bytes_);
    return whole_.subspan(from, std::min<uint64_t>(whole_.size() - from, n * row_bytes_));
  }
  buffer_.resize(n * row_bytes_);
  for (uint64_t r = 0; r < n && y0 + r + 1 < starts_.size(); ++r) {
    const uint64_t at = starts_[y0 + r];
    auto ok = psd::packbits_decode_row(data_.subspan(at, starts_[y0 + r + 1] - at),
                                       std::span<uint8_t>(buffer_).subspan(r * row_bytes_, row_bytes_));
    if (!ok) {
      fail(ok.error());
      return std::nullopt;
    }
  }
  // Handing back assumes that bands are requested from top to bottom, because rows above the
  // current band may no longer be readable afterwards.
  if (hand_back_) {
    // Everything before the next band's first row has been read; discard_pages keeps the partial pages
    // at both ends, so the page the next band starts on is handed back with that band.
    const uint64_t read = starts_[std::min<uint64_t>(y0 + n, starts_.size() - 1)];
    if (read > handed_back_) {
      const uintptr_t at = reinterpret_cast<uintptr_t>(data_.data());
      base::discard_pages(const_cast<uint8_t*>(data_.data()) + handed_back_, size_t(read - handed_back_));
      // Whole pages up to `read` are gone; the next hand-back starts at the page that holds `read`, or
      // still at the plane's start while that page also holds bytes before the plane.
      const uintptr_t page = (at + read) & ~uintptr_t{4095};
      // With the data at address 10,000 and read = 5,000, the address 15,000 lies in the page at
      // 12,288, so the next hand-back starts at offset 2,288. With read = 1,000 the page at 8,192
      // begins before the data and the offset stays as it was.
      if (page >= at) handed_back_ = std::max<uint64_t>(handed_back_, page - at);
    }
  }
  return std::span<const uint8_t>(buffer_);
}

namespace {}  // namespace

// Notes are moved out in channel order, so their order does not depend on which thread finished
// first. Clearing the lists keeps a second call from reporting them again.
void take_notes(std::span<std::optional<ChannelRows>> channels, std::vector<std::string>& notes) {
  for (auto& c : channels)
    if (c) {
      for (auto& note : c->notes()) notes.push_back(std::move(note));
      c->notes().clear();
    }
}

// Reads, interleaves and writes the rectangle from top to bottom, so 150 rows go as bands of 64,
// 64 and 22. `defaults` and `invert` have one entry per channel, in the same order as `channels`.
// An absent or failed channel gives no view for the band, and its default sample is used instead.
// The rectangle must already have passed the size checks.
void write_channels_in_bands(raster::Surface& surface, const psd::PsdRect& rect,
                             std::span<std::optional<ChannelRows>> channels,
                             std::span<const std::vector<uint8_t>> defaults, std::span<const uint8_t> invert,
                             const std::function<void(std::span<uint8_t>)>& fix,
                             std::vector<std::string>& notes) {
  const raster::SampleType type = surface.format.sample;
  const uint64_t width = uint64_t(rect.width());
  std::vector<std::optional<std::span<const uint8_t>>> views(channels.size());
  for (int64_t y0 = 0; y0 < rect.height(); y0 += kBandRows) {
    const uint64_t rows = uint64_t(std::min<int64_t>(kBandRows, rect.height() - y0));
    // Each task touches one channel and one view, so no locking is needed. The views point into
    // the channels' own buffers, so the band is interleaved before the loop asks for the next one.
    tbb::parallel_for(size_t{0}, channels.size(), [&](size_t i) {
      views[i] = channels[i] ? channels[i]->band(uint64_t(y0), rows) : std::nullopt;
    });
    auto band = interleave_planes(views, defaults, width * rows, type, invert);
    // Runs on interleaved pixels, before they reach the surface.
    if (fix) fix(band);
    const geom::Rect area{rect.left, int32_t(rect.top + y0), rect.right,
                          int32_t(rect.top + y0 + int64_t(rows))};
    auto written = raster::write_region_raw(surface, area, band);
    if (!written) break;  // the rectangle was checked against the limits before anything was decoded
  }
  raster::drop_default_tiles(surface);
  // Collected after the loop because a channel can fail in any band.
  take_notes(channels, notes);
}

namespace {

// A false result has already charged the budget, so this is asked once per surface. The rectangle
// must be usable, as its sides are cast to unsigned. A 1,000 x 500 layer with four 8-bit planes
// charges 2,000,000 bytes. With a null budget only the per-plane pixel limit applies.
bool over_budget(const PsdImportContext& ctx, const psd::PsdRect& r, size_t planes, raster::SampleType type) {
  const uint64_t pixels = uint64_t(r.width()) * uint64_t(r.height());
  if (pixels > kMaxImportPlanePixels) return true;
  return ctx.budget && !ctx.budget->reserve(pixels * planes * sample_bytes(type));
}

bool is_folder_record(const psd::LayerRecord& r) {
  const auto d = psd::layer_section_divider(r);
  return d && d->kind != psd::SectionKind::PlainLayer && d->kind != psd::SectionKind::UnknownKind;
}

constexpr std::array<std::string_view, 3> kFillKeys{"SoCo", "GdFl", "PtFl"};
constexpr std::array<std::string_view, 2> kVectorMaskKeys{"vsms", "vmsk"};
// Adding a key here has two effects: decode_all_records stops decoding pixels for records that
// carry it, and import_leaf treats those records as adjustments before trying another kind.
constexpr std::array<std::string_view, 16> kAdjustmentKeys{"levl", "curv", "hue2", "brit", "nvrt", "thrs",
                                                           "post", "expA", "vibA", "blnc", "mixr", "grdm",
                                                           "phfl", "selc", "blwh", "clrL"};
constexpr std::array<std::string_view, 3> kPlacedKeys{"SoLd", "PlLd", "SoLE"};

}  // namespace

// Decodes the colour channels and the transparency channel into one interleaved surface. An
// unusable rectangle, a refused budget or the failure of every channel gives back the new,
// unwritten surface; the last two leave notes. If at least one channel opens, the others fall back
// to their defaults.
raster::Surface decode_layer_pixels(const PsdImportContext& ctx, const psd::LayerRecord& record,
                                    const std::string& name, std::vector<std::string>& notes, bool hand_back) {
  raster::Surface surface = raster::new_surface(ctx.layer_format);
  const psd::PsdRect& r = record.rect;
  if (!rect_usable(r)) return surface;
  const size_t n = ctx.color_channels;
  if (over_budget(ctx, r, n + 1, ctx.layer_format.sample)) {
    notes.push_back(too_large_note(name, r));
    return surface;
  }
  std::vector<std::optional<ChannelRows>> channels(n + 1);
  for (size_t i = 0; i <= n; ++i) {
    // With three colour channels, i = 0, 1 and 2 ask for ids 0, 1 and 2, and i = 3 asks for -1,
    // the transparency.
    channels[i] = ChannelRows::open(ctx, record, i < n ? int16_t(i) : int16_t(-1), name);
    if (hand_back && channels[i]) channels[i]->hand_back_as_read();
  }
  // Defaults alone would fill the rectangle with opaque pixels, so nothing is written. The notes
  // are taken here because write_channels_in_bands is not reached.
  if (std::ranges::none_of(channels, [](const auto& c) { return c && !c->failed(); })) {
    take_notes(channels, notes);
    return surface;
  }

  const raster::SampleType type = ctx.layer_format.sample;
  // Absent colour reads as zero but absent transparency as opaque, so a layer without channel -1
  // is fully visible. For CMYK the colour planes are inverted while the transparency plane is not.
  std::vector<std::vector<uint8_t>> defaults(n, zero_sample(type));
  defaults.push_back(opaque_sample(type));
  std::vector<uint8_t> invert(n, ctx.cmyk ? 1 : 0);
  invert.push_back(0);
  std::function<void(std::span<uint8_t>)> fix;
  // The count passed is n + 1 because the transparency sample sits among the colour samples of
  // each pixel.
  if (ctx.layer_format.mode == raster::ColorMode::Lab && type == raster::SampleType::U16)
    fix = [n](std::span<uint8_t> s) { rescale_lab_ab16(s, n + 1, LabDirection::FileToDocument); };
  write_channels_in_bands(surface, r, channels, defaults, invert, fix, notes);
  return surface;
}

namespace {

// The channel a pixel mask comes from: -3 with the real-mask part, else -2; its rectangle, flags and
// colour outside the rectangle.
struct MaskSource {
  int16_t id = 0;
  psd::PsdRect rect;
  uint8_t flags = 0, fill = 0;
};

// Channel -3 counts only together with the real-mask part, which holds its rectangle and flags.
// Without that part the choice falls to -2, and without -2 the record has no mask.
std::optional<MaskSource> mask_source(const psd::LayerRecord& record) {
  const psd::LayerMask* data = read_mask_data(record);
  if (!data || record.channels.empty()) return std::nullopt;
  if (has_channel(record, -3) && data->real)
    return MaskSource{-3, data->real->rect, data->real->flags, data->real->background};
  if (has_channel(record, -2)) return MaskSource{-2, data->rect, data->flags, data->default_color};
  return std::nullopt;
}

}  // namespace

// Nullopt means the record has no mask. A mask whose pixels are too large, unusable or not wanted
// still comes back with its flags, density and feather, over a surface holding just the outside
// colour. decode_all_records passes decode_pixels = false once it has refused the pixels and
// written the note itself.
std::optional<doc::Mask> decode_layer_mask(const PsdImportContext& ctx, const psd::LayerRecord& record,
                                           const std::string& name, std::vector<std::string>& notes,
                                           bool decode_pixels) {
  const auto source = mask_source(record);
  if (!source) return std::nullopt;
  const auto [id, rect, flags, fill] = *source;
  const psd::LayerMask* data = read_mask_data(record);
  doc::Mask mask;
  // The surface default stands for everything outside the stored rectangle: a byte of 255 becomes
  // 1.0 and 0 becomes 0.0.
  const float fill_value = fill / 255.0f;
  mask.surface = raster::new_surface_with_default(ctx.mask_format, std::span<const float>(&fill_value, 1));
  if (rect_usable(rect) && decode_pixels) {
    if (over_budget(ctx, rect, 1, ctx.mask_format.sample)) {
      notes.push_back(too_large_note(name, rect));
    } else {
      std::array<std::optional<ChannelRows>, 1> channel{ChannelRows::open(ctx, record, id, name)};
      const std::array<std::vector<uint8_t>, 1> defaults{zero_sample(ctx.mask_format.sample)};
      const std::array<uint8_t, 1> invert{0};
      write_channels_in_bands(mask.surface, rect, channel, defaults, invert, {}, notes);
    }
  }
  const auto& params = data->params;
  // Absent parameters mean full density and no feather. A stored density of 51 becomes 0.2.
  mask.density = params && params->user_density ? *params->user_density / 255.0f : 1.0f;
  mask.feather = params && params->user_feather ? float(*params->user_feather) : 0.0f;
  // Both bits are negative: 2 disables the mask and 1 unlinks it, so flags of 0 give an enabled,
  // linked mask.
  mask.enabled = !(flags & 2);
  mask.linked = !(flags & 1);
  return mask;
}

// There are three outcomes: a mask, nullopt when the record stores none or it has no content, and
// an error text that the caller turns into a note.
base::expected<std::optional<doc::Mask>, std::string> decode_filter_mask(const psd::FilterEffect& record,
                                                                         raster::SampleType sample,
                                                                         bool enabled, bool linked) {
  if (!record.extra) return std::nullopt;
  const psd::PsdRect& r = record.extra->first;
  const auto undecodable = [] {
    return base::unexpected<std::string>("the smart filter mask could not be decoded");
  };
  // These limits come before decoding because the sides are cast to unsigned and the depth to
  // uint16_t, where a value out of range would change silently.
  if (r.width() < 0 || r.height() < 0 || r.width() > psd::kMaxImageSide || r.height() > psd::kMaxImageSide ||
      record.depth > 65535 || uint64_t(r.width()) * uint64_t(r.height()) > kMaxImportPlanePixels)
    return undecodable();
  auto plane =
      psd::decode_filter_effects_plane(record.extra->second.data, record.extra->second.compression,
                                       uint64_t(r.width()), uint64_t(r.height()), uint16_t(record.depth));
  if (!plane) return undecodable();
  const uint32_t bits = 8 * raster::bytes_per_sample(sample);
  // The plane goes to the surface without conversion, so its depth has to equal the document's
  // sample size exactly.
  if (record.depth != bits) {
    static constexpr std::array<const char*, 3> kNames{"U8", "U16", "F32"};
    return base::unexpected<std::string>(fmt::format("the smart filter mask is {}-bit in a {} document",
                                                     record.depth, kNames[size_t(sample) % 3]));
  }
  doc::Mask mask;
  // Outside the stored rectangle the filter mask is white.
  const float white = 1.0f;
  mask.surface = raster::new_surface_with_default({raster::ColorMode::Grayscale, sample, false},
                                                  std::span<const float>(&white, 1));
  std::array<std::optional<ChannelRows>, 1> channel{
      ChannelRows::from_plane(std::move(*plane), uint64_t(r.width()) * raster::bytes_per_sample(sample))};
  const std::array<std::vector<uint8_t>, 1> defaults{zero_sample(sample)};
  const std::array<uint8_t, 1> invert{0};
  // A channel made by from_plane has no describe callback and so produces no notes; the list just
  // satisfies the call.
  std::vector<std::string> unused;
  write_channels_in_bands(mask.surface, r, channel, defaults, invert, {}, unused);
  const geom::Rect bounds = raster::surface_content_bounds(mask.surface);
  if (bounds.x1 <= bounds.x0 || bounds.y1 <= bounds.y0) return std::nullopt;
  mask.enabled = enabled;
  mask.linked = linked;
  return mask;
}

// A serial pass settles which records may take memory, then the records are decoded in parallel.
// Each task writes only its own entry of ctx.decoded, so the entries need no lock. The file must
// have layer_info, which is read here without a check.
void decode_all_records(PsdImportContext& ctx) {
  const auto& records = ctx.file->layer_info->layers;
  ctx.decoded.assign(records.size(), {});
  // The budget is given out in record order first, so which layers fit never depends on the threads.
  std::vector<uint8_t> wants_pixels(records.size()), refused(records.size());
  const size_t spp = ctx.color_channels + 1;
  // Answers true for rectangles the decoder turns down by itself, so a refused bit stands for the
  // shared budget alone.
  auto fits = [&](const psd::PsdRect& r, uint64_t planes, raster::SampleType type) {
    if (!rect_usable(r)) return true;
    const uint64_t pixels = uint64_t(r.width()) * uint64_t(r.height());
    if (pixels > kMaxImportPlanePixels) return true;  // refused by the per-plane limit, with its note
    return !ctx.budget || ctx.budget->reserve(pixels * planes * sample_bytes(type));
  };
  for (size_t i = 0; i < records.size(); ++i) {
    const psd::LayerRecord& r = records[i];
    // Adjustment layers and folders carry no pixels of their own.
    wants_pixels[i] = !is_folder_record(r) && !first_key(r, kAdjustmentKeys);
    // Bit 1 refuses the pixels and bit 2 the mask, so a value of 3 refuses both and a layer can
    // lose its pixels yet keep its mask. A failed claim takes nothing, so a smaller record further
    // on may still fit.
    if (wants_pixels[i] && !fits(r.rect, spp, ctx.layer_format.sample)) refused[i] |= 1;
    if (const auto m = mask_source(r); m && !fits(m->rect, 1, ctx.mask_format.sample)) refused[i] |= 2;
  }
  // With no budget in the context, over_budget does not charge the same planes a second time. The
  // pointer is put back after the loop because build_shape still claims memory for the shapes it
  // draws.
  DecodeBudget* const budget = std::exchange(ctx.budget, nullptr);  // reserved above
  // Records go to the pool a slice at a time, so a cancel request (asked on this thread) is heard
  // between slices rather than after the whole file.
  constexpr size_t kSlice = 32;
  for (size_t from = 0; from < records.size() && !ctx.cancelled; from += kSlice) {
    if (ctx.callbacks.cancel_requested()) {
      // Entries of later slices stay default-constructed. The flag stays set, and
      // collect_imported_layers tests it before it touches a record.
      ctx.cancelled = true;
      break;
    }
    tbb::parallel_for(from, std::min(records.size(), from + kSlice), [&](size_t i) {
      const psd::LayerRecord& r = records[i];
      DecodedRecord& out = ctx.decoded[i];
      const std::string name = psd::layer_display_name(r);
      if (refused[i] & 1) {
        // An empty surface is stored rather than none, because LayerBuild::pixels would otherwise
        // decode the refused record after all.
        out.pixels = raster::new_surface(ctx.layer_format);
        out.notes.push_back(too_large_note(name, r.rect));
      } else if (wants_pixels[i]) {
        out.pixels = decode_layer_pixels(ctx, r, name, out.notes, ctx.hand_back_channels);
        // Nothing reads a pixel layer's colour and transparency channels again (its masks and blocks
        // are read later): their pages go back now. The whole pages inside each span only, so bytes
        // beside them keep their values; the buffer is the open's alone (PsdImportContext).
        if (ctx.hand_back_channels)
          for (const psd::ChannelData& c : r.channels)
            if (c.id >= -1 && !c.data.empty())
              base::discard_pages(const_cast<uint8_t*>(c.data.data()), size_t(c.data.size()));
      }
      if (refused[i] & 2) {
        out.notes.push_back(too_large_note(name, mask_source(r)->rect));
        out.mask = decode_layer_mask(ctx, r, name, out.notes, /*decode_pixels=*/false);
      } else {
        out.mask = decode_layer_mask(ctx, r, name, out.notes);
      }
    });
  }
  ctx.budget = budget;
}

namespace {

// Working state for importing one leaf, shared by the build functions. It refers to the context
// and the record, and the index ties it to the matching ctx.decoded entry.
struct LayerBuild {
  PsdImportContext& ctx;
  const psd::LayerRecord& record;
  size_t index;
  std::string name;
  std::vector<doc::PsdBlock> kept;  // what the layer keeps for the next save

  DecodedRecord& decoded() { return ctx.decoded[index]; }

  // Moves the decoded surface out, so it is meant to be called once per layer; a second call would
  // receive a moved-from surface. A record without a stored surface is decoded here instead, which
  // charges the budget then in the context.
  raster::Surface pixels() {
    auto& d = decoded();
    if (d.pixels) return std::move(*d.pixels);
    return decode_layer_pixels(ctx, record, name, d.notes);
  }

  // Flag 8 marks a mask that was rendered from other data, such as a vector mask. When a real -3
  // mask exists, mask_source picked that one, so it must not be dropped as a rendering.
  bool mask_rendered_from_other_data() const {
    const auto* m = read_mask_data(record);
    return m && (m->flags & 8) && !(has_channel(record, -3) && m->real);
  }
};

// Takes effects from the descriptor blocks first, then stores the raw bytes, and turns to the
// older "lrFX" block only when the record has no descriptor block at all. Folder records do not
// use "lrFX".
void apply_effects(doc::Layer& layer, const psd::LayerRecord& r, const std::string& name,
                   std::vector<std::string>& notes) {
  // The first block that reads gives the items: a damaged "lmfx" must not hide a readable "lfx2".
  const psd::AdditionalInfo* first_found = nullptr;
  bool read = false;
  for (auto key : {"lmfx", "lfx2", "lfxs"}) {
    const auto* b = find_block(r, key);
    if (!b) continue;
    if (!first_found) first_found = b;
    std::vector<std::string> refused;
    if (auto fx = read_effects_block(b->data.span(), &refused)) {
      // A document holding a non-finite number could never be saved again: such values took their
      // defaults, and the user hears which effect changed.
      for (const std::string& effect : refused)
        notes.push_back(fmt::format("layer \"{}\": effect {}: a value that is not a finite number was replaced by its default",
                                    name, effect));
      layer.effects.items = std::move(fx->items);
      layer.effects.enabled = fx->enabled;
      read = true;
      break;
    }
  }
  // Blocks were found but none could be read: the effect list is left empty, yet the on/off switch
  // is still taken from the first block found.
  if (first_found && !read) {
    layer.effects.items.clear();
    layer.effects.enabled = effects_master_switch(first_found->data.span());
  }
  // The raw bytes come from "lfx2" or "lfxs" even when the items were read from "lmfx". An "lmfx"
  // block is not filtered by collect_kept_layer_blocks, so it stays with the kept blocks.
  const auto* raw = find_block(r, "lfx2");
  if (!raw) raw = find_block(r, "lfxs");
  if (raw) {
    layer.effects.psd_raw = shared_copy(*raw);
    doc::record_psd_import(layer.effects);
  }
  // The test is on a block being found, not read, so a damaged descriptor block does not bring the
  // older effects back.
  if (!first_found) {
    const auto* legacy = find_block(r, "lrFX");
    if (legacy && !is_folder_record(r)) {
      if (auto fx = read_legacy_effects_block(legacy->data.span())) {
        layer.effects.items = std::move(fx->items);
        layer.effects.enabled = fx->enabled;
      }
    }
  }
}

// Fills in what leaves and groups have in common, after the caller has set the content. Opacity
// bytes map to 0 to 1, so 51 becomes 0.2. An unknown blend key becomes Normal with a note.
void apply_record_attributes(PsdImportContext& ctx, doc::Layer& layer, const psd::LayerRecord& r,
                             const std::string& name, std::optional<psd::PsdBlendMode> blend_override,
                             std::optional<doc::Mask> mask) {
  layer.visible = !(r.flags & 2);
  layer.opacity = r.opacity / 255.0f;
  layer.fill_opacity = psd::layer_fill_opacity(r) / 255.0f;
  layer.clipped = r.clipping != 0;
  // A group's divider names the mode the folder record's own key may not (pass-through).
  const psd::PsdBlendMode key = blend_override.value_or(r.blend_mode);
  if (auto mode = key.mode()) {
    layer.blend = *mode;
  } else {
    layer.blend = color::BlendMode::Normal;
    ctx.notes.push_back(fmt::format("layer \"{}\": unknown blend mode {}; using Normal", name,
                                    base::utf8_lossy(std::string_view(key.key.data(), key.key.size()))));
  }
  for (const auto& b : r.blocks) {
    const auto k = key_of(b);
    if (k != "lspf" && k != "lclr") continue;
    auto decoded = psd::decode_simple_block(b);
    if (!decoded || !*decoded) continue;
    if (const auto* p = std::get_if<psd::ProtectionBlock>(&**decoded)) {
      // Each lock is one bit of the flags, so a value of 5 locks transparency and position.
      layer.locks.transparency = p->flags & 1;
      layer.locks.pixels = p->flags & 2;
      layer.locks.position = p->flags & 4;
      layer.locks.artboard = p->flags & 16;
      layer.locks.all = p->flags & 0x80000000u;
    } else if (const auto* c = std::get_if<psd::SheetColorBlock>(&**decoded)) {
      // Labels have the indices 0 to 7; a larger one would be an invalid enum value and becomes
      // None.
      layer.label = c->index < 8 ? doc::LayerLabel(c->index) : doc::LayerLabel::None;
    }
  }
  // Has to follow the loop, since a "lspf" block assigns this lock and would clear what the record
  // flag sets.
  if (r.flags & 1) layer.locks.transparency = true;
  apply_effects(layer, r, name, ctx.notes);
  // Two doubles take 16 bytes, so the size test is what permits both results to be dereferenced
  // unchecked. Braced initialisers are evaluated left to right, which keeps the two reads in file
  // order.
  if (const auto* fxrp = find_block(r, "fxrp"); fxrp && fxrp->data.size() >= 16) {
    psd::PsdCursor c{fxrp->data.span(), 0, nullptr};
    const std::array<double, 2> point{*psd::read_f64(c), *psd::read_f64(c)};
    if (std::isfinite(point[0]) && std::isfinite(point[1]))
      layer.effects.reference = point;
    else
      ctx.notes.push_back(fmt::format("layer \"{}\": the effects reference point is not finite; it was dropped", name));
  }
  if (const auto* brst = find_block(r, "brst"))
    layer.excluded_channels = channel_restrictions_from_bytes(brst->data.span());
  layer.blend_if = blend_ranges_from_bytes(r.blending_ranges.span());
  layer.psd_id = psd::layer_record_id(r);
  layer.mask = std::move(mask);
}

// Must run after apply_record_attributes, because it may drop the mask set there. "vsms" is
// preferred to "vmsk", and an absent or unreadable block leaves the layer as it is, its pixel mask
// included.
void apply_vector_mask_block(const PsdImportContext& ctx, doc::Layer& layer, const psd::LayerRecord& r) {
  const psd::AdditionalInfo* b = find_block(r, "vsms");
  if (!b) b = find_block(r, "vmsk");
  if (!b) return;
  auto block = read_path_block(b->data.span(), ctx.file->header.width, ctx.file->header.height);
  if (!block) return;
  vector::VectorMask vm;
  vm.path = std::move(block->path);
  // For a path without subpaths the flag is turned round: not inverted in the block becomes
  // inverted in the document, and the reverse.
  if (vm.path.subpaths.empty()) vm.path.inverted = !vm.path.inverted;
  // These bits sit one place higher than in the layer mask flags: 4 disables and 2 unlinks.
  vm.enabled = !(block->flags & 4);
  vm.linked = !(block->flags & 2);
  if (const auto* m = read_mask_data(r); m && m->params) {
    if (m->params->vector_density) vm.density = *m->params->vector_density / 255.0f;
    if (m->params->vector_feather) vm.feather = float(*m->params->vector_feather);
  }
  const auto* m = read_mask_data(r);
  // A pixel mask rendered from other data would hide the same area a second time next to the
  // vector mask, so it goes. A real -3 mask stays.
  if (m && (m->flags & 8) && !(has_channel(r, -3) && m->real)) layer.mask.reset();
  layer.vector_mask = std::move(vm);
}

std::optional<vector::Fill> read_fill_block(const psd::LayerRecord& r, std::string_view key) {
  const auto* b = find_block(r, key);
  if (!b) return std::nullopt;
  return read_block_descriptor(key, b->data.span());
}

// A density of 255 and a feather of 0 have no effect, so they count as not set. import_leaf uses
// the answer to choose between a fill layer and a shape.
bool has_vector_mask_params(const psd::LayerRecord& r) {
  const auto* m = read_mask_data(r);
  return m && m->params &&
         ((m->params->vector_density && *m->params->vector_density != 255) ||
          (m->params->vector_feather && *m->params->vector_feather > 0));
}

// Collects fill, path and stroke data into a shape and attaches a cached rendering. The cache is
// the record's own pixels when it has any; otherwise the shape is drawn over the whole canvas if
// the limits allow. Without a vector mask key, psd_raw is left unset.
vector::ShapeContent build_shape(LayerBuild& b, std::optional<std::string_view> fill_key,
                                 std::optional<std::string_view> vmask_key) {
  const auto& header = b.ctx.file->header;
  vector::ShapeContent shape;
  if (fill_key) shape.fill = read_fill_block(b.record, *fill_key);
  raster::Surface pixels = b.pixels();
  const BlockLookup lookup = [&](std::string_view key) -> std::optional<std::vector<uint8_t>> {
    const auto* blk = find_block(b.record, key);
    if (!blk) return std::nullopt;
    return blk->data.to_vector();
  };
  read_shape_blocks(shape, lookup, header.width, header.height, b.ctx.resolution);
  // Needs the path that read_shape_blocks has just filled in. An inverted path without subpaths
  // still covers the canvas, so it counts as something to draw.
  const bool drawn = !shape.path.subpaths.empty() || shape.path.inverted;
  const uint64_t canvas = uint64_t(header.width) * header.height;
  if (!rect_usable(b.record.rect) && drawn) {
    // No stored pixels: draw the fill and the stroke, as the layer shows them, when the canvas fits.
    const uint64_t bytes = canvas * raster::bytes_per_pixel(b.ctx.layer_format);
    // The pixel limit is tested first, so a canvas that is too large charges nothing. A 2,000 x
    // 1,000 canvas at 4 bytes per pixel charges 8,000,000 bytes.
    if (canvas <= kMaxImportPlanePixels && (!b.ctx.budget || b.ctx.budget->reserve(bytes))) {
      try {
        pixels = compose::rasterize_shape(shape, b.ctx.layer_format,
                                          geom::Rect{0, 0, int32_t(header.width), int32_t(header.height)},
                                          b.ctx.patterns);
      } catch (const std::bad_alloc&) {
        // The shape is still imported, with the empty cache and a note. PsdRect lists top, left,
        // bottom, right, so height comes before width here, unlike in the geom::Rect above.
        b.decoded().notes.push_back(
            too_large_note(b.name, {0, 0, int32_t(header.height), int32_t(header.width)}));
      }
    } else {
      b.decoded().notes.push_back(
          too_large_note(b.name, {0, 0, int32_t(header.height), int32_t(header.width)}));
    }
  }
  shape.cache = std::move(pixels);
  if (vmask_key) shape.psd_raw = kept_data(b.kept, *vmask_key);
  return shape;
}

// The record must have a "TySh" block, which is dereferenced unchecked; import_leaf tests for it
// before calling.
doc::TextContent build_text(LayerBuild& b) {
  const auto* tysh = find_block(b.record, "TySh");
  doc::TextContent text = read_type_layer_block(tysh->data.span(), b.ctx.resolution,
                                                b.ctx.global_text ? &*b.ctx.global_text : nullptr);
  text.cache = b.pixels();
  text.psd_raw = kept_data(b.kept, "TySh");
  return text;
}

// A placed layer: its geometry and warp from the placed block, its smart filters and their mask from
// the smart-object descriptor, the file's pixels as the cached rendering, and the file it was placed
// from found among the document's embedded or linked files by its unique id.
doc::SmartObject build_smart(LayerBuild& b, std::string_view placed_key) {
  const psd::LayerRecord& r = b.record;
  doc::SmartObject smart;
  const auto* placed = find_block(r, placed_key);
  const PlacedGeometry geometry = read_placed_layer_info(placed_key, placed->data.span());
  smart.transform = geometry.transform;
  smart.warp = warp_from_placed_block(placed_key, placed->data.span());

  std::optional<SmartObjectBlock> block;
  // "SoLE" is read only if "SoLd" has not already given a block.
  for (const std::string_view key : {std::string_view("SoLd"), std::string_view("SoLE")})
    if (const auto* blk = find_block(r, key); blk && !block) block = read_smart_object_block(blk->data.span());
  SmartFilterStack stack;
  if (block && block->filters) stack = *block->filters;
  smart.smart_filters = std::move(stack.filters);
  smart.filters_enabled = stack.enabled;
  smart.filter_cache_attempt = stack.cache_attempt;
  // The mask belongs to the filters, so a layer without filters does not look for one. Records are
  // matched by the id of the placed object.
  if (!smart.smart_filters.empty() && block) {
    const auto record = std::find_if(b.ctx.filter_masks.begin(), b.ctx.filter_masks.end(),
                                     [&](const psd::FilterEffect& e) { return e.id == block->placed_id; });
    if (record != b.ctx.filter_masks.end()) {
      auto mask = decode_filter_mask(*record, b.ctx.layer_format.sample, stack.mask_enabled, stack.mask_linked);
      // Success can still mean that no mask is stored, which leaves filter_mask empty without a
      // note. Only an error is reported.
      if (mask)
        smart.filter_mask = std::move(*mask);
      else
        b.ctx.notes.push_back(fmt::format("layer \"{}\": {}; the filter mask was ignored", b.name, mask.error()));
    }
  }
  smart.cache = b.pixels();
  smart.psd_raw = kept_data(b.kept, placed_key);
  // When no file matches the identity, `source` keeps its initial value and the cached pixels
  // still show the layer.
  if (auto file = find_linked_file(b.ctx.global_blocks, geometry.identity))
    smart.source = doc::SmartSource::Embedded{std::move(file->name),
                                              std::make_shared<const std::vector<uint8_t>>(std::move(file->data))};
  return smart;
}

enum class Kind { Raster, Adjustment, Text, Smart, Shape, Fill };

// The order of the tests decides the layer's kind, since a record can carry blocks of several.
// Adjustment comes first, then text, placed object, vector shape, fill, and plain pixels last. A
// record with both "SoLd" and "vmsk" thus becomes a smart object, and its path is attached
// afterwards as a vector mask.
doc::Layer import_leaf(PsdImportContext& ctx, size_t index) {
  const psd::LayerRecord& r = ctx.file->layer_info->layers[index];
  // The kept blocks are gathered before any content is built, because the build functions look up
  // their raw bytes in them.
  LayerBuild b{ctx, r, index, psd::layer_display_name(r), collect_kept_layer_blocks(r.blocks)};
  const auto fill_key = first_key(r, kFillKeys);
  const auto vmask_key = first_key(r, kVectorMaskKeys);
  const auto adj_key = first_key(r, kAdjustmentKeys);
  const auto placed_key = first_key(r, kPlacedKeys);
  const bool stroke_or_content = find_block(r, "vstk") || find_block(r, "vscg");

  doc::Layer layer;
  // Copied rather than moved, since the build functions still search b.kept.
  layer.psd_blocks = b.kept;
  Kind kind = Kind::Raster;
  if (adj_key) {
    const auto* blk = find_block(r, *adj_key);
    std::optional<std::span<const uint8_t>> generator;
    if (const auto* cg = find_block(r, "CgEd")) generator = cg->data.span();
    layer.content = read_adjustment_block(*adj_key, blk->data.span(), generator,
                                          channel_layout_for_mode(ctx.layer_format.mode));
    kind = Kind::Adjustment;
  } else if (find_block(r, "TySh")) {
    layer.content = build_text(b);
    kind = Kind::Text;
  } else if (placed_key) {
    layer.content = build_smart(b, *placed_key);
    kind = Kind::Smart;
  } else if (vmask_key && stroke_or_content) {
    layer.content = build_shape(b, fill_key, vmask_key);
    kind = Kind::Shape;
  } else if (vmask_key && fill_key) {
    auto fill = read_fill_block(r, *fill_key);
    bool as_fill = false;
    // build_shape does not carry the mask's own density or feather, so a record that uses them
    // becomes a fill layer with a vector mask. Otherwise stored pixels mean a shape, and without
    // pixels just a pattern fill stays a fill. A fill that cannot be read also leads to a shape.
    if (fill) {
      if (has_vector_mask_params(r))
        as_fill = true;
      else if (rect_usable(r.rect))
        as_fill = false;
      else
        as_fill = std::holds_alternative<vector::Fill::Pattern>(fill->value);
    }
    if (as_fill) {
      layer.content = std::move(*fill);
      kind = Kind::Fill;
    } else {
      layer.content = build_shape(b, fill_key, vmask_key);
      kind = Kind::Shape;
    }
  } else if (vmask_key) {
    // The kind stays Raster, so the path is added below as a vector mask over the pixels.
    layer.content = b.pixels();
  } else if (find_block(r, "vscg")) {
    layer.content = build_shape(b, fill_key, vmask_key);
    kind = Kind::Shape;
  } else if (fill_key) {
    if (auto fill = read_fill_block(r, *fill_key)) {
      // The cache takes a copy of the fill, because the next statement moves the fill into the
      // content.
      if (r.rect.width() > 0 && r.rect.height() > 0) layer.fill_cache = doc::FillCache{*fill, b.pixels()};
      layer.content = std::move(*fill);
      kind = Kind::Fill;
    } else {
      ctx.notes.push_back(
          fmt::format("layer \"{}\": unreadable {} fill; imported as pixels", b.name, *fill_key));
      layer.content = b.pixels();
    }
  } else {
    layer.content = b.pixels();
  }

  // Waits until the content is built, since b.pixels and build_shape can still add notes to this
  // list.
  for (auto& note : b.decoded().notes) ctx.notes.push_back(std::move(note));
  layer.id = doc::next_layer_id();
  layer.name = b.name;
  apply_record_attributes(ctx, layer, r, b.name, std::nullopt, std::move(b.decoded().mask));
  // For these kinds the rendered mask goes even when no vector mask block can be read. Raster and
  // fill layers lose it only in apply_vector_mask_block.
  if ((kind == Kind::Text || kind == Kind::Smart || kind == Kind::Shape) && b.mask_rendered_from_other_data())
    layer.mask.reset();
  // A shape already holds the path in its content, so adding it as a vector mask would apply it
  // twice.
  if (kind != Kind::Shape) apply_vector_mask_block(ctx, layer, r);

  ctx.leaves_done += 1;
  // Leaves move the progress from 0.1 to 0.95: 10 of 40 done gives 0.1 + 0.85 * 0.25 = 0.3125. The
  // max avoids dividing by zero when no total was set.
  const double p = 0.1 + 0.85 * double(ctx.leaves_done) / double(std::max<uint64_t>(ctx.leaves_total, 1));
  if (std::isfinite(p)) ctx.callbacks.report(std::min(p, 1.0));
  return layer;
}

// The children are imported first, so their ids and notes come before those of the group. The
// folder's ctx.decoded entry supplies the mask and the notes; any pixels in it are not used.
doc::Layer import_group(PsdImportContext& ctx, const psd::TreeGroup& group) {
  const psd::LayerRecord& r = ctx.file->layer_info->layers[group.folder];
  doc::GroupContent content;
  content.children = collect_imported_layers(ctx, group.children);
  const auto divider = psd::layer_section_divider(r);
  // The key order decides which block describes the artboard, and later keys are not tried even if
  // an earlier block reads badly.
  for (auto key : {"artb", "artd", "abdd"}) {
    if (const auto* b = find_block(r, key)) {
      content.artboard = read_artboard_block(b->data.span());
      break;
    }
  }
  // Only a divider that says closed collapses the group; without a divider it is expanded.
  content.expanded = !(divider && divider->kind == psd::SectionKind::ClosedFolder);
  doc::Layer layer;
  const std::string name = psd::layer_display_name(r);
  layer.psd_blocks = collect_kept_layer_blocks(r.blocks);
  layer.id = doc::next_layer_id();
  layer.name = name;
  layer.content = std::move(content);
  auto& decoded = ctx.decoded[group.folder];
  for (auto& note : decoded.notes) ctx.notes.push_back(std::move(note));
  apply_record_attributes(ctx, layer, r, name, divider ? divider->blend_mode : std::nullopt,
                          std::move(decoded.mask));
  apply_vector_mask_block(ctx, layer, r);
  return layer;
}

}  // namespace

// Returns layers in node order and calls itself through import_group for nested groups. After a
// cancel it returns what was built so far, and the flag in the context stops the enclosing levels
// at their next node, so the caller has to check ctx.cancelled before using the result.
std::vector<doc::Layer> collect_imported_layers(PsdImportContext& ctx,
                                                std::span<const psd::LayerTreeNode> nodes) {
  std::vector<doc::Layer> layers;
  // Without layer info the count is 0, so every node fails the index tests below and the list
  // stays empty.
  const size_t records = ctx.file->layer_info ? ctx.file->layer_info->layers.size() : 0;
  for (const auto& node : nodes) {
    if (ctx.cancelled || ctx.callbacks.cancel_requested()) {
      ctx.cancelled = true;
      break;
    }
    if (const auto* leaf = std::get_if<psd::TreeLeaf>(&node.node)) {
      if (leaf->index < records) layers.push_back(import_leaf(ctx, leaf->index));
    } else {
      const auto& group = std::get<psd::TreeGroup>(node.node);
      if (group.folder < records) layers.push_back(import_group(ctx, group));
    }
  }
  return layers;
}

}  // namespace qv::io
