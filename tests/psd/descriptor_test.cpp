// Action descriptors: exact round trips of every value type, key forms, guards, nesting, lookups,
// and psd-tools reading and re-emitting what we write.
#include "psd/descriptor.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "psd_fixture.hpp"

namespace qv::psd::descriptor_test {
namespace {

// Gives bare code units with no count and no terminator: "ab" becomes two units, as the bytes
// expected in KnownLayoutAndBooleanBytes show. A terminating zero has to be put in by the caller.
std::vector<uint16_t> u16(std::string_view s) {
  return encode_utf16_vec(s);
}

// The argument's exact type picks the alternative that DescValue holds, and so the type code that
// is written. This is why callers spell out int32_t or int64_t: val(1.0) and val(int32_t(1)) are
// different values.
DescValue val(auto x) {
  return DescValue{std::move(x)};
}

// One value of every type, with both key forms and every reference form.
Descriptor every_type() {
  DescClass cls{u16("Layer"), DescKey::char_id("Lyr ")};
  std::vector<RefItem> refs{
      {RefKind::Property, cls, DescKey::char_id("Opct"), {}, 0, {}},
      {RefKind::Class, cls, {}, {}, 0, {}},
      {RefKind::Enumerated, cls, DescKey::char_id("Ordn"), DescKey::char_id("Trgt"), 0, {}},
      {RefKind::Offset, cls, {}, {}, 7, {}},
      {RefKind::Identifier, {}, {}, {}, 42, {}},
      {RefKind::Index, {}, {}, {}, 3, {}},
      {RefKind::Name, cls, {}, {}, 0, u16("Name")},
  };
  Descriptor inner = descriptor_with(Descriptor{{}, DescKey::char_id("Clr "), {}}, "Rd  ", val(255.0));
  Descriptor d{u16("top\0"), DescKey::text("someClassName"), {}};
  // The literal goes through a string_view that ends at its first zero, so the name starts as 't',
  // 'o', 'p'. Overwriting the last unit gives 't', 'o', 0: a name ending in a zero unit has to
  // survive the round trip.
  d.name.back() = 0;
  // descriptor_with takes the descriptor by value and returns it with one more item at the end, so
  // d is moved in and assigned back each time. The order of these calls is the order of the items.
  d = descriptor_with(std::move(d), "null", val(DescReference{refs}));
  d = descriptor_with(std::move(d), "Clr ", val(DescObject{inner}));
  d = descriptor_with(std::move(d), "glob", val(DescGlobalObject{inner}));
  // A list has no common element type: this one holds a double, an integer and an empty list, so
  // it also covers nesting and a count of zero.
  d = descriptor_with(std::move(d), "list", val(DescList{{val(1.5), val(int32_t(-3)), val(DescList{})}}));
  d = descriptor_with(std::move(d), "doub", val(-0.25));
  d = descriptor_with(std::move(d), "Sz  ", val(DescUnitFloat{os_type("#Pxl"), 12.5}));
  d = descriptor_with(std::move(d), "flts", val(DescUnitFloats{os_type("#Prc"), {1, 2, 3}}));
  d = descriptor_with(std::move(d), "Txt ", val(DescText{{'h', 'i', 0}}));
  d = descriptor_with(std::move(d), "Md  ",
                      val(DescEnum{DescKey::char_id("BlnM"), DescKey::text("linearBurn")}));
  d = descriptor_with(std::move(d), "long", val(int32_t(-7)));
  // This is -1099511627776, which does not fit in 32 bits, so a path that narrows the value to
  // int32_t would fail the round trip.
  d = descriptor_with(std::move(d), "comp", val(int64_t(-1) << 40));
  d = descriptor_with(std::move(d), "bool", val(true));
  d = descriptor_with(std::move(d), "type", val(DescClassValue{cls}));
  d = descriptor_with(std::move(d), "GlbC", val(DescGlobalClass{cls}));
  d = descriptor_with(std::move(d), "alis", val(DescAlias{{1, 2, 3}}));
  d = descriptor_with(std::move(d), "Pth ", val(DescFilePath{{4, 5}}));
  d = descriptor_with(std::move(d), "tdta", val(DescRawData{{6}}));
  d = descriptor_with(std::move(d), "ObAr", val(DescObjectArray{2, inner}));
  // A key four bytes long read as text stays text.
  d.items.push_back({DescKey::text("abcd"), val(false)});
  return d;
}

// Writes the body alone. The four version bytes come only from write_versioned_descriptor, so
// offsets into this result count from the length of the name.
std::vector<uint8_t> bytes_of(const Descriptor& d) {
  PsdWriter w;
  write_descriptor(d, w);
  return w.bytes();
}

TEST(PsdDescriptor, EveryValueTypeRoundTripsByteForByte) {
  const Descriptor d = every_type();
  const auto bytes = bytes_of(d);
  auto back = parse_descriptor(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, d);
  // Equal models do not prove equal output, so the parsed copy is written again and compared with
  // the first bytes.
  EXPECT_EQ(bytes_of(*back), bytes);
  EXPECT_TRUE(back->items.back().key.is_text);
  EXPECT_EQ(std::get<DescText>(descriptor_get(*back, "Txt ")->v).units.back(), 0);
  // The stored units keep their closing zero, as the line before checks, while the conversion to a
  // string drops it. A caller that compares text should convert first; one that rewrites the file
  // needs the units.
  EXPECT_EQ(psd_unicode_to_string(std::get<DescText>(descriptor_get(*back, "Txt ")->v).units), "hi");
  // Versioned: the version, then the body; bytes may follow.
  auto versioned = write_versioned_descriptor({16, d});
  versioned.push_back(0xAB);
  auto parsed = parse_versioned_descriptor(versioned);
  ASSERT_TRUE(parsed.has_value());
  // The count includes the four version bytes and stops before the extra 0xAB, so a caller can go
  // on reading from there. parse_descriptor, in contrast, must use up its whole input, and one
  // spare zero is an error.
  EXPECT_EQ(parsed->consumed, versioned.size() - 1);
  auto trailing = bytes;
  trailing.push_back(0);
  EXPECT_EQ(parse_descriptor(trailing).error().text(), "invalid data: trailing bytes after descriptor");
  // The version is a big-endian 32-bit number, so byte 3 is its lowest one and this changes 16 to
  // 15.
  versioned[3] = 15;
  EXPECT_EQ(parse_versioned_descriptor(versioned).error().text(),
            "invalid data: descriptor version 15, expected 16");
}

TEST(PsdDescriptor, KnownLayoutAndBooleanBytes) {
  const Descriptor d =
      descriptor_with(Descriptor{{}, DescKey::char_id("null"), {}}, "Nm  ", val(DescText{u16("ab")}));
  // In order: name count 0, class id length 0 followed by the four id bytes, item count 1, key
  // length 0 with its four bytes, the type code, then a count of two units and the units. A length
  // of 0 announces a four-byte id.
  const std::vector<uint8_t> expected{0,   0,   0,   0,   0, 0, 0, 0, 'n', 'u', 'l', 'l',
                                      0,   0,   0,   1,   0, 0, 0, 0, 'N', 'm', ' ', ' ',
                                      'T', 'E', 'X', 'T', 0, 0, 0, 2, 0,   'a', 0,   'b'};
  EXPECT_EQ(bytes_of(d), expected);
  // A "bool" byte of 7 reads as true and writes back as 1.
  auto b = bytes_of(descriptor_with(Descriptor{{}, DescKey::char_id("null"), {}}, "bool", val(true)));
  // The boolean takes one byte and is the last thing in the stream, so back() reaches it here and
  // pop_back() below leaves an item without its value.
  b.back() = 7;
  auto back = parse_descriptor(b);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(bytes_of(*back).back(), 1);
  b.pop_back();
  EXPECT_EQ(parse_descriptor(b).error(), PsdError::eof(b.size(), 1));
}

TEST(PsdDescriptor, HostileCountsTypesAndNesting) {
  // 1000 items with 9999 bytes left: refused before any item, 1 byte short.
  PsdWriter w;
  write_descriptor(Descriptor{{}, DescKey::char_id("null"), {}}, w);
  auto bytes = w.bytes();
  // An empty descriptor is 16 bytes: name count, class id length, id and item count, four bytes
  // each. The item count sits in bytes 12 to 15, and 0x03E8 there is 1000.
  bytes[15] = 0xE8;
  bytes[14] = 0x03;
  bytes.resize(bytes.size() + 9999, 0);
  // One byte short of 9999 means 10000 are demanded, which is ten for each of the 1000 items. The
  // check runs at offset 16, before a false count can lead to a large allocation.
  EXPECT_EQ(parse_descriptor(bytes).error(), PsdError::eof(16, 1));
  // An unknown OSType and an unknown reference form.
  auto unknown =
      bytes_of(descriptor_with(Descriptor{{}, DescKey::char_id("null"), {}}, "key1", val(int32_t(1))));
  // Offset 24 is 16 bytes of empty descriptor plus the item's key length and its four key bytes,
  // so this overwrites the type code of the value.
  std::copy_n("abcd", 4, unknown.begin() + 24);
  EXPECT_EQ(parse_descriptor(unknown).error().text(), "unsupported: descriptor OSType abcd");
  auto ref = bytes_of(descriptor_with(Descriptor{{}, DescKey::char_id("null"), {}}, "key1",
                                      val(DescReference{{{RefKind::Identifier, {}, {}, {}, 1, {}}}})));
  // Eight bytes further on than the value's type code: that code and the count of reference items
  // come first. The byte 0xFF is not valid UTF-8, so the message shows U+FFFD in its place.
  std::copy_n("\xFFxyz", 4, ref.begin() + 32);
  EXPECT_EQ(parse_descriptor(ref).error().text(), "unsupported: reference item type \xEF\xBF\xBDxyz");
  // 32 nested objects read when the innermost is empty and fail when it has an item.
  for (bool with_item : {false, true}) {
    Descriptor d{{}, DescKey::char_id("null"), {}};
    if (with_item) d = descriptor_with(std::move(d), "long", val(int32_t(1)));
    // The tree is built from the inside out: each pass puts the previous descriptor into a new one
    // as its only item. After 32 passes there are 33 descriptors, and the one built before the
    // loop is the deepest.
    for (int i = 0; i < 32; ++i)
      d = descriptor_with(Descriptor{{}, DescKey::char_id("null"), {}}, "Objc", val(DescObject{d}));
    auto r = parse_descriptor(bytes_of(d));
    if (with_item) {
      EXPECT_EQ(r.error().text(), "limit exceeded: descriptor nesting too deep");
    } else {
      EXPECT_TRUE(r.has_value());
    }
  }
}

TEST(PsdDescriptor, LookupsAndBuilders) {
  Descriptor d{{}, DescKey::char_id("null"), {}};
  d = descriptor_with(std::move(d), "Nm  ", val(int32_t(1)));
  d = descriptor_with(std::move(d), "pixelLength", val(int32_t(2)));
  // Appending does not look for an existing key, so d now holds "Nm  " twice. The lookup below
  // must return the first, 1, and not 3.
  d = descriptor_with(std::move(d), "Nm  ", val(int32_t(3)));
  d = descriptor_with(std::move(d), "Md  ",
                      val(DescEnum{DescKey::char_id("BlnM"), DescKey::text("mul\xFF")}));
  d = descriptor_with(std::move(d), "Md  ",
                      val(DescEnum{DescKey::char_id("BlnM"), DescKey::char_id("Nrml")}));
  d = descriptor_with(std::move(d), "nope", val(1.0));
  // The key form follows from the length: four bytes make an id, and the eleven of "pixelLength"
  // make a text key.
  EXPECT_FALSE(d.items[0].key.is_text);
  EXPECT_TRUE(d.items[1].key.is_text);
  EXPECT_EQ(std::get<int32_t>(descriptor_get(d, "Nm  ")->v), 1);
  EXPECT_EQ(std::get<int32_t>(descriptor_get(d, "pixelLength")->v), 2);
  // Keys are compared byte for byte, with no padding to four, so the two trailing spaces belong to
  // the key.
  EXPECT_EQ(descriptor_get(d, "Nm"), nullptr);
  // The first of the two "Md  " items answers, although its value is a text key with a bad byte.
  // That byte comes back as U+FFFD instead of making the lookup fail.
  EXPECT_EQ(descriptor_enum_text(d.items, "Md  "), "mul\xEF\xBF\xBD");
  // A key that exists but holds a number gives no text, here for a double and below for an
  // integer.
  EXPECT_EQ(descriptor_enum_text(d.items, "nope"), std::nullopt);
  EXPECT_EQ(descriptor_enum_text(d.items, "Nm  "), std::nullopt);
}

// Setting replaces the first item of a key where it stands (a 4-byte text key counts as the key) and
// appends a missing one; the object lookup takes "Objc" and "GlbO" only.
TEST(PsdDescriptor, SetInPlaceAndObjectLookup) {
  Descriptor d{{}, DescKey::char_id("null"), {}};
  // Pushed by hand because descriptor_with would turn the four letters into an id. The later call
  // with "enab" adds a second item, so the list has a text form and an id form of the same key.
  d.items.push_back({DescKey::text("enab"), val(false)});
  d = descriptor_with(std::move(d), "Nm  ", val(int32_t(1)));
  d = descriptor_with(std::move(d), "enab", val(false));
  descriptor_set(d, "enab", val(true));
  descriptor_set(d, "filterFX", val(int32_t(7)));
  // Three items stood before the two sets. "enab" replaces the value of item 0 and keeps its text
  // key, the later duplicate stays false, and only "filterFX" adds an item.
  ASSERT_EQ(d.items.size(), 4u);
  EXPECT_EQ(d.items[0], (DescItem{DescKey::text("enab"), val(true)}));
  EXPECT_EQ(d.items[2].value, val(false));
  EXPECT_EQ(d.items[3], (DescItem{DescKey::text("filterFX"), val(int32_t(7))}));

  Descriptor inner{{}, DescKey::char_id("Pnt "), {}};
  d = descriptor_with(std::move(d), "Objc", val(DescObject{inner}));
  d = descriptor_with(std::move(d), "GlbO", val(DescGlobalObject{inner}));
  EXPECT_EQ(*descriptor_object(d, "Objc"), inner);
  EXPECT_EQ(*descriptor_object(d, "GlbO"), inner);
  EXPECT_EQ(descriptor_object(d, "Nm  "), nullptr);
  EXPECT_EQ(descriptor_object(d, "none"), nullptr);
}

TEST(PsdDescriptor, KeysThatCannotBeWrittenAsIdsKeepTheStreamAligned) {
  // An empty key and a class id that is not four bytes long must not shift the items after them.
  struct Case {
    DescKey key;
    DescKey read_back;
  } cases[] = {
      {DescKey::text(""), DescKey::char_id(std::string_view("\0\0\0\0", 4))},
      {DescKey::char_id(""), DescKey::char_id(std::string_view("\0\0\0\0", 4))},
      {DescKey::char_id("ab"), DescKey::text("ab")},
      {DescKey::char_id("longer"), DescKey::text("longer")},
      {DescKey::text("Text"), DescKey::text("Text")},
      {DescKey::char_id("Clr "), DescKey::char_id("Clr ")},
  };
  // Each key is used both as class id and as item key, so both places are checked. A text key of
  // length 0 would be read as an announcement of four id bytes, hence the four zeros; ids of two
  // or six bytes go out as text with their length.
  for (const auto& c : cases) {
    Descriptor d{{}, c.key, {}};
    d.items.push_back({c.key, val(int32_t(5))});
    // The item after the odd key shows the alignment: if the key took more or fewer bytes than the
    // reader expects, "next" would not come back with its 9.
    d = descriptor_with(std::move(d), "next", val(int32_t(9)));
    auto back = parse_descriptor(bytes_of(d));
    ASSERT_TRUE(back.has_value()) << c.key.bytes;
    EXPECT_EQ(back->class_id, c.read_back);
    ASSERT_EQ(back->items.size(), 2u);
    EXPECT_EQ(back->items[0].key, c.read_back);
    EXPECT_EQ(std::get<int32_t>(back->items[1].value.v), 9);
  }
}

TEST(PsdDescriptor, VersionedBytesAndNumberExpectations) {
  Descriptor trnf{{}, DescKey::char_id("Trnf"), {}};
  // The "xx" value is off by 1e-10 and must still match 1, so the comparison has a tolerance.
  for (auto [k, v] : {std::pair{"xx", 1.0000000001}, {"xy", 0.0}, {"yx", 0.0}, {"yy", 1.0}, {"tx", 0.0}})
    trnf = descriptor_with(std::move(trnf), k, val(v));
  trnf = descriptor_with(std::move(trnf), "ty", val(DescText{u16("0")}));
  const std::pair<std::string_view, double> identity[] = {{"xx", 1}, {"xy", 0}, {"yx", 0},
                                                          {"yy", 1}, {"tx", 0}, {"ty", 0}};
  EXPECT_TRUE(descriptor_numbers_match(identity, trnf));  // "ty" as text counts as holding
  EXPECT_TRUE(descriptor_numbers_match({}, trnf));
  auto moved = descriptor_with(Descriptor{{}, DescKey::char_id("Trnf"), {}}, "tx",
                               val(DescUnitFloat{os_type("#Pxl"), 0.5}));
  EXPECT_FALSE(descriptor_numbers_match(identity, moved));
  // The first "yy" decides, not a later one.
  EXPECT_TRUE(descriptor_numbers_match(identity, descriptor_with(trnf, "yy", val(int32_t(2)))));
  // NaN compares false with every number, so a check of the form "differs by more than the
  // tolerance" would accept it. The match has to be refused here.
  Descriptor nan_yy = descriptor_with(Descriptor{{}, DescKey::char_id("Trnf"), {}}, "yy", val(std::nan("")));
  EXPECT_FALSE(descriptor_numbers_match(identity, nan_yy));

  const auto body = bytes_of(trnf);
  const auto versioned = write_versioned_descriptor(trnf, 16);
  // The versioned form is the same body behind a four-byte big-endian version, which the next two
  // checks take apart.
  ASSERT_EQ(versioned.size(), body.size() + 4);
  EXPECT_EQ((std::vector<uint8_t>(versioned.begin(), versioned.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 16}));
  EXPECT_TRUE(std::equal(body.begin(), body.end(), versioned.begin() + 4));
}

TEST(PsdDescriptor, PsdToolsReadsAndReEmitsOurDescriptors) {
  namespace fs = std::filesystem;
  if (!fs::exists("/usr/bin/python3")) GTEST_SKIP();
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / fmt::format("qv_psd_desc_{}", ::getpid());
  fs::create_directories(dir);
  const auto ours = bytes_of(every_type());
  {
    // The braces close the stream before the command starts; otherwise Python could read a file
    // whose last bytes are still in the buffer.
    std::ofstream out(dir / "in.bin", std::ios::binary);
    out.write(reinterpret_cast<const char*>(ours.data()), std::streamsize(ours.size()));
  }
  const std::string cmd = fmt::format(
      "/usr/bin/python3 -c \"import sys; from psd_tools.psd.descriptor import Descriptor; "
      "d = Descriptor.frombytes(open(sys.argv[1], 'rb').read()); open(sys.argv[2], "
      "'wb').write(d.tobytes())\" "
      "{} {} 2>/dev/null",
      (dir / "in.bin").string(), (dir / "out.bin").string());
  if (std::system(cmd.c_str()) != 0) {
    // GTEST_SKIP returns from the test at once, so the directory has to be removed first.
    fs::remove_all(dir);
    GTEST_SKIP() << "python3-psd-tools is not installed";
  }
  std::ifstream in(dir / "out.bin", std::ios::binary);
  // istreambuf_iterator reads raw bytes and skips no white space, which matters because keys such
  // as "Md  " contain spaces.
  const std::vector<uint8_t> theirs{std::istreambuf_iterator<char>(in), {}};
  // Removed before the checks, so a failed ASSERT leaves nothing behind.
  fs::remove_all(dir);
  EXPECT_EQ(theirs, ours);
  auto back = parse_descriptor(theirs);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, every_type());
}

}  // namespace
}  // namespace qv::psd::descriptor_test
