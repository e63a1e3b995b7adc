// The PSD/PSB file model: header, image resources, additional-information blocks, layer records with
// their masks and channels, and the merged image. Everything the system does not interpret is kept as
// stored, so a file read and written again comes back byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "color/blend.hpp"
#include "psd/compression.hpp"
#include "psd/stream.hpp"

namespace qv::psd {

// One additional layer-information block, in a layer record or in the global list.
struct AdditionalInfo {
  OsType signature = os_type("8BIM");
  OsType key{};
  PsdBytes data;
  // Absent when the padding was the usual one (one zero byte after odd data); else the bytes found.
  std::optional<PsdBytes> padding;
  friend bool operator==(const AdditionalInfo&, const AdditionalInfo&) = default;
};

// A layer's blend mode: its key as stored. Keys of the 28 document modes map to them; any other key
// is kept as it is.
struct PsdBlendMode {
  OsType key = os_type("norm");

  static PsdBlendMode of(color::BlendMode mode);
  std::optional<color::BlendMode> mode() const;  // nothing for an unknown key
  friend bool operator==(const PsdBlendMode&, const PsdBlendMode&) = default;
};

struct ChannelData {
  int16_t id = 0;
  std::optional<Compression> compression;  // absent when the stored length was 0
  PsdBytes data;                           // the bytes after the compression code
  // Written while the file is, by the DeferredPixels passed to write_psd_to; `data` is then empty.
  bool deferred = false;
  friend bool operator==(const ChannelData&, const ChannelData&) = default;
};

struct MaskParams {
  uint8_t flags = 0;
  std::optional<uint8_t> user_density;
  std::optional<double> user_feather;
  std::optional<uint8_t> vector_density;
  std::optional<double> vector_feather;
  friend bool operator==(const MaskParams&, const MaskParams&) = default;
};

struct RealMask {
  uint8_t flags = 0;
  uint8_t background = 0;
  PsdRect rect;
  friend bool operator==(const RealMask&, const RealMask&) = default;
};

struct LayerMask {
  PsdRect rect;
  uint8_t default_color = 0;
  uint8_t flags = 0;  // bit 4: parameters follow
  std::optional<MaskParams> params;
  std::optional<RealMask> real;
  bool real_first = true;  // false only when both parts were read and the real part came second
  PsdBytes trailer;
  friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

struct LayerMaskNone {
  friend bool operator==(const LayerMaskNone&, const LayerMaskNone&) = default;
};
// None, parsed, or kept whole when it did not parse.
using LayerMaskData = std::variant<LayerMaskNone, LayerMask, PsdBytes>;

struct LayerRecord {
  PsdRect rect;
  std::vector<ChannelData> channels;
  PsdBlendMode blend_mode;
  uint8_t opacity = 255;
  uint8_t clipping = 0;
  uint8_t flags = 0;
  uint8_t filler = 0;
  LayerMaskData mask;
  PsdBytes blending_ranges;
  PsdBytes name;  // Pascal-string bytes as stored
  std::vector<AdditionalInfo> blocks;
  PsdBytes extra_trailer;
  friend bool operator==(const LayerRecord&, const LayerRecord&) = default;
};

struct LayerInfo {
  std::vector<LayerRecord> layers;
  bool merged_alpha = false;  // the stored count was negative
  // Absent when the content ended with the usual padding; else the bytes after the last channel data.
  std::optional<PsdBytes> trailer;
  friend bool operator==(const LayerInfo&, const LayerInfo&) = default;
};

struct PsdHeader {
  bool is_psb = false;
  std::array<uint8_t, 6> reserved{};
  uint16_t channels = 3;
  uint32_t height = 1;
  uint32_t width = 1;
  uint16_t depth = 8;
  PsdColorMode color_mode;
  friend bool operator==(const PsdHeader&, const PsdHeader&) = default;
};

struct ImageResource {
  OsType signature = os_type("8BIM");
  uint16_t id = 0;
  PsdBytes name;  // Pascal-string bytes, not decoded
  PsdBytes data;
  friend bool operator==(const ImageResource&, const ImageResource&) = default;
};

// Where the layers stood when they came from a global "Layr", "Lr16" or "Lr32" block.
struct LayerBlockOrigin {
  uint64_t index = 0;
  OsType signature{};
  OsType key{};
  std::optional<PsdBytes> padding;
  friend bool operator==(const LayerBlockOrigin&, const LayerBlockOrigin&) = default;
};

struct PsdFile {
  PsdHeader header;
  PsdBytes color_mode_data;
  std::vector<ImageResource> image_resources;
  std::optional<LayerInfo> layer_info;
  std::optional<LayerBlockOrigin> layer_block;
  std::optional<PsdBytes> global_mask;
  std::vector<AdditionalInfo> global_blocks;
  PsdBytes section_trailer;
  MergedImage merged;
  friend bool operator==(const PsdFile&, const PsdFile&) = default;
};

// Reading. `read_psd` keeps views into `file` wherever the model holds bytes, so the model costs no
// second copy of the file.
PsdResult<PsdFile> read_psd(const Buffer& file);
PsdStatus validate_psd_header(const PsdHeader& header);
struct BlockList {
  std::vector<AdditionalInfo> blocks;
  PsdBytes trailing;
};
PsdResult<BlockList> read_additional_info_blocks(PsdCursor& c, bool is_psb);
std::optional<size_t> find_layer_block(const std::vector<AdditionalInfo>& blocks);
// `padding`: the zero bytes up to a multiple of this after the records count as the usual padding and
// are not kept as a trailer (2 in the layer section, 4 in a global layer block).
PsdResult<LayerInfo> read_layer_info(PsdCursor c, bool is_psb, uint64_t padding = 2);

// The rectangle of a layer's channel: the mask's for -2, the real mask's for -3, else the bounds.
PsdRect channel_rect(const LayerRecord& layer, int16_t id);
// One channel of a layer decoded to raw rows.
PsdResult<std::vector<uint8_t>> decode_layer_channel(const LayerRecord& layer, int16_t id, uint16_t depth,
                                                     bool is_psb);

// Writing.
PsdResult<std::vector<uint8_t>> write_psd(const PsdFile& file);
// The same bytes; each channel's data in `file` is let go once written, so a saved model and its file
// are never both held whole.
PsdResult<std::vector<uint8_t>> write_psd(PsdFile&& file);
class PsdOutput;
// Pixels produced while the file is written, straight into the output, for files too large to build
// in memory. Each call writes the compression code and the data after it.
class DeferredPixels {
 public:
  virtual ~DeferredPixels() = default;
  // Channel `channel` of layer `layer`, a channel marked deferred.
  virtual PsdStatus write_channel(size_t layer, size_t channel, PsdOutput& out) = 0;
  // The merged image section, in place of `file.merged`.
  virtual PsdStatus write_merged(PsdOutput& out) = 0;
};
// The bytes write_psd gives for the same pixels, written through `out` from its current end.
PsdStatus write_psd_to(const PsdFile& file, PsdOutput& out, DeferredPixels& deferred);
PsdStatus write_layer_info(PsdWriter& w, const LayerInfo& info, bool is_psb);
PsdStatus write_layer_record(PsdWriter& w, const LayerRecord& record, bool is_psb);
PsdStatus write_additional_info_blocks(PsdWriter& w, std::span<const AdditionalInfo> blocks, bool is_psb);
void insert_additional_info(std::vector<AdditionalInfo>& list, size_t index, AdditionalInfo block);
AdditionalInfo remove_additional_info(std::vector<AdditionalInfo>& list, size_t index);

// Blocks the exporter builds.
AdditionalInfo make_lclr_block(uint16_t color_index);
AdditionalInfo make_luni_block(std::string_view text);
AdditionalInfo make_lsct_block(uint32_t divider_type, std::optional<PsdBlendMode> blend,
                               std::optional<uint32_t> sub_type);

}  // namespace qv::psd
