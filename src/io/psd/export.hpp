// Documents written as PSD and PSB files: the in-memory file model of a document (header, resources,
// layer records, global blocks, merged image) and the notes on what the file could not hold. Nothing
// here fails: every problem becomes a note or a fallback; the writer of the file model checks limits.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/expected.hpp"
#include "color/display_transform.hpp"
#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "psd/filter_effects.hpp"
#include "psd/records.hpp"
#include "raster/surface.hpp"

namespace qv::compose {
class PatternCache;
}

namespace qv::io {

using ExportNotes = std::vector<std::string>;

struct PsdExport {
  psd::PsdFile file;
  ExportNotes notes;
};

// A layer's pixels or mask waiting to be encoded: the surface already in the export's format and the
// rectangle holding its content (empty when there is none).
struct PendingPixels {
  raster::Surface surface;
  geom::Rect bounds;
};

// Channels still to encode for one record: its pixels (colour planes and transparency) and its mask.
struct PendingChannels {
  size_t record = 0;
  std::optional<PendingPixels> pixels;
  std::optional<PendingPixels> mask;
};

// The file a smart-object layer's placed blocks quote: the id of its linked-file record and the placed
// file's size (0 when unknown) and resolution.
struct SmartFileRef {
  std::string id;
  double width = 0;
  double height = 0;
  double resolution = 72;
  friend bool operator==(const SmartFileRef&, const SmartFileRef&) = default;
};

// A file written into the linked-files block for a smart object.
struct EmbeddedFile {
  std::string id;
  std::string name;
  doc::SharedBytes data;
};

// What one export call carries from layer to layer.
struct ExportState {
  std::vector<psd::LayerRecord> records;
  ExportNotes notes;
  // Channels of the records, encoded together once the walk is done.
  std::vector<PendingChannels> pending;
  std::unordered_map<doc::LayerId, uint32_t> psd_ids;
  std::set<uint32_t> used_ids;  // every PSD layer id handed out
  uint32_t last_id = 0;         // the highest id assigned; new ids continue from here
  int16_t colors = 3;
  geom::Rect canvas;
  float resolution = 72.0f;
  raster::PixelFormat layer_format;
  raster::PixelFormat mask_format;
  bool cmyk = false;
  bool psb = false;
  const compose::PatternCache* patterns = nullptr;  // the document's, for the pixels of pattern fills
  uint32_t nesting = 0;
  // Copies of what the per-layer comp records need; absent when the kept records still hold.
  std::optional<std::vector<doc::LayerComp>> comps;
  std::optional<doc::LayerComp> last_document_state;
  doc::Guides guides;
  doc::TextStyles text_styles;  // written into the type data of text layers

  // Smart objects. Results per content digest, so shared contents are measured and embedded once.
  std::map<std::array<uint8_t, 32>, base::expected<SmartFileRef, std::string>> smart_files;
  std::vector<EmbeddedFile> embedded;
  std::set<std::string> kept_file_ids;    // ids of the linked files the document kept from its file
  std::set<std::string> used_file_ids;    // linked files the exported layers quote
  std::set<std::string> used_filter_ids;  // kept filter-effect entries the exported layers quote
  std::vector<psd::FilterEffect> kept_filter_entries;
  std::vector<doc::PsdGlobalBlock> kept_global_blocks;
  // Documents opened from native bundles by file id, and the unfiltered contents rendered per file id
  // (nothing when they could not be found or opened), so each is opened and rendered once.
  std::map<std::string, std::shared_ptr<const doc::Document>> nested_documents;
  std::map<std::string, std::optional<raster::Surface>> rendered_contents;
  // Filter caches made for smart objects whose placement was rewritten.
  std::vector<psd::FilterEffect> new_filter_entries;
  // Cleared when some layer's kept placed bytes cannot be read: nothing can then tell which linked files
  // or filter caches are unused.
  bool prune_linked = true;
};

// `depth` is the smart-object nesting depth, 0 for a saved document.
PsdExport export_psd(const doc::Document& document, bool psb, uint32_t depth);

// ---------------------------------------------------------------- merged image

struct MergedPlanes {
  std::vector<uint8_t> planes;  // colour planes, then alpha; big-endian samples
  bool translucent_at_depth = false;
  bool alpha_below_one = false;
};

// The composite of the document in `format`, over white by alpha when `matte`, CMYK stored inverted when
// `invert`. Composited in bands of whole 256-row strips of about 8 M pixels.
MergedPlanes merged_image_planes(const doc::Document& document, raster::PixelFormat format, bool invert, bool matte);
// Rows per band for a canvas `width` wide.
uint32_t merged_band_rows(uint64_t width);
// The same for the banded writer, which holds one band: wider than 32768 pixels, about 8 M pixels in
// bands of a multiple of 64 rows, so a canvas 300000 wide composites 64 rows (300 MB of float RGBA) at
// a time.
uint32_t merged_stream_band_rows(uint64_t width);

// The same composite a band of rows at a time, for writers that never hold the whole image: rows
// y0..y1 as planes `plane_stride` bytes apart from `planes` (colour planes, then alpha). Whether any
// pixel so far was translucent is gathered over the bands rendered.
class MergedBands {
 public:
  MergedBands(const doc::Document& document, raster::PixelFormat format, bool invert, bool matte);
  void render(uint64_t y0, uint64_t y1, uint8_t* planes, uint64_t plane_stride);
  bool translucent_at_depth() const { return translucent_; }
  bool alpha_below_one() const { return below_one_; }

 private:
  struct Setup;
  const doc::Document& document_;
  raster::PixelFormat format_;
  bool invert_, matte_;
  color::DisplayTransformRef transform_;
  std::shared_ptr<Setup> setup_;
  bool translucent_ = false, below_one_ = false;
};

// ---------------------------------------------------------------- channels

// RLE for 8 and 16 bits, ZIP with prediction for 32, raw when that cannot be encoded. A plane whose
// length is not width x height x bytes per sample is an internal fault.
psd::ChannelData encode_channel(raster::SampleType sample, bool psb, int16_t id, std::span<const uint8_t> plane,
                                uint64_t width, uint64_t height);
// Ids -1, 0 .. n-1, each from no data.
std::vector<psd::ChannelData> empty_channels(const ExportState& state);

struct ChannelJob {
  int16_t id = 0;
  std::vector<uint8_t> plane;
};
// Job order whatever order the tasks finish in.
std::vector<psd::ChannelData> encode_channels_parallel(std::vector<ChannelJob> jobs, raster::SampleType sample,
                                                       bool psb, uint64_t width, uint64_t height);

// 16-bit Lab a and b (native order) from the document's neutral 32896 to the file's 32768.
void scale_lab16_ab(std::span<uint8_t> pixels, size_t colors);

// The surface in the export's layer format (a note when it had to be converted) and its content bounds.
PendingPixels prepare_layer_pixels(ExportState& state, const std::string& name, const raster::Surface& surface);
// The mask surface in the mask format, its bounds and its default value in 0..1.
std::pair<PendingPixels, float> prepare_mask_pixels(const ExportState& state, const raster::Surface& surface);

struct LayerChannels {
  std::vector<psd::ChannelData> channels;  // -1, 0 .. n-1
  geom::Rect bounds;
};
// Nothing when the surface has no content.
std::optional<LayerChannels> encode_layer_channels(ExportState& state, const std::string& name,
                                                   const raster::Surface& surface);
// Encodes every pending record's channels, records and their planes in parallel, into the records.
void encode_pending_channels(ExportState& state);
// The planes of a rectangle of the pixels, colour planes first (16-bit Lab a and b rescaled, planes
// flagged in `invert` inverted); nothing when it cannot be read.
std::optional<std::vector<std::vector<uint8_t>>> read_pixel_planes(const PendingPixels& px, const geom::Rect& rect,
                                                                   size_t channels, bool lab16,
                                                                   std::span<const uint8_t> invert);
// Channel `ids[i]` from plane i of the content rectangle: RLE read by bands, else whole planes through
// `encode_channel`. Nothing when the pixels cannot be read.
std::optional<std::vector<psd::ChannelData>> encode_pixels_rect(const ExportState& state, const PendingPixels& px,
                                                                std::span<const int16_t> ids, bool lab16,
                                                                std::span<const uint8_t> invert);

// ---------------------------------------------------------------- records

// The next PSD layer id nobody holds, counting on from the last one and wrapping past 2^32 - 1 to 1.
uint32_t take_next_layer_id(ExportState& state);
std::string legacy_name(std::string_view text);

// The layer's own blocks: kept ones still true of it, then those rebuilt from the model.
std::vector<psd::AdditionalInfo> export_layer_blocks(ExportState& state, const doc::Layer& layer);
// Appends the layer's record; its channels are encoded later by `encode_pending_channels`.
psd::LayerRecord build_layer_record(ExportState& state, const doc::Layer& layer,
                                    std::vector<psd::AdditionalInfo> blocks, const raster::Surface* pixels);
// Bottom to top, a group as its divider, its subtree and its own record.
void export_layer_tree(ExportState& state, std::span<const doc::Layer> layers);

// ---------------------------------------------------------------- resources and global blocks

std::vector<uint8_t> alpha_names_resource(std::span<const std::string> names);
std::vector<uint8_t> unicode_alpha_names_resource(std::span<const std::string> names);
std::vector<psd::ImageResource> export_image_resources(const doc::Document& document, ExportState& state,
                                                       std::span<const std::string> channel_names,
                                                       std::optional<uint16_t> quick_mask_index);
// Linked files and filter-effect caches pruned to what the exported layers quote (unless pruning is
// off), the new embedded files appended to the first "lnk2" block or a new one.
std::vector<psd::AdditionalInfo> export_global_blocks(const doc::Document& document, const ExportState& state);

// ---------------------------------------------------------------- smart objects

// Registers the contents of a smart object as an embedded file of the export (once per distinct
// contents; a native bundle becomes a nested PSB) and answers what the placed blocks quote, or why it
// cannot be written.
base::expected<SmartFileRef, std::string> smart_object_file(ExportState& state, std::string_view file_name,
                                                            std::span<const uint8_t> bytes);
// Width, height and resolution of a placed file.
base::expected<SmartFileRef, std::string> placed_file_size(std::string_view file_name, std::span<const uint8_t> bytes);
// Whether the kept placed descriptor still describes the smart object: transform, warp, filters and mask.
bool kept_placement_unchanged(const ExportState& state, std::span<const uint8_t> kept_bytes,
                              const doc::SmartObject& smart);
// The natural size of the contents from the cached pixels through the inverse placement; at least 1 x 1.
std::pair<double, double> smart_content_size(const doc::SmartObject& smart);
// The placed-layer blocks of a smart-object layer in its kept list, or pixels with a note.
void write_smart_object_blocks(ExportState& state, const doc::Layer& layer, const doc::SmartObject& smart,
                               std::vector<doc::PsdBlock>& kept);

}  // namespace qv::io
