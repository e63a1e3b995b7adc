/*
 * Checks the reading and writing of the PSD block that holds text notes and other annotations. The
 * reading tests assemble records byte by byte and expect a note for a text record, the untouched
 * bytes for another kind, and nothing at all for a malformed payload. The writing tests check
 * single fields at fixed offsets and read whole blocks back. The export tests pass a document's
 * notes together with the blocks kept from the file and check when the kept bytes stay, are
 * rebuilt or are dropped.
 */
#include "io/psd/annotations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "psd/stream.hpp"

namespace qv::io::psd_annotations_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Pads so that length byte, characters and padding come to an even count: 4 characters take 6
// bytes and an empty string takes 2. The length is one byte, so s may have at most 255 characters.
void pascal_even(psd::PsdWriter& w, std::string_view s) {
  w.write_u8(uint8_t(s.size()));
  for (const char ch : s) w.write_u8(uint8_t(ch));
  if (s.size() % 2 == 0) w.write_u8(0);
}

struct TextRecord {
  uint16_t space = 0;
  std::array<uint16_t, 4> comps{65535, 0, 0, 0};
  Bytes text;
};

// Builds one text record: 12 bytes of header, two rectangles of 16 bytes, 10 bytes of colour, and
// from offset 54 three padded strings and the txtC part. The txtC length covers its own 12-byte
// header as well as the text.
Bytes text_record(const TextRecord& r) {
  psd::PsdWriter w;
  w.write_u32(0);  // patched below
  w.write_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("txtA"), 4));
  w.write_u8(1);
  w.write_u8(28);
  w.write_u16(1);
  for (const int32_t v : {10, 20, 42, 52, 100, 200, 300, 400}) w.write_i32(v);  // icon, popup: t l b r
  w.write_u16(r.space);
  for (const uint16_t c : r.comps) w.write_u16(c);
  pascal_even(w, "Ann\xE9");  // Latin-1 e-acute
  pascal_even(w, "");
  pascal_even(w, "D:2026");
  w.write_u32(uint32_t(12 + r.text.size()));
  w.write_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("txtC"), 4));
  w.write_u32(uint32_t(r.text.size()));
  w.write_bytes(r.text);
  Bytes out = w.bytes();
  // The record length includes its own four bytes, so it is the full size and can be filled in
  // once the record is complete.
  const uint32_t n = uint32_t(out.size());
  out[0] = uint8_t(n >> 24), out[1] = uint8_t(n >> 16), out[2] = uint8_t(n >> 8), out[3] = uint8_t(n);
  return out;
}

// A note with red RGB colour and the given text bytes.
Bytes red_note(Bytes text) {
  return text_record({.space = 0, .comps = {65535, 0, 0, 0}, .text = std::move(text)});
}

// The count is passed separately from the records so that a test can make the two disagree.
Bytes payload(uint32_t count, std::initializer_list<Bytes> records) {
  Bytes out{0, 2, 0, 1, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)};
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

// The length 12 covers the length field, the key and four data bytes.
const Bytes kSound{0, 0, 0, 12, 's', 'n', 'd', 'A', 9, 9, 9, 9};

TEST(PsdAnnotations, ReadsTextNotesAndKeepsOtherRecords) {
  const Bytes text{'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', 'x', 0, 0};
  const auto entries = read_annotations(payload(2, {red_note(text), kSound}));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const doc::Note& note = std::get<doc::Note>((*entries)[0]);
  // CR LF and a lone CR both become one LF, and the trailing zero bytes are dropped.
  EXPECT_EQ(note.text, "one\ntwo\nx");
  EXPECT_EQ(note.author, "Ann\xC3\xA9");
  EXPECT_EQ(note.modified, "D:2026");
  EXPECT_TRUE(note.open);
  // The record stores top before left, so the 10, 20 of the icon reads as x 20, y 10. The popup is
  // likewise reordered to left, top, right, bottom.
  EXPECT_EQ(note.position, (doc::PointF64{20, 10}));
  EXPECT_EQ(note.popup, (std::array<double, 4>{200, 100, 400, 300}));
  EXPECT_EQ(note.color.c, (std::array<float, 4>{1, 0, 0, 0}));
  EXPECT_EQ(std::get<RawAnnotation>((*entries)[1]).bytes, kSound);

  const auto notes = read_text_annotations(payload(2, {kSound, red_note(text)}));
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 1u);
}

TEST(PsdAnnotations, TextEncodingsAndColourSpaces) {
  const Bytes utf16{0xFE, 0xFF, 0x00, 'h', 0xD8, 0x00, 0x00, 'i', 0x00};  // lone surrogate, odd tail byte
  const auto n1 = read_text_annotations(payload(1, {red_note(utf16)}));
  ASSERT_TRUE(n1);
  // The lone surrogate becomes U+FFFD, three bytes in UTF-8, and the half unit at the end is
  // ignored.
  EXPECT_EQ(n1->at(0).text, "h\xEF\xBF\xBDi");
  const auto n2 = read_text_annotations(payload(1, {red_note(Bytes{0xFE, 0xFF, 0x00})}));
  ASSERT_TRUE(n2);
  EXPECT_EQ(n2->at(0).text, "");

  struct Case {
    uint16_t space;
    std::array<uint16_t, 4> comps;
    std::array<float, 3> rgb;
  };
  // CMYK values are stored inverted, so 65535 means no ink and 32768 in the last place halves the
  // others. Gray counts ink up to 10000: 2500 gives 1 - 0.25 = 0.75, and 20000 is clamped to
  // black.
  const Case cases[] = {
      {2, {65535, 0, 65535, 32768}, {32768 / 65535.0f, 0, 32768 / 65535.0f}},  // CMYK: each times c3
      {8, {2500, 0, 0, 0}, {0.75f, 0.75f, 0.75f}},
      {8, {20000, 0, 0, 0}, {0, 0, 0}},
      {1, {0, 65535, 65535, 0}, {1, 0, 0}},      // HSB red
      {1, {21845, 65535, 65535, 0}, {0, 1, 0}},  // hue 1/3: green
      {5, {0, 65535, 0, 0}, {0, 1, 0}},          // unknown space: RGB
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.space);
    const auto n =
        read_text_annotations(payload(1, {text_record({.space = c.space, .comps = c.comps, .text = {}})}));
    ASSERT_TRUE(n);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(n->at(0).color.c[k], c.rgb[k], 1e-4f);
  }
}

TEST(PsdAnnotations, MalformedPayloadsGiveNothing) {
  Bytes short_length = kSound;
  short_length[3] = 4;  // a length inside its own header would never move on
  Bytes zero_length = kSound;
  zero_length[3] = 0;
  Bytes truncated = payload(1, {red_note(Bytes{'a', 'b', 'c'})});
  ASSERT_FALSE(truncated.empty());
  truncated.pop_back();
  // A note whose length leaves its text in the next record's bytes.
  Bytes overlong = red_note(Bytes{'a', 'b', 'c'});
  // The record is 54 + 16 + 15 = 85 bytes and now claims 83. The text still lies inside the
  // buffer, so a check against the payload end alone would miss it.
  overlong[3] = uint8_t(overlong[3] - 2);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // One bad record makes both readers return nothing, even read_text_annotations when that record
  // is a sound it would otherwise skip.
  const Case cases[] = {
      {"shorter than the header", Bytes{0, 2, 0, 1, 0, 0, 0}},
      {"record length below 8", payload(1, {short_length})},
      {"record length 0", payload(1, {zero_length})},
      {"count beyond what fits", payload(0xFFFFFFFF, {kSound})},
      {"count of two, one record", payload(2, {kSound})},
      {"record past the end", payload(1, {Bytes{0, 0, 1, 0, 's', 'n', 'd', 'A'}})},
      {"text past the end", truncated},
      {"text past its record", payload(1, {overlong})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read_annotations(c.bytes));
    EXPECT_FALSE(read_text_annotations(c.bytes));
  }
  const auto empty = read_annotations(payload(0, {}));
  // A count of zero is valid and gives an empty list, which differs from no result.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace qv::io::psd_annotations_test

namespace qv::io::psd_annotations_test {
namespace {

doc::Note sample_note(std::string text) {
  doc::Note n;
  n.author = "Zo\xC3\xAB";
  n.text = std::move(text);
  n.position = {12.4, 30.6};
  n.popup = {1, 2, 300, 400};
  n.open = true;
  n.modified = "D:20261218";
  n.color = {raster::ColorMode::Rgb, {0.25f, 0.5f, 1.0f, 0}, 1};
  return n;
}

TEST(PsdAnnotationsWriter, WritesNotesThatReadBack) {
  const Bytes bytes = write_annotations_block(std::vector<doc::Note>{sample_note("a\nb")},
                                              std::vector<RawAnnotation>{{kSound}});
  const Bytes text_tail{0xFE, 0xFF, 0x00, 'a', 0x00, 0x0D, 0x00, 'b'};
  // Keeps the iterator arithmetic below inside the buffer. The notes are written before the raw
  // records, so the text ends right where the sound record starts.
  ASSERT_GT(bytes.size(), kSound.size() + text_tail.size());
  EXPECT_TRUE(std::equal(text_tail.begin(), text_tail.end(),
                         bytes.end() - Bytes::difference_type(kSound.size() + text_tail.size())));
  const auto back = read_annotations(bytes);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  const doc::Note& n = std::get<doc::Note>((*back)[0]);
  EXPECT_EQ(n.text, "a\nb");
  EXPECT_EQ(n.author, "Zo\xC3\xAB");
  EXPECT_EQ(n.modified, "D:20261218");
  // Positions are stored as integers, so 12.4 and 30.6 read back as 12 and 31.
  EXPECT_EQ(n.position, (doc::PointF64{12, 31}));
  EXPECT_EQ(n.popup, (std::array<double, 4>{1, 2, 300, 400}));
  EXPECT_TRUE(n.open);
  EXPECT_NEAR(n.color.c[1], 0.5f, 1.0f / 65535);
  EXPECT_EQ(std::get<RawAnnotation>((*back)[1]).bytes, kSound);

  // Without a popup one is placed beside the icon.
  doc::Note bare = sample_note("");
  bare.popup = {};
  const auto placed = read_text_annotations(write_annotations_block(std::vector<doc::Note>{bare}, {}));
  ASSERT_TRUE(placed);
  // The popup starts 20 right of and 20 below the position and is 240 wide and 140 high: 12 + 20 =
  // 32, and 32 + 240 = 272.
  EXPECT_EQ(placed->at(0).popup, (std::array<double, 4>{32, 51, 272, 191}));
}

TEST(PsdAnnotationsWriter, PascalStringsAreLatin1AndEven) {
  struct Case {
    std::string text;
    Bytes want;
  };
  // The length counts Latin-1 bytes, not UTF-8 bytes. A character outside Latin-1 becomes one
  // question mark, so the last text shrinks from 9 bytes to 3.
  const Case cases[] = {
      {"", {0, 0}},
      {"ab", {2, 'a', 'b', 0}},
      {"abc", {3, 'a', 'b', 'c'}},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", {3, 0xE9, '?', '?'}},  // e-acute, euro sign, an emoji
  };
  for (const Case& c : cases) {
    Bytes out;
    write_pascal_string_even(out, c.text);
    EXPECT_EQ(out, c.want);
  }
  Bytes long_out;
  write_pascal_string_even(long_out, std::string(300, 'x'));
  // 300 characters are cut to 255, the most a length byte can hold, and with that byte the size is
  // already even.
  EXPECT_EQ(long_out.size(), 256u);
  EXPECT_EQ(long_out[0], 255);
}

doc::PsdGlobalBlock anno_block(Bytes data) {
  return {{'8', 'B', 'I', 'M'},
          {'A', 'n', 'n', 'o'},
          std::make_shared<const Bytes>(std::move(data)),
          std::nullopt};
}

// Widening to unsigned before the shift keeps a set top bit from overflowing a signed int; b needs
// four bytes from at.
int32_t i32_at(const Bytes& b, size_t at) {
  return int32_t(uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3]);
}

TEST(PsdAnnotationsWriter, RecordFields) {
  EXPECT_EQ(write_annotations_block({}, {}), (Bytes{0, 2, 0, 1, 0, 0, 0, 0}));

  struct Case {
    const char* name;
    doc::PointF64 position;
    std::array<double, 4> popup;
    color::Color colour;
    std::array<int32_t, 8> rects;  // icon then popup: top, left, bottom, right
    std::array<uint16_t, 3> rgb;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const float fnan = std::numeric_limits<float>::quiet_NaN();
  // The icon is 16 wide and 20 high from its rounded corner. Colours are clamped to 0..1 and
  // scaled, so 0.5 gives 32768. A NaN becomes 0 and -1e12 the smallest int32. The popup offset is
  // added before that conversion, so its top stays at INT32_MIN, while the icon's 20 is added
  // after it.
  const Case cases[] = {
      {"rounded icon",
       {10.5, 20.4},
       {1, 2, 3, 4},
       {raster::ColorMode::Rgb, {1, 0, 0, 0}, 1},
       {20, 11, 40, 27, 2, 1, 4, 3},
       {65535, 0, 0}},
      {"popup from the position",
       {100, 50},
       {},
       {raster::ColorMode::Rgb, {2, -1, 0.5f, 0}, 0},
       {50, 100, 70, 116, 70, 120, 210, 360},
       {65535, 0, 32768}},
      {"not a number",
       {nan, -1e12},
       {},
       {raster::ColorMode::Rgb, {fnan, 0, 0, 0}, 1},
       {INT32_MIN, 0, INT32_MIN + 20, 16, INT32_MIN, 0, INT32_MIN, 0},
       {0, 0, 0}},
  };
  for (const Case& c : cases) {
    doc::Note n;
    n.position = c.position;
    n.popup = c.popup;
    n.color = c.colour;
    const Bytes r = annotation_record(n);
    EXPECT_EQ(size_t(i32_at(r, 0)), r.size()) << c.name;
    EXPECT_EQ(Bytes(r.begin() + 4, r.begin() + 12), (Bytes{'t', 'x', 't', 'A', 0, 28, 0, 1})) << c.name;
    // The rectangles fill offsets 12 to 43, the colour space 44 and 45, and the components start
    // at 46.
    for (size_t k = 0; k < 8; ++k) EXPECT_EQ(i32_at(r, 12 + 4 * k), c.rects[k]) << c.name << " " << k;
    for (size_t k = 0; k < 3; ++k)
      EXPECT_EQ(uint16_t(r[46 + 2 * k] << 8 | r[47 + 2 * k]), c.rgb[k]) << c.name;
  }

  // Texts: CR LF becomes one CR, a lone LF a CR; an empty text is the byte-order mark alone.
  const auto text_data = [](std::string text) {
    doc::Note n;
    n.text = std::move(text);
    const Bytes r = annotation_record(n);
    const size_t at = 54 + 2 + 2 + 2;  // empty author, name and date
    EXPECT_EQ(size_t(i32_at(r, at)), r.size() - at);
    EXPECT_EQ(Bytes(r.begin() + long(at) + 4, r.begin() + long(at) + 8), (Bytes{'t', 'x', 't', 'C'}));
    EXPECT_EQ(size_t(i32_at(r, at + 8)), r.size() - at - 12);
    return Bytes(r.begin() + long(at) + 12, r.end());
  };
  EXPECT_EQ(text_data(""), (Bytes{0xFE, 0xFF}));
  EXPECT_EQ(text_data("a\r\nb\nc"), (Bytes{0xFE, 0xFF, 0, 'a', 0, '\r', 0, 'b', 0, '\r', 0, 'c'}));
  // U+1F600 is above the 16-bit range and needs a surrogate pair: 0xF600 splits into 0x3D and
  // 0x200, giving D83D DE00.
  EXPECT_EQ(text_data("\xF0\x9F\x98\x80"), (Bytes{0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00}));
}

TEST(PsdAnnotationsWriter, OnlyRecordsKeptAsBytesAreCopied) {
  const RawAnnotation a{{0, 0, 0, 8, 's', 'n', 'd', 'A'}}, b{{0, 0, 0, 9, 'x', 'x', 'x', 'x', 7}};
  const std::vector<AnnotationEntry> entries{a, sample_note("t"), b};
  AnnotationCopies state{entries};
  std::vector<RawAnnotation> copies;
  while (auto r = next_annotation_copy(state)) copies.push_back(std::move(*r));
  EXPECT_EQ(copies, (std::vector<RawAnnotation>{a, b}));
  // Once the entries are used up, a further call still returns nothing.
  EXPECT_FALSE(next_annotation_copy(state));

  // Kept text records never come back beside the notes that replaced them: saving twice after an
  // edit still gives one note.
  doc::Document doc;
  doc.notes = {sample_note("first")};
  std::vector<doc::PsdGlobalBlock> blocks{
      anno_block(write_annotations_block(doc.notes, std::vector<RawAnnotation>{a}))};
  // The result of the first pass is the kept input of the second, so a text record copied by
  // mistake would raise the entry count.
  for (const char* text : {"second", "third"}) {
    doc.notes[0].text = text;
    blocks = annotations_block_for_export(doc, blocks);
    const auto back = read_annotations(*blocks.at(0).data);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u) << text;
    EXPECT_EQ(std::get<doc::Note>((*back)[0]).text, text);
    EXPECT_EQ(std::get<RawAnnotation>((*back)[1]), a);
  }
}

TEST(PsdAnnotationsExport, KeepsReplacesAddsOrRemovesTheBlock) {
  const doc::PsdGlobalBlock other{
      {'8', 'B', 'I', 'M'}, {'L', 'm', 's', 'k'}, std::make_shared<const Bytes>(Bytes{1}), std::nullopt};
  doc::Document with_note;
  with_note.notes = {sample_note("hello")};
  const doc::PsdGlobalBlock kept_anno =
      anno_block(write_annotations_block(with_note.notes, std::vector<RawAnnotation>{{kSound}}));
  const std::vector<doc::PsdGlobalBlock> kept{kept_anno, other};

  // Unchanged notes (a colour change below 1/512 included): the kept bytes themselves.
  doc::Document nudged = with_note;
  // The note's position 12.4 was stored as 12, yet the note must count as unchanged, so the
  // comparison has to tolerate the rounding of the format as well as this 0.001.
  nudged.notes[0].color.c[0] += 0.001f;
  const auto same = annotations_block_for_export(nudged, kept);
  ASSERT_EQ(same.size(), 2u);
  // Compares the shared pointers, so this proves that the block was passed through and not rebuilt
  // with equal content.
  EXPECT_EQ(same[0].data, kept_anno.data);

  // An edited note: a new block in the same place, the kept sound record after the notes.
  doc::Document edited = with_note;
  edited.notes[0].text = "changed";
  const auto replaced = annotations_block_for_export(edited, kept);
  ASSERT_EQ(replaced.size(), 2u);
  EXPECT_NE(replaced[0].data, kept_anno.data);
  const auto entries = read_annotations(*replaced[0].data);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ(std::get<doc::Note>((*entries)[0]).text, "changed");
  EXPECT_EQ(std::get<RawAnnotation>((*entries)[1]).bytes, kSound);
  EXPECT_EQ(replaced[1], other);

  // No notes left and only text records kept: the block goes.
  const std::vector<doc::PsdGlobalBlock> notes_only{anno_block(write_annotations_block(with_note.notes, {})),
                                                    other};
  EXPECT_EQ(annotations_block_for_export(doc::Document{}, notes_only),
            (std::vector<doc::PsdGlobalBlock>{other}));
  // A malformed kept block with no notes goes as well; with notes it is rewritten from them alone.
  const std::vector<doc::PsdGlobalBlock> broken{anno_block(Bytes{0, 2, 0, 1, 0, 0, 0, 9})};
  EXPECT_TRUE(annotations_block_for_export(doc::Document{}, broken).empty());
  const auto rewritten = annotations_block_for_export(with_note, broken);
  ASSERT_EQ(rewritten.size(), 1u);
  EXPECT_EQ(read_annotations(*rewritten[0].data)->size(), 1u);

  // Notes and no kept block: appended; neither: nothing changes.
  const auto added = annotations_block_for_export(with_note, std::vector<doc::PsdGlobalBlock>{other});
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(std::string(added[1].key.data(), 4), "Anno");
  EXPECT_EQ(std::string(added[1].signature.data(), 4), "8BIM");
  EXPECT_EQ(annotations_block_for_export(doc::Document{}, std::vector<doc::PsdGlobalBlock>{other}),
            (std::vector<doc::PsdGlobalBlock>{other}));
}

}  // namespace
}  // namespace qv::io::psd_annotations_test
