// The text engine against independent tools: HarfBuzz's own shaping utility for kerning, and the
// Python font library for the names of the embedded fonts.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

#include "support/temp_dir.hpp"
#include "text/embedded_fonts.hpp"
#include "text/font_collection.hpp"
#include "text/layout.hpp"

namespace qv::text::oracle_test {
namespace {

// Read only by the outside tools. The engine finds Inter by family name, so the kerning comparison
// needs both fonts to kern AV alike.
constexpr const char* kInterRegular = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

// Collects a shell command's standard output. A program that is not installed makes the shell exit
// with a nonzero status, which becomes an empty result here and lets the tests skip.
std::optional<std::string> run(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (::pclose(p) != 0) return std::nullopt;
  return out;
}

// The advance of the first glyph hb-shape reports, in font units.
std::optional<int> first_advance(const std::string& features, const std::string& text) {
  const auto out = run("hb-shape --no-glyph-names --features='" + features + "' " + kInterRegular + " '" + text +
                       "' 2>/dev/null");
  if (!out) return std::nullopt;
  std::smatch m;
  // Expects glyph=cluster+advance right after the opening bracket: from "[2=0+1340|" it captures
  // 1340. The glyph has to be a number, hence --no-glyph-names above.
  if (!std::regex_search(*out, m, std::regex(R"(^\[\d+=\d+\+(\d+))"))) return std::nullopt;
  return std::stoi(m[1]);
}

std::optional<int> units_per_em() {
  const auto out = run(std::string("/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; print(TTFont('") +
                       kInterRegular + "')['head'].unitsPerEm)\" 2>/dev/null");
  if (!out) return std::nullopt;
  return std::stoi(*out);
}

// Overwrites the family and size of the given style, so a caller varies only the rest.
doc::TextContent pair(const char* text, doc::CharStyle style) {
  doc::TextContent c;
  c.text = text;
  style.font_family = "Inter";
  style.size_pt = 100;
  c.runs = {{c.text.size(), style}};
  return c;
}

TEST(KerningAtCaret, FontPairKerningMatchesTheShaper) {
  // The pair's kerning is applied to the first glyph's advance, so shaping with and without the
  // kern feature and subtracting isolates it.
  const auto kerned = first_advance("", "AV"), plain = first_advance("-kern", "AV");
  const auto upem = units_per_em();
  if (!kerned || !plain || !upem) GTEST_SKIP() << "hb-shape or fontTools not installed";
  ASSERT_NE(*kerned, *plain);  // the pair is kerned in this font
  FontCollection fonts = new_font_collection();
  LayoutContext context = new_layout_context();
  const std::optional<float> k = kerning_at_caret(context, fonts, pair("AV", {}), 72, 0);
  ASSERT_TRUE(k);
  // Font units become thousandths of an em: a difference of -100 at 2048 units per em would be
  // -48.8.
  EXPECT_NEAR(*k, float(*kerned - *plain) / float(*upem) * 1000.0f, 0.01f);
  // At 0 dpi the sizes are points: the same thousandths.
  EXPECT_NEAR(*kerning_at_caret(context, fonts, pair("AV", {}), 0, 0), *k, 0.01f);
}

TEST(EmbeddedFonts, PostScriptNamesResolveExactly) {
  FontCollection fonts = new_font_collection();
  test::TempDir dir;
  for (const EmbeddedFont& f : embedded_fonts()) {
    const std::string path = dir / "font.bin";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fwrite(f.bytes.data(), 1, f.bytes.size(), out);
    // Closing flushes the buffered bytes; Python opens the file by path next and would otherwise
    // see it incomplete.
    std::fclose(out);
    // Prints the PostScript name (id 6), then the typographic family (id 16). Fonts without id 16
    // fall back to id 1, the plain family name.
    const auto names = run("/usr/bin/python3 -c \"from fontTools.ttLib import TTFont; n=TTFont('" + path +
                           "')['name']; print(n.getDebugName(6)); print(n.getDebugName(16) or n.getDebugName(1))\" "
                           "2>/dev/null");
    if (!names) GTEST_SKIP() << "fontTools not installed";
    const size_t nl = names->find('\n');
    const std::string postscript = names->substr(0, nl);
    // Cuts out the second line. For "Inter-Regular\nInter\n" the newlines are at 13 and 19, so 19
    // - 13 - 1 = 5 characters are taken.
    const std::string family = names->substr(nl + 1, names->find('\n', nl + 1) - nl - 1);
    const ResolvedFontName r = resolve_postscript_name(fonts, postscript);
    EXPECT_TRUE(r.exact) << postscript;
    EXPECT_EQ(r.family, family) << postscript;
  }
}

}  // namespace
}  // namespace qv::text::oracle_test
