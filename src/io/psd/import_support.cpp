/*
 * Converts three kinds of parsed PSD data into document values: a byte payload into a list of
 * names, a record's extra blocks into the ones a layer keeps, and a flat list of ids into link
 * groups on layers. The functions share no state. Only the link groups depend on earlier work,
 * since they need layers already built from the same tree nodes.
 */
#include "io/psd/import_support.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "psd/kept.hpp"
#include "psd/stream.hpp"

namespace qv::io {

std::vector<std::string> parse_unicode_alpha_names(std::span<const uint8_t> payload) {
  std::vector<std::string> names;
  uint64_t at = 0;
  while (payload.size() - at >= 4) {
    const uint64_t n = (uint64_t(payload[at]) << 24) | (uint64_t(payload[at + 1]) << 16) |
                       (uint64_t(payload[at + 2]) << 8) | payload[at + 3];
    at += 4;
    // The count is below 2^32 and held in 64 bits, so doubling it cannot overflow. Testing it
    // before the vector is sized keeps a damaged count from causing a huge allocation.
    if (2 * n > payload.size() - at) break;
    std::vector<uint16_t> units(n);
    for (uint64_t i = 0; i < n; ++i, at += 2) units[i] = uint16_t((payload[at] << 8) | payload[at + 1]);
    while (!units.empty() && units.back() == 0) units.pop_back();
    names.push_back(psd::string_from_utf16_lossy(units));
  }
  return names;
}

std::vector<doc::PsdBlock> collect_kept_layer_blocks(std::span<const psd::AdditionalInfo> blocks) {
  static constexpr std::array<std::string_view, 9> kMapped{"lfx2", "iOpa", "lyid", "lspf", "luni",
                                                           "lsdk", "lclr", "lfxs", "lsct"};
  std::vector<doc::PsdBlock> kept;
  for (const auto& b : blocks) {
    const std::string_view key(b.key.data(), b.key.size());
    if (std::find(kMapped.begin(), kMapped.end(), key) != kMapped.end()) continue;
    kept.push_back(psd::kept_layer_block(b));
  }
  return kept;
}

namespace {

// A group is looked up by its folder record, so leaves and groups index the same id list.
size_t record_index(const psd::LayerTreeNode& node) {
  if (const auto* leaf = std::get_if<psd::TreeLeaf>(&node.node)) return leaf->index;
  return std::get<psd::TreeGroup>(node.node).folder;
}

}  // namespace

void apply_link_groups(std::span<const psd::LayerTreeNode> nodes, std::span<doc::Layer> layers,
                       std::span<const uint16_t> group_ids) {
  const size_t n = std::min(nodes.size(), layers.size());
  for (size_t i = 0; i < n; ++i) {
    doc::Layer& layer = layers[i];
    const auto* group = std::get_if<psd::TreeGroup>(&nodes[i].node);
    if (group && !group->children.empty() && layer.group())
      apply_link_groups(group->children, layer.group()->children, group_ids);
    const size_t index = record_index(nodes[i]);
    if (index < group_ids.size() && group_ids[index] != 0)
      layer.link_group = group_ids[index];
    else
      layer.link_group.reset();
  }
}

}  // namespace qv::io
