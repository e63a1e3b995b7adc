/*
 * Checks that each error builder yields the expected kind and full text: the parameter builders
 * put their command's id before the message they are given and report invalid parameters, while
 * codec errors are turned into plain failures that keep the codec's own wording.
 */
#include "edit/params/param_errors.hpp"

#include <gtest/gtest.h>

#include "codecs/image/decoded_image.hpp"

namespace qv::edit::param_errors_test {
namespace {

using engine::CommandError;

TEST(CommandErrorBuilders, TextsNameTheirCommandOrCarryTheCodecText) {
  using codecs::CodecError;
  using codecs::ImageFormat;
  // Each row calls its builder while the table is being built, so the loop below just compares the
  // finished error with its kind and text.
  const struct {
    CommandError error;
    CommandError::Kind kind;
    const char* text;
  } cases[] = {
      {vanishing_point_params_error("plane 2: unknown edge `x`"), CommandError::Kind::InvalidParams,
       "invalid parameters for `filter.vanishingPoint`: plane 2: unknown edge `x`"},
      {fill_params_error("unknown blend mode `glow`"), CommandError::Kind::InvalidParams,
       "invalid parameters for `edit.fill`: unknown blend mode `glow`"},
      {color_table_params_error("entry 300 is past the table (256 entries)"), CommandError::Kind::InvalidParams,
       "invalid parameters for `image.mode.colorTable`: entry 300 is past the table (256 entries)"},
      {codec_error_to_command_error(CodecError::unrecognized()), CommandError::Kind::Failed,
       "unrecognized image format"},
      {codec_error_to_command_error(CodecError::encode_failed(ImageFormat::Gif, "no frames")),
       CommandError::Kind::Failed, "Gif: encode failed: no frames"},
      {codec_error_to_command_error(CodecError::malformed(ImageFormat::Png, "bad CRC")), CommandError::Kind::Failed,
       "Png: malformed data: bad CRC"},
      {codec_error_to_command_error(CodecError::limit_exceeded("side 70000")), CommandError::Kind::Failed,
       "limit exceeded: side 70000"},
  };
  for (const auto& c : cases) {
    // The row's text labels a kind mismatch, since the kinds alone would not show which row
    // failed.
    EXPECT_EQ(c.error.kind, c.kind) << c.text;
    EXPECT_EQ(c.error.text(), c.text);
  }
}

}  // namespace
}  // namespace qv::edit::param_errors_test
