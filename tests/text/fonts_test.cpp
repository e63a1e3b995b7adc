/*
 * Follows fonts from files on disk to answers about names. Folders are scanned for font files,
 * files or bytes are registered as sources of a FontCollection, and the collection then answers by
 * family, by generic family, by locale or by PostScript name. Most fonts here are built in memory
 * with nothing but a name table, which is enough for these lookups. The collection also caches
 * loaded bytes and resolved names, so several tests depend on the order of registering, asking and
 * clearing. The last test covers the collection shared by the whole process.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "support/temp_dir.hpp"
#include "text/embedded_fonts.hpp"
#include "text/font_collection.hpp"
#include "text/font_names.hpp"
#include "text/sfnt.hpp"
#include "text/sfnt_fixture.hpp"

namespace qv::text::fonts_test {
namespace {

namespace fx = sfnt_fixture;

// The first hyphen splits family from style, so Foo-Bar-Bold has the family Foo and still finds
// Bold in the rest. Without a hyphen the whole name is family and the weight stays 400. Endings
// such as MT and PS are dropped from the family, and spaces go in where the letter case shows a
// new word: ABCDef becomes ABC Def. Compound weights must win over the plain word inside them, as
// SemiBold is 600 and not 700.
TEST(ParsePostScriptName, Table) {
  struct Case {
    const char* name;
    const char* family;
    uint16_t weight;
    bool italic;
  } cases[] = {
      {"ArialMT", "Arial", 400, false},
      {"Arial-BoldMT", "Arial", 700, false},
      {"TimesNewRomanPSMT", "Times New Roman", 400, false},
      {"TimesNewRomanPS-BoldItalicMT", "Times New Roman", 700, true},
      {"MinionPro-Regular", "Minion Pro", 400, false},
      {"MyriadPro-BoldIt", "Myriad Pro", 700, true},
      {"HelveticaNeueLTStd-Roman", "Helvetica Neue LT Std", 400, false},
      {"SourceHanSansJP-Bold", "Source Han Sans JP", 700, false},
      {"ABCDef-Medium", "ABC Def", 500, false},
      {"Helvetica-Oblique", "Helvetica", 400, true},
      {"X-SemiboldItalic", "X", 600, true},
      {"X-ExtraLight", "X", 200, false},
      {"X-UltraBlack", "X", 900, false},
      {"X-Semilight", "X", 300, false},
      {"X-Demi", "X", 600, false},
      {"X-Hairline", "X", 100, false},
      {"NoHyphenBold", "No Hyphen Bold", 400, false},
      {"Foo-Bar-Bold", "Foo", 700, false},
      {"Pro-Bold", "Pro", 700, false},
      {"MT-Bold", "", 700, false},
      {"FooMTMT-i", "Foo", 400, false},  // "MT" stripped twice; a one-letter style never ends in "it"
      {"", "", 400, false},
  };
  for (const Case& c : cases) {
    const PostScriptNameParts p = parse_postscript_name(c.name);
    EXPECT_EQ(p, (PostScriptNameParts{c.family, c.weight, c.italic})) << c.name << " -> " << p.family;
  }
}

// In each record the numbers are platform, encoding, language and name ID. ID 1 is the family, 16
// the typographic family and 6 the PostScript name; platform 3 is Windows and 1 is Macintosh.
fx::Tables named_face(std::vector<fx::Name> names) { return {{"name", fx::name_table(names)}}; }

TEST(FaceIndexForFamily, CollectionFaces) {
  const auto ttc = fx::collection({
      named_face({{3, 1, 0x409, 1, "Yu Gothic UI"}}),
      named_face({{3, 1, 0x409, 1, "Yu Gothic Medium"}, {3, 1, 0x411, 16, "Yu Gothic"}}),
      named_face({{1, 0, 0, 1, "Mac Family"}}),
  });
  // Face 1 matches by either of its names, ID 1 or ID 16. The comparison minds letter case, so the
  // lower-case spelling finds nothing.
  EXPECT_EQ(face_index_for_family(ttc, "Yu Gothic"), 1u);
  EXPECT_EQ(face_index_for_family(ttc, "Yu Gothic Medium"), 1u);
  EXPECT_EQ(face_index_for_family(ttc, "yu gothic"), 0u);
  EXPECT_EQ(face_index_for_family(ttc, "Mac Family"), 2u);
  // No match and an empty family both give 0, the same answer as a match on the first face, so the
  // result alone cannot tell whether the family exists.
  EXPECT_EQ(face_index_for_family(ttc, "Missing"), 0u);
  EXPECT_EQ(face_index_for_family(ttc, ""), 0u);
  const auto single = fx::face(named_face({{3, 1, 0x409, 1, "Yu Gothic"}}));
  EXPECT_EQ(face_index_for_family(single, "Yu Gothic"), 0u);
}

TEST(FaceIndexForFamily, DamagedCollectionsNeverReadOutside) {
  auto ttc = fx::collection({named_face({{3, 1, 0x409, 1, "A"}}), named_face({{3, 1, 0x409, 1, "B"}})});
  // The intact file has to find B at 1 first; otherwise the zeros expected below would prove
  // nothing.
  ASSERT_EQ(face_index_for_family(ttc, "B"), 1u);
  // A face count past the end counts as none; a cut file loses the face it cut.
  auto huge = ttc;
  // Byte 8 is the high byte of the face count, which turns 2 into 0x40000002. B is still in the
  // file, but the list cannot be that long, so the search gives up and returns 0.
  huge[8] = 0x40;
  EXPECT_EQ(face_index_for_family(huge, "B"), 0u);
  for (size_t cut = 0; cut < ttc.size(); ++cut) {
    const std::vector<uint8_t> part(ttc.begin(), ttc.begin() + std::ptrdiff_t(cut));
    EXPECT_EQ(face_index_for_family(part, "B"), 0u) << cut;
  }
}

TEST(SfntNames, PlatformsDecodeAndPreference) {
  const auto records = sfnt_name_records(fx::name_table({
      {1, 0, 0, 1, "Mac"},
      {3, 1, 0x407, 1, "German"},
      {3, 1, 0x409, 1, "English"},
      {2, 0, 0, 1, "ISO"},
  }));
  ASSERT_EQ(records.size(), 4u);
  // A record that cannot be decoded keeps its place with an empty text, so the results line up
  // with the table's order.
  EXPECT_EQ(records[0].text, "Mac");
  EXPECT_EQ(records[3].text, std::nullopt);  // the ISO platform is not decoded
  // US English wins over the Macintosh and German records that come before it, so the order in the
  // table does not decide.
  EXPECT_EQ(sfnt_name(records, 1), "English");
  EXPECT_EQ(sfnt_name(records, 6), std::nullopt);
  // Records that do not fit give nothing.
  auto table = fx::name_table({{3, 1, 0x409, 1, "English"}});
  // Ten bytes hold the 6-byte header and only 4 bytes of the first 12-byte record.
  table.resize(10);
  EXPECT_TRUE(sfnt_name_records(table).empty());
}

// The content is no font at all, so the scan below can pass only if it goes by file name.
void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

TEST(CollectFontFiles, ExtensionsDepthAndLinks) {
  test::TempDir dir;
  const auto root = dir.path;
  // The extension counts in upper, lower or mixed case, and only the last one: z.ttf.bak ends in
  // .bak. A file named just .ttf has no extension by the rules of std::filesystem.
  for (const char* name : {"FONT.TTF", "a.Otc", "b.otf", "c.ttc", ".ttf", "notes.txt", "ttf", "x.fon", "y.woff",
                           "z.ttf.bak"})
    touch(root / name);
  // A chain of folders: depth 8 below the top is scanned, depth 9 is not.
  std::filesystem::path deep = root;
  // Each level holds one file named after its depth, so a wrong limit shows up as a missing or an
  // extra name.
  for (int level = 1; level <= 9; ++level) {
    deep /= "d" + std::to_string(level);
    std::filesystem::create_directory(deep);
    touch(deep / ("level" + std::to_string(level) + ".ttf"));
  }
  std::filesystem::create_directory(root / "other");
  touch(root / "other" / "linked.ttf");
  std::filesystem::create_directory_symlink(root / "other", root / "link");

  std::vector<std::filesystem::path> found;
  // The 0 is the depth of the starting folder, and results are added to the vector passed in.
  collect_font_files(root, 0, found);
  std::set<std::string> names;
  for (const auto& p : found) names.insert(std::filesystem::relative(p, root).string());
  EXPECT_TRUE(names.count("FONT.TTF"));
  EXPECT_TRUE(names.count("a.Otc"));
  EXPECT_TRUE(names.count("b.otf"));
  EXPECT_TRUE(names.count("c.ttc"));
  EXPECT_TRUE(names.count("other/linked.ttf"));
  EXPECT_FALSE(names.count("link/linked.ttf"));  // a linked folder is not entered
  EXPECT_TRUE(names.count("d1/d2/d3/d4/d5/d6/d7/d8/level8.ttf"));
  EXPECT_FALSE(names.count("d1/d2/d3/d4/d5/d6/d7/d8/d9/level9.ttf"));
  for (const char* no : {".ttf", "notes.txt", "ttf", "x.fon", "y.woff", "z.ttf.bak"}) EXPECT_FALSE(names.count(no)) << no;
  // Four files at the top, one in other and eight levels. The count is taken from the vector
  // because the set would hide a file that was listed twice.
  EXPECT_EQ(found.size(), 4u + 1u + 8u);
  // Depth first: the files of a folder come where the folder was listed, so each level follows its parent.
  std::vector<std::filesystem::path> missing;
  // A folder that does not exist adds nothing and raises no error.
  collect_font_files(root / "absent", 0, missing);
  EXPECT_TRUE(missing.empty());
}

TEST(FontCollection, EmbeddedFacesAndGenericFamilies) {
  const FontCollection fonts = new_font_collection();
  EXPECT_EQ(fonts.sources.size(), embedded_fonts().size());
  const auto families = list_font_families(fonts);
  EXPECT_EQ(families, (std::vector<std::string>{"Inter", "JetBrains Mono"}));
  const auto mono = font_faces_of_family(fonts, "JetBrains Mono");
  ASSERT_EQ(mono.size(), 1u);
  EXPECT_EQ(mono[0], (FontFaceInfo{"JetBrains Mono", {}, 400.0f, false}));
  const auto inter = font_faces_of_family(fonts, "Inter");
  ASSERT_EQ(inter.size(), 3u);  // Regular, Medium and SemiBold under the typographic family
  EXPECT_EQ(inter[0].weight, 400.0f);
  EXPECT_EQ(inter[1].weight, 500.0f);
  EXPECT_EQ(inter[2].weight, 600.0f);
  EXPECT_TRUE(font_faces_of_family(fonts, "Times New Roman").empty());
  for (const char* g : {"sans-serif", "serif", "system-ui", "ui-sans-serif"}) {
    ASSERT_NE(find_family(fonts, g), nullptr) << g;
    EXPECT_EQ(find_family(fonts, g)->name, "Inter");
  }
  for (const char* g : {"monospace", "ui-monospace"}) EXPECT_EQ(find_family(fonts, g)->name, "JetBrains Mono");
  // Generic names with no embedded match give a null pointer instead of a default family, so
  // callers have to handle that.
  for (const char* g : {"cursive", "fantasy", "ui-serif", "ui-rounded", "emoji", "math", "fangsong"})
    EXPECT_EQ(find_family(fonts, g), nullptr) << g;
  EXPECT_TRUE(fonts.fallback_families.empty());  // no candidate is embedded
}

TEST(FontCollection, GenericFamiliesAreNeverTakenOver) {
  FontCollection fonts = new_font_collection();
  ASSERT_TRUE(register_font_bytes(fonts, std::make_shared<const std::vector<uint8_t>>(
                                             fx::face(named_face({{3, 1, 0x409, 1, "Times New Roman"}})))));
  // Rebuilding the fallbacks after a serif font arrives must leave the generic name where it was;
  // the new family is reached only by its own name.
  refresh_font_fallbacks(fonts);
  EXPECT_EQ(find_family(fonts, "serif")->name, "Inter");
  EXPECT_EQ(find_family(fonts, "Times New Roman")->faces.size(), 1u);
}

// The bytes are shared and constant, the form register_font_bytes takes. Family and PostScript
// name are set apart so that a test can tell which of them matched.
std::shared_ptr<const std::vector<uint8_t>> fake_font(const char* family, const char* postscript) {
  return std::make_shared<const std::vector<uint8_t>>(
      fx::face(named_face({{3, 1, 0x409, 1, family}, {3, 1, 0x409, 6, postscript}})));
}

TEST(FontCollection, FallbacksFollowTheLocale) {
  FontCollection fonts = new_font_collection();
  for (const char* f : {"Segoe UI", "Yu Gothic", "Meiryo", "Microsoft YaHei", "Microsoft JhengHei", "Malgun Gothic",
                        "Segoe UI Emoji", "Consolas"})
    ASSERT_TRUE(register_font_bytes(fonts, fake_font(f, "X")));
  // Only registered candidates are listed, and Consolas is left out because it is no fallback
  // candidate. The locale reorders just the East Asian families: ja-JP starts with its two
  // Japanese ones, ko-KR with the Korean one, and the general and emoji families stay first and
  // last.
  EXPECT_EQ(held_fallback_families(fonts, "ja-JP"),
            (std::vector<std::string>{"Segoe UI", "Yu Gothic", "Meiryo", "Microsoft YaHei", "Microsoft JhengHei",
                                      "Malgun Gothic", "Segoe UI Emoji"}));
  EXPECT_EQ(held_fallback_families(fonts, "ko-KR"),
            (std::vector<std::string>{"Segoe UI", "Malgun Gothic", "Microsoft JhengHei", "Microsoft YaHei",
                                      "Yu Gothic", "Meiryo", "Segoe UI Emoji"}));
}

TEST(FontCollection, FamilyListSortsByLowerCaseAndHidesDotNames) {
  // A plain FontCollection holds no embedded fonts, so the list contains only what is registered
  // here.
  FontCollection fonts;
  for (const char* f : {"Zapf", "arial", "Arial", "Courier", ".Hidden", "Éclair", "Zapf"})
    register_font_bytes(fonts, fake_font(f, "X"));
  const auto names = list_font_families(fonts);
  ASSERT_EQ(names.size(), 5u);
  // Both spellings have the same lower-case sort key, so either order is right. Seven
  // registrations give five names: Zapf counts once and .Hidden is dropped.
  EXPECT_TRUE((names[0] == "Arial" && names[1] == "arial") || (names[0] == "arial" && names[1] == "Arial"));
  EXPECT_EQ(names[2], "Courier");
  EXPECT_EQ(names[3], "Zapf");
  EXPECT_EQ(names[4], "Éclair");  // byte order of the lower-case forms puts é after z
}

TEST(ResolvePostScriptName, ExactGuessAndCache) {
  FontCollection fonts = new_font_collection();
  // The last field tells whether a held face has this very PostScript name. When it is false, the
  // family, weight and slant are guessed from the name alone.
  EXPECT_EQ(resolve_postscript_name(fonts, "JetBrainsMono-Regular"),
            (ResolvedFontName{"JetBrains Mono", 400, false, true}));
  EXPECT_EQ(resolve_postscript_name(fonts, "Inter-SemiBold"), (ResolvedFontName{"Inter", 600, false, true}));
  // The second answer comes from the cache: the font's bytes are no longer needed.
  fonts.font_data.clear();
  fonts.sources[3].bytes = nullptr;
  EXPECT_EQ(resolve_postscript_name(fonts, "JetBrainsMono-Regular").exact, true);

  FontCollection guessing = new_font_collection();
  // A guess is returned even when no such family is held, so callers must not take the answer as
  // proof that the font exists.
  EXPECT_EQ(resolve_postscript_name(guessing, "TimesNewRomanPS-BoldItalicMT"),
            (ResolvedFontName{"Times New Roman", 700, true, false}));
  register_font_bytes(guessing, fake_font("SegoeUI", "SegoeUIReal"));
  // The guess parses to a family with a space in it, but the registered spelling without one is
  // returned, because families are compared with spaces removed.
  EXPECT_EQ(resolve_postscript_name(guessing, "SegoeUI-Bold").family, "SegoeUI");
  register_font_bytes(guessing, fake_font("Source Han Sans", "SrcHan"));
  // SourceHan is only the beginning of SourceHanSans, and a partial match does not count, so the
  // parsed guess comes back unchanged.
  EXPECT_EQ(resolve_postscript_name(guessing, "SourceHan-Bold").family, "Source Han");  // no space-free match
  EXPECT_EQ(resolve_postscript_name(guessing, "SourceHanSans-Regular").family, "Source Han Sans");
}

TEST(ResolvePostScriptName, NewFontsAnswerAgain) {
  FontCollection fonts = new_font_collection();
  EXPECT_FALSE(resolve_postscript_name(fonts, "Custom-Bold").exact);
  register_font_bytes(fonts, fake_font("Custom", "Custom-Bold"));
  // Clearing the cache makes sure that the answer given before the font was added is not reused.
  fonts.postscript_names.clear();  // what adding system fonts does
  // An exact match takes the weight from the face and not from the name: this face has only a name
  // table and counts as 400, though guessing from Bold would give 700.
  EXPECT_EQ(resolve_postscript_name(fonts, "Custom-Bold"), (ResolvedFontName{"Custom", 400, false, true}));
}

TEST(FontCollection, UnreadableFilesAddNothing) {
  test::TempDir dir;
  FontCollection fonts;
  std::ofstream(dir / "bad.ttf") << "not a font";
  // Damaged and absent files are both reported by a false result and must leave no source behind.
  EXPECT_FALSE(register_font_file(fonts, dir / "bad.ttf"));
  EXPECT_FALSE(register_font_file(fonts, dir / "absent.ttf"));
  EXPECT_TRUE(fonts.sources.empty());
  const auto good = fake_font("OnDisk", "OnDisk-Regular");
  std::ofstream(dir / "good.otf", std::ios::binary).write(reinterpret_cast<const char*>(good->data()),
                                                           std::streamsize(good->size()));
  ASSERT_TRUE(register_font_file(fonts, dir / "good.otf"));
  // font_data is keyed by the index of the source, 0 for the only one here. Registering a file
  // does not keep its bytes; resolving a PostScript name needs the name table and so loads them.
  EXPECT_EQ(fonts.font_data.count(0), 0u);  // read again only when a face is first used
  EXPECT_EQ(resolve_postscript_name(fonts, "OnDisk-Regular").exact, true);
  EXPECT_EQ(fonts.font_data.count(0), 1u);
}

TEST(GlobalFonts, OnePairForEveryCaller) {
  ::setenv("QUORVANE_NO_SYSTEM_FONTS", "1", 1);  // before the first build: no machine fonts
  FontCollection* first = nullptr;
  {
    // The inner scope ends this lock before the other thread asks for its own. Held across join(),
    // it could leave the two threads waiting for each other.
    FontsLock lock = global_fonts();
    first = &lock.fonts();
    EXPECT_TRUE(find_family(lock.fonts(), "Inter"));
    EXPECT_NE(lock.layout().buffer, nullptr);
  }
  // Comparing addresses proves that the second thread gets the same collection and not an equal
  // copy. The join keeps the captured pointer alive until the check is done.
  std::thread other([&] { EXPECT_EQ(&global_fonts().fonts(), first); });
  other.join();
}

}  // namespace
}  // namespace qv::text::fonts_test
