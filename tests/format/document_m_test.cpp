/*
 * Pins down the JSON form of the manifest and its document record: the exact text that is written,
 * what the codecs accept, and the wording of their errors. The constants are fragments of one
 * document, which the tests join into complete, shortened or spoilt texts. Expected output passes
 * through `pretty`, so it can be written here on one line and still be compared with the indented
 * layout of the writer. Some cases use the array form of a record, where the position of a value
 * stands for its key.
 */
#include "format/document_m.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "format/record_checks.hpp"

namespace qv::format::document_m_test {
namespace {

using test::check_cases;
using test::pretty;

// The constants below are built from one another and are initialised from top to bottom, so a
// fragment has to stand above the ones that use it.
const std::string kSurface =
    R"({"format": {"mode": "Grayscale", "sample": "U8", "alpha": false}, "default": "00", "tiles": []})";
const std::string kLayer =
    R"({"id": 7, "name": "Layer 1", "visible": true, "locks": {"transparency": false, "pixels": false, "position": false,)"
    R"( "artboard": false, "all": false}, "blend": "Normal", "opacity": 1.0, "fill_opacity": 1.0, "clipped": false,)"
    R"( "mask": null, "vector_mask": null, "effects": {"enabled": true, "items": [], "psd_raw": null, "reference": null},)"
    R"( "label": "None", "content": {"kind": "raster", "surface": )" + kSurface + R"(}, "psd_blocks": [], "psd_id": null,)"
    R"( "fill_cache": null, "link_group": null, "video": null})";
const std::string kMetadata = R"({"xmp": null, "exif": null, "psd_resources": [], "psd_global_blocks": []})";
// This and the next two fragments have no outer braces or trailing comma, so that a test can join
// them and add members of its own before closing the object.
const std::string kRequired =
    R"("id": 7, "name": "Untitled", "size": {"width": 1920, "height": 1080}, "resolution_dpi": 72.0, "mode": "Rgb", "depth": "U8")";
// These members have no default and must be present in the object form, with one exception:
// `selection` may be missing.
const std::string kMiddle =
    R"("channels": [], "guides": {"horizontal": [], "vertical": []}, "selection": null, "metadata": )" + kMetadata +
    R"(, "global_light": {"angle": 120.0, "altitude": 30.0})";
// A reader fills in these members when they are absent, as the first case of ErrorTexts shows. A
// save still writes them all, so this text has to change whenever a default changes.
const std::string kDefaults =
    R"("paths": [], "work_path": null, "clipping_path": null, "quick_mask": null, "patterns": [], "color_table": null, "duotone": null, "layer_comps": [], "last_applied_comp": null, "last_document_state": null, "variables": {"defs": [], "data_sets": [], "active": null}, "timeline": null, "measurement": {"scale": {"pixel_length": 1.0, "logical_length": 1.0, "units": "pixels"}, "count_groups": [], "active_count_group": 0, "ruler": null}, "notes": [], "text_styles": {"character": [], "paragraph": [], "basic": {"id": 0, "name": "Basic Paragraph", "para_attrs": {}, "char_attrs": {}}, "psd_raw": null})";

// An empty RGB 8-bit document as a save writes it: every member but `slices`.
const std::string kEmptyDocument =
    "{" + kRequired + R"(, "icc_profile": null, "layers": [], )" + kMiddle + ", " + kDefaults + "}";

// These values have to agree with kRequired. Everything else stays at the defaults of DocM, which
// kMiddle and kDefaults spell out as text.
DocM empty_document() {
  DocM d;
  d.id = 7;
  d.name = "Untitled";
  d.size = {1920, 1080};
  return d;
}

// Fixes the read path to Tree, so that a case expects the wording of that one path.
template <class C>
std::string read_outcome_tree(const std::string& text) {
  return test::read_outcome<C>(text, base::ReadPath::Tree);
}

// The text is compared exactly, so a change in member order, number format or indentation shows up
// here. The second half reads the same text back and compares the records.
TEST(DocumentRecord, EmptyDocumentManifest) {
  Manifest m;
  m.document = empty_document();
  auto text = write_manifest(m);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text, pretty(R"({"format_version": 1, "generator": "quorvane-format 0.3.0", "document": )" +
                          kEmptyDocument + R"(, "thumbnail": null, "composite": null})"));
  const nlohmann::json v = nlohmann::json::parse(*text);
  auto back = ManifestCodec::read(base::tree_value(v));
  ASSERT_TRUE(back) << back.error();
  EXPECT_TRUE(ManifestCodec::equal(*back, m));
}

// Python's json module reads the text and writes it back with two-space indentation; for text
// whose floats print alike in both, that is our writer's layout byte for byte.
std::string python_round_trip(const std::string& text) {
  // The process id keeps test programs that run at the same time from overwriting each other's
  // file.
  const auto path = std::filesystem::temp_directory_path() / ("qv_manifest_" + std::to_string(::getpid()) + ".json");
  // The stream is a temporary that is closed at the end of this statement, so the whole text is on
  // disk before Python opens the file.
  std::ofstream(path, std::ios::binary) << text;
  // Python keeps object members in the order it read them. ensure_ascii=False leaves characters
  // such as é as they are instead of turning them into escapes, which the comparison byte for byte
  // needs.
  const std::string cmd = "/usr/bin/python3 -c 'import json,sys; sys.stdout.write(json.dumps(json.load(open(sys.argv[1], "
                          "encoding=\"utf-8\")), indent=2, ensure_ascii=False))' " + path.string();
  std::string out;
  // If the command cannot be started, the result stays empty and the comparison in the caller
  // fails, so the problem does not go unnoticed.
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  std::filesystem::remove(path);
  return out;
}

TEST(DocumentRecord, PythonReadsTheManifest) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no python3";
  Manifest m;
  m.document = empty_document();
  // An imported name whose bytes are not UTF-8 is written with U+FFFD in their place.
  m.document.name = "Scan \xff\xfe \"1\"\n\xc3\xa9";
  // The tab in the note checks that a control character is escaped the same way in both writers.
  m.document.notes.push_back(doc::Note{});
  m.document.notes[0].text = "tab\there";
  auto text = write_manifest(m);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(python_round_trip(*text), *text);
  // Each of the two invalid bytes becomes its own U+FFFD. The quotes and the newline are escaped,
  // while the valid é after them stays in UTF-8.
  EXPECT_NE(text->find("Scan \xEF\xBF\xBD\xEF\xBF\xBD \\\"1\\\"\\n\xc3\xa9"), std::string::npos);
}

TEST(DocumentRecord, RecordForms) {
  const std::string comp =
      R"({"id": 2, "name": "C", "comment": "", "apply_visibility": true, "apply_position": true, "apply_appearance": true, "states": []})";
  const std::string channel = R"({"name": "Alpha 1", "surface": )" + kSurface +
                              R"(, "spot": null, "color": {"mode": "Rgb", "c": [1.0, 0.0, 0.0, 0.0], "alpha": 1.0}, "opacity": 0.5, "indicates": "maskedAreas"})";
  // Nearly every optional member has a value here, and `slices` has an entry so that it is written
  // at all. A member added to the record belongs in this text at its written position, or the
  // forms that carry a value go unchecked.
  const std::string full =
      R"({"id": 3, "name": "Full", "size": {"width": 2, "height": 3}, "resolution_dpi": 300.0, "mode": "Cmyk", "depth": "U16", "icc_profile": ")" +
      std::string(64, 'a') +
      R"(", "layers": [)" + kLayer + R"(], "channels": [)" + channel +
      R"(], "guides": {"horizontal": [1.5], "vertical": []}, "selection": )" + kSurface + R"(, "metadata": )" +
      kMetadata + R"(, "global_light": {"angle": 90.0, "altitude": 10.0}, "paths": [{"name": "P", "path": {"subpaths": [], "fill_rule": "NonZero", "inverted": false}, "psd_raw": null}], "work_path": {"subpaths": [], "fill_rule": "EvenOdd", "inverted": false}, "clipping_path": {"name": "P", "flatness": 0.0}, "quick_mask": )" +
      channel +
      R"(, "patterns": [], "color_table": {"colors": [], "transparent": null}, "duotone": null, "layer_comps": [)" + comp +
      R"(], "last_applied_comp": 2, "last_document_state": )" + comp +
      R"(, "variables": {"defs": [], "data_sets": [], "active": null}, "timeline": {"fps": 30.0, "duration": 30, "current": 0, "work_start": 0, "work_end": 29}, "measurement": {"scale": {"pixel_length": 1.0, "logical_length": 1.0, "units": "pixels"}, "count_groups": [], "active_count_group": 0, "ruler": null}, "notes": [], "text_styles": {"character": [{"id": 1, "name": "Bold", "attrs": {"bold": true}}], "paragraph": [{"id": 2, "name": "Body", "para_attrs": {"align": "Center", "space_before_pt": 6.0}, "char_attrs": {}}], "basic": {"id": 0, "name": "Basic Paragraph", "para_attrs": {}, "char_attrs": {}}, "psd_raw": null}, "slices": {"groupName": "", "list": [{"id": 1, "groupId": 0, "origin": "user", "layer": null, "name": "", "rect": {"x0": 0, "y0": 0, "x1": 1, "y1": 1}, "kind": "image", "url": "", "target": "", "message": "", "alt": "", "cellTextIsHtml": false, "cellText": "", "horizontalAlign": 0, "verticalAlign": 0, "background": null, "outsets": [0, 0, 0, 0]}]}})";
  test::check_record_forms<DocMCodec>(pretty(full));
  // The same document is checked again inside the root record, this time with both previews named
  // instead of null.
  test::check_record_forms<ManifestCodec>(pretty(R"({"format_version": 1, "generator": "g", "document": )" + full +
                                                 R"(, "thumbnail": "thumb.png", "composite": "composite/preview.png"})"));
}

TEST(DocumentRecord, SlicesAreLeftOutOnlyAtTheirDefault) {
  DocM d = empty_document();
  EXPECT_EQ(test::written<DocMCodec>(d).find("\"slices\""), std::string::npos);
  // A group name alone is written, so that it comes back.
  d.slices.group_name = "Group";
  const std::string text = test::written<DocMCodec>(d);
  EXPECT_NE(text.find("\"groupName\": \"Group\""), std::string::npos);
  const nlohmann::json v = nlohmann::json::parse(text);
  auto back = DocMCodec::read(base::tree_value(v));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->slices.group_name, "Group");
}

// Checks the outcome for spoilt documents, down to the wording. Unknown members are ignored, and a
// null is accepted only where the member is optional: `work_path` may be null, `paths` may not.
TEST(DocumentRecord, ErrorTexts) {
  const std::string required = kRequired + R"(, "layers": [], )" + kMiddle;
  // `extra` starts with a comma and may repeat a key that is already there. Such cases count on
  // the later value being the one that is read.
  const auto doc = [&](const std::string& extra) { return "{" + required + extra + "}"; };
  // Removing members from parsed JSON keeps the rest valid, with no commas to repair by hand.
  const auto without = [&](std::initializer_list<const char*> keys) {
    nlohmann::json v = nlohmann::json::parse(doc(""));
    for (const char* k : keys) v.erase(k);
    return v.dump();
  };
  // Missing members are reported in the order of the record: without `name` and `layers` the error
  // names `name`, although `layers` sorts first. Wrong values are instead found in the order in
  // which keys are met.
  check_cases<DocMCodec>({
      {doc(""), "ok"},
      {without({"selection"}), "ok"},
      {without({"mode"}), "missing field `mode`"},
      {without({"name", "layers"}), "missing field `name`"},
      {without({"id", "metadata"}), "missing field `id`"},
      {without({"global_light"}), "missing field `global_light`"},
      {doc(R"(, "paths": null)"), "invalid type: null, expected a sequence"},
      {doc(R"(, "work_path": null, "timeline": null, "comment": 1, "zoom": 2)"), "ok"},
      {doc(R"(, "variables": null)"), "invalid type: null, expected struct Variables"},
      {doc(R"(, "last_applied_comp": 3)"), "ok"},
      {doc(R"(, "last_applied_comp": -1)"), "invalid value: integer `-1`, expected u32"},
      {doc(R"(, "last_applied_comp": 4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {doc(R"(, "resolution_dpi": "300")"), "invalid type: string \"300\", expected f32"},
      {doc(R"(, "depth": "u16")"), "unknown variant `u16`, expected one of `U8`, `U16`, `F32`"},
      {doc(R"(, "id": -1)"), "invalid value: integer `-1`, expected u64"},
      {doc(R"(, "id": 1e3)"), "invalid type: floating point `1000.0`, expected u64"},
      // Members are met in key order: `channels` before `size`.
      {doc(R"(, "size": null, "channels": null)"), "invalid type: null, expected a sequence"},
      {doc(R"(, "measurement": [], "text_styles": [], "slices": {})"), "ok"},
      {doc(R"(, "text_styles": null)"), "invalid type: null, expected struct TextStyles"},
      {doc(R"(, "slices": 1)"), "invalid type: integer `1`, expected struct Slices"},
      {R"("doc")", "invalid type: string \"doc\", expected struct DocM"},
  });
  // The array form needs the first thirteen positions, nulls accepted at the two optional ones.
  nlohmann::json arr = nlohmann::json::array();
  const nlohmann::json obj = nlohmann::json::parse(doc(""));
  for (const char* k : {"id", "name", "size", "resolution_dpi", "mode", "depth"}) arr.push_back(obj.at(k));
  // This null stands at the position of `icc_profile` and the empty array after it at that of
  // `layers`. With the six values before and the four after, the array holds twelve, one short of
  // the required thirteen.
  arr.push_back(nullptr);
  arr.push_back(nlohmann::json::array());
  for (const char* k : {"channels", "guides", "selection", "metadata"}) arr.push_back(obj.at(k));
  EXPECT_EQ(read_outcome_tree<DocMCodec>(arr.dump()), "invalid length 12, expected struct DocM with 29 elements");
  arr.push_back(obj.at("global_light"));
  EXPECT_EQ(read_outcome_tree<DocMCodec>(arr.dump()), "ok");
  nlohmann::json full = nlohmann::json::array();
  // ordered_json keeps the members as they are written. The plain json type would sort them by
  // key, and in an array each value would then land at the wrong position.
  const nlohmann::ordered_json in_order = nlohmann::ordered_json::parse(kEmptyDocument);
  for (auto it = in_order.begin(); it != in_order.end(); ++it) full.push_back(nlohmann::json::parse(it->dump()));
  // The empty document has 28 members because a default `slices` is left out. Adding it as the
  // last position makes the full 29.
  full.push_back(nlohmann::json::parse(R"({"groupName": "", "list": []})"));
  EXPECT_EQ(read_outcome_tree<DocMCodec>(full.dump()), "ok");
  arr = full;
  // Even a null is refused at position 30, so the array form does not ignore surplus values the
  // way the object form ignores unknown keys.
  arr.push_back(nullptr);
  EXPECT_EQ(read_outcome_tree<DocMCodec>(arr.dump()), "invalid length 30, expected fewer elements in array");
}

TEST(DocumentRecord, RootErrorTexts) {
  const std::string document = "{" + kRequired + R"(, "layers": [], )" + kMiddle + "}";
  // With both `generator` and `document` wrong, the error is about the document, since its key
  // sorts first. With both missing, `generator` is named, following the order of the record.
  check_cases<ManifestCodec>({
      {R"({"format_version": 1, "generator": "g", "document": )" + document + "}", "ok"},
      {R"({"format_version": 1, "generator": "g", "document": )" + document + R"(, "thumbnail": null, "x": [1]})",
       "ok"},
      {R"({"format_version": 1, "generator": "g", "document": )" + document + R"(, "thumbnail": 5})",
       "invalid type: integer `5`, expected a string"},
      {R"({"format_version": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"format_version": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"format_version": 1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"format_version": 1})", "missing field `generator`"},
      {R"({"format_version": 1, "generator": 2, "document": 3})", "invalid type: integer `3`, expected struct DocM"},
      {R"([1, "g"])", "invalid length 2, expected struct Manifest with 5 elements"},
      {"[]", "invalid length 0, expected struct Manifest with 5 elements"},
      {"[1, \"g\", " + document + ", null, null, null]", "invalid length 6, expected fewer elements in array",
       "invalid length 6, expected 5 elements in sequence"},
      {"null", "invalid type: null, expected struct Manifest"},
  });
}

TEST(DocumentRecord, StyleDefinitionAttributesInKeyOrder) {
  doc::ParagraphStyleDef def{3, "Body", {}, {}};
  // The attributes are added against key order on purpose: `align` goes in second but must be
  // written first, so the text does not depend on the order of insertion.
  def.para_attrs.emplace("space_before_pt", nlohmann::json(6.0));
  def.para_attrs.emplace("align", nlohmann::json("Center"));
  def.char_attrs.emplace("features", nlohmann::json::parse(R"([{"tag": "liga", "value": 1}])"));
  EXPECT_EQ(test::written<ParagraphStyleDefCodec>(def),
            pretty(R"({"id": 3, "name": "Body", "para_attrs": {"align": "Center", "space_before_pt": 6.0},
                       "char_attrs": {"features": [{"tag": "liga", "value": 1}]}})"));
  EXPECT_EQ(test::written<ParagraphStyleDefCodec>(doc::ParagraphStyleDef{0, "Basic Paragraph", {}, {}}),
            pretty(R"({"id": 0, "name": "Basic Paragraph", "para_attrs": {}, "char_attrs": {}})"));
  // A struct can also be read from an array, but an attribute map cannot, because its keys are
  // free and positions could not stand for them.
  check_cases<ParagraphStyleDefCodec>({{R"({"id": 1, "name": "n", "para_attrs": []})", "invalid type: sequence, expected a map"}});
}

TEST(DocumentRecord, NonFiniteNumbersAreRefusedBeforeSaving) {
  Manifest m;
  m.document = empty_document();
  // JSON has no notation for infinity, so the save has to stop with an error that names the member
  // instead of writing text that no reader could take back.
  m.document.global_light.angle = std::numeric_limits<float>::infinity();
  auto text = write_manifest(m);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "cannot save: `angle` is not a finite number");
}

}  // namespace
}  // namespace qv::format::document_m_test
