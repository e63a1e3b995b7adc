/*
 * Feeds hand-built annotation payloads to the two readers. text_record lays out one note byte by
 * byte, and payload puts a head with the record count in front of the records. read_annotations
 * returns the records in order, as a decoded note or as raw bytes, while read_text_annotations
 * returns only the notes. Malformed input makes both return nothing at all, not the records read
 * so far.
 */
#include "io/psd_annotations.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "psd/stream.hpp"

namespace qv::io {
namespace {

using Bytes = std::vector<uint8_t>;

// Length byte, text and padding come to an even total: "D:2026" takes 1 + 6 + 1 = 8 bytes and an
// empty string takes 2. The length must fit in one byte.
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
  // The inner length counts itself, the txtC tag and the text length word, 4 + 4 + 4 = 12, plus
  // the text.
  w.write_u32(uint32_t(12 + r.text.size()));
  w.write_bytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("txtC"), 4));
  w.write_u32(uint32_t(r.text.size()));
  w.write_bytes(r.text);
  Bytes out = w.bytes();
  // The record length includes its own four bytes and is known only now, so it replaces the
  // placeholder in big-endian order.
  const uint32_t n = uint32_t(out.size());
  out[0] = uint8_t(n >> 24), out[1] = uint8_t(n >> 16), out[2] = uint8_t(n >> 8), out[3] = uint8_t(n);
  return out;
}

// A note with red RGB colour and the given text bytes.
Bytes red_note(Bytes text) {
  return text_record({.space = 0, .comps = {65535, 0, 0, 0}, .text = std::move(text)});
}

// The count is passed apart from the records so that tests can make the two disagree.
Bytes payload(uint32_t count, std::initializer_list<Bytes> records) {
  Bytes out{0, 2, 0, 1, uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8), uint8_t(count)};
  for (const Bytes& r : records) out.insert(out.end(), r.begin(), r.end());
  return out;
}

const Bytes kSound{0, 0, 0, 12, 's', 'n', 'd', 'A', 9, 9, 9, 9};

TEST(PsdAnnotations, ReadsTextNotesAndKeepsOtherRecords) {
  // CR LF and a lone CR each become one LF, and the trailing zeros are dropped.
  const Bytes text{'o', 'n', 'e', '\r', '\n', 't', 'w', 'o', '\r', 'x', 0, 0};
  const auto entries = read_annotations(payload(2, {red_note(text), kSound}));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 2u);
  const doc::Note& note = std::get<doc::Note>((*entries)[0]);
  EXPECT_EQ(note.text, "one\ntwo\nx");
  EXPECT_EQ(note.author, "Ann\xC3\xA9");
  EXPECT_EQ(note.modified, "D:2026");
  EXPECT_TRUE(note.open);
  // Rectangles are stored top first, so top 10 and left 20 give the point (20, 10); the popup is
  // likewise reordered to left, top, right, bottom.
  EXPECT_EQ(note.position, (doc::PointF64{20, 10}));
  EXPECT_EQ(note.popup, (std::array<double, 4>{200, 100, 400, 300}));
  EXPECT_EQ(note.color.c, (std::array<float, 4>{1, 0, 0, 0}));
  // A record of another type keeps its complete bytes, length and tag included.
  EXPECT_EQ(std::get<RawAnnotation>((*entries)[1]).bytes, kSound);

  const auto notes = read_text_annotations(payload(2, {kSound, red_note(text)}));
  ASSERT_TRUE(notes);
  ASSERT_EQ(notes->size(), 1u);
}

TEST(PsdAnnotations, TextEncodingsAndColourSpaces) {
  // The leading FE FF selects big-endian UTF-16. The lone surrogate becomes U+FFFD and the last
  // byte, half a unit, is ignored.
  const Bytes utf16{0xFE, 0xFF, 0x00, 'h', 0xD8, 0x00, 0x00, 'i', 0x00};  // lone surrogate, odd tail byte
  const auto n1 = read_text_annotations(payload(1, {red_note(utf16)}));
  ASSERT_TRUE(n1);
  EXPECT_EQ(n1->at(0).text, "h\xEF\xBF\xBDi");
  const auto n2 = read_text_annotations(payload(1, {red_note(Bytes{0xFE, 0xFF, 0x00})}));
  ASSERT_TRUE(n2);
  EXPECT_EQ(n2->at(0).text, "");

  struct Case {
    uint16_t space;
    std::array<uint16_t, 4> comps;
    std::array<float, 3> rgb;
  };
  // CMYK components are stored inverted, so 65535 with a c3 of 32768 gives 1 x 0.5. Space 8 is
  // grey as ink in ten-thousandths: 2500 gives 1 - 0.25 = 0.75, and 20000 clamps to black. Hue
  // 21845 / 65535 is one third of the circle.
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
  // Dropping the last byte leaves the record's length pointing one byte past the end.
  truncated.resize(truncated.size() - 1);
  struct Case {
    const char* what;
    Bytes bytes;
  };
  const Case cases[] = {
      {"shorter than the header", Bytes{0, 2, 0, 1, 0, 0, 0}},
      {"record length below 8", payload(1, {short_length})},
      {"record length 0", payload(1, {zero_length})},
      {"count beyond what fits", payload(0xFFFFFFFF, {kSound})},
      {"count of two, one record", payload(2, {kSound})},
      {"record past the end", payload(1, {Bytes{0, 0, 1, 0, 's', 'n', 'd', 'A'}})},
      {"text past the end", truncated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(read_annotations(c.bytes));
    EXPECT_FALSE(read_text_annotations(c.bytes));
  }
  const auto empty = read_annotations(payload(0, {}));
  // A count of zero is valid: the result is present but empty, unlike the failures above.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace qv::io
