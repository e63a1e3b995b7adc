// The small additional-information blocks of a layer record (name, id, section divider, fill opacity,
// flags, sheet colour, metadata items), the lookups the import makes on a record, and the group tree
// rebuilt from the flat, bottom-to-top list of records.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "psd/records.hpp"

namespace qv::psd {

enum class SectionKind : uint8_t { PlainLayer, OpenFolder, ClosedFolder, BoundingDivider, UnknownKind };

struct SectionDivider {
  SectionKind kind = SectionKind::PlainLayer;
  uint32_t value = 0;  // the type as stored; UnknownKind keeps it
  std::optional<PsdBlendMode> blend_mode;
  std::optional<uint32_t> sub_type;
  friend bool operator==(const SectionDivider&, const SectionDivider&) = default;
};

struct UnicodeNameBlock {
  std::string text;
};
struct LayerIdBlock {
  uint32_t id = 0;
};
struct NameSourceBlock {
  OsType source{};
};
struct BlendClippedBlock {
  bool on = false;
};
struct BlendInteriorBlock {
  bool on = false;
};
struct KnockoutBlock {
  uint8_t value = 0;
};
struct ProtectionBlock {
  uint32_t flags = 0;
};
struct SheetColorBlock {
  uint16_t index = 0;
};
struct FillOpacityBlock {
  uint8_t value = 255;
};
struct MetadataBlock {
  std::span<const uint8_t> payload;
};  // views the block's bytes

using SimpleBlock = std::variant<UnicodeNameBlock, SectionDivider, LayerIdBlock, NameSourceBlock,
                                 BlendClippedBlock, BlendInteriorBlock, KnockoutBlock, ProtectionBlock,
                                 SheetColorBlock, FillOpacityBlock, MetadataBlock>;

struct MetadataItem {
  OsType signature{};
  OsType key{};
  bool copy_on_duplicate = false;
  std::array<uint8_t, 3> reserved{};
  std::vector<uint8_t> data;
  friend bool operator==(const MetadataItem&, const MetadataItem&) = default;
};

struct LayerTreeNode;
struct TreeGroup {
  std::optional<size_t> divider;        // the bounding-divider record that opened the group
  size_t folder = 0;                    // the folder record that closed it: name, blend mode, settings
  std::vector<LayerTreeNode> children;  // bottom to top
  friend bool operator==(const TreeGroup&, const TreeGroup&);
};
struct TreeLeaf {
  size_t index = 0;
  friend bool operator==(const TreeLeaf&, const TreeLeaf&) = default;
};
struct LayerTreeNode {
  std::variant<TreeLeaf, TreeGroup> node;
  friend bool operator==(const LayerTreeNode&, const LayerTreeNode&) = default;
};

// Nothing for a key that is not a simple block.
PsdResult<std::optional<SimpleBlock>> decode_simple_block(const AdditionalInfo& block);
PsdResult<SectionDivider> read_section_divider(std::span<const uint8_t> payload);
// The first "luni" that decodes, else the Pascal name (UTF-8 when valid, else Latin-1).
std::string layer_display_name(const LayerRecord& record);
std::optional<uint32_t> layer_record_id(const LayerRecord& record);
// 255 unless the first "iOpa" block decodes.
uint8_t layer_fill_opacity(const LayerRecord& record);
// The first "lsct" that decodes, else the first "lsdk".
std::optional<SectionDivider> layer_section_divider(const LayerRecord& record);
PsdResult<std::vector<MetadataItem>> read_metadata_items(std::span<const uint8_t> payload);
// The mirror of `read_metadata_items`: a count, then each item's signature, key, flag bytes and data.
std::vector<uint8_t> write_metadata_items(std::span<const MetadataItem> items);
// Never fails: groups without a closing folder are dissolved into their parent.
std::vector<LayerTreeNode> build_layer_tree(std::span<const LayerRecord> layers);

}  // namespace qv::psd
