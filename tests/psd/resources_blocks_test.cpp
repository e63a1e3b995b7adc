// Image resource payloads, simple layer blocks, record lookups and the group tree.
#include <gtest/gtest.h>

#include "psd/blocks.hpp"
#include "psd/resources.hpp"
#include "psd_fixture.hpp"

namespace qv::psd::resources_blocks_test {
namespace {

using test::bytes_of;

ImageResource res(uint16_t id, std::vector<uint8_t> data) {
  return {os_type("8BIM"), id, PsdBytes(), PsdBytes(std::move(data))};
}

// The decoder returns an expected holding an optional: the outer layer carries read errors, the
// inner one is empty for ids it does not decode. That is why results are dereferenced twice.
TEST(PsdResources, DecodeTheKnownIds) {
  // Four, two and two bytes fit in the ten given; the next four-byte field starts at 8 and finds
  // two, hence two missing.
  EXPECT_EQ(decode_image_resource(res(1005, std::vector<uint8_t>(10))).error(), PsdError::eof(8, 2));
  auto resolution =
      decode_image_resource(res(1005, {0, 72, 0, 0, 0, 1, 0, 2, 0, 96, 0, 0, 0, 1, 0, 3, 9, 9}));
  // Resolutions stay in 16.16 fixed point, so the bytes 0, 72, 0, 0 become 72 << 16. The two
  // trailing 9s are ignored.
  EXPECT_EQ(std::get<ResolutionInfo>(**resolution), (ResolutionInfo{72u << 16, 1, 2, 96u << 16, 1, 3}));
  EXPECT_EQ(decode_image_resource(res(1024, {1})).error(), PsdError::eof(0, 1));
  EXPECT_TRUE(std::get<LayerGroupsRes>(**decode_image_resource(res(1026, {}))).ids.empty());
  EXPECT_EQ(std::get<LayerGroupsRes>(**decode_image_resource(res(1026, {0, 1, 0, 2, 0, 3}))).ids,
            (std::vector<uint16_t>{1, 2, 3}));
  // Two whole ids can be read from five bytes, but the odd length rejects the payload instead of
  // dropping the last byte.
  EXPECT_EQ(decode_image_resource(res(1026, {0, 1, 0, 2, 0})).error().text(),
            "invalid data: layer group info has odd length");
  // The angle is signed: 0xFFFFFFD3 is -45 in two's complement.
  EXPECT_EQ(std::get<GlobalAngleRes>(**decode_image_resource(res(1037, {0xFF, 0xFF, 0xFF, 0xD3}))).degrees,
            -45);
  EXPECT_EQ(decode_image_resource(res(1049, {1, 2})).error(), PsdError::eof(0, 2));
  for (uint16_t id : {1033, 1036}) {
    const auto r = res(id, {7, 8});
    // Pointers are compared, not contents: the thumbnail must refer to the resource's own buffer
    // without a copy.
    EXPECT_EQ(std::get<ThumbnailRes>(**decode_image_resource(r)).bytes.data(), r.data.data());
  }
  for (uint16_t id : {1010, 1011, 1050}) EXPECT_FALSE(decode_image_resource(res(id, {}))->has_value());
  EXPECT_EQ(read_version_info(std::vector<uint8_t>{0, 0, 0, 1}).error(), PsdError::eof(4, 1));
  EXPECT_EQ(read_version_info(std::vector<uint8_t>{0, 0}).error(), PsdError::eof(0, 2));
  // The string count at offset 5 announces three UTF-16 units, six bytes from offset 9; one is
  // there, so five are missing.
  EXPECT_EQ(read_version_info(std::vector<uint8_t>{0, 0, 0, 1, 1, 0, 0, 0, 3, 0}).error(),
            PsdError::eof(9, 5));
}

TEST(PsdResources, BuiltPayloads) {
  const ImageResource v = version_info_resource(true);
  EXPECT_EQ(v.id, 1057);
  // Adds up as 4 for the version, 1 for the flag, 4 + 32 and 4 + 40 for the two NUL-terminated
  // strings with their counts, and 4 for the file version.
  EXPECT_EQ(v.data.size(), 89u);
  auto info = read_version_info(v.data.span());
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->version, 1u);
  EXPECT_TRUE(info->has_real_merged_data);
  EXPECT_EQ(info->writer_name, encode_utf16_nul("Layered Imaging"));
  EXPECT_EQ(info->reader_name, encode_utf16_nul("Layered Imaging 6.0"));
  EXPECT_EQ(info->file_version, 1u);
  EXPECT_EQ(default_blending_ranges(0), (std::vector<uint8_t>{0, 0, 255, 255, 0, 0, 255, 255}));
  // Eight bytes for the composite range plus eight per channel: 8 * (1 + 3) = 32.
  EXPECT_EQ(default_blending_ranges(3).size(), 32u);
  const auto hdr = hdr_toning_color_mode_data();
  ASSERT_EQ(hdr.size(), 110u);
  // Bytes at fixed offsets pin the layout, since a field added or dropped earlier would shift
  // them.
  EXPECT_EQ(std::vector<uint8_t>(hdr.begin() + 8, hdr.begin() + 12),
            (std::vector<uint8_t>{0x3E, 0x6B, 0x85, 0x1F}));
  EXPECT_EQ(std::string(hdr.begin() + 72, hdr.begin() + 76), "hdra");
  EXPECT_EQ(hdr[47], 1);
}

// The array reference accepts only literals of four characters plus the NUL, so a key of the wrong
// length does not compile.
AdditionalInfo block(const char (&key)[5], std::vector<uint8_t> data) {
  return {os_type("8BIM"), os_type(key), PsdBytes(std::move(data)), std::nullopt};
}

TEST(PsdBlocks, SimpleBlocksDecode) {
  EXPECT_EQ(decode_simple_block(block("iOpa", {})).error(), PsdError::eof(0, 1));
  EXPECT_EQ(decode_simple_block(block("lyid", {0, 1})).error(), PsdError::eof(0, 2));
  // The id is big-endian, 1 * 256 + 2 = 258, and the fifth byte is ignored.
  EXPECT_EQ(std::get<LayerIdBlock>(**decode_simple_block(block("lyid", {0, 0, 1, 2, 9}))).id, 258u);
  // The flag is on for 2 as well, so it is not compared with 1.
  EXPECT_TRUE(std::get<BlendClippedBlock>(**decode_simple_block(block("clbl", {2}))).on);
  EXPECT_EQ(std::get<SheetColorBlock>(**decode_simple_block(make_lclr_block(5))).index, 5);
  EXPECT_EQ(std::get<UnicodeNameBlock>(**decode_simple_block(make_luni_block("Ünï"))).text, "Ünï");
  EXPECT_FALSE(decode_simple_block(block("abcd", {}))->has_value());
  // Section dividers: 8, 12 and 16 bytes; a wrong signature; an unknown type.
  auto d8 = read_section_divider(std::vector<uint8_t>{0, 0, 0, 1, 9, 9, 9, 9});
  // Eight bytes leave no room for both a signature and a blend key, so the four 9s are not checked
  // as a signature.
  EXPECT_EQ(d8->kind, SectionKind::OpenFolder);
  EXPECT_FALSE(d8->blend_mode.has_value());
  auto d12 = read_section_divider(
      make_lsct_block(2, PsdBlendMode::of(color::BlendMode::Normal), std::nullopt).data.span());
  EXPECT_EQ(d12->blend_mode->mode(), color::BlendMode::Normal);
  EXPECT_FALSE(d12->sub_type.has_value());
  auto d16 = read_section_divider(
      make_lsct_block(3, PsdBlendMode::of(color::BlendMode::PassThrough), 1).data.span());
  EXPECT_EQ(d16->sub_type, 1u);
  auto wrong = make_lsct_block(1, PsdBlendMode{}, std::nullopt).data.to_vector();
  // Offset 4 keeps its '8', which makes the signature 8B64; this block must carry 8BIM.
  wrong[5] = 'B', wrong[6] = '6', wrong[7] = '4';
  EXPECT_EQ(read_section_divider(wrong).error().kind, PsdErrorKind::InvalidSignature);
  auto seven = read_section_divider(std::vector<uint8_t>{0, 0, 0, 7});
  EXPECT_EQ(seven->kind, SectionKind::UnknownKind);
  // An unknown type is not an error, and its number stays available beside the kind.
  EXPECT_EQ(seven->value, 7u);
}

TEST(PsdBlocks, RecordLookups) {
  LayerRecord r;
  r.blocks.push_back(block("iOpa", {}));
  r.blocks.push_back(block("iOpa", {9}));
  // The first iOpa block decides: it is empty and cannot be decoded, so the default 255 comes back
  // and the 9 in the second is never used.
  EXPECT_EQ(layer_fill_opacity(r), 255);
  r.blocks.push_back(block("lsct", {0, 0, 0, 1, '8', 'B', '6', '4', 'n', 'o', 'r', 'm'}));
  r.blocks.push_back(make_lsct_block(2, std::nullopt, std::nullopt));
  r.blocks.back().key = os_type("lsdk");
  // Unlike the opacity lookup, this one passes over the block with the bad signature and goes on
  // to the next divider, which may be stored under either key.
  EXPECT_EQ(layer_section_divider(r)->kind, SectionKind::ClosedFolder);
  r.blocks.push_back(block("luni", {0, 0, 0, 9}));
  r.blocks.push_back(make_luni_block("second"));
  // The first luni block claims nine units and has none, so the search continues to the next one.
  EXPECT_EQ(layer_display_name(r), "second");
  LayerRecord plain;
  plain.name = bytes_of({0x48, 0x69});
  EXPECT_EQ(layer_display_name(plain), "Hi");
  plain.name = bytes_of({0xC9, 0x74});
  // Without a luni block the plain name is used, and byte 0xC9 becomes U+00C9, two bytes in UTF-8.
  EXPECT_EQ(layer_display_name(plain), "\xC3\x89t");
  EXPECT_EQ(layer_record_id(plain), std::nullopt);
}

TEST(PsdBlocks, MetadataItems) {
  EXPECT_TRUE(read_metadata_items(std::vector<uint8_t>{0, 0, 0, 0})->empty());
  EXPECT_EQ(read_metadata_items(std::vector<uint8_t>{0, 0, 0, 0, 0xFF}).error().text(),
            "invalid data: trailing bytes after metadata items");
  std::vector<uint8_t> two{0, 0, 0, 2};
  two.resize(24, 0);
  // Each item needs at least 16 bytes, so two need 32 after the count; 20 are left and 12 are
  // missing. The count is checked before an item's signature is looked at.
  EXPECT_EQ(read_metadata_items(two).error(), PsdError::eof(4, 12));
  std::vector<uint8_t> one{0, 0, 0, 1, '8', 'B', 'I', 'M', 'c', 'u', 's', 't', 1, 7, 8, 9, 0, 0, 0, 2, 5, 6};
  auto items = read_metadata_items(one);
  ASSERT_TRUE(items.has_value());
  EXPECT_TRUE((*items)[0].copy_on_duplicate);
  EXPECT_EQ((*items)[0].reserved, (std::array<uint8_t, 3>{7, 8, 9}));
  EXPECT_EQ((*items)[0].data, (std::vector<uint8_t>{5, 6}));
  // Writing must give back identical bytes, which requires the reserved bytes to be kept as read.
  EXPECT_EQ(write_metadata_items(*items), one);
}

// Records from a string of kinds: 'd' bounding divider, 'f' folder, anything else a plain layer.
std::vector<LayerRecord> records(std::string_view kinds) {
  std::vector<LayerRecord> out;
  for (char k : kinds) {
    LayerRecord r;
    if (k == 'd') r.blocks.push_back(make_lsct_block(3, std::nullopt, std::nullopt));
    if (k == 'f') r.blocks.push_back(make_lsct_block(1, std::nullopt, std::nullopt));
    out.push_back(r);
  }
  return out;
}

LayerTreeNode leaf(size_t i) {
  return {TreeLeaf{i}};
}
LayerTreeNode group(std::optional<size_t> divider, size_t folder, std::vector<LayerTreeNode> children) {
  return {TreeGroup{divider, folder, std::move(children)}};
}

// Records run from bottom to top, so a group's divider comes before its members and its folder
// record after them. In "dabfc" folder 3 closes the group opened by divider 0 around layers 1 and
// 2, and layer 4 stays outside.
TEST(PsdBlocks, GroupTree) {
  struct Case {
    const char* kinds;
    std::vector<LayerTreeNode> tree;
  } cases[] = {
      {"dabfc", {group(0, 3, {leaf(1), leaf(2)}), leaf(4)}},
      {"af", {leaf(0), group(std::nullopt, 1, {})}},
      {"dab", {leaf(1), leaf(2)}},
      {"ddaff", {group(0, 4, {group(1, 3, {leaf(2)})})}},
      {"", {}},
  };
  // The other cases fix the unbalanced and nested forms. A folder with no open divider becomes an
  // empty group and leaves earlier layers as siblings; a divider never closed disappears and its
  // layers move up a level; in "ddaff" the first folder pairs with the nearest divider, 1, and the
  // second with 0.
  for (const auto& c : cases) EXPECT_EQ(build_layer_tree(records(c.kinds)), c.tree) << c.kinds;
}

}  // namespace
}  // namespace qv::psd::resources_blocks_test
