// Linked-file records of embedded smart-object sources: the file type sniffed from the content, the
// exact record layout, and psd-tools reading a block of our records.
#include "io/psd/linked_record.hpp"

#include <gtest/gtest.h>

#include "psd/oracle_tools.hpp"

namespace qv::io::psd_linked_record_test {
namespace {

// A plain literal converts to a view that ends at its first NUL, so content with zero bytes inside
// has to be passed with the sv suffix.
std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PsdLinkedRecord, FileTypeFromTheLeadingBytes) {
  using namespace std::string_view_literals;
  // The pairs sit on either side of each signature's shortest form: two bytes are enough for JPEG
  // and three for GIF, while one byte less gives four spaces. For 8BPS the version that follows
  // decides: 2 gives 8BPB, and 1 or no version at all gives 8BPS.
  const std::pair<std::string_view, std::string> cases[] = {
      {"8BPS\0\2\0\0"sv, "8BPB"}, {"8BPS\0\1"sv, "8BPS"},  {"8BPS"sv, "8BPS"},  {"8BP"sv, "    "},
      {"II*\0"sv, "TIFF"},        {"II*\1"sv, "    "},     {"MM\0*"sv, "TIFF"},  {"\x89PNG\r\n"sv, "PNGf"},
      {"\xFF\xD8"sv, "JPEG"},     {"\xFF"sv, "    "},      {"GIF"sv, "GIFf"},    {"GI"sv, "    "},
      {""sv, "    "},
  };
  for (const auto& [content, type] : cases) {
    const psd::OsType t = linked_file_type(bytes(content));
    // The content is binary, so a failure prints its size to tell the cases apart.
    EXPECT_EQ(std::string(t.begin(), t.end()), type) << content.size();
  }
}

TEST(PsdLinkedRecord, Layout) {
  // The length 66 is 8 for kind and version, 2 for the id, 16 for the name, 8 for type and
  // creator, 9 for data length and flag, 10 for the content and 13 for the closing fields. With
  // the length field that makes 74, hence two bytes of padding.
  const auto r = build_linked_file_record("a", "b.png", bytes("\x89PNG123456"));
  const std::vector<uint8_t> expected{
      0, 0, 0, 0, 0, 0, 0, 66,                                      // record length
      'l', 'i', 'F', 'D', 0, 0, 0, 7,                               // kind, version
      1, 'a',                                                       // unique id
      0, 0, 0, 6, 0, 'b', 0, '.', 0, 'p', 0, 'n', 0, 'g', 0, 0,     // file name with its NUL
      'P', 'N', 'G', 'f', '8', 'B', 'I', 'M',                       // type, creator
      0, 0, 0, 0, 0, 0, 0, 10, 0,                                   // data length, no descriptor
      0x89, 'P', 'N', 'G', '1', '2', '3', '4', '5', '6',            // content
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                        // child id, time, lock
      0, 0};                                                        // padding
  EXPECT_EQ(r, expected);

  const auto unnamed = build_linked_file_record("", "", {});
  // Offset 16 is past the length, kind and version. An empty id is a lone zero byte, while an
  // empty name still counts 1 for its NUL.
  EXPECT_EQ(std::vector<uint8_t>(unnamed.begin() + 16, unnamed.begin() + 23), (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(unnamed.size() % 4, 0u);

  const auto long_id = build_linked_file_record(std::string(300, 'i'), "n", bytes("x"));
  // The id's length is a single byte, so 300 characters are cut to 255. Were more written, offset
  // 272 would hold an 'i' and not the high byte of the name's count.
  EXPECT_EQ(long_id[16], 255);
  EXPECT_EQ(long_id[16 + 256], 0);  // the name's count follows the 255 bytes
  EXPECT_EQ(long_id.size() % 4, 0u);
}

TEST(PsdLinkedRecord, PsdToolsReadsABlockOfRecords) {
  using namespace std::string_view_literals;
  if (!psd::test::has_psd_tools()) GTEST_SKIP() << "python3-psd-tools is not installed";
  // The first record takes 91 bytes before padding, so psd-tools finds the second one just if the
  // padding to 92 is right. The accented letter checks that the name goes out as UTF-16.
  auto block = build_linked_file_record("f0e1-id", "layer \u00e9.psd", bytes("8BPS\0\1xyz"sv));
  const auto second = build_linked_file_record("g", "pic.gif", bytes("GIF89a"));
  block.insert(block.end(), second.begin(), second.end());
  psd::test::TempDir dir;
  psd::test::spill(dir.path / "lnk2", block);
  const std::string script = std::string(QV_SOURCE_DIR) + "/tests/io/data/psd_tools_linked.py";
  // The content is printed in hex, followed by the child id, time and lock state, which our
  // records leave empty or zero.
  EXPECT_EQ(psd::test::run(fmt::format("{} {} {}", psd::test::kPython, script, (dir.path / "lnk2").string())),
            "liFD 7 f0e1-id layer \u00e9.psd 8BPS 8BIM 38425053000178797a '' 0.0 0\n"
            "liFD 7 g pic.gif GIFf 8BIM 474946383961 '' 0.0 0\n"
            "same bytes True\n");
}

}  // namespace
}  // namespace qv::io::psd_linked_record_test
