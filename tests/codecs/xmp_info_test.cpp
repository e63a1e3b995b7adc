// The descriptive fields of XMP packets: reading, merging edits into a packet, and keeping what an edit
// does not name.
#include "codecs/web/xmp_info.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/temp_dir.hpp"

namespace qv::codecs::xmp_info_test {
namespace {

using nlohmann::json;

// Puts the description just before the last closing RDF tag of the minimal packet. That tag must
// be present, since inserting at npos would throw.
std::string packet_with(std::string_view description) {
  std::string p(kMinimalXmpPacket);
  p.insert(p.rfind("</rdf:RDF>"), std::string(description));
  return p;
}

TEST(XmpInfo, ListItemsTakeTheDefaultLanguageOnlyInAlt) {
  EXPECT_EQ(xmp_list_item("Alt", "a<b"), "<rdf:li xml:lang=\"x-default\">a&lt;b</rdf:li>");
  EXPECT_EQ(xmp_list_item("Seq", "R & D"), "<rdf:li>R &amp; D</rdf:li>");
  EXPECT_EQ(xmp_list_item("alt", "x"), "<rdf:li>x</rdf:li>");  // the kind is matched exactly
}

// No packet, an empty one and one with an unclosed title all give the same object. Comparing whole
// objects also checks that every key is present when nothing was found, with "unknown" as the
// status and an empty array for keywords.
TEST(XmpInfo, EmptyPacketReadsAsEmptyFields) {
  const json expected = json::parse(
      R"({"author":"","authorTitle":"","copyright":"","copyrightStatus":"unknown","copyrightUrl":"","description":"","keywords":[],"title":""})");
  EXPECT_EQ(parse_xmp_file_info(std::nullopt), expected);
  EXPECT_EQ(parse_xmp_file_info(""), expected);
  EXPECT_EQ(parse_xmp_file_info("<x:xmpmeta><dc:title>unterminated"), expected);
  EXPECT_EQ(kMinimalXmpPacket.size(), 202u);
}

TEST(XmpInfo, TitleOnEmptyPacketWritesOneEscapedLine) {
  const std::string p = write_xmp_file_info(std::nullopt, {{"title", "A & B"}});
  EXPECT_NE(p.find("\n   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">A &amp; B</rdf:li></rdf:Alt></dc:title>\n"),
            std::string::npos);
  // The new description goes in right before the closing RDF line, so everything ahead of that
  // line must be unchanged from the minimal packet.
  EXPECT_TRUE(p.starts_with(kMinimalXmpPacket.substr(0, kMinimalXmpPacket.find(" </rdf:RDF>"))));
  EXPECT_TRUE(p.ends_with("  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>"));
  EXPECT_EQ(parse_xmp_file_info(p)["title"], "A & B");
}

TEST(XmpInfo, FieldFormsRoundTrip) {
  // The fields to write, the key to look at afterwards and the value expected there, which may
  // differ from what was written.
  struct Case {
    json fields;
    std::string key;
    json read;
  };
  const Case cases[] = {
      {{{"keywords", "red, green;blue"}}, "keywords", {"red", "green", "blue"}},
      {{{"keywords", {"a,b", "", 3, "c"}}}, "keywords", {"a,b", "c"}},
      {{{"author", "Ann; Bob"}}, "author", "Ann; Bob"},
      {{{"author", {"Ann", "Bob"}}}, "author", "Ann; Bob"},
      {{{"copyrightStatus", "copyrighted"}}, "copyrightStatus", "copyrighted"},
      {{{"copyrightStatus", "publicDomain"}}, "copyrightStatus", "publicDomain"},
      {{{"copyrightStatus", "Copyrighted"}}, "copyrightStatus", "unknown"},
      {{{"copyrightUrl", "http://x/?a=1&b=\"2\""}}, "copyrightUrl", "http://x/?a=1&b=\"2\""},
      {{{"authorTitle", "<Editor>"}}, "authorTitle", "<Editor>"},
      {{{"title", nullptr}}, "title", ""},
      {{{"title", ""}}, "title", ""},
  };
  // Each case starts from no packet, so nothing carries over from the one before.
  for (const Case& c : cases) {
    const std::string p = write_xmp_file_info(std::nullopt, c.fields);
    EXPECT_EQ(parse_xmp_file_info(p)[c.key], c.read) << c.fields.dump();
  }
  // Array and string forms of the authors write the same packet.
  EXPECT_EQ(write_xmp_file_info(std::nullopt, {{"author", "Ann; Bob"}}),
            write_xmp_file_info(std::nullopt, {{"author", {"Ann", "Bob"}}}));
}

TEST(XmpInfo, EditRewritesOnlyTheGivenKeys) {
  // Two languages of the title, a creator with a comma, a property of another schema and an attribute.
  const std::string original = packet_with(
      "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmpRights:WebStatement=\"http://old\">\n"
      "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Hello</rdf:li><rdf:li xml:lang=\"fr\">Bonjour</rdf:li>"
      "</rdf:Alt></dc:title>\n"
      "   <dc:creator><rdf:Seq><rdf:li>Smith, Ann</rdf:li></rdf:Seq></dc:creator>\n"
      "   <tiff:Make>Camera</tiff:Make>\n"
      "  </rdf:Description>\n ");
  // Neither key names the title or the creator, so both must survive in their original markup, not
  // merely read back the same. Rewriting the creator from its text could split "Smith, Ann" or
  // drop the French title.
  const std::string edited = write_xmp_file_info(original, {{"keywords", {"k"}}, {"copyrightUrl", "http://new"}});
  EXPECT_NE(edited.find("<rdf:li xml:lang=\"fr\">Bonjour</rdf:li>"), std::string::npos);
  EXPECT_NE(edited.find("<rdf:Seq><rdf:li>Smith, Ann</rdf:li></rdf:Seq>"), std::string::npos);
  EXPECT_NE(edited.find("<tiff:Make>Camera</tiff:Make>"), std::string::npos);
  EXPECT_EQ(edited.find("http://old"), std::string::npos);  // the attribute form of an edited key goes
  const json read = parse_xmp_file_info(edited);
  // With several languages present, the x-default item is the one read.
  EXPECT_EQ(read["title"], "Hello");
  EXPECT_EQ(read["author"], "Smith, Ann");
  EXPECT_EQ(read["keywords"], json({"k"}));
  EXPECT_EQ(read["copyrightUrl"], "http://new");
  // A second edit of another key still keeps the creator whole.
  const std::string again = write_xmp_file_info(edited, {{"title", "T"}});
  EXPECT_NE(again.find("<rdf:li>Smith, Ann</rdf:li>"), std::string::npos);
  EXPECT_EQ(again.find("Bonjour"), std::string::npos);  // the edited title is one text now
}

// Reading takes the first of two equal elements and also accepts a property stored as an
// attribute. An edit has to remove every copy, because a leftover "second" could still be picked
// up by another reader.
TEST(XmpInfo, DuplicatesAttributesAndLookAlikeNames) {
  const std::string p = packet_with(
      "  <rdf:Description dc:rights=\"attr &amp; co\">\n"
      "   <dc:titleX>not it</dc:titleX>\n"
      "   <dc:title>first</dc:title>\n   <dc:title>second</dc:title>\n"
      "  </rdf:Description>\n ");
  const json read = parse_xmp_file_info(p);
  EXPECT_EQ(read["title"], "first");
  EXPECT_EQ(read["copyright"], "attr & co");
  // A null value deletes the property, here in its attribute form. dc:titleX must stay: names are
  // matched whole, not by prefix.
  const std::string edited = write_xmp_file_info(p, {{"title", "new"}, {"copyright", nullptr}});
  EXPECT_EQ(edited.find("first"), std::string::npos);
  EXPECT_EQ(edited.find("second"), std::string::npos);
  EXPECT_EQ(edited.find("dc:rights"), std::string::npos);
  EXPECT_NE(edited.find("<dc:titleX>not it</dc:titleX>"), std::string::npos);
  EXPECT_EQ(parse_xmp_file_info(edited)["title"], "new");
}

// Without a closing RDF tag there is no place to insert, so a fresh packet is written. The creator
// is not among the edited keys and is carried over from the broken text with its comma intact.
TEST(XmpInfo, PacketWithoutRdfEndIsReplacedButItsFieldsCarried) {
  const std::string broken = "<x:xmpmeta><dc:creator><rdf:Seq><rdf:li>Lee, Jo</rdf:li></rdf:Seq></dc:creator>";
  const std::string p = write_xmp_file_info(broken, {{"title", "t"}});
  EXPECT_TRUE(p.starts_with("<?xpacket begin="));
  EXPECT_NE(p.find("<rdf:li>Lee, Jo</rdf:li>"), std::string::npos);
}

TEST(XmpInfo, EscapingOrder) {
  // The ampersand has to be escaped first. Done last, it would turn the "&lt;" made from "<" into
  // "&amp;lt;".
  EXPECT_EQ(html_escape("&lt;\"'<>"), "&amp;lt;&quot;'&lt;&gt;");
  // Unescaping runs the other way, ampersand last, so "&amp;lt;" becomes "&lt;" and not "<".
  // Numeric references such as "&#65;" are left as they are.
  EXPECT_EQ(xml_unescape("&amp;lt; &apos;&#65;"), "&lt; '&#65;");
}

// Fills all eight fields, several with markup characters, and lets an outside parser judge the
// result, since the reader used above also accepts text that is not well-formed.
TEST(XmpInfo, WrittenPacketIsWellFormedXml) {
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint is not installed";
  const std::string p = write_xmp_file_info(
      std::nullopt, {{"title", "<T> & \"q\""}, {"author", "Ann; Bob"}, {"keywords", "a,b"}, {"authorTitle", "x"},
                     {"description", "d"}, {"copyright", "c"}, {"copyrightStatus", "copyrighted"},
                     {"copyrightUrl", "http://u/?a&b"}});
  // Declared before the write so that the directory still exists when xmllint runs.
  const qv::test::TempDir dir;
  const std::string path = dir / "p.xmp";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before xmllint opens it.
  std::ofstream(path, std::ios::binary) << p;
  EXPECT_EQ(std::system(("xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
}

}  // namespace
}  // namespace qv::codecs::xmp_info_test
