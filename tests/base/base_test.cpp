/*
 * Checks hashing, bounded arithmetic, text handling, strict JSON comparison and the assertion
 * macro against fixed expected answers. The hash tests share one table of vectors: it first pins
 * the one-shot function, and then the streaming hasher must reach the same table's last entry
 * however the message is cut. Many of the other tests walk a local table of cases and print the
 * failing case's input or name, so a new rule is usually one more row. No test changes shared
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "base/fault.hpp"
#include "base/hash.hpp"
#include "base/json.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"

namespace qv::base::base_test {
namespace {

// Views the characters as raw bytes without copying, so the text must outlive the span; the
// callers pass string literals, which do. The length comes from the view, so a literal's closing
// NUL is not hashed.
std::span<const uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Hash, SipHash13MatchesReferenceValues) {
  // Reference values from an independent SipHash-1-3 implementation with a zero key.
  EXPECT_EQ(siphash13(bytes("a")), 4644417185603328019ull);
  // Eight bytes are exactly one 64-bit word with nothing left over, whereas the single byte above
  // never fills a word.
  EXPECT_EQ(siphash13(bytes("abcdefgh")), 4574395652268504554ull);
  // Twenty bytes make two whole words and a tail of four, so both paths run in one hash.
  EXPECT_EQ(siphash13(bytes("hello world, siphash")), 10848750596734098677ull);
}

// The published SipHash-1-3 vectors: key 00 01 .. 0f, message 00 01 .. n-1 for n = 0..63.
constexpr uint64_t kSipKey0 = 0x0706050403020100ull, kSipKey1 = 0x0f0e0d0c0b0a0908ull;
// The index is the message length, so entry 0 belongs to the empty message and the order of the
// entries must not change. The two key words above are the key bytes read little-endian: bytes 00
// to 07 give 0x0706050403020100.
constexpr uint64_t kSip13Vectors[64] = {
    0xabac0158050fc4dcull, 0xc9f49bf37d57ca93ull, 0x82cb9b024dc7d44dull, 0x8bf80ab8e7ddf7fbull,
    0xcf75576088d38328ull, 0xdef9d52f49533b67ull, 0xc50d2b50c59f22a7ull, 0xd3927d989bb11140ull,
    0x369095118d299a8eull, 0x25a48eb36c063de4ull, 0x79de85ee92ff097full, 0x70c118c1f94dc352ull,
    0x78a384b157b4d9a2ull, 0x306f760c1229ffa7ull, 0x605aa111c0f95d34ull, 0xd320d86d2a519956ull,
    0xcc4fdd1a7d908b66ull, 0x9cf2689063dbd80cull, 0x8ffc389cb473e63eull, 0xf21f9de58d297d1cull,
    0xc0dc2f46a6cce040ull, 0xb992abfe2b45f844ull, 0x7ffe7b9ba320872eull, 0x525a0e7fdae6c123ull,
    0xf464aeb267349c8cull, 0x45cd5928705b0979ull, 0x3a3e35e3ca9913a5ull, 0xa91dc74e4ade3b35ull,
    0xfb0bed02ef6cd00dull, 0x88d93cb44ab1e1f4ull, 0x540f11d643c5e663ull, 0x2370dd1f8c21d1bcull,
    0x81157b6c16a7b60dull, 0x4d54b9e57a8ff9bfull, 0x759f12781f2a753eull, 0xcea1a3bebf186b91ull,
    0x2cf508d3ada26206ull, 0xb6101c2da3c33057ull, 0xb3f47496ae3a36a1ull, 0x626b57547b108392ull,
    0xc1d2363299e41531ull, 0x667cc1923f1ad944ull, 0x65704ffec8138825ull, 0x24f280d1c28949a6ull,
    0xc2ca1cedfaf8876bull, 0xc2164bfc9f042196ull, 0xa16e9c9368b1d623ull, 0x49fb169c8b5114fdull,
    0x9f3143f8df074c46ull, 0xc6fdaf2412cc86b3ull, 0x7eaf49d10a52098full, 0x1cf313559d292f9aull,
    0xc44a30dda2f41f12ull, 0x36fae98943a71ed0ull, 0x318fb34c73f0bce6ull, 0xa27abf3670a7e980ull,
    0xb4bcc0db243c6d75ull, 0x23f8d852fdb71513ull, 0x8f035f4da67d8a08ull, 0xd89cd0e5b7e8f148ull,
    0xf6f4e6bcf7a644eeull, 0xaec59ad80f1837f2ull, 0xc3b2f6154b6694e0ull, 0x9d199062b7bbb3a8ull,
};

// Byte i holds the value i, so the first n bytes of a longer result equal counting_bytes(n). The
// tests rely on this to take every shorter message from one buffer.
std::vector<uint8_t> counting_bytes(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i);
  return out;
}

TEST(Hash, SipHash13MatchesThePublishedVectors) {
  const std::vector<uint8_t> m = counting_bytes(64);
  // Lengths 0 to 63 pair each tail of 0 to 7 bytes with each count of 0 to 7 whole words.
  for (size_t n = 0; n < 64; ++n) {
    EXPECT_EQ(siphash13(std::span(m).first(n), kSipKey0, kSipKey1), kSip13Vectors[n]) << n << " bytes";
  }
}

TEST(Hash, SipHasherStreamsLikeOneShot) {
  // Built without a key, the hasher must start from the same default key as the one-shot call
  // below. The pieces are 8, 5 and 7 bytes: one full word, then a partial word that the third
  // write has to complete.
  SipHasher13 h;
  h.write("hello wo", 8);
  h.write("rld, ", 5);
  h.write("siphash", 7);
  EXPECT_EQ(h.finish(), siphash13(bytes("hello world, siphash")));

  // Whole words are read straight from the input and a partial word is carried between writes: every
  // pair of split points, so each write starts and ends at every offset within a word.
  const std::vector<uint8_t> m = counting_bytes(63);
  // With a <= b the three writes cover the 63 bytes once, in order. Equal or extreme split points
  // make some writes empty, and an empty write must leave the state as it was.
  for (size_t a = 0; a <= m.size(); ++a) {
    for (size_t b = a; b <= m.size(); ++b) {
      SipHasher13 s(kSipKey0, kSipKey1);
      s.write(m.data(), a);
      s.write(m.data() + a, b - a);
      s.write(m.data() + b, m.size() - b);
      ASSERT_EQ(s.finish(), kSip13Vectors[63]) << "split at " << a << " and " << b;
    }
  }
  // One byte at a time, no write holds a whole word, so every word has to be assembled from
  // carried bytes.
  SipHasher13 bytewise(kSipKey0, kSipKey1);
  for (uint8_t c : m) bytewise.write(&c, 1);
  EXPECT_EQ(bytewise.finish(), kSip13Vectors[63]);

  // write_u64 is its eight little-endian bytes, after any number of bytes already open.
  for (size_t lead = 0; lead < 16; ++lead) {
    // The word replaces the eight message bytes after the lead, so the hash must still be that of
    // the plain 63 bytes. With lead 3 the bytes 03 to 0a become 0x0a09080706050403, and the last
    // write adds the remaining 52 bytes.
    SipHasher13 s(kSipKey0, kSipKey1);
    s.write(m.data(), lead);
    uint64_t word = 0;
    for (size_t i = 0; i < 8; ++i) word |= uint64_t{m[lead + i]} << (8 * i);
    s.write_u64(word);
    s.write(m.data() + lead + 8, m.size() - lead - 8);
    EXPECT_EQ(s.finish(), kSip13Vectors[63]) << lead << " bytes before the word";
  }
}

TEST(Hash, Blake3AndHex) {
  EXPECT_EQ(to_hex(blake3(bytes("abc"))),
            "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Numeric, CheckedArithmetic) {
  // 2^63 still fits in 64 bits; the next line's 2^64 is the first power of two that does not.
  EXPECT_EQ(checked_mul(1ull << 32, 1ull << 31), 1ull << 63);
  EXPECT_FALSE(checked_mul(1ull << 32, 1ull << 32));
  // The first three numbers multiply to 1.44e12, which fits in 64 bits but is above the last
  // argument, 2^40 or about 1.1e12.
  EXPECT_FALSE(checked_product(300000, 300000, 16, 1ull << 40));
  // An empty range may sit exactly at the end, but not one past it.
  EXPECT_TRUE(range_within(10, 0, 10));
  EXPECT_FALSE(range_within(11, 0, 10));
  // Adding the two first would wrap to 4 and look as if it fitted within 10, so the check must not
  // rely on a plain sum.
  EXPECT_FALSE(range_within(5, std::numeric_limits<uint64_t>::max(), 10));
  EXPECT_FALSE(buffer_bytes(1ull << 40, 64));
}

TEST(Numeric, SaturateCastNeverUndefined) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN has no nearest integer, so it becomes 0 unless the caller passes a fallback, as on the
  // next line.
  EXPECT_EQ(saturate_cast<int32_t>(nan), 0);
  EXPECT_EQ(saturate_cast<int32_t>(nan, -7), -7);
  EXPECT_EQ(saturate_cast<int32_t>(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturate_cast<int32_t>(-1e300), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(saturate_cast<int32_t>(2147483647.0), 2147483647);
  // 9.3e18 is just above the int64 maximum of about 9.22e18, where a plain cast would be undefined
  // behaviour.
  EXPECT_EQ(saturate_cast<int64_t>(9.3e18f), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(saturate_cast<uint8_t>(-3.5), 0);
  // In range, the fraction is dropped toward zero; rounding down would give -3.
  EXPECT_EQ(saturate_cast<int32_t>(-2.7), -2);
}

TEST(Numeric, IntegerSaturationStaysInI32) {
  constexpr int64_t i32max = std::numeric_limits<int32_t>::max(),
                    i32min = std::numeric_limits<int32_t>::min();
  constexpr int64_t i64max = std::numeric_limits<int64_t>::max(),
                    i64min = std::numeric_limits<int64_t>::min();
  // The operands are 64-bit while the result is held to 32 bits. For 1 + i64max a wrapped sum
  // would be the most negative value and saturate to INT32_MIN, the wrong end.
  struct Case {
    int64_t a, b;
    int32_t sum;
  } cases[] = {
      {5, -7, -2},
      {i32max, 1, INT32_MAX},
      {i32min, -1, INT32_MIN},
      {i32max, i32min, -1},
      {0, i64max, INT32_MAX},  // the 64-bit sum itself would wrap for the next two
      {1, i64max, INT32_MAX},
      {-1, i64min, INT32_MIN},
      {i64max, i64min, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(saturating_add_i32(c.a, c.b), c.sum) << c.a << " + " << c.b;
  EXPECT_EQ(saturate_i32(i64max), INT32_MAX);
  EXPECT_EQ(saturate_i32(i64min), INT32_MIN);
  EXPECT_EQ(saturate_i32(-12345), -12345);
}

TEST(Text, FloatsPrintShortestWithFraction) {
  EXPECT_EQ(format_float(700.0), "700.0");
  // The float must be formatted as a float: widened to double first, its shortest form would be
  // 0.10000000149011612.
  EXPECT_EQ(format_float(0.1f), "0.1");
  EXPECT_EQ(format_float(0.1), "0.1");
  EXPECT_EQ(format_float(-2.5), "-2.5");
  // A number in exponent form gets no added ".0", unlike 700.0 above.
  EXPECT_EQ(format_float(1e21), "1e+21");
}

// Each maximal ill-formed prefix is one U+FFFD: a truncated sequence is one, but a byte that can never
// start or continue the sequence it follows (overlong lead, surrogate, above U+10FFFF) stands alone.
TEST(Text, Utf8ValidityAndLossyDecoding) {
  const std::string r(kUtf8Replacement);
  // A literal is split where a hex digit follows an escape, because \x takes every hex digit after
  // it: \xFFb would be read as one escape.
  struct Case {
    std::string bytes;
    bool valid;
    std::string lossy;
  } cases[] = {
      {"", true, ""},
      {"plain", true, "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},  // U+10FFFF
      {"a\xFF" "b", false, "a" + r + "b"},
      {"\x80", false, r},
      {"\xC0\x80", false, r + r},                 // overlong NUL
      {"\xE0\x80\x80", false, r + r + r},         // overlong
      {"\xED\xA0\x80", false, r + r + r},         // surrogate
      {"\xF4\x90\x80\x80", false, r + r + r + r}, // above U+10FFFF
      {"a\xE2\x82", false, "a" + r},              // truncated: one replacement
      {"\xF0\x9F\x98" "x", false, r + "x"},
      {"\xE2\x82\xE2\x82\xAC", false, r + "\xE2\x82\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.lossy;
    EXPECT_EQ(utf8_lossy(c.bytes), c.lossy) << c.lossy;
    // The code point reader steps exactly as the lossy conversion does.
    std::string again;
    // The loop has no step of its own: utf8_next moves i past what it read. For "a\xE2\x82" it
    // reads the letter, then takes the two remaining bytes as one replacement.
    for (size_t i = 0; i < c.bytes.size();) append_utf8(again, utf8_next(c.bytes, i));
    EXPECT_EQ(again, c.lossy);
  }
  // The length is that of the first character only, and 0 means that no complete valid one starts
  // there, whether the text is empty or cut short.
  EXPECT_EQ(utf8_sequence_length(""), 0u);
  EXPECT_EQ(utf8_sequence_length("a\xFF"), 1u);
  EXPECT_EQ(utf8_sequence_length("\xE2\x82\xAC!"), 3u);
  EXPECT_EQ(utf8_sequence_length("\xE2\x82"), 0u);
  // These are the edges where the encoded length changes: U+07FF is the last two-byte character,
  // U+0800 the first of three bytes, U+10000 the first of four, and U+10FFFF the last of all.
  for (char32_t cp : {U'\x41', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    std::string encoded;
    append_utf8(encoded, cp);
    size_t i = 0;
    EXPECT_EQ(utf8_next(encoded, i), cp);
    EXPECT_EQ(i, encoded.size());
    EXPECT_TRUE(is_valid_utf8(encoded));
  }
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {" \t\r\n", ""},
      {"\xC2\xA0" "a b\xE3\x80\x80", "a b"},        // no-break and ideographic space; the inner one stays
      {"\xE2\x80\xA8x\xC2\x85", "x"},               // line separator, next line
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is no white space
      {"x\xE2\x82\xA0", "x\xE2\x82\xA0"},           // ends in a continuation byte of another character
      {"\xE3\x81\x82x\xE1\x9A\x81", "\xE3\x81\x82x\xE1\x9A\x81"},  // letters behind the spaces' lead bytes
      {"\xE1\x9A\x80\xC3\xA9\xC2\xA0", "\xC3\xA9"},             // Ogham space mark around a Latin letter
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_space(c.in), c.out) << c.in;
}

TEST(Text, AsciiCaseFoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("PNG.Tiff-09_Z@["), "png.tiff-09_z@[");
  EXPECT_EQ(ascii_lower("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // "Été": only ASCII letters change
  // The unequal pairs differ only in bit 0x20, just as "A" and "a" do ("@" is 0x40, "`" is 0x60),
  // so folding has to check for a letter before touching that bit.
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Grey", "gREY", true},   {"", "", true},          {"grey", "greys", false},
      {"@", "`", false},        {"[", "{", false},       {"\xC3\x89", "\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequal(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
}

TEST(Text, ListContainsNameComparesBytes) {
  const std::vector<std::string> names{"Arial", "Noto Sans", ""};
  EXPECT_TRUE(list_contains_name(names, "Noto Sans"));
  // The empty name is found only because the list holds one; it is not a wildcard.
  EXPECT_TRUE(list_contains_name(names, ""));
  EXPECT_FALSE(list_contains_name(names, "arial"));  // no case folding
  EXPECT_FALSE(list_contains_name(names, "Noto"));
  EXPECT_FALSE(list_contains_name({}, "Arial"));
}

TEST(Json, StrictEqualityKeepsIntegersAndFloatsApart) {
  using nlohmann::json;
  EXPECT_FALSE(json_strict_equal(json(1), json(1.0)));
  // The library stores these as signed and unsigned integers; that difference alone must not make
  // equal values unequal.
  EXPECT_TRUE(json_strict_equal(json(1), json(1u)));
  // Both have the same 64 bits, so comparing after a cast to one integer type would call them
  // equal.
  EXPECT_FALSE(json_strict_equal(json(-1), json(uint64_t{18446744073709551615ull})));
  EXPECT_TRUE(json_strict_equal(json::parse(R"({"a":[1,2.5,{"b":null}]})"),
                                json::parse(R"({"a":[1,2.5,{"b":null}]})")));
  EXPECT_FALSE(json_strict_equal(json::parse(R"({"a":[1]})"), json::parse(R"({"a":[1.0]})")));
  EXPECT_FALSE(json_strict_equal(json::parse(R"({"a":1})"), json::parse(R"({"b":1})")));
}

TEST(Json, StrictEqualityRules) {
  using nlohmann::json;
  // NaN differs even from itself, so a document that holds one anywhere is not equal to its own
  // copy.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    json a, b;
    bool equal;
  };
  const Case cases[] = {
      {"nulls", json(nullptr), json(nullptr), true},
      {"null and false", json(nullptr), json(false), false},
      {"booleans", json(true), json(false), false},
      {"false and 0", json(false), json(0), false},
      {"negative integers", json(-5), json(int64_t{-5}), true},
      {"negative and positive", json(-5), json(5u), false},
      {"NaN never", json(nan), json(nan), false},
      {"signed zeros", json(0.0), json(-0.0), true},
      {"integer and float", json(12), json(12.0), false},
      {"strings by bytes", json("e\xCC\x81"), json("\xC3\xA9"), false},
      {"array lengths", json::array({1}), json::array({1, 1}), false},
      {"array order", json::array({1, 2}), json::array({2, 1}), false},
      {"object sizes", json::parse(R"({"a":1})"), json::parse(R"({"a":1,"b":2})"), false},
      {"nested NaN", json::object({{"a", json::array({nan})}}), json::object({{"a", json::array({nan})}}), false},
  };
  // Each pair is compared both ways round, since the answer must not depend on which side holds
  // the integer or the larger object.
  for (const Case& c : cases) {
    EXPECT_EQ(json_strict_equal(c.a, c.b), c.equal) << c.name;
    EXPECT_EQ(json_strict_equal(c.b, c.a), c.equal) << c.name;
  }
}

TEST(Fault, AssertRaisesInternalFault) {
  EXPECT_THROW(QV_ASSERT(false, "region data length mismatch"), InternalFault);
  // The caught fault must carry the message exactly as given, without the condition's text or a
  // source position.
  try {
    QV_ASSERT(1 + 1 == 3, "boom");
  } catch (const InternalFault& f) {
    EXPECT_STREQ(f.what(), "boom");
  }
}

TEST(Numeric, TotalOrderKeys) {
  // Strictly rising keys between neighbours prove the order of the whole list. Unlike operator<,
  // the keys put -0.0 below 0.0 and give NaN a place at either end according to its sign.
  const std::vector<float> ordered{-NAN, -INFINITY, -2.0f, -1.0f, -0.0f, 0.0f, 1e-30f, 3.0f, INFINITY, NAN};
  for (size_t i = 1; i < ordered.size(); ++i) {
    EXPECT_LT(total_order_key(ordered[i - 1]), total_order_key(ordered[i])) << i;
    // Widening keeps value and sign, so the double keys must rise in the same order.
    EXPECT_LT(total_order_key(double(ordered[i - 1])), total_order_key(double(ordered[i]))) << i;
  }
}

}  // namespace
}  // namespace qv::base::base_test
