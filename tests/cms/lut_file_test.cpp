// 3D LUT records, the .cube / .look / .3dl readers and the .cube writer.
#include "cms/lut_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/fault.hpp"

namespace qv::cms::lut_file_test {
namespace {

std::string error_of(const LutResult<Lut3d>& r) {
  return r ? std::string("<ok>") : r.error().message;
}

// A table of `size` whose node (r, g, b) holds distinct values, so any ordering mistake shows.
std::vector<float> ramp_data(uint64_t size) {
  std::vector<float> d;
  for (uint64_t b = 0; b < size; ++b)
    for (uint64_t g = 0; g < size; ++g)
      for (uint64_t r = 0; r < size; ++r) {
        d.push_back(float(r) / 8.0f);
        d.push_back(float(g) / 4.0f + 0.5f);
        d.push_back(float(b) / 2.0f - 0.25f);
      }
  return d;
}

// .cube text of the ramp table, one data line per node in file (red-fastest) order.
std::string cube_text(uint64_t size, std::string_view size_word) {
  std::string t = "LUT_3D_SIZE " + std::string(size_word) + "\n";
  const auto d = ramp_data(size);
  char buf[96];
  for (size_t i = 0; i < d.size(); i += 3) {
    std::snprintf(buf, sizeof buf, "%.9g %.9g %.9g\n", d[i], d[i + 1], d[i + 2]);
    t += buf;
  }
  return t;
}

std::string cube_lines(int count) {
  std::string t;
  for (int i = 0; i < count; ++i) t += "0 0.5 1\n";
  return t;
}

TEST(Lut3d, ConstructorChecksInOrder) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    uint64_t size;
    std::vector<float> data;
    const char* error;
  } cases[] = {
      {1, std::vector<float>(3, 0.0f), "unsupported LUT size 1"},
      {130, std::vector<float>(130ull * 130 * 130 * 3, 0.0f), "unsupported LUT size 130"},
      // A size whose cube overflows 64 bits is refused before anything is computed from it.
      {std::numeric_limits<uint64_t>::max(), {}, "unsupported LUT size 18446744073709551615"},
      {0, {nan}, "unsupported LUT size 0"},
      {2, std::vector<float>(21, 0.0f), "expected 8 entries, found 7"},
      {2, std::vector<float>(25, 0.0f), "expected 8 entries, found 8"},  // not a whole number of triples
      {2, std::vector<float>(23, nan), "expected 8 entries, found 7"},
      {2, std::vector<float>(24, inf), "non-finite LUT value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(error_of(new_lut3d("t", c.data, c.size)), c.error);
  }
  std::vector<float> neg_inf(24, 0.0f);
  neg_inf[23] = -inf;
  EXPECT_EQ(error_of(new_lut3d("t", neg_inf, 2)), "non-finite LUT value");

  // Out-of-range but finite values stay as they are; 129 is the largest size.
  std::vector<float> wide(24, 0.0f);
  wide[0] = -3.5f;
  wide[1] = 7.0f;
  const auto ok = new_lut3d("t", wide, 2);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->data, wide);
  EXPECT_EQ(ok->title, "t");
  EXPECT_TRUE(new_lut3d("", std::vector<float>(129ull * 129 * 129 * 3, 0.25f), 129));
}

TEST(Lut3d, IdentityHoldsCornersRedFastest) {
  const Lut3d id = identity_lut3d(2);
  EXPECT_EQ(id.title, "Identity");
  EXPECT_EQ(id.size, 2u);
  EXPECT_EQ(id.data,
            (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
  const Lut3d id3 = identity_lut3d(3);
  EXPECT_EQ(id3.data.size(), 81u);
  EXPECT_EQ(id3.data[lut3d_index(3, 1, 2, 0)], 0.5f);
  EXPECT_EQ(id3.data[lut3d_index(3, 1, 2, 0) + 1], 1.0f);
  EXPECT_EQ(identity_lut3d(1).data, (std::vector<float>{0, 0, 0}));
  EXPECT_THROW(identity_lut3d(130), base::InternalFault);
}

TEST(CubeLut, ReadsTableInFileOrder) {
  const auto lut = parse_cube_lut(cube_text(3, "3"));
  ASSERT_TRUE(lut) << lut.error().message;
  EXPECT_EQ(lut->size, 3u);
  EXPECT_EQ(lut->data, ramp_data(3));
  EXPECT_EQ(lut->title, "");
  // One leading '+' is allowed on the size; 17 also exercises a larger grid.
  const auto lut17 = parse_cube_lut(cube_text(17, "+17"));
  ASSERT_TRUE(lut17) << lut17.error().message;
  EXPECT_EQ(lut17->data, ramp_data(17));
}

TEST(CubeLut, ToleratesCommentsKeywordsAndLineForms) {
  // Every line here except the eight data lines must be skipped or ignored, and none may stop parsing.
  const std::string text =
      "# header comment\r\n"
      "TITLE \"first\"\n"
      "lut_3d_size 5\n"  // keywords are case-sensitive: unknown, ignored
      "LUT_3D_SIZE 9\n"  // replaced by the later size line
      "DOMAIN_MIN 0 0 0\n"
      "DOMAIN_MAX 2 2 2 # does not rescale\n"
      "LUT_3D_INPUT_RANGE 0 4 junk\n"
      "LUT_1D_INPUT_RANGE\n"
      "SOMETHING_ELSE 1 2 3\n"
      "inf 1 2\n"  // not a data line: starts with a letter
      "\t \r\n"
      "LUT_3D_SIZE 2 trailing words\n"
      "TITLE \"\"a\"b\"\"\n"  // all outer quotes go, inner ones stay
      ".5e0 0 0\n"
      "1 0 0 # three numbers then a comment\r\n"
      "0.1 x 0.2 0.3\n"  // a word between numbers is skipped
      "+1 1 0\n"
      "0 0 1\n"
      "1\xC2\xA0"
      "0\xE3\x80\x80"
      "1\n"                               // no-break space and ideographic space separate words
      "\xE2\x80\x83 0 1 1\xE2\x80\xA8\n"  // and trim lines
      "-0 1. 1";                          // last line without a line break
  const auto lut = parse_cube_lut(text);
  ASSERT_TRUE(lut) << lut.error().message;
  EXPECT_EQ(lut->title, "a\"b");
  EXPECT_EQ(lut->size, 2u);
  EXPECT_EQ(lut->data, (std::vector<float>{0.5f, 0, 0, 1, 0, 0, 0.1f, 0.2f, 0.3f, 1,     1, 0,
                                           0,    0, 1, 1, 0, 1, 0,    1,    1,    -0.0f, 1, 1}));
}

TEST(CubeLut, ErrorsNameTheLine) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"LUT_3D_SIZE 2\n" + cube_lines(7), "expected 8 entries, found 7"},
      {"LUT_3D_SIZE 1\n0 0 0\n", "unsupported LUT size 1"},
      {"LUT_3D_SIZE 130\n" + cube_lines(8), "unsupported LUT size 130"},
      {"LUT_3D_SIZE -3\n", "bad LUT_3D_SIZE"},
      {"LUT_3D_SIZE\n" + cube_lines(8), "bad LUT_3D_SIZE"},
      {"LUT_3D_SIZE 2.0\n", "bad LUT_3D_SIZE"},
      {"LUT_3D_SIZE ++2\n", "bad LUT_3D_SIZE"},
      {"LUT_3D_SIZE 18446744073709551616\n", "bad LUT_3D_SIZE"},
      {"LUT_1D_SIZE x\n", "bad LUT_1D_SIZE"},
      {"  DOMAIN_MIN 0 0 # only two\r\n", "bad line `DOMAIN_MIN 0 0`"},
      {"DOMAIN_MAX 1 1 1 1\n", "bad line `DOMAIN_MAX 1 1 1 1`"},
      // A domain bound of inf or nan describes no domain; it is refused, not silently kept.
      {"DOMAIN_MAX 1 inf 1\n" + cube_lines(8), "bad line `DOMAIN_MAX 1 inf 1`"},
      {"DOMAIN_MIN -Infinity 0 0\n", "bad line `DOMAIN_MIN -Infinity 0 0`"},
      {"DOMAIN_MIN 0 NaN 0\n", "bad line `DOMAIN_MIN 0 NaN 0`"},
      {"DOMAIN_MAX 1 1 1e39\n", "bad line `DOMAIN_MAX 1 1 1e39`"},  // f32 overflow
      {"LUT_3D_SIZE 2\n0.1 0.2\n", "bad data line `0.1 0.2`"},
      {"LUT_3D_SIZE 2\n0 0 0 0\n", "bad data line `0 0 0 0`"},
      {"LUT_3D_SIZE 2\n1x 0 0\n", "bad number in `1x 0 0`"},
      {"LUT_3D_SIZE 2\n" + cube_lines(7) + "0 inf 0\n", "non-finite LUT value"},
      {"LUT_3D_SIZE 2\n" + cube_lines(7) + "0 0 1e39\n", "non-finite LUT value"},  // f32 overflow
      {"LUT_3D_SIZE 2\n" + cube_lines(7) + "-nan 0 0\n", "non-finite LUT value"},
      {cube_lines(8), "no LUT_3D_SIZE in .cube file"},
      {"LUT_3D_SIZE 0\n" + cube_lines(8), "no LUT_3D_SIZE in .cube file"},
      {"lut_3d_size 2\n" + cube_lines(8), "no LUT_3D_SIZE in .cube file"},
      {"LUT_1D_SIZE 3\n" + cube_lines(2), "no LUT_3D_SIZE in .cube file"},
      {"LUT_1D_SIZE 1\n" + cube_lines(1), "no LUT_3D_SIZE in .cube file"},
      {"", "no LUT_3D_SIZE in .cube file"},
      // The first error wins, even when a later line would fail too.
      {"LUT_3D_SIZE 2\n0 0\nLUT_3D_SIZE x\n", "bad data line `0 0`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(error_of(parse_cube_lut(c.text)), c.error);
  }
}

TEST(LutTitle, ControlCharactersNeverSurviveReading) {
  // ESC sequences, BEL, SOH, NUL, DEL and C1 controls (U+0085 is also white space, U+009B is CSI) in a
  // title would reach whoever shows it; each becomes a space, and the ends are then trimmed as usual.
  const std::string raw = std::string("\x1b[31mred\x07\x01x") + '\0' + "y\x7F\xC2\x9B" + "2J\xC2\x85";
  const std::string cube_title = "TITLE \"" + raw + "\"\x1b\nLUT_3D_SIZE 2\n" + cube_lines(8);
  const auto cube = parse_cube_lut(cube_title);
  ASSERT_TRUE(cube) << cube.error().message;
  EXPECT_EQ(cube->title, " [31mred  x y  2J ");
  // A control character between the quotes and the line's end no longer keeps the quotes on.
  EXPECT_EQ(parse_cube_lut("TITLE \x02\"Dusk\"\x03\nLUT_3D_SIZE 2\n" + cube_lines(8))->title, "Dusk");
  const auto look = parse_look_lut("<title>\x1b]0;pwned\x07 Warm</title><size>2</size><data>" +
                                   std::string(8 * 3 * 8, '0') + "</data>");
  ASSERT_TRUE(look) << look.error().message;
  EXPECT_EQ(look->title, "]0;pwned  Warm");
  // UTF-8 text outside the control ranges is untouched.
  EXPECT_EQ(parse_cube_lut("TITLE Caf\xC3\xA9 \xE2\x80\x94 \xC2\xA9\nLUT_3D_SIZE 2\n" + cube_lines(8))->title,
            "Caf\xC3\xA9 \xE2\x80\x94 \xC2\xA9");
}

TEST(CubeLut, NumberSyntax) {
  // The third word decides: a number makes the line a full triple, anything else is skipped and leaves
  // two numbers.
  const struct {
    const char* word;
    const char* outcome;  // "ok", "nonfinite" or "skipped"
    float value;
  } cases[] = {
      {"5.", "ok", 5.0f},
      {".5", "ok", 0.5f},
      {"-.5e-1", "ok", -0.05f},
      {"1E+2", "ok", 100.0f},
      {"+0.25", "ok", 0.25f},
      {"007", "ok", 7.0f},
      {"1e-50", "ok", 0.0f},
      {"-1e-50", "ok", -0.0f},
      {"1e-40", "ok", 1e-40f},
      {"0.0000000001e-40", "ok", 0.0f},
      {"0000000000000000000000000000000000000000001e39", "nonfinite", 0},
      {"INF", "nonfinite", 0},
      {"-Infinity", "nonfinite", 0},
      {"nAn", "nonfinite", 0},
      {"1e99999999999999999999", "nonfinite", 0},
      {".", "skipped", 0},
      {"e5", "skipped", 0},
      {"1e", "skipped", 0},
      {"1e+", "skipped", 0},
      {"0x10", "skipped", 0},
      {"1.2.3", "skipped", 0},
      {"nan(1)", "skipped", 0},
      {"--1", "skipped", 0},
      {"+-1", "skipped", 0},
      {"1,5", "skipped", 0},
      {"infinit", "skipped", 0},
      {"1f", "skipped", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    const std::string line = std::string("0 0 ") + c.word;
    const auto r = parse_cube_lut("LUT_3D_SIZE 2\n" + cube_lines(7) + line + "\n");
    if (std::string_view(c.outcome) == "ok") {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(std::bit_cast<uint32_t>(r->data[23]), std::bit_cast<uint32_t>(c.value));
    } else if (std::string_view(c.outcome) == "nonfinite") {
      EXPECT_EQ(error_of(r), "non-finite LUT value");
    } else {
      EXPECT_EQ(error_of(r), "bad data line `" + line + "`");
    }
  }
}

TEST(CubeLut, OneDimensionalTableBecomes33Points) {
  const auto id = parse_cube_lut("TITLE ramp\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(id->size, 33u);
  EXPECT_EQ(id->title, "ramp");
  EXPECT_EQ(id->data, identity_lut3d(33).data);

  // Three entries per column, values beyond 0..1 clamped; each output channel follows its own column
  // at its own grid index.
  const auto lut = parse_cube_lut("LUT_1D_SIZE 3\n0 1 -1\n0.5 0.5 0.5\n2 0 1\n");
  ASSERT_TRUE(lut) << lut.error().message;
  const auto at = [&](uint64_t r, uint64_t g, uint64_t b, int c) {
    return lut->data[lut3d_index(33, r, g, b) + c];
  };
  EXPECT_FLOAT_EQ(at(8, 0, 0, 0), 0.25f);    // t = 0.5 between 0 and 0.5
  EXPECT_FLOAT_EQ(at(24, 0, 0, 0), 1.0f);    // t = 1.5 between 0.5 and 2 gives 1.25, clamped
  EXPECT_FLOAT_EQ(at(0, 0, 0, 1), 1.0f);     // green column at index 0
  EXPECT_FLOAT_EQ(at(32, 8, 32, 1), 0.75f);  // green column at index 8, whatever red and blue are
  EXPECT_FLOAT_EQ(at(5, 5, 0, 2), 0.0f);     // -1 clamped
  EXPECT_FLOAT_EQ(at(5, 5, 32, 2), 1.0f);
  EXPECT_FLOAT_EQ(at(5, 5, 16, 2), 0.5f);

  // An infinite entry could interpolate into finite clamped values at every node; it is refused.
  EXPECT_EQ(error_of(parse_cube_lut("LUT_1D_SIZE 6\n0 0 0\n0 0 0\n0.5 inf 0\n1 1 1\n1 1 1\n1 1 1\n")),
            "non-finite LUT value");
  // A given 3D size wins over the 1D one.
  EXPECT_EQ(error_of(parse_cube_lut("LUT_3D_SIZE 2\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n")),
            "expected 8 entries, found 2");
}

// Hex text of floats as little-endian bytes, the way .look files store them.
std::string look_hex(const std::vector<float>& v) {
  std::string out;
  char buf[3];
  for (const float f : v) {
    const auto bits = std::bit_cast<uint32_t>(f);
    for (int byte = 0; byte < 4; ++byte) {
      std::snprintf(buf, sizeof buf, "%02X", (bits >> (8 * byte)) & 0xFF);
      out += buf;
    }
  }
  return out;
}

TEST(LookLut, ReadsHexFloats) {
  const auto rgb = ramp_data(2);
  std::vector<float> rgba;
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 9.0f});

  // RGBA quads drop alpha; separators and line breaks between hex digits are skipped, case is free.
  std::string hex = look_hex(rgba);
  for (size_t i = 8; i < hex.size(); i += 9) hex.insert(i, i % 2 ? " " : "\n");
  std::string lower = hex;
  for (auto& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  const std::string quads =
      "<?xml version=\"1.0\"?>\n<look><title> \"\"Dusk \"grade\"\" </title>\n"
      "<LUT><size>\"2\"</size><data>\n" +
      lower + "\n</data></LUT></look>";
  const auto a = parse_look_lut(quads);
  ASSERT_TRUE(a) << a.error().message;
  EXPECT_EQ(a->title, "Dusk \"grade");
  EXPECT_EQ(a->size, 2u);
  EXPECT_EQ(a->data, rgb);

  // Exactly size^3 triples are taken whole; a trailing odd digit and a short float are dropped.
  const auto b = parse_look_lut("<size> +2 </size><data>" + look_hex(rgb) + "ABCDEF1</data>");
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(b->data, rgb);
  EXPECT_EQ(b->title, "");
}

TEST(LookLut, Errors) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "no <size> in .look"},
      {"<size></size><data></data>", "no <size> in .look"},
      {"<size>two</size><data></data>", "no <size> in .look"},
      {"<size>-2</size><data></data>", "no <size> in .look"},
      {"<SIZE>2</SIZE><data></data>", "no <size> in .look"},
      {"</size>2<size><data></data>", "no <size> in .look"},  // closing tag must follow the opening one
      {"<size>2</size>", "no <data> in .look"},
      {"<size>2</size><data>00", "no <data> in .look"},
      {"<size>1</size><data></data>", "unsupported LUT size 1"},
      {"<size>2</size><data>000000000</data>", "expected 8 entries, found 0"},  // 9 digits: 1 float
      {"<size>2</size><data>" + look_hex(std::vector<float>(25, 0.0f)) + "</data>",
       "expected 8 entries, found 8"},
      {"<size>2</size><data>" + look_hex(std::vector<float>(24, NAN)) + "</data>", "non-finite LUT value"},
      // 2^62 cubed times four wraps to 0 in 64 bits; it must not count as "RGBA quads of an empty table".
      {"<size>4611686018427387904</size><data></data>", "unsupported LUT size 4611686018427387904"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(error_of(parse_look_lut(c.text)), c.error);
  }
}

// .3dl text of `n` entries (blue fastest), each an integer triple made from its index.
std::string three_dl_text(uint64_t n, uint64_t top) {
  std::string t = "Mesh 4 10\n0 64 128 192 256 320 384 448 512 576 640 704 768 832 896 960 1023\n";
  for (uint64_t e = 0; e < n; ++e) {
    const uint64_t v = n > 1 ? e * top / (n - 1) : top;
    t += std::to_string(v) + " " + std::to_string(top - v) + " " + std::to_string(v / 2) + "\n";
  }
  return t;
}

TEST(ThreeDlLut, ReordersBlueFastestAndScales) {
  // Entry e = r*4 + g*2 + b holds (e, 10 + e, 20 + e) in 0..1 floats: no rescale.
  std::string text = "# comment\n3DMESH\n";
  for (int e = 0; e < 8; ++e)
    text += std::to_string(e / 10.0) + " 0." + std::to_string(10 + e) + " 0." + std::to_string(20 + e) + "\n";
  const auto lut = parse_3dl_lut(text);
  ASSERT_TRUE(lut) << lut.error().message;
  EXPECT_EQ(lut->size, 2u);
  EXPECT_EQ(lut->title, "");
  for (uint64_t r = 0; r < 2; ++r)
    for (uint64_t g = 0; g < 2; ++g)
      for (uint64_t b = 0; b < 2; ++b) {
        const uint64_t e = r * 4 + g * 2 + b;
        EXPECT_FLOAT_EQ(lut->data[lut3d_index(2, r, g, b)], float(e / 10.0)) << e;
        EXPECT_FLOAT_EQ(lut->data[lut3d_index(2, r, g, b) + 2], float(0.2 + e / 100.0)) << e;
      }

  const struct {
    uint64_t n, top;
    double divisor;
  } scales[] = {{4913, 1023, 1023}, {4913, 1000, 1023}, {64, 4095, 4095},
                {64, 4096, 16383},  {64, 65535, 65535}, {64, 70000, 70000}};
  for (const auto& s : scales) {
    SCOPED_TRACE(s.top);
    const auto t = parse_3dl_lut(three_dl_text(s.n, s.top));
    ASSERT_TRUE(t) << t.error().message;
    const auto size = uint64_t(std::llround(std::cbrt(double(s.n))));
    EXPECT_EQ(t->size, size);
    // The last entry (r = g = b = size - 1) holds (top, 0, top / 2).
    const uint64_t last = lut3d_index(size, size - 1, size - 1, size - 1);
    EXPECT_EQ(t->data[last], float(double(s.top) / s.divisor));
    EXPECT_EQ(t->data[last + 2], float(double(s.top / 2) / s.divisor));
  }
}

TEST(ThreeDlLut, Errors) {
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "0 rows is not a cube"},
      {"0 0 0\n", "1 rows is not a cube"},
      {three_dl_text(63, 1023), "63 rows is not a cube"},
      {"0 0 0 0\n1 1\n", "0 rows is not a cube"},  // only triples count
      {three_dl_text(7, 1) + "0 nan 0\n", "non-finite LUT value"},
      {three_dl_text(7, 1) + "0 0 -inf\n", "non-finite LUT value"},
      {three_dl_text(7, 1) + "1e300 0 0\n", "<ok>"},  // rescaled by the largest value itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    EXPECT_EQ(error_of(parse_3dl_lut(c.text)), c.error);
  }
}

TEST(LutFile, UnicodeWhiteSpaceSeparatesAndTrims) {
  // Every White_Space character, then look-alikes that are not white space (zero-width space, the
  // former Mongolian vowel separator, byte-order mark, C1 control U+0080, neighbours of the spaces).
  const char* spaces[] = {
      "\t",           "\n",           "\v",           "\f",           "\r",           " ",
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x85", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  const char* others[] = {"\xE2\x80\x8B", "\xE1\xA0\x8E", "\xEF\xBB\xBF", "\xC2\x80", "\xC2\xA1",
                          "\xE2\x80\xA7", "\xE2\x81\x9E", "\xE3\x80\x81", "\x1C",     "\xA0"};
  for (const char* ws : spaces) {
    SCOPED_TRACE(::testing::PrintToString(std::string(ws)));
    const std::string w = ws;
    EXPECT_EQ(error_of(load_lut_file("x", w + w + "<")), "no <size> in .look");
    if (w == "\n") continue;  // a line break ends the line instead
    const auto lut =
        parse_cube_lut("TITLE a" + w + "\nLUT_1D_SIZE" + w + "2\n0" + w + "0 0\n1 1" + w + "1" + w);
    ASSERT_TRUE(lut) << lut.error().message;
    EXPECT_EQ(lut->title, "a");
  }
  for (const char* other : others) {
    SCOPED_TRACE(::testing::PrintToString(std::string(other)));
    const std::string o = other;
    EXPECT_EQ(error_of(load_lut_file("x", o + "<")), "no LUT_3D_SIZE in .cube file");
    EXPECT_EQ(error_of(parse_cube_lut("LUT_3D_SIZE 2\n0" + o + "0 1\n")), "bad number in `0" + o + "0 1`");
  }
}

TEST(LutFile, ExtensionThenContentPicksTheReader) {
  // Each reader fails on these texts with its own message, which shows which one ran.
  const struct {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"grade.3dl", "", "0 rows is not a cube"},
      {"GRADE.3DL", "<size>2</size>", "0 rows is not a cube"},
      {"grade.look", "", "no <size> in .look"},
      {"dir.look/Grade.LoOk", "LUT_3D_SIZE 2", "no <size> in .look"},
      {"A.CUBE", "  <size>", "no <size> in .look"},
      {"lut.cube", "\xC2\xA0\n\t<", "no <size> in .look"},
      {"lut.cube", "x<size>", "no LUT_3D_SIZE in .cube file"},
      {"lut.cube", " \n ", "no LUT_3D_SIZE in .cube file"},
      {"noext", "", "no LUT_3D_SIZE in .cube file"},
      {"x.3dl.txt", "", "no LUT_3D_SIZE in .cube file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(load_lut_file(c.name, c.text)), c.error);
  }
}

TEST(CubeWriter, WritesExactText) {
  auto lut = new_lut3d("say \"hi\"", ramp_data(2), 2);
  ASSERT_TRUE(lut);
  lut->data[0] = -1.0f / 3.0f;
  lut->data[1] = 1234.5678f;
  const std::string text = write_cube_lut(*lut);
  const std::string head =
      "TITLE \"say 'hi'\"\n"
      "LUT_3D_SIZE 2\n"
      "-0.333333 1234.567749 -0.250000\n"
      "0.125000 0.500000 -0.250000\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 10);
  EXPECT_EQ(write_cube_lut(identity_lut3d(2)).substr(0, 40), "TITLE \"Identity\"\nLUT_3D_SIZE 2\n0.000000 ");
  lut->title.clear();
  EXPECT_EQ(write_cube_lut(*lut).substr(0, 14), "LUT_3D_SIZE 2\n");
}

TEST(CubeWriter, NumbersMatchExactDecimalRounding) {
  // Ties (2^-7 * 10^6 = 7812.5) round to even, tiny negatives keep their sign, and values at and
  // around 1e9 cross from integer formatting to the general path; each must print as std::to_chars
  // prints the float's exact value with six decimals.
  std::vector<float> values = {0.0078125f,  0.0234375f,  -0.0078125f, 1e-7f,      -1e-7f,       -0.0f,
                               0.0f,        1.0000005f,  0.9999995f,  0.1234565f, 999999999.0f, 1e9f,
                               1.0e9f + 64, -1e9f,       3e38f,       -3.4e38f,   4.5e-7f,      5e-7f,
                               5.5e-7f,     16777217.0f, 123456.789f, -0.5f,      2.5e-6f,      1.0f};
  uint32_t seed = 12345;
  for (int i = 0; i < 24 * 40; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int exponent = int(seed >> 27) - 12;  // 10^-12 .. 10^19
    values.push_back(float(int32_t(seed) / 2147483648.0 * std::pow(10.0, exponent)));
  }
  for (size_t start = 0; start < values.size(); start += 24) {
    const std::vector<float> chunk(values.begin() + long(start), values.begin() + long(start) + 24);
    std::string want = "LUT_3D_SIZE 2\n";
    for (size_t i = 0; i < 24; ++i) {
      char buf[64];
      const auto res = std::to_chars(buf, buf + sizeof buf, chunk[i], std::chars_format::fixed, 6);
      want.append(buf, res.ptr);
      want += i % 3 == 2 ? '\n' : ' ';
    }
    const auto lut = new_lut3d("", chunk, 2);
    ASSERT_TRUE(lut);
    EXPECT_EQ(write_cube_lut(*lut), want);
  }
}

TEST(CubeWriter, RoundTripsThroughReader) {
  std::vector<float> data = ramp_data(5);
  data[7] = 1e30f;
  data[8] = -4e-7f;
  data[9] = 0.1234567f;
  const struct {
    std::string title, read_back;
  } titles[] = {
      {"", ""},
      {"  plain  ", "  plain  "},
      {"quote\"s\"", "quote's'"},
      // A line break would end the TITLE line and turn the rest into another line; '#' would cut the
      // title short as a comment.
      {"two\nlines", "two lines"},
      {"dos\r\nline", "dos  line"},
      {"grade #3 \"final\"", "grade  3 'final'"},
      {"\n1 2 3\n", " 1 2 3 "},
      {"bell\x07 esc\x1b[0m", "bell  esc [0m"},
  };
  for (const auto& t : titles) {
    SCOPED_TRACE(t.title);
    const auto lut = new_lut3d(t.title, data, 5);
    ASSERT_TRUE(lut);
    const std::string text = write_cube_lut(*lut);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 125 + 1 + (t.title.empty() ? 0 : 1));
    const auto back = parse_cube_lut(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->title, t.read_back);
    EXPECT_EQ(back->size, 5u);
    ASSERT_EQ(back->data.size(), data.size());
    for (size_t i = 0; i < data.size(); ++i) EXPECT_NEAR(back->data[i], data[i], 5e-7) << i;
  }
}

TEST(CubeWriter, RefusesTablesItsReaderWouldRefuse) {
  Lut3d bad = identity_lut3d(2);
  bad.data[4] = std::numeric_limits<float>::quiet_NaN();
  EXPECT_THROW(write_cube_lut(bad), base::InternalFault);
  EXPECT_THROW(write_cube_lut(identity_lut3d(1)), base::InternalFault);
  Lut3d short_data = identity_lut3d(2);
  short_data.data.pop_back();
  EXPECT_THROW(write_cube_lut(short_data), base::InternalFault);
}

}  // namespace
}  // namespace qv::cms::lut_file_test
