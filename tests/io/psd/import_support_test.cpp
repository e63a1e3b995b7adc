/*
 * Checks three import helpers on small hand-made inputs: the parser of alpha channel names, the
 * filter that picks which layer blocks are kept, and the step that copies link group ids from a
 * flat list onto the layer tree.
 */
#include "io/psd/import_support.hpp"

#include <gtest/gtest.h>

namespace qv::io::psd_import_support_test {
namespace {

TEST(PsdImportSupport, UnicodeAlphaNamesStopAtACutCount) {
  // Counts are in UTF-16 units and include the NUL, so 3 gives "Ab" and 0 gives an empty name. The
  // last count asks for 9 units where one is left: that name is dropped and the earlier two stay.
  const std::vector<uint8_t> payload{0, 0, 0, 3, 0, 'A', 0, 'b', 0, 0,  // "Ab" with its NUL
                                     0, 0, 0, 0,                        // empty
                                     0, 0, 0, 9, 0, 'x'};               // runs past the end
  EXPECT_EQ(parse_unicode_alpha_names(payload), (std::vector<std::string>{"Ab", ""}));
  // A lone surrogate becomes U+FFFD, here in its UTF-8 bytes.
  EXPECT_EQ(parse_unicode_alpha_names(std::vector<uint8_t>{0, 0, 0, 1, 0xD8, 0x00}),
            (std::vector<std::string>{"\xEF\xBF\xBD"}));
}

TEST(PsdImportSupport, KeptBlocksDropOnlyTheMappedKeys) {
  auto block = [](const char(&key)[5]) {
    psd::AdditionalInfo b;
    b.key = psd::os_type(key);
    b.data = psd::PsdBytes(std::vector<uint8_t>{uint8_t(key[0])});
    return b;
  };
  const std::vector<psd::AdditionalInfo> blocks{block("lfx2"), block("SoCo"), block("luni"), block("zzzz"),
                                                block("lsct")};
  // "lfx2", "luni" and "lsct" are dropped. A key nobody knows, "zzzz", is kept with its data, and
  // the order of the rest stays.
  const auto kept = collect_kept_layer_blocks(blocks);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(std::string(kept[0].key.data(), 4), "SoCo");
  EXPECT_EQ(std::string(kept[1].key.data(), 4), "zzzz");
  EXPECT_EQ(*kept[1].data, std::vector<uint8_t>{'z'});
}

TEST(PsdImportSupport, LinkGroupsFollowRecordIndicesIntoGroups) {
  // Records: 0 leaf, 1 leaf inside the group whose folder is record 3, 4 leaf beyond the id list.
  psd::TreeGroup group;
  group.folder = 3;
  group.children.push_back({psd::TreeLeaf{1}});
  const std::vector<psd::LayerTreeNode> nodes{{psd::TreeLeaf{0}}, {group}, {psd::TreeLeaf{4}}};
  std::vector<doc::Layer> layers(3);
  doc::GroupContent content;
  content.children.resize(1);
  layers[1].content = content;
  layers[2].link_group = 9;
  // The list is indexed by record: 0 gives 5, the child's record 1 gives 6, and the folder's
  // record 3 gives 7 to the group itself. Record 4 has no entry, so the 9 set above is cleared.
  apply_link_groups(nodes, layers, std::vector<uint16_t>{5, 6, 0, 7});
  EXPECT_EQ(layers[0].link_group, 5u);
  EXPECT_EQ(layers[1].link_group, 7u);
  EXPECT_EQ(layers[1].group()->children[0].link_group, 6u);
  EXPECT_FALSE(layers[2].link_group);
}

}  // namespace
}  // namespace qv::io::psd_import_support_test
