/*
 * Checks reading a measurement scale from a versioned descriptor, writing it back, and telling
 * whether a document's scale still matches its kept resource. payload and item build descriptor
 * bytes by hand for the reader, while the write test feeds the writer's own output back in. The
 * last test changes one document step by step, so its checks depend on the state left by the ones
 * before.
 */
#include "io/psd/scale.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "psd/descriptor.hpp"

namespace qv::io::psd_scale_test {
namespace {

std::vector<uint8_t> payload(std::vector<psd::DescItem> items) {
  psd::Descriptor d;
  d.class_id = psd::DescKey::char_id("null");
  d.items = std::move(items);
  return psd::write_versioned_descriptor({16, std::move(d)});
}

psd::DescItem item(std::string_view key, psd::DescValue v) {
  return {psd::desc_key_from_bytes(key), std::move(v)};
}

TEST(PsdMeasurementScale, ReadsNumbersUnderEitherKeyOrInsideAnObject) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::optional<doc::MeasurementScale> want;
  };
  psd::Descriptor inner;
  inner.class_id = psd::DescKey::char_id("Scl ");
  // A long key with a double sits beside a four-byte key with a 64-bit integer, so key form and
  // number kind may be mixed within one object.
  inner.items = {item("pixelLength", {3.0}), item("LglL", {int64_t(4)})};
  // The zero closes the text as stored; the expected units are "cm" without it.
  const std::vector<uint16_t> cm_nul{'c', 'm', 0};
  const Case cases[] = {
      {"unit float",
       payload({item("pixelLength", {psd::DescUnitFloat{psd::os_type("#Pxl"), 72}}),
                item("logicalLength", {1.0}), item("logicalUnits", {psd::DescText{cm_nul}})}),
       doc::MeasurementScale{72, 1, "cm"}},
      {"four-byte keys, no units", payload({item("PxlL", {int32_t(100)}), item("LglL", {int32_t(2)})}),
       doc::MeasurementScale{100, 2, "pixels"}},
      {"inside an object", payload({item("Scl ", {psd::DescObject{inner}})}),
       doc::MeasurementScale{3, 4, "pixels"}},
      {"text length", payload({item("PxlL", {1.0}), item("logicalLength", {psd::DescText{cm_nul}})}),
       std::nullopt},
      {"missing length", payload({item("PxlL", {1.0})}), std::nullopt},
      {"not a descriptor", std::vector<uint8_t>{0, 0, 0, 16, 1}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(read_measurement_scale(c.bytes), c.want);
  }
}

TEST(PsdMeasurementScale, WritesEvenPayloadsThatReadBack) {
  // The last units string holds a two-byte and a four-byte UTF-8 character. The second needs a
  // surrogate pair in UTF-16, so the number of code units differs from the number of characters.
  for (const doc::MeasurementScale& s : {doc::MeasurementScale{}, doc::MeasurementScale{100, 2.54, "cm"},
                                         doc::MeasurementScale{3, 1, "\xC3\xA9t\xF0\x9F\x98\x80"}}) {
    SCOPED_TRACE(s.units);
    const auto bytes = write_measurement_scale(s);
    EXPECT_EQ(bytes.size() % 2, 0u);
    EXPECT_EQ(read_measurement_scale(bytes), s);
  }
}

TEST(PsdMeasurementScale, UnchangedAgainstTheKeptResource) {
  doc::Document d;
  // With no kept resource the default scale counts as unchanged, while the scale set next does
  // not.
  EXPECT_TRUE(measurement_scale_unchanged(d));
  d.measurement.scale = {100, 2.54, "cm"};
  EXPECT_FALSE(measurement_scale_unchanged(d));

  // Keeping a resource written from the current scale turns the answer to true; changing the units
  // alone then turns it back.
  d.metadata.psd_resources.push_back(
      {kPsdResourceMeasurementScale, "",
       std::make_shared<const std::vector<uint8_t>>(write_measurement_scale(d.measurement.scale))});
  EXPECT_TRUE(measurement_scale_unchanged(d));
  d.measurement.scale.units = "mm";
  EXPECT_FALSE(measurement_scale_unchanged(d));
  d.measurement.scale = {std::nan(""), 2.54, "cm"};
  EXPECT_FALSE(measurement_scale_unchanged(d));

  // An unreadable kept resource counts as none.
  d.metadata.psd_resources[0].data = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2});
  d.measurement.scale = {};
  EXPECT_TRUE(measurement_scale_unchanged(d));
}

}  // namespace
}  // namespace qv::io::psd_scale_test
