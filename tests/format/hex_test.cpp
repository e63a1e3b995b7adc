/*
 * Checks the hex helpers for byte lists and four-byte keys, and the text of each kind of bundle
 * error. Decoding takes either letter case while encoding gives lower case, so a round trip may
 * change the text but not the bytes. A failed key decode is itself a bundle error and carries the
 * same corrupt-bundle prefix.
 */
#include "format/hex.hpp"

#include <gtest/gtest.h>

namespace qv::format::hex_test {
namespace {

TEST(HexText, EncodesLowercasePairs) {
  const std::vector<uint8_t> bytes{0x00, 0xAB, 0xFF};
  EXPECT_EQ(bytes_to_hex(bytes), "00abff");
  EXPECT_EQ(bytes_to_hex({}), "");
}

TEST(HexText, Decodes) {
  for (const char* text : {"00ABff", "00abff", "00AbFf"})
    EXPECT_EQ(hex_to_bytes(text), (std::vector<uint8_t>{0x00, 0xAB, 0xFF})) << text;
  EXPECT_EQ(hex_to_bytes(""), std::vector<uint8_t>{});
  EXPECT_EQ(hex_to_key4("3842494d"), (std::array<uint8_t, 4>{'8', 'B', 'I', 'M'}));

  // Digits are checked before length: 0g is also too short for a key, yet it is reported as bad
  // hex. An empty text is valid hex for no bytes but is not a key.
  struct Case {
    std::string text;
    std::string key4_error;  // hex_to_key4's message; hex_to_bytes fails only on the "bad hex" ones
  } cases[] = {
      {"abc", "bad hex `abc`"},
      {"0g", "bad hex `0g`"},
      {"00 1", "bad hex `00 1`"},
      {"3842494 ", "bad hex `3842494 `"},
      {"\xC3\xA9" "00", "bad hex `\xC3\xA9" "00`"},
      {"", "bad 4-byte key ``"},
      {"384249", "bad 4-byte key `384249`"},
      {"3842494d00", "bad 4-byte key `3842494d00`"},
  };
  for (const auto& c : cases) {
    const auto key = hex_to_key4(c.text);
    ASSERT_FALSE(key) << c.text;
    EXPECT_EQ(key.error().text(), "corrupt .qvdoc bundle: " + c.key4_error);
    EXPECT_EQ(hex_to_bytes(c.text).has_value(), c.key4_error.starts_with("bad 4-byte")) << c.text;
  }
}

TEST(BundleErrorText, EachVariant) {
  struct Case {
    BundleError error;
    std::string text;
  } cases[] = {
      {BundleError::corrupt("missing `manifest.json`"), "corrupt .qvdoc bundle: missing `manifest.json`"},
      {BundleError::unsupported("encrypted zip entries"), "unsupported .qvdoc feature: encrypted zip entries"},
      {BundleError::newer_version(2), "bundle written by a newer version (format 2, this build reads up to 1)"},
      {BundleError::limit("bundle expands beyond 10 bytes"), "limit exceeded: bundle expands beyond 10 bytes"},
      {BundleError::io(IoError{std::make_error_code(std::errc::io_error), "disk on fire"}), "I/O: disk on fire"},
      {BundleError::json({"expected value", 3, 14}), "manifest JSON: expected value at line 3 column 14"},
      {BundleError::json({"missing field `id`", {}, {}}), "manifest JSON: missing field `id`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
  // The kind survives the wrapping, so a caller can recognise a full disk without parsing the
  // message.
  EXPECT_EQ(BundleError::io(std::make_error_code(std::errc::no_space_on_device)).io_kind(),
            std::errc::no_space_on_device);
}

}  // namespace
}  // namespace qv::format::hex_test
