// What XMP an exported file carries of the document's packet.
#include "edit/files/export_metadata.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "codecs/web/xmp_info.hpp"
#include "doc/document.hpp"

namespace qv::edit::export_metadata_test {
namespace {

using codecs::WebMetadata;
using nlohmann::json;

TEST(ExportMetadata, KindsChooseWhatTravels) {
  doc::Document d = doc::new_document("t", 4, 4, raster::ColorMode::Rgb, raster::SampleType::U8);
  // A fresh document has no packet, so even the widest kind yields nothing rather than an empty
  // packet.
  EXPECT_FALSE(export_metadata_packet(d, WebMetadata::All));
  d.metadata.xmp = codecs::write_xmp_file_info(
      std::nullopt, {{"title", "secret title"}, {"author", "Ann"}, {"copyright", "(c) Ann"}, {"copyrightUrl", "u"}});
  EXPECT_FALSE(export_metadata_packet(d, WebMetadata::None));
  const auto all = export_metadata_packet(d, WebMetadata::All);
  ASSERT_TRUE(all);
  // With every kind allowed the stored packet comes back byte for byte, not parsed and written
  // anew.
  EXPECT_EQ(std::string(all->begin(), all->end()), *d.metadata.xmp);

  // The narrower kinds are checked through the parser, so the assertions below rest on field
  // values and not on how the packet is laid out. A field the packet lacks reads back as an empty
  // string, which is how the title shows as dropped.
  const auto as_fields = [&](WebMetadata kind) {
    const auto bytes = export_metadata_packet(d, kind);
    EXPECT_TRUE(bytes);
    return codecs::parse_xmp_file_info(std::string(bytes->begin(), bytes->end()));
  };
  const json copyright = as_fields(WebMetadata::Copyright);
  EXPECT_EQ(copyright["copyright"], "(c) Ann");
  EXPECT_EQ(copyright["copyrightUrl"], "u");
  EXPECT_EQ(copyright["title"], "");   // never carried
  EXPECT_EQ(copyright["author"], "");  // only with the contact fields
  EXPECT_EQ(as_fields(WebMetadata::CopyrightAndContact)["author"], "Ann");
}

}  // namespace
}  // namespace qv::edit::export_metadata_test
