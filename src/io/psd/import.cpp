/*
 * Builds a document from a parsed PSD file. Settings come first, from the image resources and
 * global blocks, because the layer import context copies its patterns and resolution from them.
 * Pixels then take one of three routes: multichannel files become spot channels, layered modes
 * decode their layer records or fall back to the merged image, and the rest are flattened to one
 * 8-bit background. MergedPlanes serves the merged image to these routes in bands, and one
 * DecodeBudget covers their surfaces. Layer comps, slices and text are completed last, once the
 * layers are in place. Problems become notes; cancelling ends the import without a document.
 */
#include "io/psd/import.hpp"

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/text.hpp"
#include "cms/profile.hpp"
#include "color/display_convert.hpp"
#include "io/psd/annotations.hpp"
#include "io/psd/color.hpp"
#include "io/psd/comps.hpp"
#include "io/psd/import_slices.hpp"
#include "io/psd/type_layers.hpp"
#include "io/psd/import_support.hpp"
#include "io/psd/pattern_blocks.hpp"
#include "io/psd/planes.hpp"
#include "io/psd/scale.hpp"
#include "io/psd/vector_paths.hpp"
#include "psd/blocks.hpp"
#include "psd/filter_effects.hpp"
#include "psd/kept.hpp"
#include "psd/pixels.hpp"
#include "psd/resources.hpp"

namespace qv::io {
namespace {

using raster::ColorMode;
using raster::SampleType;
using Kind = psd::PsdColorModeKind;

// How a file mode is taken in: the document's mode, whether its sample type follows the file's
// depth (otherwise 8-bit), whether layer records can be imported, and the mode that layers or the
// flattened background use.
struct ModeMap {
  ColorMode doc_mode;
  bool by_depth;
  bool layered;
  ColorMode layer_mode;
};

// The switch has no default; unknown modes and values outside the enumeration reach the final
// return and are treated as layered RGB.
ModeMap map_mode(Kind k) {
  switch (k) {
    case Kind::Bitmap:
      return {ColorMode::Bitmap, false, false, ColorMode::Grayscale};
    case Kind::Grayscale:
      return {ColorMode::Grayscale, true, true, ColorMode::Grayscale};
    case Kind::Indexed:
      return {ColorMode::Indexed, false, false, ColorMode::Rgb};
    case Kind::Rgb:
      return {ColorMode::Rgb, true, true, ColorMode::Rgb};
    case Kind::Cmyk:
      return {ColorMode::Cmyk, true, true, ColorMode::Cmyk};
    case Kind::Multichannel:
      return {ColorMode::Multichannel, true, false, ColorMode::Rgb};
    case Kind::Duotone:
      return {ColorMode::Duotone, false, false, ColorMode::Grayscale};
    case Kind::Lab:
      return {ColorMode::Lab, true, true, ColorMode::Lab};
    case Kind::Unknown:
      break;
  }
  return {ColorMode::Rgb, true, true, ColorMode::Rgb};
}

// Depths other than 16 and 32, 1-bit included, give 8-bit samples.
SampleType sample_for_depth(uint16_t depth) {
  return depth == 16 ? SampleType::U16 : depth == 32 ? SampleType::F32 : SampleType::U8;
}

// Meant for the layer modes map_mode hands out, which are grayscale, RGB, CMYK and Lab; the last
// case covers both RGB and Lab.
uint32_t color_channels_of(ColorMode m) {
  return m == ColorMode::Grayscale ? 1 : m == ColorMode::Cmyk ? 4 : 3;
}

// Counts colour planes in the merged image by file mode. Zero stands for no fixed count, so
// callers must rule out multichannel and unknown modes before comparing against it.
uint32_t header_color_count(Kind k) {
  switch (k) {
    case Kind::Bitmap:
    case Kind::Grayscale:
    case Kind::Indexed:
    case Kind::Duotone:
      return 1;
    case Kind::Rgb:
    case Kind::Lab:
      return 3;
    case Kind::Cmyk:
      return 4;
    default:
      return 0;
  }
}

// Used for the note on flattened imports, which passes a layer mode; anything not listed reads as
// RGB.
const char* mode_name(ColorMode m) {
  switch (m) {
    case ColorMode::Grayscale:
      return "Grayscale";
    case ColorMode::Cmyk:
      return "Cmyk";
    case ColorMode::Lab:
      return "Lab";
    default:
      return "Rgb";
  }
}

// Copies the bytes, so the document does not depend on the parsed file staying alive.
doc::SharedBytes shared(std::span<const uint8_t> b) {
  return std::make_shared<const std::vector<uint8_t>>(b.begin(), b.end());
}

std::string lossy(std::span<const uint8_t> b) {
  return base::utf8_lossy(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

// Reads four big-endian bytes with no bounds check, so callers test the size first. Bytes are
// widened to unsigned before shifting, which keeps a set top bit from overflowing a signed int.
int32_t be_i32(std::span<const uint8_t> b, size_t at) {
  return int32_t((uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
                 b[at + 3]);
}

// Expects a 16-byte header with the guide count at offset 12, then five bytes per guide. Shorter
// data leaves the guides as they are.
void read_guides(std::span<const uint8_t> data, doc::Guides& guides) {
  if (data.size() < 16) return;
  // Read as unsigned so that a count with its top bit set is large and not negative; the smaller
  // of it and what fits is used. 27 bytes hold at most (27 - 16) / 5 = 2 guides.
  const uint64_t count = uint32_t(be_i32(data, 12));
  const uint64_t fit = (data.size() - 16) / 5;
  for (uint64_t i = 0; i < std::min(count, fit); ++i) {
    const size_t at = 16 + 5 * i;
    // Positions are in 1/32 pixel: 336 becomes 10.5. Any direction byte other than 1 counts as
    // vertical.
    const float position = float(be_i32(data, at)) / 32.0f;
    (data[at + 4] == 1 ? guides.horizontal : guides.vertical).push_back(position);
  }
}

// Resources become settings, or are carried verbatim with their signature and name bytes.
void read_resources(const psd::PsdFile& file, doc::Document& d) {
  // The document must already have its size and defaults: paths are read against its width and
  // height, and a resource that is too short or unusable leaves the default standing.
  for (const auto& res : file.image_resources) {
    const auto data = res.data.span();
    auto keep = [&] { d.metadata.psd_resources.push_back(psd::kept_resource(res)); };
    switch (res.id) {
      case 1005: {
        auto v = psd::decode_image_resource(res);
        if (v && *v)
          if (const auto* info = std::get_if<psd::ResolutionInfo>(&**v)) {
            // The value is 16.16 fixed point: 4718592 / 65536 is 72.
            float dpi = float(double(info->h_res) / 65536.0);
            // Unit 2 means pixels per centimetre, hence the factor to pixels per inch.
            if (info->h_res_unit == 2) dpi *= 2.54f;
            // A zero or broken resolution would make every physical size meaningless.
            if (std::isfinite(dpi) && dpi > 0) d.resolution_dpi = dpi;
          }
        break;
      }
      case 1032:
        read_guides(data, d.guides);
        break;
      case 1037:
        if (data.size() >= 4) d.global_light.angle = float(be_i32(data, 0));
        break;
      case 1049:
        if (data.size() >= 4) d.global_light.altitude = float(be_i32(data, 0));
        break;
      case 1039:
        // A profile that cannot be parsed is carried as raw bytes, so it is not lost on the way
        // through.
        if (auto profile = cms::parse_icc_profile(data))
          d.icc_profile = std::make_shared<const cms::Profile>(std::move(*profile));
        else
          keep();
        break;
      case 1058:
        d.metadata.exif = shared(data);
        break;
      case 1060:
        d.metadata.xmp = lossy(data);
        break;
      case 1025:
        d.work_path = read_path_resource(data, d.width, d.height);
        break;
      case 2999: {
        std::string name;
        // The name is a length byte followed by that many characters. The strict comparison leaves
        // room for the length byte itself: a length of 4 needs at least 5 bytes.
        if (!data.empty() && data[0] < data.size()) name = lossy(data.subspan(1, data[0]));
        d.clipping_path = doc::ClippingPath{name, 0.0f};
        // Kept as well as read, because the document's clipping path holds just the name, with a
        // flatness of 0.
        keep();
        break;
      }
      // These ids are not carried along. Several are looked up in the file later: 1045 for channel
      // names, 1022 for the quick mask, 1026 for link groups, 1046 and 1047 for the colour table.
      case 1006:
      case 1007:
      case 1046:  // the colour table's length and transparent entry, read with the table
      case 1047:
      case 1022:
      case 1024:
      case 1026:
      case 1033:
      case 1036:
      case 1045:
      case 1057:
      case 1069:
      case 1072:
      case 1077:
        break;
      default:
        // The path range. A path that reads well leaves the switch from inside this block; one
        // that does not falls through to keep() and is carried as it is.
        if (res.id >= 2000 && res.id <= 2997) {
          if (auto path = read_path_resource(data, d.width, d.height)) {
            // The resource bytes as they are, so an unchanged path writes back byte for byte.
            d.paths.push_back(
                {lossy(res.name.span()), std::move(*path), std::string(data.begin(), data.end())});
            break;
          }
        }
        keep();
    }
  }
}

// Returns the first resource with this id, or null. The pointer refers into the file, which must
// outlive its use.
const psd::ImageResource* find_resource(const psd::PsdFile& file, uint16_t id) {
  for (const auto& r : file.image_resources)
    if (r.id == id) return &r;
  return nullptr;
}

doc::Layer new_background_layer(raster::Surface surface) {
  doc::Layer layer;
  layer.id = doc::next_layer_id();
  layer.name = "Background";
  layer.content = std::move(surface);
  return layer;
}

doc::Channel new_channel(std::string name, raster::Surface surface) {
  doc::Channel c;
  c.name = std::move(name);
  c.surface = std::move(surface);
  return c;
}

// The merged image as planes read a band of rows at a time: RLE data (the usual) is indexed from its row
// counts and decoded band by band, raw data is viewed where it lies, ZIP data is inflated whole. A
// merged image that cannot be read at all is refused here, with the reason; one whose rows turn out
// malformed later says so once per plane and leaves the rest of that plane at its defaults.
class MergedPlanes {
 public:
  // Keeps references to both arguments, so the file and the notes list must outlive this object. A
  // failure is recorded in error_ instead of thrown; the caller checks it.
  MergedPlanes(const psd::PsdFile& file, std::vector<std::string>& notes) : file_(file), notes_(notes) {
    const auto& h = file.header;
    rows_ = h.height;
    // At 1 bit a row is padded to whole bytes, so 10 pixels take 2; at 16 bits they take 20. The
    // minimum of 1 keeps depths below 8 from giving zero-length rows.
    row_bytes_ = h.depth == 1 ? (uint64_t(h.width) + 7) / 8 : uint64_t(h.width) * std::max(1, h.depth / 8);
    // Refused before any plane is read or inflated, so a huge declared size costs no memory.
    if (uint64_t(h.width) * h.height > kMaxImportPlanePixels) {
      error_ = psd::PsdError::limit(fmt::format("{} x {} pixels per channel", h.width, h.height));
      return;
    }
    const auto data = file.merged.data.span();
    const uint64_t plane_bytes = rows_ * row_bytes_;
    switch (file.merged.compression.kind) {
      case psd::CompressionKind::Raw:
        // Raw data must hold every plane in full; the error reports how many bytes are short.
        if (data.size() < plane_bytes * h.channels)
          error_ = psd::PsdError::eof(data.size(), plane_bytes * h.channels - data.size());
        else
          whole_ = data;
        break;
      case psd::CompressionKind::Rle:
        // Row byte counts take four bytes in a PSB file and two in a PSD.
        index_rle(data, h.channels, h.is_psb ? 4 : 2);
        break;
      default: {
        const psd::ChannelLayout layout{h.channels, h.width, h.height, h.depth, h.is_psb};
        auto decoded = psd::decode_channel_data(file.merged.compression, data, layout);
        // On success whole_ becomes a view of inflated_, so it is set after the move and the
        // vector must not be resized later.
        if (!decoded)
          error_ = decoded.error();
        else
          inflated_ = std::move(*decoded), whole_ = inflated_;
      }
    }
  }

  const std::optional<psd::PsdError>& error() const { return error_; }
  uint64_t row_bytes() const { return row_bytes_; }

  // Plane `i`, or nothing when the merged image is unreadable or has fewer planes.
  std::optional<ChannelRows> plane(uint64_t i) const {
    // The error test has to come first, because index_rle can fail after it has already filled
    // starts_ and counts_.
    if (error_ || i >= file_.header.channels) return std::nullopt;
    auto describe = [](const psd::PsdError& e) {
      return fmt::format("merged image could not be decoded: {}", e.text());
    };
    // A filled starts_ marks RLE data; raw and inflated data are both served from whole_.
    if (!starts_.empty()) {
      const uint64_t cs = file_.header.is_psb ? 4 : 2;
      // Passes this plane's slice of the row count table. With 100 rows and two-byte counts, plane
      // 2 uses table bytes 400 to 599.
      return ChannelRows::from_rle_rows(file_.merged.data.span(), counts_.subspan(i * rows_ * cs, rows_ * cs),
                                        starts_[i], rows_, row_bytes_, cs, describe);
    }
    return ChannelRows::from_view(whole_.subspan(i * rows_ * row_bytes_, rows_ * row_bytes_), row_bytes_);
  }

  // Where planes read band by band say what went wrong.
  std::vector<std::string>& notes() { return notes_; }

 private:
  // Walks the row counts of all planes once to find where each plane starts, without decoding
  // anything. It also proves that the declared rows lie within the data.
  void index_rle(std::span<const uint8_t> data, uint64_t planes, uint64_t cs) {
    const uint64_t table = planes * rows_ * cs;
    if (table > data.size()) {
      error_ = psd::PsdError::eof(0, table - data.size());
      return;
    }
    // PackBits spends at least two bytes on a run of up to 128, so data shorter than 1/64 of the
    // unpacked size cannot be complete. The division rounds up: 100 unpacked bytes need at least
    // 2.
    const uint64_t expected = planes * rows_ * row_bytes_;
    if (data.size() - table < expected / 64 + (expected % 64 != 0)) {
      error_ = psd::PsdError::decompression("RLE data too short for declared size");
      return;
    }
    counts_ = data.first(table);
    starts_.resize(planes);
    uint64_t pos = table;
    for (uint64_t p = 0; p < planes; ++p) {
      starts_[p] = pos;
      for (uint64_t r = 0; r < rows_; ++r) {
        const uint8_t* c = counts_.data() + (p * rows_ + r) * cs;
        const uint64_t n = cs == 4
                               ? (uint64_t(c[0]) << 24 | uint64_t(c[1]) << 16 | uint64_t(c[2]) << 8 | c[3])
                               : (uint64_t(c[0]) << 8 | c[1]);
        // Testing against what remains keeps pos at or below data.size(), so the subtraction
        // cannot wrap around.
        if (n > data.size() - pos) {
          error_ = psd::PsdError::eof(pos, pos + n - data.size());
          return;
        }
        pos += n;
      }
    }
  }

  const psd::PsdFile& file_;
  std::vector<std::string>& notes_;
  uint64_t rows_ = 0, row_bytes_ = 0;
  std::optional<psd::PsdError> error_;
  // Raw or inflated planes, one after another; a view into the file or into inflated_. Empty for
  // RLE.
  std::span<const uint8_t> whole_;
  std::vector<uint8_t> inflated_;
  // The RLE row count table at the head of the merged data, big-endian as stored.
  std::span<const uint8_t> counts_;
  std::vector<uint64_t> starts_;  // RLE: where each plane's first row starts
};

// Writes one plane into a single-component surface. Samples that cannot be read stay at zero, and
// invert flips the stored values for channels kept as ink.
raster::Surface channel_surface(MergedPlanes& merged, ChannelRows plane, raster::PixelFormat format,
                                bool invert, const psd::PsdHeader& h) {
  raster::Surface s = raster::new_surface(format);
  std::array<std::optional<ChannelRows>, 1> planes{std::move(plane)};
  const std::array<std::vector<uint8_t>, 1> defaults{zero_sample(format.sample)};
  const std::array<uint8_t, 1> inv{uint8_t(invert)};
  // This rectangle gives height before width, the reverse of geom::Rect.
  write_channels_in_bands(s, {0, 0, int32_t(h.height), int32_t(h.width)}, planes, defaults, inv, {},
                          merged.notes());
  return s;
}

// The older resource is consulted only when the newer one is absent, not when the newer one turns
// out to hold nothing useful.
void apply_display_info(const psd::PsdFile& file, std::vector<doc::Channel>& channels) {
  if (const auto* r = find_resource(file, kPsdResourceDisplayInfo))
    read_display_info(r->data.span(), channels);
  else if (const auto* old = find_resource(file, kPsdResourceDisplayInfoOld))
    read_display_info_records(old->data.span(), channels);
}

std::vector<std::string> alpha_names(const psd::PsdFile& file) {
  if (const auto* r = find_resource(file, 1045)) return parse_unicode_alpha_names(r->data.span());
  return {};
}

// A missing or empty name is replaced by the fallback with a number counted from one: index 0
// gives "Alpha 1".
std::string channel_name(const std::vector<std::string>& names, size_t k, std::string_view fallback) {
  if (k < names.size() && !names[k].empty()) return names[k];
  return fmt::format("{} {}", fallback, k + 1);
}

// Every surface an import makes counts against the document's budget; past it, a note and no more.
bool reserve_canvas(DecodeBudget& budget, const psd::PsdHeader& h, uint64_t bytes_per_pixel,
                    std::string_view what, std::vector<std::string>& notes) {
  // The width is widened before multiplying, so the byte count is worked out in 64 bits.
  if (budget.reserve(uint64_t(h.width) * h.height * bytes_per_pixel)) return true;
  notes.push_back(fmt::format("{}: {} x {} pixels are more than one import can hold; not imported", what,
                              h.width, h.height));
  return false;
}

// Converts the merged image to one background layer through 8-bit RGBA, for files whose layers are
// not imported. Mode data goes into the document first, so a colour table or duotone survives even
// when the pixels cannot be read.
void import_flattened(const psd::PsdFile& file, MergedPlanes& merged, doc::Document& d,
                      raster::PixelFormat layer_format, DecodeBudget& budget,
                      std::vector<std::string>& notes) {
  const auto& h = file.header;
  const size_t records = file.layer_info ? file.layer_info->layers.size() : 0;
  const std::string mode = h.color_mode.debug_text();
  if (records > 0)
    notes.push_back(fmt::format("{} documents are imported flattened: {} layer records were not imported",
                                mode, records));
  else
    notes.push_back(fmt::format("{} {}-bit document converted to {} 8-bit for editing", mode, h.depth,
                                mode_name(layer_format.mode)));
  const auto cmd = file.color_mode_data.span();
  // The table is stored by component: 256 reds, then 256 greens, then 256 blues. Entry 5 is
  // therefore made of bytes 5, 261 and 517.
  if (h.color_mode.kind == Kind::Indexed && cmd.size() >= 768) {
    doc::ColorTable table;
    for (size_t i = 0; i < 256; ++i) table.colors.push_back({cmd[i], cmd[256 + i], cmd[512 + i]});
    // A shorter table says so in a resource; a count outside 1..256 or an index past the table is ignored.
    for (const auto& res : file.image_resources) {
      const auto data = res.data.span();
      if (data.size() < 2) continue;
      const uint16_t v = uint16_t(data[0] << 8 | data[1]);
      if (res.id == 1046 && v >= 1 && v <= 256) table.colors.resize(v);
    }
    // A second pass, so the index is checked against the final table length wherever the two
    // resources stand. With the table cut to 16 colours, index 20 is ignored.
    for (const auto& res : file.image_resources) {
      const auto data = res.data.span();
      if (res.id != 1047 || data.size() < 2) continue;
      const uint16_t v = uint16_t(data[0] << 8 | data[1]);
      if (v < table.colors.size()) table.transparent = uint8_t(v);
    }
    d.color_table = std::move(table);
  } else if (h.color_mode.kind == Kind::Duotone && !cmd.empty()) {
    // A single black ink with a straight curve stands for the picture, while the original ink
    // bytes are carried next to it.
    d.duotone = doc::Duotone{{doc::DuotoneInk{"Black", {0, 0, 0}, {{0, 0}, {1, 1}}}}, shared(cmd)};
    notes.push_back("duotone inks are not interpreted (shown as grayscale)");
  } else if (!cmd.empty()) {
    notes.push_back("color mode data is not preserved");
  }
  // Returning here leaves the document without a layer; the note has been added by the caller or
  // by reserve_canvas.
  if (merged.error() ||
      !reserve_canvas(budget, h, raster::bytes_per_pixel(layer_format), "Background", notes))
    return;
  // The planes that make the picture: the mode's colour planes, else (a mode without an RGBA
  // conversion) up to three planes as red, green and blue; then the merged transparency.
  const uint32_t colour = psd::merged_colour_planes(h.color_mode.kind);
  std::vector<std::optional<ChannelRows>> planes;
  for (uint64_t c = 0; c < (colour ? colour : std::min<uint64_t>(h.channels, 3)); ++c)
    planes.push_back(merged.plane(c));
  // An extra plane is transparency only if the layer section says so. A file without that section
  // has its first extra plane taken as transparency.
  const bool alpha = colour && h.channels > colour && (!file.layer_info || file.layer_info->merged_alpha);
  if (alpha) planes.push_back(merged.plane(colour));
  raster::Surface s = raster::new_surface(layer_format);
  const size_t spp = raster::samples_per_pixel(layer_format);
  std::vector<float> band;
  std::vector<uint8_t> rgba;
  std::vector<std::vector<uint8_t>> bytes(planes.size());
  // Bands of 256 rows keep the working buffers small whatever the image height.
  for (uint32_t y0 = 0; y0 < h.height; y0 += 256) {
    const uint32_t rows = std::min<uint32_t>(256, h.height - y0);
    const uint64_t n = uint64_t(h.width) * rows;
    // Each plane's band as 8-bit samples; a failed or missing plane reads as 0 (255 for transparency).
    for (size_t i = 0; i < planes.size(); ++i) {
      const bool is_alpha = alpha && i + 1 == planes.size();
      // A plane must be read, converted and come out at exactly n samples before it is used. In a
      // mode without a colour conversion the replacement value is 255 for every plane.
      auto part = planes[i] ? planes[i]->band(y0, rows) : std::nullopt;
      auto eight =
          part ? psd::plane_to_u8(*part, h.depth, h.width, rows) : psd::PsdResult<std::vector<uint8_t>>{std::vector<uint8_t>{}};
      if (part && eight && eight->size() == n)
        bytes[i] = std::move(*eight);
      else
        bytes[i].assign(n, is_alpha || !colour ? 255 : 0);
    }
    // Starts as opaque white, so components that no plane fills, alpha among them, stay at 255.
    rgba.assign(n * 4, 255);
    if (colour) {
      // Views cover the colour planes alone; transparency, the last entry when present, is passed
      // separately.
      std::vector<std::span<const uint8_t>> views(bytes.begin(), bytes.begin() + colour);
      psd::planes_to_rgba8(h.color_mode.kind, file.color_mode_data.span(), views,
                           alpha ? std::span<const uint8_t>(bytes.back()) : std::span<const uint8_t>(), rgba);
      // The table's transparent entry stands for no pixel at all.
      if (h.color_mode.kind == Kind::Indexed && d.color_table && d.color_table->transparent)
        for (uint64_t i = 0; i < n; ++i)
          if (bytes[0][i] == *d.color_table->transparent) rgba[4 * i + 3] = 0;
    } else {
      for (size_t c = 0; c < bytes.size(); ++c)
        for (uint64_t i = 0; i < n; ++i) rgba[4 * i + c] = bytes[c][i];
    }
    band.resize(n * spp);
    // Pixels are independent, and each writes its own spp floats of the band, so the loop needs no
    // locking.
    tbb::parallel_for(uint64_t{0}, n, [&](uint64_t i) {
      const color::Rgba px{rgba[4 * i] / 255.0f, rgba[4 * i + 1] / 255.0f, rgba[4 * i + 2] / 255.0f,
                           rgba[4 * i + 3] / 255.0f};
      const auto v = color::rgba_to_pixel(layer_format, px);
      std::copy_n(v.values.begin(), spp, band.begin() + i * spp);
    });
    if (!raster::write_region(s, {0, int32_t(y0), int32_t(h.width), int32_t(y0 + rows)}, band)) return;
  }
  // Gathered after the loop because planes are decoded band by band, and a bad row shows up only
  // when its band is read.
  take_notes(planes, merged.notes());
  raster::drop_default_tiles(s);
  d.layers.push_back(new_background_layer(std::move(s)));
}

// Decides whether the plane after the colours is transparency or the first alpha channel.
// background_from_merged and alpha_channels both ask here, so they agree on which plane is which.
bool merged_has_transparency(const psd::PsdFile& file) {
  const auto k = file.header.color_mode.kind;
  if (k == Kind::Multichannel || k == Kind::Unknown) return false;
  if (file.header.channels <= header_color_count(k)) return false;
  return !file.layer_info || file.layer_info->merged_alpha;
}

// Makes the background of a layered-mode file that yielded no layers, in the file's own mode and
// depth.
void background_from_merged(const psd::PsdFile& file, MergedPlanes& merged, doc::Document& d,
                            const PsdImportContext& ctx) {
  const auto& h = file.header;
  const raster::PixelFormat f = ctx.layer_format;
  const uint32_t c = ctx.color_channels;
  const bool transparent = merged_has_transparency(file);
  // One slot per colour plus transparency. The last slot stays empty when there is none, and the
  // opaque default then fills it.
  std::vector<std::optional<ChannelRows>> planes(c + 1);
  for (uint32_t i = 0; i < c; ++i) planes[i] = merged.plane(i);
  if (transparent) planes[c] = merged.plane(c);
  std::vector<std::vector<uint8_t>> defaults(c, zero_sample(f.sample));
  defaults.push_back(opaque_sample(f.sample));
  // CMYK planes are flipped on reading, transparency is not.
  std::vector<uint8_t> invert(c, ctx.cmyk ? 1 : 0);
  invert.push_back(0);
  std::function<void(std::span<uint8_t>)> fix;
  // Only 16-bit Lab needs its a and b samples rescaled; the band passed in is interleaved, c + 1
  // samples per pixel.
  if (f.mode == ColorMode::Lab && f.sample == SampleType::U16)
    fix = [c](std::span<uint8_t> band) { rescale_lab_ab16(band, c + 1, LabDirection::FileToDocument); };
  raster::Surface s = raster::new_surface(f);
  const geom::Rect canvas{0, 0, int32_t(h.width), int32_t(h.height)};
  write_channels_in_bands(s, {0, 0, int32_t(h.height), int32_t(h.width)}, planes, defaults, invert, fix,
                          merged.notes());
  // Undoes the blend with white: the stored value is colour * a + white * (1 - a). With a = 0.5,
  // white 1 and 0.75 stored, (0.75 - 0.5) / 0.5 gives 0.5. Where alpha is 0 the colour cannot be
  // recovered and becomes 0.
  if (transparent && merged_colour_is_matted(f.mode)) {
    // The colours were stored matted against white; one band of values at a time.
    const size_t spp = c + 1;
    const auto white = color::rgba_to_pixel(f, {1, 1, 1, 1});
    std::vector<float> values;
    for (int32_t y0 = 0; y0 < canvas.y1; y0 += 256) {
      const geom::Rect area{0, y0, canvas.x1, std::min(canvas.y1, y0 + 256)};
      if (!raster::has_tiles_in_rect(s, area)) continue;  // all default: alpha 0 and colour 0 already
      if (!raster::read_region_into(s, area, values)) return;
      tbb::parallel_for(size_t{0}, values.size() / spp, [&](size_t p) {
        float* px = values.data() + p * spp;
        const float a = px[c];
        for (uint32_t k = 0; k < c; ++k) px[k] = a > 0 ? (px[k] - white[k] * (1 - a)) / a : 0.0f;
      });
      if (!raster::write_region(s, area, values)) return;
    }
    raster::drop_default_tiles(s);
  }
  doc::Layer layer = new_background_layer(std::move(s));
  // An image without transparency becomes a locked background; one with it stays an ordinary,
  // movable layer.
  if (!transparent) {
    layer.locks.transparency = true;
    layer.locks.position = true;
  }
  d.layers.push_back(std::move(layer));
}

// Imports the planes left after colour and transparency as alpha channels, then lifts the quick
// mask out of them.
void alpha_channels(const psd::PsdFile& file, MergedPlanes& merged, doc::Document& d, PsdImportContext& ctx) {
  if (merged.error()) return;
  // For RGB with merged transparency the first alpha channel is plane 4, without it plane 3. Names
  // are counted from this plane too.
  const uint64_t first = ctx.color_channels + (merged_has_transparency(file) ? 1 : 0);
  const auto names = alpha_names(file);
  const raster::PixelFormat f{ColorMode::Grayscale, ctx.layer_format.sample, false};
  for (uint64_t p = first; p < file.header.channels; ++p) {
    auto plane = merged.plane(p);
    // Stopping, instead of skipping a plane, keeps d.channels[k] equal to plane first + k, which
    // the quick mask lookup below depends on.
    if (!plane) break;
    const std::string name = channel_name(names, p - first, "Alpha");
    if (!reserve_canvas(*ctx.budget, file.header, raster::bytes_per_sample(f.sample), name, ctx.notes)) break;
    d.channels.push_back(
        new_channel(name, channel_surface(merged, std::move(*plane), f, false, file.header)));
  }
  // Has to run while the list still matches the file's channel order, before the quick mask is
  // removed.
  apply_display_info(file, d.channels);
  if (const auto* qm = find_resource(file, 1022); qm && qm->data.size() >= 2) {
    const auto b = qm->data.span();
    // The stored index counts planes from the start of the file. Index 5 with first = 3 means
    // d.channels[2]; an index that falls on a colour plane goes negative and is ignored.
    const int64_t index = int64_t((b[0] << 8) | b[1]) - int64_t(first);
    if (index >= 0 && uint64_t(index) < d.channels.size()) {
      // The channel is moved out before its slot is erased, so it appears either as quick mask or
      // as channel, not both.
      d.quick_mask = std::move(d.channels[size_t(index)]);
      d.channels.erase(d.channels.begin() + index);
    }
  }
}

// Turns each plane into a spot channel, as this mode has no composite colour and no layers.
// Missing planes end the loop with a note, and the channels read so far are kept.
void multichannel_channels(const psd::PsdFile& file, MergedPlanes& merged, doc::Document& d,
                           DecodeBudget& budget, std::vector<std::string>& notes) {
  const auto names = alpha_names(file);
  const raster::PixelFormat f{ColorMode::Grayscale, sample_for_depth(file.header.depth), false};
  if (!merged.error()) {
    for (uint64_t i = 0; i < file.header.channels; ++i) {
      auto plane = merged.plane(i);
      // 1-bit planes hold no samples of a grey channel.
      if (!plane || file.header.depth == 1) {
        notes.push_back(fmt::format("multichannel: channel {} is missing", i + 1));
        break;
      }
      const std::string name = channel_name(names, i, "Channel");
      if (!reserve_canvas(budget, file.header, raster::bytes_per_sample(f.sample), name, notes)) break;
      // Inverted because the plane is read as ink coverage.
      auto ch = new_channel(name, channel_surface(merged, std::move(*plane), f, true, file.header));
      // A black starting colour; apply_display_info runs after the loop, so what it reads is not
      // overwritten here.
      ch.spot = doc::SpotColor{color::Color{ColorMode::Rgb, {0, 0, 0, 0}, 1.0f}, 0.0f};
      d.channels.push_back(std::move(ch));
    }
    apply_display_info(file, d.channels);
  }
  const size_t records = file.layer_info ? file.layer_info->layers.size() : 0;
  if (records > 0)
    notes.push_back(
        fmt::format("Multichannel documents have no layers: {} layer records were not imported", records));
}

}  // namespace

// Sets the values an import starts from: 72 dpi, light at 120 and 30 degrees, and the default
// measurement scale. read_resources replaces those the file states.
doc::Document new_imported_document(std::string name, uint32_t width, uint32_t height, raster::ColorMode mode,
                                    raster::SampleType sample) {
  doc::Document d = doc::new_document(std::move(name), width, height, mode, sample);
  d.resolution_dpi = 72.0f;
  d.global_light = doc::GlobalLight{120.0f, 30.0f};
  d.measurement.scale = doc::default_measurement_scale();
  return d;
}

// Returns nothing only when cancelled. Unreadable parts are reported in the notes of the result,
// so an empty return must not be taken for a broken file.
std::optional<ImportedPsd> import_psd(const psd::PsdFile& file, const OpenProgress& progress,
                                      bool hand_back_channels) {
  const auto& h = file.header;
  std::vector<std::string> notes;
  const ModeMap m = map_mode(h.color_mode.kind);
  if (h.color_mode.kind == Kind::Unknown)
    notes.push_back(fmt::format("unknown color mode {}; importing as RGB", h.color_mode.code));
  const SampleType sample = m.by_depth ? sample_for_depth(h.depth) : SampleType::U8;
  // A 1-bit file takes the flattened route even if its mode could hold layers.
  const bool layered = m.layered && h.depth != 1;
  doc::Document d = new_imported_document("Untitled", h.width, h.height, m.doc_mode, sample);

  // Comes before the patterns, the annotations and the import context, which build on what it
  // stores in the document.
  read_resources(file, d);
  for (const auto& b : file.global_blocks) d.metadata.psd_global_blocks.push_back(psd::kept_global_block(b));
  // Patterns are read from the kept blocks, so the loop above has to be complete by now.
  d.patterns = patterns_from_kept_blocks(d);
  for (const auto& b : file.global_blocks)
    if (std::string_view(b.key.data(), 4) == "Anno") {
      // The first "Anno" block decides; if it cannot be read, the document keeps the notes it has.
      if (auto read = read_text_annotations(b.data.span())) d.notes = std::move(*read);
      break;
    }
  // Resource 1074 reaches this list through the default case of read_resources, so it is used here
  // and also carried along.
  for (const auto& r : d.metadata.psd_resources)
    if (r.id == 1074 && r.data) {
      if (auto scale = read_measurement_scale(*r.data)) d.measurement.scale = *scale;
      break;
    }

  // Shared by the import steps through the context or by reference, so their surfaces draw on a
  // single limit.
  DecodeBudget budget;
  PsdImportContext ctx;
  ctx.file = &file;
  ctx.hand_back_channels = hand_back_channels;
  ctx.global_blocks = d.metadata.psd_global_blocks;
  ctx.patterns = d.patterns;
  // From here on the local list is spent and messages go to ctx.notes.
  ctx.notes = std::move(notes);
  ctx.callbacks = progress;
  ctx.layer_format = {m.layer_mode, sample, true};
  ctx.mask_format = {ColorMode::Grayscale, sample, false};
  ctx.color_channels = color_channels_of(m.layer_mode);
  ctx.cmyk = m.layer_mode == ColorMode::Cmyk;
  // Taken after read_resources, so it is the file's resolution where that was usable and 72
  // otherwise.
  ctx.resolution = d.resolution_dpi;
  ctx.budget = &budget;
  ctx.leaves_total = file.layer_info ? file.layer_info->layers.size() : 0;
  for (const auto& b : file.global_blocks)
    if (std::string_view(b.key.data(), 4) == "Txt2") {
      ctx.global_text = read_global_text_data(b.data.span());
      break;
    }

  // Mask entries from both kinds of block are collected into one list before the layer records are
  // decoded. An unreadable block costs a note and its own entries, not the others.
  for (const auto& b : file.global_blocks) {
    const std::string_view key(b.key.data(), b.key.size());
    if (key != "FXid" && key != "FEid") continue;
    if (progress.cancel_requested()) return std::nullopt;
    auto effects = psd::read_filter_effects(b.data.span());
    if (!effects) {
      ctx.notes.push_back(
          fmt::format("smart filter masks ({}) could not be read: {}", key, effects.error().text()));
      continue;
    }
    for (auto& e : effects->entries) ctx.filter_masks.push_back(std::move(e));
  }
  if (progress.cancel_requested()) return std::nullopt;
  // Holds a reference to ctx.notes, so it is created after the notes have moved there and ctx must
  // stay in place while it lives.
  MergedPlanes merged(file, ctx.notes);
  // Not fatal: layer records can still be imported, and the merged image is needed only for the
  // background and extra channels.
  if (merged.error())
    ctx.notes.push_back(fmt::format("merged image could not be decoded: {}", merged.error()->text()));
  if (progress.cancel_requested()) return std::nullopt;
  progress.report(0.1);

  if (m.doc_mode == ColorMode::Multichannel) {
    multichannel_channels(file, merged, d, budget, ctx.notes);
  } else if (layered) {
    if (file.layer_info && !file.layer_info->layers.empty()) {
      // Decoding fills the context, then the tree is rebuilt from the same records and its layers
      // are collected. Both steps can stop midway when cancelled, so ctx.cancelled is tested after
      // each.
      decode_all_records(ctx);
      if (ctx.cancelled) return std::nullopt;
      const auto tree = psd::build_layer_tree(file.layer_info->layers);
      auto layers = collect_imported_layers(ctx, tree);
      if (ctx.cancelled) return std::nullopt;
      // Link group ids follow the record order, so they are applied with the tree at hand and
      // before the layers move into the document.
      if (const auto* r = find_resource(file, 1026)) {
        auto v = psd::decode_image_resource(*r);
        if (v && *v)
          if (const auto* groups = std::get_if<psd::LayerGroupsRes>(&**v))
            apply_link_groups(tree, layers, groups->ids);
      }
      d.layers.assign(std::make_move_iterator(layers.begin()), std::make_move_iterator(layers.end()));
      // Frees the decoded records before the merged image needs memory for its planes.
      ctx.decoded.clear();
    }
    // Tests the result and not the record count, so a file whose records gave no layers also gets
    // its merged image.
    if (d.layers.empty() && !merged.error() &&
        reserve_canvas(budget, h, raster::bytes_per_pixel(ctx.layer_format), "Background", ctx.notes))
      background_from_merged(file, merged, d, ctx);
    alpha_channels(file, merged, d, ctx);
  } else {
    import_flattened(file, merged, d, ctx.layer_format, budget, ctx.notes);
  }

  // The span points into the document's kept resources, so that list must not change before
  // read_layer_comps is done.
  std::optional<std::span<const uint8_t>> comps;
  for (const auto& r : d.metadata.psd_resources)
    if (r.id == 1065 && r.data) {
      comps = std::span<const uint8_t>(*r.data);
      break;
    }
  // Runs after the layers are in the document, which is passed along with the comps data.
  auto read = read_layer_comps(comps, d);
  d.layer_comps = std::move(read.comps);
  d.last_applied_comp = read.last_applied;
  d.last_document_state = std::move(read.last_document_state);
  import_slices(d);
  complete_text_layers(d);

  // The last point at which a cancel is honoured; after it the finished document is returned.
  if (progress.cancel_requested()) return std::nullopt;
  progress.report(1.0);
  return ImportedPsd{std::move(d), std::move(ctx.notes)};
}

}  // namespace qv::io
