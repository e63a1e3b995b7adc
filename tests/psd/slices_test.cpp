// The slices resource: binary version 6 with its optional descriptor, and descriptor versions 7 and 8.
#include "psd/slices.hpp"

#include <gtest/gtest.h>

namespace qv::psd::slices_test {
namespace {

// The argument's exact type selects the kind of descriptor value, so callers must write int32_t(5)
// for an integer and 7.9 for a double.
DescValue val(auto x) {
  return DescValue{std::move(x)};
}
// Descriptor text is stored here as UTF-16 with its closing NUL, which the parsed strings no
// longer show.
DescValue txt(std::string_view s) {
  return val(DescText{encode_utf16_nul(s)});
}
Descriptor empty(const char* cls = "null") {
  return Descriptor{{}, DescKey::char_id(cls), {}};
}

void text(PsdWriter& w, std::string_view s) {
  write_unicode_text(w, s);
}

// Writes one slice in the field order the version 6 reader expects. Nothing marks the fields, so a
// change in order or width here shifts everything after it, including the following slices.
void binary_slice(PsdWriter& w, int32_t id, int32_t origin) {
  w.write_i32(id);
  w.write_i32(0);
  w.write_i32(origin);
  // The layer id is present only for origin 1. Written for other origins, its four bytes would be
  // taken as the length of the name.
  if (origin == 1) w.write_i32(77);
  text(w, "name");
  w.write_i32(1);
  for (int32_t v : {1, 2, 3, 4}) w.write_i32(v);
  for (auto s : {"url", "target", "msg", "alt"}) text(w, s);
  // This byte is what the reader reports as cell_text_is_html, and it comes before the cell text
  // itself.
  w.write_u8(1);
  text(w, "cell");
  w.write_i32(0);
  w.write_i32(0);
  w.write_bytes(std::vector<uint8_t>{255, 1, 2, 3});
}

// The count is passed separately from the slices, so the header can announce a number other than
// the slices that follow.
std::vector<uint8_t> version6(std::vector<std::pair<int32_t, int32_t>> slices, uint32_t count) {
  PsdWriter w;
  w.write_u32(6);
  w.write_rect({0, 0, 100, 200});
  text(w, "group");
  w.write_u32(count);
  for (auto [id, origin] : slices) binary_slice(w, id, origin);
  return w.bytes();
}

TEST(PsdSlices, VersionSixAndItsOutsets) {
  auto six = version6({{5, 0}, {6, 1}}, 2);
  auto r = read_slices_resource(six);
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->group_name, "group");
  EXPECT_EQ(r->bounds, (PsdRect{0, 0, 100, 200}));
  ASSERT_EQ(r->slices.size(), 2u);
  // Origin 0 has no layer id on disk, and its absence is reported as an empty optional rather than
  // 0.
  EXPECT_FALSE(r->slices[0].layer_id.has_value());
  EXPECT_EQ(r->slices[1].layer_id, 77);
  EXPECT_EQ(r->slices[0].bounds, (std::array<int32_t, 4>{1, 2, 3, 4}));
  EXPECT_TRUE(r->slices[0].cell_text_is_html);
  EXPECT_EQ(r->slices[0].color, (std::array<uint8_t, 4>{255, 1, 2, 3}));
  // A trailing descriptor gives slice 5 its outsets and nothing else.
  Descriptor s = descriptor_with(empty(), "sliceID", val(int32_t(5)));
  s = descriptor_with(std::move(s), "topOutset", val(int32_t(3)));
  // The binary part already named this slice "name"; the check below shows that the descriptor's
  // name does not replace it.
  s = descriptor_with(std::move(s), "Nm  ", txt("ignored"));
  const Descriptor d = descriptor_with(empty(), "slices", val(DescList{{val(DescObject{s})}}));
  auto with_desc = six;
  const auto vd = write_versioned_descriptor({16, d});
  // The descriptor follows the last slice directly, without padding.
  with_desc.insert(with_desc.end(), vd.begin(), vd.end());
  auto o = read_slices_resource(with_desc);
  // Only the top outset was given; the sides missing from the descriptor stay 0.
  EXPECT_EQ(o->slices[0].outsets, (std::array<int32_t, 4>{3, 0, 0, 0}));
  EXPECT_EQ(o->slices[0].name, "name");
  // 1 to 3 bytes of anything after the slices: no descriptor, still valid.
  auto tail = six;
  // Three bytes are too few even for the four-byte version that starts a descriptor.
  tail.insert(tail.end(), {9, 9, 9});
  EXPECT_TRUE(read_slices_resource(tail).has_value());
  // The count is checked against 16 bytes per slice.
  PsdWriter w;
  w.write_u32(6);
  w.write_rect({});
  text(w, "");
  w.write_u32(3);
  auto forty = w.bytes();
  // Three slices need at least 3 * 16 = 48 bytes after the count, so 40 are refused before any
  // slice is read.
  forty.resize(forty.size() + 40);
  EXPECT_EQ(read_slices_resource(forty).error().text(),
            "invalid data: slice count exceeds the resource size");
  auto fortyeight = w.bytes();
  fortyeight.resize(fortyeight.size() + 48);
  // Exactly 48 bytes pass the count check, yet reading still fails: a slice of zeros takes 36
  // bytes up to its bounds, then four empty texts of four bytes each, and the fourth no longer
  // fits. So there is an error to compare, with another text.
  EXPECT_NE(read_slices_resource(fortyeight).error().text(),
            "invalid data: slice count exceeds the resource size");
  EXPECT_EQ(read_slices_resource(std::vector<uint8_t>{0, 0, 0, 9}).error().text(),
            "invalid data: unsupported slices resource version 9");
}

TEST(PsdSlices, DescriptorVersions) {
  // Red is deliberately out of range and green and blue are absent: 300 is clamped to 255 and the
  // missing components read as 0.
  Descriptor bg = descriptor_with(empty("RGBC"), "Rd  ", val(300.0));
  Descriptor bounds = descriptor_with(empty("Rct1"), "Top ", val(int32_t(10)));
  bounds = descriptor_with(std::move(bounds), "Rght", val(int32_t(40)));
  // The id is given as a double, which is truncated to 7 and not rounded to 8.
  Descriptor s = descriptor_with(empty(), "sliceID", val(7.9));
  s = descriptor_with(std::move(s), "bgColorType",
                      val(DescEnum{DescKey::text("ESliceBGColorType"), DescKey::char_id("Clr ")}));
  s = descriptor_with(std::move(s), "bgColor", val(DescObject{bg}));
  s = descriptor_with(std::move(s), "bounds", val(DescObject{bounds}));
  s = descriptor_with(std::move(s), "origin",
                      val(DescEnum{DescKey::text("ESliceOrigin"), DescKey::text("layerGenerated")}));
  s = descriptor_with(std::move(s), "layerID", val(int32_t(4)));
  s = descriptor_with(std::move(s), "Type",
                      val(DescEnum{DescKey::text("ESliceType"), DescKey::char_id("Tbl ")}));
  s = descriptor_with(std::move(s), "url", txt("http://x"));
  Descriptor top = descriptor_with(empty(), "baseName", txt("base"));
  top = descriptor_with(std::move(top), "bounds", val(DescObject{bounds}));
  // The second list element is an integer, not an object; it is skipped, which is why one slice is
  // expected below.
  top = descriptor_with(std::move(top), "slices", val(DescList{{val(DescObject{s}), val(int32_t(1))}}));
  PsdWriter w;
  // From version 7 on the descriptor follows the version number at once, and the group name and
  // overall bounds come from it instead of from binary fields.
  w.write_u32(7);
  w.write_bytes(write_versioned_descriptor({16, top}));
  auto r = read_slices_resource(w.bytes());
  ASSERT_TRUE(r.has_value()) << r.error().text();
  EXPECT_EQ(r->version, 7u);
  EXPECT_EQ(r->group_name, "base");
  // Only Top and Rght were set, so the other sides are 0. This rectangle is ordered top, left,
  // bottom, right, while the slice's bounds array below is left, top, right, bottom: the same
  // input gives {10, 0, 0, 40} here and {0, 10, 40, 0} there.
  EXPECT_EQ(r->bounds, (PsdRect{10, 0, 0, 40}));
  ASSERT_EQ(r->slices.size(), 1u);
  const PsdSlice& sl = r->slices[0];
  EXPECT_EQ(sl.id, 7);
  EXPECT_EQ(sl.color, (std::array<uint8_t, 4>{255, 255, 0, 0}));
  EXPECT_EQ(sl.bounds, (std::array<int32_t, 4>{0, 10, 40, 0}));
  EXPECT_EQ(sl.origin, 1);
  EXPECT_EQ(sl.layer_id, 4);
  EXPECT_EQ(sl.slice_type, 2);
  EXPECT_EQ(sl.url, "http://x");
  // "slices" as an object: no slices, no error.
  Descriptor obj = descriptor_with(empty(), "slices", val(DescObject{s}));
  PsdWriter w8;
  w8.write_u32(8);
  w8.write_bytes(write_versioned_descriptor({16, obj}));
  auto none = read_slices_resource(w8.bytes());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->slices.empty());
  // An empty descriptor still gives a usable slice, whose origin and type default to 2 and 1, not
  // to zero.
  const PsdSlice defaults = slice_from_descriptor({});
  EXPECT_EQ(defaults.origin, 2);
  EXPECT_EQ(defaults.slice_type, 1);
}

}  // namespace
}  // namespace qv::psd::slices_test
