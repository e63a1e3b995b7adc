// The brush file reader: both layouts, notes for damaged parts, whole-read failures and the sample budget.
#include <gtest/gtest.h>

#include "presets/abr.hpp"
#include "presets/preset_files.hpp"

namespace qv::presets::abr_test {
namespace {

using psd::PsdCursor;
using psd::PsdResult;
using psd::PsdWriter;
using psd::descriptor_text;
using psd::write_versioned_descriptor;
using namespace test;

// The step of 37 is odd, so the bytes take all 256 values before they repeat, and a shifted or
// swapped row shows up in a comparison. The size is computed in 64 bits; at depth 16 there are two
// bytes per pixel.
Bytes gray(uint32_t w, uint32_t h, uint16_t depth = 8) {
  Bytes px(uint64_t{w} * h * (depth / 8));
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 37);
  return px;
}

// Success has a text of its own, so a read that should have failed gives a readable mismatch.
std::string error_text(const PsdResult<AbrFile>& r) { return r ? std::string("(read)") : r.error().text(); }

TEST(AbrReader, RecordLayoutReadsComputedAndSampledBrushes) {
  const Bytes px = gray(3, 2);
  const Bytes file = abr_v12(2, 2, {abr_record(1, abr_computed(25, 19, 100, -30, 0)),
                                    abr_record(2, abr_sampled(2, 10, "Leaf\0\0", false, abr_sample(3, 2, 8, px, true)))});
  auto r = read_abr(file);
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(r->version, 2);
  ASSERT_EQ(r->brushes.size(), 2u);
  // std::get throws if the record was read as the other shape, so this also checks the kind of
  // brush. Spacing lies outside the shape because both kinds have it.
  EXPECT_EQ(std::get<AbrComputed>(r->brushes[0].shape), (AbrComputed{19, 100, -30, 0}));
  EXPECT_EQ(r->brushes[0].spacing, 25);
  EXPECT_TRUE(r->brushes[0].antialias);
  EXPECT_EQ(r->brushes[1].name, "Leaf");  // trailing NUL units dropped
  EXPECT_FALSE(r->brushes[1].antialias);
  const auto& s = std::get<AbrSample>(r->brushes[1].shape);
  EXPECT_EQ(s.width, 3u);
  EXPECT_EQ(s.height, 2u);
  EXPECT_EQ(s.pixels, px);
  EXPECT_TRUE(r->notes.empty());
}

TEST(AbrReader, RecordLayoutDamage) {
  const Bytes ok = abr_record(1, abr_computed(25, 19, 100, 0, 0));
  struct Case {
    const char* what;
    Bytes file;
    std::string error;               // empty: the read succeeds
    std::vector<std::string> notes;  // when it succeeds
    size_t brushes = 0;
  };
  // The header promises three brushes. After 4 header bytes and two records of 20 bytes, offset 44
  // holds 3 of the 6 bytes of a record header. That fails the whole read, while a file ending
  // exactly between records merely gets a note.
  Bytes cut_header = abr_v12(1, 3, {ok, ok});
  cut_header.insert(cut_header.end(), {0, 1, 0});
  // The body lacks its last byte. Offset 12 in the message counts from the start of the body, not
  // of the file, and the record length still leads to the next brush.
  Bytes short_body = abr_computed(25, 19, 100, 0, 0);
  short_body.pop_back();
  Bytes long_name = abr_sampled(2, 10, std::string(4097, 'a'), true, abr_sample(1, 1, 8, {7}));
  // Damage inside one record costs that record, and the rest is kept. If no brush remains, the
  // read fails and the notes collected so far are added to the error in brackets, as with the
  // unknown type 9.
  const Case cases[] = {
      {"no brushes", abr_v12(1, 0, {}), "invalid data: the brush file holds no readable brushes", {}},
      {"only an unknown type", abr_v12(1, 1, {abr_record(9, Bytes(4))}),
       "invalid data: the brush file holds no readable brushes (brush 1: unknown brush type 9 skipped)", {}},
      {"ends after two", abr_v12(1, 3, {ok, ok}), "", {"file ends after 2 of 3 brushes"}, 2},
      {"record header cut", cut_header, "unexpected end of data at offset 44 (needed 3 more bytes)", {}},
      {"body past the end", abr_v12(1, 2, {ok, {0, 1, 0, 0, 0, 99, 1}}), "", {"brush 2: truncated"}, 1},
      {"13-byte computed body", abr_v12(1, 2, {abr_record(1, short_body), ok}), "",
       {"brush 1: unexpected end of data at offset 12 (needed 1 more bytes); skipped"}, 1},
      {"name of 4097 units", abr_v12(2, 2, {abr_record(2, long_name), ok}), "",
       {"brush 1: limit exceeded: abr name length; skipped"}, 1},
  };
  for (const Case& c : cases) {
    auto r = read_abr(c.file);
    if (!c.error.empty()) {
      EXPECT_EQ(error_text(r), c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(r) << c.what << ": " << error_text(r);
    EXPECT_EQ(r->notes, c.notes) << c.what;
    EXPECT_EQ(r->brushes.size(), c.brushes) << c.what;
  }
}

TEST(AbrReader, HeaderErrors) {
  // The first two cases stop inside the version and inside the brush count, both 16-bit fields
  // with one byte present, so the offset is where the field starts.
  EXPECT_EQ(error_text(read_abr(Bytes{0})), "unexpected end of data at offset 0 (needed 1 more bytes)");
  EXPECT_EQ(error_text(read_abr(Bytes{0, 1, 0})), "unexpected end of data at offset 2 (needed 1 more bytes)");
  EXPECT_EQ(error_text(read_abr(Bytes{0, 3, 0, 0})), "unsupported: brush file version 3");
  // Versions 1, 2 and 6 are read elsewhere in these tests. With version 6 the second field is a
  // subversion, of which 1 and 2 are accepted.
  EXPECT_EQ(error_text(read_abr(Bytes{0, 6, 0, 3})), "unsupported: brush file subversion 3");
  EXPECT_EQ(error_text(read_abr(Bytes{0, 11, 0, 1})), "unsupported: brush file version 11");
}

// Each sample field that a reader must refuse, as the note of a one-brush file's record.
TEST(AbrReader, SampleChecks) {
  const auto with_header = [](int32_t w, int32_t h, uint16_t depth, uint8_t compression) {
    PsdWriter s;
    // The bounds are stored as top, left, bottom, right, so height comes before width.
    s.write_rect({0, 0, h, w});
    s.write_u16(depth);
    s.write_u8(compression);
    // Two bytes per pixel and four spare ones are enough raw data for depths 8 and 16, so a
    // refusal comes from the header field under test and not from missing data. A negative edge
    // counts as 0 here.
    s.write_bytes(Bytes(size_t(std::max(w, 0)) * std::max(h, 0) * 2 + 4, 0));
    return s.bytes();
  };
  // The edge limit is inclusive: 8192 reads and 8193 does not. Depths 1 and 32 are refused.
  const struct {
    Bytes sample;
    std::string note;  // empty: read
  } cases[] = {
      {with_header(0, 5, 8, 0), "invalid data: brush sample bounds 0\u00d75"},
      {with_header(8193, 1, 8, 0), "limit exceeded: brush sample larger than MAX_EDGE"},
      {with_header(8192, 1, 8, 0), ""},
      {with_header(2, 2, 1, 0), "invalid data: brush sample depth 1"},
      {with_header(2, 2, 32, 0), "invalid data: brush sample depth 32"},
      {with_header(2, 2, 8, 2), "unsupported: brush sample compression 2"},
      {with_header(2, 2, 16, 1), "decompression failed"},  // RLE counts of zeros do not fill the rows
  };
  for (const auto& c : cases) {
    // The computed brush behind the sample keeps the file readable, so a refused sample appears as
    // a note and not as the error of an empty file.
    const Bytes file = abr_v12(1, 2, {abr_record(2, abr_sampled(1, 10, "", true, c.sample)),
                                      abr_record(1, abr_computed(25, 9, 100, 0, 100))});
    auto r = read_abr(file);
    ASSERT_TRUE(r) << error_text(r);
    if (c.note.empty()) {
      EXPECT_TRUE(r->notes.empty()) << r->notes.front();
      EXPECT_EQ(r->brushes.size(), 2u);
    } else {
      ASSERT_EQ(r->notes.size(), 1u);
      // Just the start and the end are compared, which leaves room for detail after the reason.
      EXPECT_TRUE(r->notes[0].starts_with("brush 1: " + c.note)) << r->notes[0];
      EXPECT_TRUE(r->notes[0].ends_with("; skipped"));
    }
  }
}

// The budget: four samples that spend it exactly are read, the fifth ends the read; a sample whose
// data fail to decode still spends its share.
TEST(AbrReader, SampleBudgetIsSharedAndChargedOnAcceptance) {
  const Bytes sample = abr_sample(4, 4, 16, gray(4, 4, 16));  // 32 decoded bytes
  std::vector<Bytes> records(4, abr_record(2, abr_sampled(1, 10, "", true, sample)));
  // Four samples of 32 bytes use up 128 exactly. The fifth fails the whole read, unlike other
  // sample damage, which costs one brush.
  EXPECT_TRUE(read_abr(abr_v12(1, 4, records), 128));
  records.push_back(records.front());
  EXPECT_EQ(error_text(read_abr(abr_v12(1, 5, records), 128)), "limit exceeded: abr samples exceed MAX_TOTAL_BYTES");

  Bytes broken = sample;
  broken.resize(broken.size() - 1);  // raw data one byte short
  std::vector<Bytes> mixed = {abr_record(2, abr_sampled(1, 10, "", true, broken)),
                              abr_record(2, abr_sampled(1, 10, "", true, sample))};
  // The broken sample still takes 32 of the 63 bytes, leaving 31 for one that needs 32. If failed
  // samples were free, this read would succeed; with 64 both fit.
  EXPECT_EQ(error_text(read_abr(abr_v12(1, 2, mixed), 63)), "limit exceeded: abr samples exceed MAX_TOTAL_BYTES");
  EXPECT_TRUE(read_abr(abr_v12(1, 2, mixed), 64));

  // The budget is passed by reference and reduced in place, 40 - 32 = 8, which is how samples read
  // one after another share it. The cursor must end right behind the sample.
  uint64_t budget = 40;
  PsdCursor c{sample, 0, nullptr};
  ASSERT_TRUE(read_abr_sample(c, "id", budget));
  EXPECT_EQ(budget, 8u);
  EXPECT_EQ(c.position, sample.size());
}

TEST(AbrReader, SectionLayoutReadsTipsDescriptorsAndPatterns) {
  const Bytes px = gray(5, 4);
  // Both tips carry the same pixels but are built with a different last argument, so equal output
  // means that both encodings decode alike. The byte 0xFF is not valid UTF-8 and is replaced by
  // U+FFFD in the id.
  const Bytes tips = abr_section("samp", [&] {
    Bytes t = abr_tip("tip-a", 1, abr_sample(5, 4, 8, px));
    append(t, abr_tip("tip-\xff", 1, abr_sample(5, 4, 8, px, true)));
    return t;
  }());
  const Bytes file = abr_v6(1, {tips, abr_desc_section({desc("brushPreset", {{"Nm  ", d_text("One")}})}),
                                abr_section("phry", Bytes(3)), abr_section("what", Bytes(4))});
  auto r = read_abr(file);
  ASSERT_TRUE(r) << error_text(r);
  ASSERT_EQ(r->tips.size(), 2u);
  EXPECT_EQ(r->tips[0].id, "tip-a");
  EXPECT_EQ(r->tips[1].id, "tip-\ufffd");
  EXPECT_EQ(r->tips[1].pixels, px);
  ASSERT_EQ(r->brush_descriptors.size(), 1u);
  EXPECT_EQ(descriptor_text(r->brush_descriptors[0].items, "Nm  "), "One");
  // The "phry" section is passed over without a note, while an unknown one is reported by its key.
  EXPECT_EQ(r->notes, std::vector<std::string>{"section what ignored"});
}

TEST(AbrReader, SectionPaddingIsFoundByTheNextSignature) {
  const Bytes tip = abr_section("samp", abr_tip("t", 2, abr_sample(1, 1, 8, {9})));
  // Length 6 with no padding, then length 6 padded to 8: both continue at the next section.
  Bytes file = abr_v6(2, {abr_section("lPdc", Bytes(6), false), abr_section("lPdc", Bytes(6), true), tip});
  // A wrong guess about the padding would miss the next signature, and the tip behind the two
  // sections would be lost or a note added.
  auto r = read_abr(file);
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(r->tips.size(), 1u);
  EXPECT_TRUE(r->notes.empty());

  Bytes junk = abr_v6(2, {tip, Bytes{'x', 'x', 'x', 'x', 0, 0, 0, 0, 0, 0, 0, 0}});
  auto j = read_abr(junk);
  ASSERT_TRUE(j);
  // The 4 added to the section size are the version and subversion at the start of the file. The
  // tip read before the junk is kept.
  EXPECT_EQ(j->notes, std::vector<std::string>{"unexpected data at offset " + std::to_string(tip.size() + 4) + " ignored"});

  // Six bytes are missing at the end, so both the section and the tip in it are cut, and both are
  // noted. The tip is number 2 because numbering runs on across sections.
  Bytes cut = abr_v6(2, {tip});
  append(cut, abr_section("samp", abr_tip("u", 2, abr_sample(1, 1, 8, {9}))));
  cut.resize(cut.size() - 6);
  auto c = read_abr(cut);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->tips.size(), 1u);
  EXPECT_EQ(c->notes, (std::vector<std::string>{"section samp truncated", "sampled tip 2: truncated"}));
}

TEST(AbrReader, SectionContentProblemsBecomeNotes) {
  const Bytes one_tip = abr_section("samp", abr_tip("t", 1, abr_sample(1, 1, 8, {9})));
  const Bytes texts = abr_section(
      "desc", write_versioned_descriptor(desc("null", {{"Brsh", d_list({d_text("a"), d_text("b")})}}), 16));
  // A list of texts gives no descriptors and no note; alone it leaves nothing readable.
  EXPECT_EQ(error_text(read_abr(abr_v6(1, {texts}))), "invalid data: the brush file holds no readable brushes");
  // Seven sections with one good tip among them: the read must get past the damaged ones to reach
  // it.
  auto r = read_abr(abr_v6(1, {texts, abr_section("desc", Bytes{0, 0, 0, 9}),
                               abr_section("desc", write_versioned_descriptor(desc("null", {}), 16)),
                               abr_section("patt", Bytes{0, 0, 0, 40, 1}), one_tip,
                               abr_section("samp", [] {
                                 Bytes t = abr_tip("z", 1, abr_sample(1, 1, 8, {1}));
                                 Bytes zero = {0, 0, 0, 0};
                                 Bytes out = zero;  // a zero length ends the section at once
                                 append(out, t);
                                 return out;
                               }()),
                               abr_section("samp", Bytes{0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0})}));
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_TRUE(r->brush_descriptors.empty());
  EXPECT_EQ(r->tips.size(), 1u);
  // Four of the seven sections leave a note, in file order. The list of texts, the good tip and
  // the section starting with a zero length leave none.
  ASSERT_EQ(r->notes.size(), 4u);
  EXPECT_EQ(r->notes[0], "brush settings (desc) unreadable: invalid data: descriptor version 9, expected 16")
      << r->notes[0];
  EXPECT_EQ(r->notes[1], "brush settings (desc) hold no brush list");
  EXPECT_TRUE(r->notes[2].starts_with("embedded patterns unreadable: ")) << r->notes[2];
  // Still tip 2, since the section that ended on a zero length added nothing to the count.
  EXPECT_TRUE(r->notes[3].starts_with("sampled tip 2: unexpected end of data")) << r->notes[3];

  // Patterns alone do not make a brush file.
  EXPECT_EQ(error_text(read_abr(abr_v6(1, {abr_section("patt", Bytes{})}))),
            "invalid data: the brush file holds no readable brushes");
}

TEST(AbrReader, TipCountIsCapped) {
  Bytes tips;
  const Bytes one = abr_tip("", 1, abr_sample(1, 1, 8, {3}));
  // Fills the list to exactly the limit, which is allowed and gives no note.
  for (size_t i = 0; i < kMaxAbrTips; ++i) append(tips, one);
  Bytes more = one;
  auto r = read_abr(abr_v6(1, {abr_section("samp", tips), abr_section("samp", more),
                               abr_section("samp", Bytes{0, 0, 0, 0})}));
  ASSERT_TRUE(r) << error_text(r);
  EXPECT_EQ(r->tips.size(), kMaxAbrTips);
  // One note for each of the two sections after the limit. The last holds just a zero length,
  // which elsewhere ends a section silently, so the limit is checked before the length is read.
  EXPECT_EQ(r->notes, std::vector<std::string>(2, "too many sampled tips; the rest were skipped"));
}

TEST(AbrSampleFloats, ConvertsByDepth) {
  // The sample claims to be 1 by 1, yet the number of floats follows from the bytes and the depth,
  // not from the size.
  const auto floats = [](uint16_t depth, Bytes px) { return abr_sample_to_floats(AbrSample{"", std::move(px), 1, 1, depth}); };
  // The bytes are big-endian: 0x80 0x00 is 32768, divided by 65535. At depth 8 the divisor is 255.
  EXPECT_EQ(floats(16, {0xFF, 0xFF, 0x80, 0x00}), (std::vector<float>{1.0f, 32768.0f / 65535.0f}));
  EXPECT_EQ(floats(8, {0x00, 0xFF}), (std::vector<float>{0.0f, 1.0f}));
  // Five bytes make two 16-bit values; the odd last byte is dropped.
  EXPECT_EQ(floats(16, {1, 2, 3, 4, 5}).size(), 2u);
  EXPECT_TRUE(floats(16, {}).empty());
}

}  // namespace
}  // namespace qv::presets::abr_test
