// Placed-layer blocks: the "SoLd" descriptor built fresh and updated from a kept one, the legacy "PlLd"
// layout, reading a body back, content ids, and psd-tools reading what we write.
#include "io/psd/smart_object.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <nlohmann/json.hpp>

#include "io/psd/desc_text.hpp"
#include "io/psd/warp.hpp"
#include "psd/oracle_tools.hpp"

namespace qv::io::psd_smart_object_test {
namespace {

using psd::DescValue;
using psd::Descriptor;
using test::desc_text;

// Key names in stored order, repeats included, so a comparison with this list checks the order of
// items and duplicate keys as well as their presence.
std::vector<std::string> keys(const Descriptor& d) {
  std::vector<std::string> k;
  for (const auto& item : d.items) k.push_back(item.key.bytes);
  return k;
}

// The shared sample: scale by 2, then shift by (10, 20), on 100 by 50 content. The far corner is
// 2*100+10 = 210 across and 2*50+20 = 120 down, which gives the corner list 10, 20, 210, 20, 210,
// 120, 10, 120 that the tests below expect.
PlacedLayerInfo info_with(std::optional<Descriptor> filter_fx = std::nullopt) {
  PlacedLayerInfo info;
  info.filter_fx = std::move(filter_fx);
  info.identity = "a1b2";
  info.placed_id = "c3d4";
  info.transform = {{2, 0, 0, 2, 10, 20}};
  info.width = 100;
  info.height = 50;
  info.resolution = 300;
  return info;
}

// A stack of one filter in descriptor form. Its notes stay in a local list, so they can't disturb
// the tests that expect their own notes to be empty.
Descriptor filters() {
  std::vector<std::string> notes;
  SmartFilterStack stack{{{"filter.blur.gaussianBlur", nlohmann::json::object(), color::BlendMode::Normal, 1, true}}};
  return write_smart_filter_list(stack, "L", notes);
}

// A body that can't be read gives an empty descriptor, so a key comparison fails with a readable
// difference and no empty optional is dereferenced.
Descriptor descriptor_of(const std::vector<uint8_t>& body) {
  const auto read = read_smart_object_block(body);
  return read ? read->descriptor : Descriptor{};
}

// Big-endian, as PSD numbers are stored. There is no bounds check: the caller must know that at +
// 3 lies inside the body.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// Builds from no kept descriptor, with and without filters, so the complete set of keys and their
// order come from the builder alone.
TEST(PsdSmartObject, FreshBlockReadsBack) {
  std::vector<std::string> notes;
  const auto plain = build_smart_object_block(std::nullopt, info_with(), notes);
  const auto with_filters = build_smart_object_block(std::nullopt, info_with(filters()), notes);
  EXPECT_TRUE(notes.empty());
  for (const auto* body : {&plain, &with_filters}) {
    // The header is twelve bytes: a four-byte signature and two words. The size is asserted first
    // because the checks after it index straight into the body.
    ASSERT_GE(body->size(), 12u);
    EXPECT_EQ(std::string(body->begin(), body->begin() + 4), "soLD");
    EXPECT_EQ(be32(*body, 4), 4u);
    EXPECT_EQ(be32(*body, 8), 16u);
    EXPECT_EQ(body->size() % 4, 0u);
  }
  // The filter list goes between "Rslt" and "comp", so the expected order is put together from
  // this common start and two different tails.
  const std::vector<std::string> base{"Idnt", "placed", "PgNm", "totalPages", "Crop", "frameStep", "duration",
                                      "frameCount", "Annt", "Type", "Trnf", "nonAffineTransform", "warp", "Sz  ",
                                      "Rslt"};
  std::vector<std::string> expected = base;
  expected.insert(expected.end(), {"comp", "compInfo"});
  EXPECT_EQ(keys(descriptor_of(plain)), expected);
  expected = base;
  expected.insert(expected.end(), {"filterFX", "comp", "compInfo"});
  EXPECT_EQ(keys(descriptor_of(with_filters)), expected);

  const auto read = read_smart_object_block(with_filters);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->identity, "a1b2");
  EXPECT_EQ(read->placed_id, "c3d4");
  // "Trnf" holds corner points, not a matrix, so this equality shows that the affine can be
  // recovered from what was written.
  EXPECT_EQ(read->transform, info_with().transform);
  ASSERT_TRUE(read->filters);
  ASSERT_EQ(read->filters->filters.size(), 1u);
  EXPECT_EQ(read->filters->filters[0].command, "filter.blur.gaussianBlur");
  EXPECT_FALSE(read_smart_object_block(plain)->filters);
  const Descriptor& d = read->descriptor;
  // Corners run clockwise from the top left as x, y pairs: (10, 20), (210, 20), (210, 120), (10,
  // 120).
  EXPECT_EQ(desc_text(*psd::descriptor_get(d, "Trnf")), "[10, 20, 210, 20, 210, 120, 10, 120]");
  EXPECT_EQ(desc_text(*psd::descriptor_get(d, "Sz  ")), "Pnt {Wdth=100 Hght=50}");
  EXPECT_EQ(desc_text(*psd::descriptor_get(d, "Rslt")), "300#Rsl");
  EXPECT_EQ(desc_text(*psd::descriptor_get(d, "compInfo")), "null{compID=-1L originalCompID=-1L}");
  EXPECT_EQ(desc_text(*psd::descriptor_get(d, "frameStep")), "null{numerator=0L denominator=600L}");
}

// A refusal is an empty result. The cases cover another block's layout, a different descriptor
// version, a cut inside the header, a cut inside the descriptor and no bytes at all.
TEST(PsdSmartObject, ReadRefusesOtherBodies) {
  std::vector<std::string> notes;
  auto body = build_smart_object_block(std::nullopt, info_with(), notes);
  auto plld = build_placed_layer_block(info_with(), notes);
  auto version17 = body;
  // Byte 11 is the low byte of the big-endian word at 8, so this turns 16 into 17. It is done on a
  // copy because the intact body is needed again below.
  version17[11] = 17;
  // Seven bytes end inside the second header word; forty get past the twelve-byte header but stop
  // within the descriptor.
  const std::vector<std::vector<uint8_t>> cases{plld, version17, {body.begin(), body.begin() + 7},
                                                {body.begin(), body.begin() + 40}, {}};
  for (const auto& data : cases) EXPECT_FALSE(read_smart_object_block(data)) << data.size();
  // The tag's own version is not checked.
  body[7] = 5;
  // Byte 7 is the low byte of the word at 4, now 5 where the builder wrote 4, and the body still
  // reads.
  EXPECT_TRUE(read_smart_object_block(body));
  // The block key picks the parser. "SoLE" is read with the same layout as "SoLd", while under
  // "PlLd" these bytes don't parse and the identity stays empty.
  EXPECT_EQ(read_placed_layer_info("SoLE", body).identity, "a1b2");
  EXPECT_EQ(read_placed_layer_info("PlLd", body).identity, "");
}

// A descriptor as another program wrote it: corners as longs and unit doubles, a second "filterFX".
Descriptor kept_descriptor() {
  // The tests below reach into this by index: item 1 is "Trnf", item 5 is "Sz  ". Keep the order
  // of the additions when changing it.
  Descriptor d;
  d.class_id = psd::DescKey::char_id("null");
  d = psd::descriptor_with(std::move(d), "Idnt", {psd::DescText{psd::encode_utf16_nul("a1b2")}});
  psd::DescList corners;
  // Seven longs, then 120 as a pixel value. The numbers equal the corners of info_with(), so only
  // the types differ from what the builder would write.
  for (int32_t v : {10, 20, 210, 20, 210, 120, 10}) corners.values.push_back({v});
  corners.values.push_back({psd::DescUnitFloat{psd::os_type("#Pxl"), 120}});
  d = psd::descriptor_with(std::move(d), "Trnf", {corners});
  d = psd::descriptor_with(std::move(d), "filterFX", {psd::DescObject{filters()}});
  // A key the builder has no value for; it has to survive an update in its place.
  d = psd::descriptor_with(std::move(d), "custom", {int32_t{7}});
  d = psd::descriptor_with(std::move(d), "nonAffineTransform", {corners});
  Descriptor size;
  size.class_id = psd::DescKey::char_id("Pnt ");
  // One side is a long and the other a double, so reading the kept size must accept both number
  // types.
  size = psd::descriptor_with(std::move(size), "Wdth", {int32_t{100}});
  size = psd::descriptor_with(std::move(size), "Hght", {50.0});
  d = psd::descriptor_with(std::move(d), "Sz  ", {psd::DescObject{size}});
  // This adds a second item under a key already present, after "Sz  ", and does not replace the
  // first one.
  return psd::descriptor_with(std::move(d), "filterFX", {psd::DescObject{filters()}});
}

// Updating a kept descriptor edits it in place: unknown items stay, "warp" is appended when
// absent, and fresh-only keys such as "placed" or "Rslt" are not filled in.
TEST(PsdSmartObject, KeptDescriptorKeepsUnmovedCornersAndDropsAllFilters) {
  const Descriptor kept = kept_descriptor();
  std::vector<std::string> notes;
  // The info has no filters, so both "filterFX" items must go. Removing just the first would leave
  // the old filters in the file.
  const Descriptor unmoved = descriptor_of(build_smart_object_block(kept, info_with(), notes));
  EXPECT_EQ(keys(unmoved), (std::vector<std::string>{"Idnt", "Trnf", "custom", "nonAffineTransform", "Sz  ", "warp"}));
  // Compared as values with their types, not as text: the transform has not changed, so the mix of
  // longs and unit doubles must come through untouched.
  EXPECT_EQ(*psd::descriptor_get(unmoved, "Trnf"), *psd::descriptor_get(kept, "Trnf"));
  EXPECT_EQ(*psd::descriptor_get(unmoved, "nonAffineTransform"), *psd::descriptor_get(kept, "Trnf"));

  PlacedLayerInfo moved = info_with(filters());
  // Element 4 is the horizontal shift. Going from 10 to 11 adds one to the four x values and
  // leaves the y values alone, so both corner lists have to be rewritten.
  moved.transform.m[4] += 1;
  const Descriptor d = descriptor_of(build_smart_object_block(kept, moved, notes));
  EXPECT_EQ(keys(d), (std::vector<std::string>{"Idnt", "Trnf", "filterFX", "custom", "nonAffineTransform", "Sz  ",
                                               "filterFX", "warp"}));
  EXPECT_EQ(desc_text(*psd::descriptor_get(d, "Trnf")), "[11, 20, 211, 20, 211, 120, 11, 120]");
  EXPECT_EQ(desc_text(*psd::descriptor_get(d, "nonAffineTransform")), "[11, 20, 211, 20, 211, 120, 11, 120]");
  EXPECT_TRUE(notes.empty());
}

// Kept corners count only if they are eight finite numbers with a usable size beside them.
// Otherwise the old placement can't be compared with the new one, and the corners are written
// afresh.
TEST(PsdSmartObject, UnusableKeptCornersAreRewritten) {
  // Applies one change to a fresh copy, so the cases can't affect one another.
  const auto edit = [](auto change) {
    Descriptor d = kept_descriptor();
    change(d);
    return d;
  };
  // In order: seven corners in place of eight, a width of zero, a size that is a number and not an
  // object, and a corner that is not a number.
  const Descriptor cases[] = {
      edit([](Descriptor& d) { std::get<psd::DescList>(d.items[1].value.v).values.pop_back(); }),
      edit([](Descriptor& d) {
        std::get<psd::DescObject>(d.items[5].value.v).descriptor.items[0].value = {int32_t{0}};
      }),
      edit([](Descriptor& d) { d.items[5].value = {int32_t{1}}; }),
      edit([](Descriptor& d) { std::get<psd::DescList>(d.items[1].value.v).values[0] = {std::nan("")}; }),
  };
  for (const Descriptor& kept : cases) {
    std::vector<std::string> notes;
    const Descriptor d = descriptor_of(build_smart_object_block(kept, info_with(), notes));
    EXPECT_EQ(desc_text(*psd::descriptor_get(d, "Trnf")), "[10, 20, 210, 20, 210, 120, 10, 120]");
    // The new corners replace the old item where it stood; they don't move to the end.
    EXPECT_EQ(d.items[1].key.bytes, "Trnf");
  }
  // Without corners they are appended, before the warp.
  Descriptor bare;
  std::vector<std::string> notes;
  EXPECT_EQ(keys(descriptor_of(build_smart_object_block(bare, info_with(), notes))),
            (std::vector<std::string>{"Trnf", "nonAffineTransform", "warp"}));
}

// Offsets are for the four-letter identity: its length at 8, text at 9 to 12, four words from 13,
// corners from 29, two words from 93 and the warp from 101. A longer identity moves everything
// behind it.
TEST(PsdSmartObject, LegacyPlacedLayerLayout) {
  PlacedLayerInfo info = info_with();
  std::vector<std::string> notes;
  const auto b = build_placed_layer_block(info, notes);
  ASSERT_GE(b.size(), 93u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "plcL");
  EXPECT_EQ(be32(b, 4), 3u);
  EXPECT_EQ(b[8], 4);
  EXPECT_EQ(std::string(b.begin() + 9, b.begin() + 13), "a1b2");
  EXPECT_EQ((std::array{be32(b, 13), be32(b, 17), be32(b, 21), be32(b, 25)}), (std::array<uint32_t, 4>{1, 1, 16, 2}));
  double corners[8];
  for (size_t i = 0; i < 8; ++i) {
    uint64_t bits = 0;
    // Eight big-endian doubles, so corner i starts at 29 + 8 * i. The bits are gathered in an
    // integer and then copied over, which avoids reading the double through a pointer of another
    // type.
    for (size_t k = 0; k < 8; ++k) bits = bits << 8 | b[29 + 8 * i + k];
    std::memcpy(&corners[i], &bits, 8);
  }
  EXPECT_EQ(std::vector<double>(corners, corners + 8), (std::vector<double>{10, 20, 210, 20, 210, 120, 10, 120}));
  EXPECT_EQ(be32(b, 93), 0u);
  EXPECT_EQ(be32(b, 97), 16u);
  psd::PsdWriter warp;
  psd::write_descriptor(build_warp_descriptor(std::nullopt, 100, 50, notes), warp);
  // The warp is the same descriptor that its own builder gives for a 100 by 50 layer, byte for
  // byte.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 101, b.begin() + 101 + long(warp.size())), warp.bytes());
  // The total is rounded up to a multiple of four: a 10-byte warp would end at 111 and be padded
  // to 112.
  EXPECT_EQ(b.size(), (101 + warp.size() + 3) / 4 * 4);

  // A long identity is cut to 255 bytes here, even inside a UTF-8 sequence; "SoLd" keeps it whole.
  info.identity = std::string(254, 'x') + "\u00e9";
  // 254 letters and a two-byte character make 256 bytes, one more than the length byte can hold.
  // The cut leaves 0xC3, the first half of that character, as the last byte.
  const auto cut = build_placed_layer_block(info, notes);
  EXPECT_EQ(cut[8], 255);
  EXPECT_EQ(cut[9 + 254], 0xC3);
  // The next word follows the cut text directly, at 264, with no padding in between.
  EXPECT_EQ(be32(cut, 9 + 255), 1u);
  EXPECT_EQ(read_smart_object_block(build_smart_object_block(std::nullopt, info, notes))->identity, info.identity);
  EXPECT_TRUE(notes.empty());
}

// Both builders report on the custom warp and append to the caller's list without looking for an
// equal note, so writing both blocks for one layer gives two.
TEST(PsdSmartObject, WarpNoteComesFromEachBuilder) {
  PlacedLayerInfo info = info_with();
  info.warp = geom::Warp{};
  info.warp->style = geom::WarpStyle::Custom;
  std::vector<std::string> notes;
  (void)build_smart_object_block(std::nullopt, info, notes);
  (void)build_placed_layer_block(info, notes);
  EXPECT_EQ(notes.size(), 2u);
}

TEST(PsdSmartObject, CornersAndTransform) {
  const geom::Affine t{{0.5, 0.25, -0.75, 2, 3, -4}};
  // The far corner is x = 0.5*40 - 0.75*30 + 3 = 0.5 and y = 0.25*40 + 2*30 - 4 = 66. These values
  // are exact in binary, so the round trip can be compared without a tolerance.
  const auto corners = transformed_corners(t, 40, 30);
  EXPECT_EQ(affine_from_corners(corners, 40, 30), t);
  EXPECT_EQ(corners, (std::array<double, 8>{3, -4, 23, 6, 0.5, 66, -19.5, 56}));
}

TEST(PsdSmartObject, ContentUuidIsTheBlake3Prefix) {
  const std::string data = "placed content";
  // The id depends on the content bytes alone: the first 16 bytes of the hash as 32 lowercase hex
  // digits, plus four hyphens, 36 characters in all.
  const std::string id = content_uuid({reinterpret_cast<const uint8_t*>(data.data()), data.size()});
  ASSERT_EQ(id.size(), 36u);
  for (size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(id[i], '-');
    else
      EXPECT_TRUE(std::isxdigit(uint8_t(id[i])) && !std::isupper(uint8_t(id[i]))) << id;
  }
  EXPECT_EQ(content_uuid({}), "af1349b9-f5f9-a1a6-a040-4dea36dcc949");  // BLAKE3 of no bytes
  // The shape and the empty-input value are checked before this, so those checks run even without
  // the tool.
  if (!std::filesystem::exists("/usr/bin/b3sum")) GTEST_SKIP() << "b3sum is not installed";
  psd::test::TempDir dir;
  psd::test::spill(dir.path / "c", {data.begin(), data.end()});
  std::string sum = psd::test::run("/usr/bin/b3sum --no-names " + (dir.path / "c").string()).substr(0, 32);
  // The positions are those of the finished id, so they must be inserted in rising order: each
  // hyphen shifts the digits after it by one.
  for (size_t at : {8, 13, 18, 23}) sum.insert(at, "-");
  EXPECT_EQ(id, sum);
}

// An independent reader parses both blocks built from one info, so its output must show the same
// corners and warp style for the two layouts.
TEST(PsdSmartObject, PsdToolsReadsBothBodies) {
  if (!psd::test::has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  psd::test::TempDir dir;
  PlacedLayerInfo info = info_with(filters());
  info.warp = geom::Warp{};
  info.warp->style = geom::WarpStyle::Arc;
  info.warp->bend = 50;
  std::vector<std::string> notes;
  psd::test::spill(dir.path / "sold", build_smart_object_block(std::nullopt, info, notes));
  psd::test::spill(dir.path / "plld", build_placed_layer_block(info, notes));
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_placed.py";
  // The whole output is compared as one string, so a change in the script's printing has to be
  // matched here.
  EXPECT_EQ(psd::test::run(fmt::format("{} {} {} {}", psd::test::kPython, script, (dir.path / "sold").string(),
                                       (dir.path / "plld").string())),
            "soLD soLD 4\n"
            "Idnt a1b2\n"
            "placed c3d4\n"
            "Trnf 10.0 20.0 210.0 20.0 210.0 120.0 10.0 120.0\n"
            "warp warpArc\n"
            "size 100.0 50.0\n"
            "filter Gaussian Blur... 1198747202\n"
            "same bytes True\n"
            "plcL 3 a1b2 1 1 16 2\n"
            "transform 10.0 20.0 210.0 20.0 210.0 120.0 10.0 120.0\n"
            "warp warpArc\n"
            "same bytes True\n");
}

}  // namespace
}  // namespace qv::io::psd_smart_object_test
