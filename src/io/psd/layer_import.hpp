// Layer records of a PSD file as document layers: channel decoding into tiled surfaces and masks, the
// choice of content kind from the record's blocks, the record's common attributes, and the walk over
// the record tree. Problems never fail the import; they become notes and the layer is still made.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/expected.hpp"
#include "doc/document.hpp"
#include "doc/layer.hpp"
#include "io/open_progress.hpp"
#include "psd/blocks.hpp"
#include "psd/filter_effects.hpp"
#include "psd/records.hpp"
#include "raster/pixel_format.hpp"
#include "raster/surface.hpp"
#include "text/engine_data.hpp"

namespace qv::io {

// Decoded pixels are refused past these: one plane of a layer or channel, and everything one document
// decodes. A 300000 x 300000 layer with a few bytes of data would otherwise ask for 9 x 10^10 pixels.
inline constexpr uint64_t kMaxImportPlanePixels = uint64_t{1} << 30;
inline constexpr uint64_t kMaxImportDocumentBytes = uint64_t{8} << 30;

// Holds the decoded bytes a document import has reserved, shared by the tasks that decode layers.
struct DecodeBudget {
  std::atomic<uint64_t> used{0};
  uint64_t limit = kMaxImportDocumentBytes;
  // False, reserving nothing, when `bytes` more would pass the limit.
  bool reserve(uint64_t bytes);
};

// What one record's channels decoded to, made before the tree walk so that every layer's channels
// decode at once; notes are kept per record and joined in walk order.
struct DecodedRecord {
  std::optional<raster::Surface> pixels;
  std::optional<doc::Mask> mask;
  std::vector<std::string> notes;
};

struct PsdImportContext {
  const psd::PsdFile* file = nullptr;
  // The document's kept global blocks, where smart objects find their embedded or linked files.
  std::span<const doc::PsdGlobalBlock> global_blocks;
  std::vector<std::string> notes;
  OpenProgress callbacks;
  uint32_t color_channels = 3;
  uint64_t leaves_done = 0;
  uint64_t leaves_total = 0;
  float resolution = 72.0f;
  raster::PixelFormat layer_format{};
  raster::PixelFormat mask_format{};
  bool cmyk = false;
  DecodeBudget* budget = nullptr;
  bool cancelled = false;  // set once a cancel check answered true; the whole import is then dropped
  // The file's buffer is the open's alone and read once: each pixel layer's colour and transparency
  // data is handed back to the system once its tiles are made, so the file and the document are not
  // held whole side by side.
  bool hand_back_channels = false;
  std::vector<DecodedRecord> decoded;  // by record index; filled by decode_all_records
  // Mask records of smart filters from the document's "FXid"/"FEid" blocks, in file order.
  std::vector<psd::FilterEffect> filter_masks;
  // The document's global text data ("Txt2"), parsed once for every text layer.
  std::optional<text::EngineDataValue> global_text;
  // The document's patterns, read before the layers: a shape layer drawn at import (one without
  // stored pixels) paints its pattern fill or stroke from them.
  std::span<const doc::Pattern> patterns;
};

// One plane of samples (big-endian, file order) handed out a band of rows at a time. RLE planes, nearly
// every file's, decode each band from their row counts, so no buffer ever holds a whole plane; other
// compressions are decoded whole first. A plane that fails says so once through its description (an
// import note) and gives nothing from then on, so its pixels take their default samples.
class ChannelRows {
 public:
  using Describe = std::function<std::string(const psd::PsdError&)>;

  ChannelRows() = default;
  ChannelRows(ChannelRows&&) = default;
  ChannelRows& operator=(ChannelRows&&) = default;
  ChannelRows(const ChannelRows&) = delete;  // may view its own buffer
  ChannelRows& operator=(const ChannelRows&) = delete;

  // Channel `id` of a layer record; nothing when the record has no such channel.
  static std::optional<ChannelRows> open(const PsdImportContext& ctx, const psd::LayerRecord& r, int16_t id,
                                         const std::string& name);
  static ChannelRows from_plane(std::vector<uint8_t> plane, uint64_t row_bytes);
  // Views bytes that outlive it.
  static ChannelRows from_view(std::span<const uint8_t> plane, uint64_t row_bytes);
  // A row-count table of `rows` counts (2 or 4 bytes each) at the start of `data`, then the rows.
  static ChannelRows from_rle(std::span<const uint8_t> data, uint64_t rows, uint64_t row_bytes,
                              uint64_t count_size, Describe describe);
  // Rows whose counts are `counts` and whose bytes start at offset `first` of `data` (a plane of a
  // merged image, whose count table covers every plane).
  static ChannelRows from_rle_rows(std::span<const uint8_t> data, std::span<const uint8_t> counts,
                                   uint64_t first, uint64_t rows, uint64_t row_bytes, uint64_t count_size,
                                   Describe describe);

  bool failed() const { return failed_; }
  // Rows [y0, y0 + n); nothing once the plane has failed. Valid until the next call.
  std::optional<std::span<const uint8_t>> band(uint64_t y0, uint64_t n);
  // The bytes an RLE plane views are its reader's alone and its bands are asked for once, top to
  // bottom: each band's whole pages of encoded rows (and of the count table before them) go back to the
  // system once the band is decoded, so a layer's encoded bytes shrink while its tiles grow. Pages the
  // plane shares with the bytes around it are kept; what was handed back reads as zeros afterwards.
  void hand_back_as_read() { hand_back_ = true; }
  std::vector<std::string>& notes() { return notes_; }

 private:
  void index_rows(std::span<const uint8_t> counts, uint64_t first, uint64_t rows, uint64_t count_size);
  void fail(const psd::PsdError& e);

  Describe describe_;
  std::span<const uint8_t> data_;
  std::vector<uint64_t> starts_;
  uint64_t row_bytes_ = 0;
  std::vector<uint8_t> owned_;
  std::span<const uint8_t> whole_;
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
  bool hand_back_ = false;
  uint64_t handed_back_ = 0;  // the bytes of data_ before this offset were handed back where whole pages
  std::vector<std::string> notes_;
};

// Moves what the planes said into `notes`, in plane order.
void take_notes(std::span<std::optional<ChannelRows>> channels, std::vector<std::string>& notes);

// Interleaves planes into `surface` over `rect`, 256 rows at a time, so no buffer spans the whole
// rectangle; the planes of a band decode side by side. `fix` runs on each band's interleaved samples;
// the planes' notes are appended in plane order.
void write_channels_in_bands(raster::Surface& surface, const psd::PsdRect& rect,
                             std::span<std::optional<ChannelRows>> channels,
                             std::span<const std::vector<uint8_t>> defaults, std::span<const uint8_t> invert,
                             const std::function<void(std::span<uint8_t>)>& fix,
                             std::vector<std::string>& notes);

// Pixels of the record in the context's layer format: colour channels then transparency, CMYK inverted,
// written in bands of 256 rows. An empty surface (no tiles) for an empty or oversized rectangle, when no
// channel decodes, or past the budget; failed channels add notes and take their default samples.
// With `hand_back`, each RLE channel's encoded rows are handed back as they are read
// (ChannelRows::hand_back_as_read): the caller's buffer is the open's alone and the channels are not read
// again.
raster::Surface decode_layer_pixels(const PsdImportContext& ctx, const psd::LayerRecord& record,
                                    const std::string& name, std::vector<std::string>& notes,
                                    bool hand_back = false);

// The record's pixel mask from channel -3 (with the real-mask part) or -2; nothing without mask data.
// Without `decode_pixels` the mask holds only its colour outside the rectangle.
std::optional<doc::Mask> decode_layer_mask(const PsdImportContext& ctx, const psd::LayerRecord& record,
                                           const std::string& name, std::vector<std::string>& notes,
                                           bool decode_pixels = true);

// The mask of a smart filter from its record's extra plane: nothing without one or when it is white
// everywhere (it would reveal everything); an error text when it does not decode or its depth is not the
// document's.
base::expected<std::optional<doc::Mask>, std::string> decode_filter_mask(const psd::FilterEffect& record,
                                                                         raster::SampleType sample,
                                                                         bool enabled, bool linked);

// Decodes the pixels and masks of every record that needs them, records in parallel; asks the cancel
// check between slices of records and sets `cancelled` when it says stop.
void decode_all_records(PsdImportContext& ctx);

// Layers of one level of the tree, bottom to top; stops early (the level ends) when cancelled.
std::vector<doc::Layer> collect_imported_layers(PsdImportContext& ctx,
                                                std::span<const psd::LayerTreeNode> nodes);

}  // namespace qv::io
