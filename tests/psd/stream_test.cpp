// Byte streams, strings, colour modes and the error texts.
#include "psd/stream.hpp"

#include <gtest/gtest.h>

#include "psd_fixture.hpp"

namespace qv::psd::stream_test {
namespace {

using test::share;

// The length byte counts towards the alignment: 3 characters plus 1 fill 4 bytes exactly, while 4
// plus 1 make 5 and are padded to 8. Text over 255 bytes is cut to what one length byte can
// express, so 300 takes 256 on disk.
TEST(PsdStream, PascalStringsTakeWholeMultiplesOfTheirAlignment) {
  struct Case {
    size_t length;
    uint32_t alignment;
    size_t on_disk;
  } cases[] = {{0, 2, 2}, {0, 4, 4}, {3, 4, 4}, {4, 4, 8}, {255, 2, 256}, {1, 2, 2}, {300, 2, 256}};
  for (const auto& c : cases) {
    PsdWriter w;
    std::vector<uint8_t> text(c.length, 'x');
    w.write_pascal_string(text, c.alignment);
    ASSERT_EQ(w.size(), c.on_disk) << c.length << "/" << c.alignment;
    EXPECT_EQ(w.bytes()[0], std::min<size_t>(c.length, 255));
    auto buf = share(w.bytes());
    PsdCursor cur = cursor_over(buf);
    auto back = read_pascal_string(cur, c.alignment);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->size(), std::min<size_t>(c.length, 255));
    // The cursor must also pass the padding, or the next field would be read from inside it.
    EXPECT_EQ(cur.position, c.on_disk);
  }
}

TEST(PsdStream, ShortReadsReportWhereTheyStartedAndWhatWasMissing) {
  auto buf = share(std::vector<uint8_t>(12, 0));
  PsdCursor c = cursor_over(buf);
  c.position = 10;
  auto v = read_u32(c);
  ASSERT_FALSE(v.has_value());
  EXPECT_EQ(v.error().text(), "unexpected end of data at offset 10 (needed 2 more bytes)");
  // A failed read leaves the cursor where it was.
  EXPECT_EQ(c.position, 10u);
  // A unicode count larger than the data fails after the count.
  auto units = share({0, 0, 0, 3, 0, 'a'});
  PsdCursor u = cursor_over(units);
  auto s = read_unicode_string(u);
  ASSERT_FALSE(s.has_value());
  // Three units need six bytes from offset 4; two are there, so four are missing.
  EXPECT_EQ(s.error(), PsdError::eof(4, 4));
  // A Pascal string missing its length byte.
  PsdCursor empty = cursor_over(share({}));
  EXPECT_EQ(read_pascal_string(empty, 2).error(), PsdError::eof(0, 1));
  // A huge 64-bit length never wraps the end check.
  auto big = share({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 1});
  PsdCursor b = cursor_over(big);
  auto len = read_length(b, true);
  ASSERT_TRUE(len.has_value());
  EXPECT_FALSE(read_bytes(b, *len).has_value());
  // With the cursor at 8 after the length, adding UINT64_MAX would wrap to 7, inside the nine-byte
  // buffer. The length has to be compared with the bytes remaining instead.
  EXPECT_FALSE(take_cursor(b, UINT64_MAX).has_value());
}

TEST(PsdStream, Utf16DecodesLossilyAndTrimsTrailingNuls) {
  const std::vector<uint16_t> abc{'a', 'b', 'c', 0, 0};
  EXPECT_EQ(psd_unicode_to_string(abc), "abc");
  const std::vector<uint16_t> lone_high{0xD800, 'A'};
  // A high surrogate without its partner becomes U+FFFD, and the unit after it is kept. The
  // expected text is split into two literals because a hex escape takes every hex digit that
  // follows, so the A would otherwise join \xBD.
  EXPECT_EQ(string_from_utf16_lossy(lone_high),
            "\xEF\xBF\xBD"
            "A");
  const std::vector<uint16_t> lone_low{0xDC00};
  EXPECT_EQ(string_from_utf16_lossy(lone_low), "\xEF\xBF\xBD");
  // A character beyond U+FFFF, here U+1F600, takes a surrogate pair before the closing NUL.
  EXPECT_EQ(encode_utf16_nul("\xF0\x9F\x98\x80"), (std::vector<uint16_t>{0xD83D, 0xDE00, 0}));
  auto zero = share({0, 0, 0, 0});
  PsdCursor c = cursor_over(zero);
  EXPECT_TRUE(read_unicode_string(c)->empty());
  // A zero count uses up only its own four bytes; no terminator is expected after it.
  EXPECT_EQ(c.position, 4u);
}

TEST(PsdStream, ColourModesKeepTheirCodes) {
  struct Case {
    uint16_t code;
    const char* text;
  } cases[] = {{0, "Bitmap"}, {3, "Rgb"}, {4, "Cmyk"}, {5, "Unknown(5)"}, {9, "Lab"}, {10, "Unknown(10)"}};
  for (const auto& c : cases) {
    const auto mode = PsdColorMode::from_code(c.code);
    EXPECT_EQ(mode.debug_text(), c.text);
    // The numeric code survives even for modes without a name, so 5 and 10 remain distinguishable.
    EXPECT_EQ(mode.code, c.code);
  }
}

TEST(PsdStream, WideLengthsOnlyInPsbFilesAndOnlyForTheirKeys) {
  EXPECT_TRUE(uses_wide_length(true, os_type("Lr16")));
  EXPECT_FALSE(uses_wide_length(true, os_type("luni")));
  // Without the PSB flag, even the keys listed as wide keep 32-bit lengths.
  for (const auto& key : PSB_WIDE_LENGTH_KEYS) EXPECT_FALSE(uses_wide_length(false, key));
}

TEST(PsdStream, ErrorTexts) {
  const uint8_t found[4] = {56, 66, 73, 68};
  // The bytes found are printed as decimal numbers, the expected signature as text.
  EXPECT_EQ(PsdError::signature(found, "8BPS").text(), "invalid signature [56, 66, 73, 68], expected 8BPS");
  EXPECT_EQ(PsdError::unsupported_version(3).text(), "unsupported file version 3");
  EXPECT_EQ(PsdError::limit("x").text(), "limit exceeded: x");
  EXPECT_EQ(PsdError::decompression("y").text(), "decompression failed: y");
  EXPECT_EQ(PsdError::unsupported("z").text(), "unsupported: z");
  // Lengths are checked on their size, never by building buffers that large.
  EXPECT_TRUE(check_length32(0xFFFFFFFFull).has_value());
  // The bound is inclusive: 2^32 - 1 still fits a 32-bit length field, and 2^32 is the first size
  // refused.
  EXPECT_EQ(check_length32(0x100000000ull).error().text(),
            "limit exceeded: section too large for 32-bit length (use PSB)");
}

}  // namespace
}  // namespace qv::psd::stream_test
