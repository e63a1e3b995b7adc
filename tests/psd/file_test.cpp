// Reading and writing whole PSD and PSB files: round trips byte for byte, header and section checks,
// blocks and their padding, layer records and masks, and every prefix of a layered file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "psd/kept.hpp"
#include "psd_fixture.hpp"

namespace qv::psd::file_test {
namespace {

using test::bytes_of;
using test::layered_file;
using test::share;
using test::written;

// Takes the vector by value: a temporary is moved in, while a caller that compares against its
// bytes later keeps its own copy.
PsdResult<PsdFile> read(std::vector<uint8_t> bytes) {
  return read_psd(share(std::move(bytes)));
}

TEST(PsdFile, LayeredFilesReadBackEqualAndRewriteByteForByte) {
  for (bool psb : {false, true})
    for (uint16_t depth : {8, 16, 32}) {
      const PsdFile f = layered_file(psb, depth);
      const auto bytes = written(f);
      auto back = read(bytes);
      ASSERT_TRUE(back.has_value()) << back.error().text();
      EXPECT_EQ(*back, f) << psb << " " << depth;
      // Model equality comes first and byte equality second: the second also catches a writer that
      // picks another valid encoding for the same content.
      EXPECT_EQ(written(*back), bytes);
      // Channels decode to what went in.
      const LayerRecord& layer = back->layer_info->layers[0];
      // The ids run from -1 to 2, and each plane was filled from its own seed, id + 10, so 9 to
      // 12. Two channels that were swapped would therefore not compare equal.
      for (int16_t id = -1; id < 3; ++id) {
        auto raw = decode_layer_channel(layer, id, depth, psb);
        ASSERT_TRUE(raw.has_value()) << raw.error().text();
        const ChannelLayout l{1, 13, 8, depth, psb};
        EXPECT_EQ(*raw, test::plane_bytes(*decoded_size(l), uint32_t(id + 10)));
      }
      // Channel -2 has a size of its own, 4 by 5 samples and not 13 by 8. That makes 20, 40 and 80
      // bytes at depths 8, 16 and 32.
      EXPECT_EQ(decode_layer_channel(layer, -2, depth, psb)->size(), 4u * 5u * std::max(depth / 8, 1));
      EXPECT_EQ(decode_layer_channel(layer, 7, depth, psb).error().text(),
                "invalid data: layer has no channel 7");
      EXPECT_EQ(layer.blend_mode.mode(), color::BlendMode::Multiply);
      // A blend mode with no matching enum value gives nullopt, yet the layer still compared equal
      // and was rewritten unchanged above, so its stored code is kept.
      EXPECT_EQ(back->layer_info->layers[1].blend_mode.mode(), std::nullopt);
    }
}

TEST(PsdFile, EveryPrefixOfALayeredFileFailsCleanly) {
  for (bool psb : {false, true}) {
    const auto bytes = written(layered_file(psb));
    // Runs from the empty input to one byte short of the full file, so every field is cut at each
    // of its bytes. Each cut must give an error with a message; a short file is not accepted with
    // its tail left out.
    for (size_t n = 0; n < bytes.size(); ++n) {
      auto r = read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(n)));
      ASSERT_FALSE(r.has_value()) << "prefix " << n << (psb ? " psb" : " psd");
      EXPECT_FALSE(r.error().text().empty());
    }
  }
}

// Builds the 26 header bytes alone: signature 4, version 2, zeros 6, channel count 2, height 4,
// width 4, depth 2 and mode 2. Height comes before width, in the parameters as in the file.
std::vector<uint8_t> header(uint16_t version, uint16_t channels, uint32_t h, uint32_t w, uint16_t depth,
                            uint16_t mode = 3) {
  PsdWriter wr;
  wr.write_ostype(os_type("8BPS"));
  wr.write_u16(version);
  wr.write_bytes(std::vector<uint8_t>(6, 0));
  wr.write_u16(channels);
  wr.write_u32(h);
  wr.write_u32(w);
  wr.write_u16(depth);
  wr.write_u16(mode);
  return wr.bytes();
}

TEST(PsdFile, HeaderChecks) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string error;
  } cases[] = {
      {{'8', 'B', 'P'}, "unexpected end of data at offset 0 (needed 1 more bytes)"},
      {{'8', 'B', 'I', 'D', 0, 1}, "invalid signature [56, 66, 73, 68], expected 8BPS"},
      {header(3, 3, 1, 1, 8), "unsupported file version 3"},
      {header(1, 57, 1, 1, 8), "invalid data: channel count 57 out of range 1..=56"},
      {header(1, 3, 5, 0, 8), "invalid data: image dimensions 0x5 must be at least 1x1"},
      {header(1, 3, 1, 300001, 8), "limit exceeded: image dimensions exceed 300000"},
      {header(1, 3, 1, 1, 4), "invalid data: unsupported bit depth 4"},
      {[] {
         // The width starts at offset 18, after 4 + 2 + 6 + 2 + 4 bytes. Cutting at 20 leaves two
         // of its four bytes, so two more are needed.
         auto h = header(1, 3, 1, 1, 8);
         h.resize(20);
         return h;
       }(),
       "unexpected end of data at offset 18 (needed 2 more bytes)"},
  };
  // The messages are compared in full, so the offsets and the order of values count too. Height 5
  // with width 0 must read "0x5", because the width is printed first.
  for (const auto& c : cases) {
    auto r = read(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error().text(), c.error);
  }
  // The limit is inclusive: 300000 passes and 300001 is refused in the table above. At four bytes
  // a sample, one such plane is 360 billion bytes, so size arithmetic on an accepted header needs
  // 64 bits.
  PsdHeader big;
  big.width = big.height = 300000;
  big.depth = 32;
  EXPECT_TRUE(validate_psd_header(big).has_value());
}

TEST(PsdFile, EmptyLayerSectionAndResourceSignatures) {
  PsdFile f;
  f.header.channels = 1;
  f.merged = {Compression::of(CompressionKind::Raw), bytes_of({9})};
  for (bool psb : {false, true}) {
    f.header.is_psb = psb;
    const auto bytes = written(f);
    // colour data length, resources length, then the empty layer section.
    const size_t at = 26 + 4 + 4;
    // The offset is 34. The empty layer section is only its length field, 4 bytes or 8 in a PSB,
    // and the merged image is a two-byte compression code plus one byte of data: 41 and 45 bytes
    // in all.
    EXPECT_EQ(bytes.size(), at + (psb ? 8 : 4) + 3);
    EXPECT_EQ(*read(bytes), f);
  }
  f.header.is_psb = false;
  f.image_resources.push_back({os_type("MeSa"), 1, PsdBytes(), bytes_of({1})});
  EXPECT_EQ(*read(written(f)), f);
  // The writer puts out the signature it is given, so the refusal comes from the reader. "MeSa" is
  // accepted and kept, while "8BPS", the signature of the file header, is not valid for a
  // resource.
  f.image_resources[0].signature = os_type("8BPS");
  EXPECT_EQ(read(written(f)).error().text(), "invalid signature [56, 66, 80, 83], expected 8BIM resource");
}

// A block list as stored: "8BIM", key, 4-byte length, data, then `after`.
std::vector<uint8_t> block(const char (&key)[5], std::vector<uint8_t> data, std::vector<uint8_t> after) {
  PsdWriter w;
  w.write_ostype(os_type("8BIM"));
  w.write_ostype(os_type(key));
  // The length counts the data alone, so `after` lies outside the block, just where the reader
  // looks for padding.
  w.write_u32(uint32_t(data.size()));
  w.write_bytes(data);
  w.write_bytes(after);
  return w.bytes();
}

TEST(PsdFile, BlockPaddingIsKeptOnlyWhenUnusual) {
  struct Case {
    std::vector<uint8_t> after;
    std::optional<std::vector<uint8_t>> padding;
  } cases[] = {{{0}, std::nullopt},
               {{}, std::vector<uint8_t>{}},
               {{0, 0}, std::vector<uint8_t>{0, 0}},
               {{7}, std::vector<uint8_t>{7}}};
  for (const auto& c : cases) {
    auto bytes = block("abcd", {1, 2, 3}, c.after);
    // A second block is needed to show where the padding of the first one ends. Its data are two
    // bytes long, an even length, so it needs no padding itself.
    const auto next = block("efgh", {1, 2}, {});
    bytes.insert(bytes.end(), next.begin(), next.end());
    auto buf = share(bytes);
    PsdCursor cur = cursor_over(buf);
    auto list = read_additional_info_blocks(cur, false);
    ASSERT_TRUE(list.has_value());
    ASSERT_EQ(list->blocks.size(), 2u);
    const auto& pad = list->blocks[0].padding;
    // For three bytes of data one zero is usual and is stored as nullopt. An empty vector means
    // that no padding was there at all, so the two must stay distinct or the rewrite would add a
    // byte.
    EXPECT_EQ(pad.has_value(), c.padding.has_value());
    if (pad) {
      EXPECT_EQ(pad->to_vector(), *c.padding);
    }
    PsdWriter w;
    ASSERT_TRUE(write_additional_info_blocks(w, list->blocks, false).has_value());
    EXPECT_EQ(w.bytes(), bytes);
  }
}

TEST(PsdFile, PsbLengthsAreWideOnlyForTheirKeys) {
  PsdWriter w;
  std::vector<AdditionalInfo> blocks{{os_type("8BIM"), os_type("Lr16"), bytes_of({}), std::nullopt},
                                     {os_type("8BIM"), os_type("luni"), bytes_of({}), std::nullopt}};
  ASSERT_TRUE(write_additional_info_blocks(w, blocks, true).has_value());
  // Each block has 8 bytes of signature and key. The length of "Lr16" then takes 8 bytes in a PSB
  // and that of "luni" takes 4, so 28 in all.
  EXPECT_EQ(w.size(), 8u + 8u + 8u + 4u);
}

TEST(PsdFile, LayersFromAGlobalBlockGoBackWhereTheyStood) {
  PsdFile f = layered_file(false, 16);
  f.global_blocks.push_back({os_type("8BIM"), os_type("abcd"), bytes_of({1, 2}), std::nullopt});
  // The index is the block's place in the stored list. Two other global blocks exist, as index 99
  // coming back as 2 shows, so 1 puts the layers between them.
  f.layer_block = LayerBlockOrigin{1, os_type("8BIM"), os_type("Lr16"), std::nullopt};
  const auto bytes = written(f);
  auto back = read(bytes);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(*back, f);
  EXPECT_EQ(written(*back), bytes);
  // An index past the end puts the block last.
  f.layer_block->index = 99;
  auto last = read(written(f));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->layer_block->index, 2u);
  // With layers in the section itself, an "Lr16" block is left alone.
  PsdFile both = layered_file(false, 16);
  PsdWriter lw;
  ASSERT_TRUE(write_layer_info(lw, *both.layer_info, false).has_value());
  // The block holds valid layer information, so only the layers already found in the section keep
  // the reader from using it. It must stay an ordinary global block.
  both.global_blocks.push_back({os_type("8BIM"), os_type("Lr16"), PsdBytes(lw.bytes()), std::nullopt});
  auto kept = read(written(both));
  ASSERT_TRUE(kept.has_value());
  EXPECT_FALSE(kept->layer_block.has_value());
  EXPECT_EQ(kept->global_blocks.back().key, os_type("Lr16"));
  // A layer block that does not parse stays raw; the file still opens.
  PsdFile broken = layered_file(false, 16);
  // Without layers in the section the reader turns to the block. Its two bytes announce five
  // layers and no record follows, so the parse fails and the bytes are kept as they were.
  broken.layer_info.reset();
  broken.global_blocks.push_back({os_type("8BIM"), os_type("Lr16"), bytes_of({0, 5}), std::nullopt});
  auto raw = read(written(broken));
  ASSERT_TRUE(raw.has_value());
  EXPECT_FALSE(raw->layer_info.has_value());
  EXPECT_EQ(raw->global_blocks.back().data, bytes_of({0, 5}));
}

// Readers of the format step from a global block to the next at a multiple of four: a layer block we
// write is padded so inside its length, whatever the records and channel data add up to, and reads back
// without a trailer. Bytes kept after the records go back as they were, unpadded.
TEST(PsdFile, LayerBlocksArePaddedToFourInsideTheirLength) {
  for (const std::string key : {"Lr16", "Lr32"})
    for (size_t extra = 0; extra < 4; ++extra)
      for (bool psb : {false, true}) {
        SCOPED_TRACE(key + " " + std::to_string(extra) + (psb ? " psb" : ""));
        PsdFile f = layered_file(psb, key == "Lr16" ? 16 : 32);
        // Channel data of any length: the block's size moves through every remainder.
        auto& ch = f.layer_info->layers[0].channels[0];
        // Adding 0 to 3 bytes shifts the block's size through all remainders modulo four. The
        // longer data are only carried by the read, not decoded, so they need not be valid
        // compressed data.
        std::vector<uint8_t> data = ch.data.to_vector();
        data.insert(data.end(), extra, uint8_t(0x5A));
        ch.data = PsdBytes(std::move(data));
        f.layer_block = LayerBlockOrigin{0, os_type("8BIM"), key == "Lr16" ? os_type("Lr16") : os_type("Lr32"), std::nullopt};
        const auto bytes = written(f);
        const std::string tag = "8BIM" + key;
        // Looks for signature and key together, so `at` is the start of the block and its
        // big-endian length begins 8 bytes later, 4 or 8 bytes wide.
        const auto at = std::search(bytes.begin(), bytes.end(), tag.begin(), tag.end());
        ASSERT_NE(at, bytes.end());
        uint64_t length = 0;
        for (int i = 0; i < (psb ? 8 : 4); ++i) length = length << 8 | at[8 + i];
        EXPECT_EQ(length % 4, 0u) << length;
        auto back = read(bytes);
        ASSERT_TRUE(back.has_value()) << back.error().text();
        // The padding lies inside the length, so the reader meets it after the last channel. It
        // must be dropped there; taken as a trailer it would make the model differ from f.
        EXPECT_FALSE(back->layer_info->trailer.has_value());
        EXPECT_EQ(*back, f);
        EXPECT_EQ(written(*back), bytes);
        // The final 7 makes these bytes content that cannot be taken for zero padding, so they
        // must come back whole.
        f.layer_info->trailer = bytes_of({0, 0, 7});
        auto kept = read(written(f));
        ASSERT_TRUE(kept.has_value());
        EXPECT_EQ(kept->layer_info->trailer, f.layer_info->trailer);
        EXPECT_EQ(written(*kept), written(f));
      }
}

// Writing a model it may consume gives the same bytes, layers in the section or in a global block, and
// lets each channel's data go.
TEST(PsdFile, ConsumingWriteGivesTheSameBytesAndReleasesChannels) {
  for (bool psb : {false, true})
    for (bool in_block : {false, true}) {
      PsdFile f = layered_file(psb, 16);
      f.global_blocks.push_back({os_type("8BIM"), os_type("abcd"), bytes_of({1, 2, 3}), std::nullopt});
      if (in_block) f.layer_block = LayerBlockOrigin{0, os_type("8BIM"), os_type("Lr16"), std::nullopt};
      // Has to be written first: the consuming call below empties the channel data of f.
      const auto expected = written(f);
      auto moved = write_psd(std::move(f));
      ASSERT_TRUE(moved.has_value());
      EXPECT_EQ(*moved, expected) << psb << " " << in_block;
      // The layers and channels are still in f after the call and only their data are gone. This
      // loop relies on that, because it goes through f.layer_info after the move.
      for (const auto& layer : f.layer_info->layers)  // NOLINT(bugprone-use-after-move): released, not moved
        for (const auto& ch : layer.channels) EXPECT_TRUE(ch.data.empty());
      EXPECT_TRUE(f.merged.data.empty());
    }
}

// Layer information holding one record whose mask data are `mask`.
std::vector<uint8_t> one_record(const std::vector<uint8_t>& mask, uint16_t channels = 0, int16_t count = 1) {
  PsdWriter w;
  // The count is signed, and a negative one marks the merged alpha. With -1 the stream still holds
  // exactly one record.
  w.write_i16(count);
  w.write_rect({0, 0, 0, 0});
  w.write_u16(channels);
  for (uint16_t i = 0; i < channels; ++i) {
    w.write_i16(int16_t(i));
    // A channel length of 0 means that no data follow the record for it, so a test can have 64
    // channels without channel data.
    w.write_u32(0);
  }
  w.write_ostype(os_type("8BIM"));
  w.write_ostype(os_type("norm"));
  w.write_u32(0xFF000000u);
  // Covers what follows it in the record: the mask length and the mask, the empty length after it,
  // and four bytes of name. Without a mask that is 12.
  w.write_u32(uint32_t(4 + mask.size() + 4 + 4));
  w.write_u32(uint32_t(mask.size()));
  w.write_bytes(mask);
  w.write_u32(0);
  w.write_u32(0);  // empty name, padded to 4
  return w.bytes();
}

// The result outlives the local buffer handle, so whatever bytes it keeps must share ownership of
// the buffer or be copies. Lengths are read in their narrow PSD form.
PsdResult<LayerInfo> layer_info_of(const std::vector<uint8_t>& bytes) {
  auto buf = share(bytes);
  return read_layer_info(cursor_over(buf), false);
}

TEST(PsdFile, MaskDataParsesInEitherOrderOrStaysRaw) {
  std::vector<uint8_t> rect(16, 0);
  // The fixed part is 18 bytes: a rectangle of 16, one byte of 255 and the flags. The tail
  // therefore starts at byte 18 of the mask data.
  auto mask = [&](uint8_t flags, std::vector<uint8_t> tail) {
    std::vector<uint8_t> m = rect;
    m.push_back(255);
    m.push_back(flags);
    m.insert(m.end(), tail.begin(), tail.end());
    return m;
  };
  // The right edge 512 puts 0x02 at byte 36, which tells the orders apart.
  const std::vector<uint8_t> real{1, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 2, 0};
  {
    // A real part takes 18 bytes, as `real` does. Two bytes are too few for it, so they are kept
    // as a trailer.
    auto info = layer_info_of(one_record(mask(0, {0, 0})));
    const auto& m = std::get<LayerMask>(info->layers[0].mask);
    EXPECT_FALSE(m.real.has_value());
    EXPECT_EQ(m.trailer, bytes_of({0, 0}));
  }
  {
    auto info = layer_info_of(one_record(mask(0, real)));
    const auto& m = std::get<LayerMask>(info->layers[0].mask);
    EXPECT_EQ(m.real->rect, (PsdRect{1, 2, 3, 512}));
    EXPECT_TRUE(m.trailer.empty());
  }
  // Bit 4 without the parameter byte: kept whole.
  EXPECT_TRUE(std::holds_alternative<PsdBytes>(layer_info_of(one_record(mask(0x10, {})))->layers[0].mask));
  // Parameters first, then the real part.
  std::vector<uint8_t> params_then_real{0x01, 77};
  // This tail makes 38 bytes of mask data. Read with the real part first, byte 36 would be
  // parameter flags of 0x02, which call for an eight-byte feather, and only one byte is left. That
  // order cannot fit.
  params_then_real.insert(params_then_real.end(), real.begin(), real.end());
  {
    // Flag 0x10 says that parameters are present, and 0x01 in their own flags says that a density
    // byte follows, here 77.
    auto info = layer_info_of(one_record(mask(0x10, params_then_real)));
    const auto& m = std::get<LayerMask>(info->layers[0].mask);
    EXPECT_EQ(m.params->user_density, 77);
    EXPECT_FALSE(m.real_first);
    EXPECT_EQ(m.real->flags, 1);
  }
  // The real part first, then parameters with a feather.
  std::vector<uint8_t> real_then_params = real;
  real_then_params.push_back(0x02);
  // The feather is a big-endian double: 0x40 followed by seven zero bytes is 2.0.
  for (int i = 0; i < 8; ++i) real_then_params.push_back(i == 0 ? 0x40 : 0);
  {
    auto info = layer_info_of(one_record(mask(0x10, real_then_params)));
    const auto& m = std::get<LayerMask>(info->layers[0].mask);
    EXPECT_TRUE(m.real_first);
    EXPECT_EQ(m.params->user_feather, 2.0);
  }
}

TEST(PsdFile, LayerInformationLimitsAndTrailers) {
  // Count 3 with 50 bytes: refused before any record.
  std::vector<uint8_t> short_info{0, 3};
  short_info.resize(52, 0);
  // A record needs at least 34 bytes: rectangle 16, channel count 2, signature and blend key 8,
  // then 4 + 4. Three need 102 and 50 are there, so 52 are missing at offset 2.
  EXPECT_EQ(layer_info_of(short_info).error(), PsdError::eof(2, 52));
  EXPECT_EQ(layer_info_of(one_record({}, 65)).error().text(), "limit exceeded: too many channels in layer");
  // Sixty-four channels is the last count accepted, next to the refusal of 65 above.
  EXPECT_EQ(layer_info_of(one_record({}, 64))->layers[0].channels.size(), 64u);
  auto alpha = layer_info_of(one_record({}, 0, -1));
  EXPECT_TRUE(alpha->merged_alpha);
  EXPECT_TRUE(layer_info_of({0, 0})->layers.empty());
  // Layer info of odd length: one zero byte is the usual padding, two are a trailer.
  auto odd = one_record({}, 0, 1);
  odd.push_back(0x55);  // make the content odd by lengthening the record's trailing bytes
  // The index is the lowest byte of the record's extra length: 2 + 16 + 2 + 8 + 4 bytes come
  // before the field, and 3 reaches its end. It goes from 12 to 13, so the record takes in the
  // added byte and ends at 49.
  odd[2 + 16 + 2 + 8 + 4 + 3] += 1;
  auto with_pad = odd;
  with_pad.push_back(0);
  EXPECT_FALSE(layer_info_of(with_pad)->trailer.has_value());
  auto with_two = odd;
  with_two.insert(with_two.end(), {0, 0});
  EXPECT_EQ(layer_info_of(with_two)->trailer, bytes_of({0, 0}));
  // A channel of stored length 1 is refused; length 2 has a code and no data.
  LayerInfo info;
  info.layers.resize(1);
  // With no data, the stored length is 2, for the compression code alone. The code has to come
  // back although there is nothing to decompress.
  info.layers[0].channels.push_back({0, Compression::of(CompressionKind::Rle), PsdBytes()});
  PsdWriter w;
  ASSERT_TRUE(write_layer_info(w, info, false).has_value());
  auto back = layer_info_of(w.bytes());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->layers[0].channels[0].compression, Compression::of(CompressionKind::Rle));
  auto bytes = w.bytes();
  // Byte 25 is the low byte of the channel length, after the count, the rectangle, the channel
  // count and the id. Changing 2 to 1 leaves no room for the two-byte code.
  bytes[2 + 16 + 2 + 2 + 3] = 1;
  EXPECT_EQ(layer_info_of(bytes).error().text(), "invalid data: channel data length 1");
}

TEST(PsdFile, WriterBlocksAndLimits) {
  EXPECT_EQ(make_luni_block("ab").data.size(), 8u);
  // The data are padded to a multiple of four. "abc" takes 4 + 6 bytes and gets two zeros, while
  // "ab" is already 8 long.
  EXPECT_EQ(make_luni_block("abc").data, bytes_of({0, 0, 0, 3, 0, 'a', 0, 'b', 0, 'c', 0, 0}));
  EXPECT_EQ(make_lsct_block(1, PsdBlendMode::of(color::BlendMode::PassThrough), 0).data,
            bytes_of({0, 0, 0, 1, '8', 'B', 'I', 'M', 'p', 'a', 's', 's', 0, 0, 0, 0}));
  // Without a blend mode the block ends after the type, so the 5 passed as last argument is not
  // written.
  EXPECT_EQ(make_lsct_block(1, std::nullopt, 5).data.size(), 4u);
  EXPECT_EQ(make_lclr_block(2).data, bytes_of({0, 2, 0, 0, 0, 0, 0, 0}));
  LayerInfo info;
  info.merged_alpha = true;
  info.layers.resize(2);
  PsdWriter w;
  ASSERT_TRUE(write_layer_info(w, info, false).has_value());
  // The merged alpha makes the count negative: -2 is stored as 0xFFFE.
  EXPECT_EQ(w.bytes()[0], 0xFF);
  EXPECT_EQ(w.bytes()[1], 0xFE);
  // The count field is a signed 16-bit number, so 32767 is the largest that fits. One more has to
  // be an error, or it would be stored as a negative count.
  info.layers.resize(32768);
  PsdWriter many;
  EXPECT_EQ(write_layer_info(many, info, false).error().text(), "limit exceeded: more than 32767 layers");
  LayerRecord wide;
  // The channel count is an unsigned 16-bit field, so 65536 would be stored as 0. This limit of
  // the writer is separate from the reader's limit of 64.
  wide.channels.resize(65536);
  EXPECT_EQ(write_layer_record(many, wide, false).error().text(), "limit exceeded: too many channels");
  LayerRecord named;
  // The length of the name is a single byte, so 300 bytes are cut to 255. Reading it back proves
  // that the length and the padding agree with the shortened name.
  named.name = PsdBytes(std::vector<uint8_t>(300, 'n'));
  PsdWriter nw;
  ASSERT_TRUE(write_layer_record(nw, named, false).has_value());
  // write_layer_record gives a bare record. The two bytes 0, 1 in front supply the layer count of
  // one that read_layer_info expects, and no channel data are needed because the record has no
  // channels.
  auto buf = share([&] {
    auto b = std::vector<uint8_t>{0, 1};
    b.insert(b.end(), nw.bytes().begin(), nw.bytes().end());
    return b;
  }());
  auto back = read_layer_info(cursor_over(buf), false);
  ASSERT_TRUE(back.has_value()) << back.error().text();
  EXPECT_EQ(back->layers[0].name.size(), 255u);
}

}  // namespace
}  // namespace qv::psd::file_test

namespace qv::psd::file_test {
namespace {

TEST(PsdFile, KeptBlocksAndResourcesWriteBackUnchanged) {
  PsdFile f = test::layered_file(false);
  // Unusual padding and signatures must survive the document's copies.
  f.global_blocks.push_back({os_type("8B64"), os_type("abcd"), bytes_of({1}), bytes_of({0, 0, 0})});
  // Three bytes of data would normally be followed by one zero. The empty padding records that
  // this block has none, which a conversion could easily mix up with having no value.
  f.layer_info->layers[0].blocks.push_back(
      {os_type("8B64"), os_type("wxyz"), bytes_of({1, 2, 3}), PsdBytes()});
  const auto bytes = written(f);
  auto read_back = read(bytes);
  ASSERT_TRUE(read_back.has_value());
  // The conversions overwrite their blocks in place, so they work on a copy. The file as read is
  // still needed below to look at one kept block by itself.
  PsdFile rebuilt = *read_back;
  for (auto& r : rebuilt.image_resources) r = file_resource(kept_resource(r));
  for (auto& b : rebuilt.global_blocks) b = file_block(kept_global_block(b));
  for (auto& layer : rebuilt.layer_info->layers)
    for (auto& b : layer.blocks) b = file_block(kept_layer_block(b));
  EXPECT_EQ(written(rebuilt), bytes);
  const doc::PsdBlock kept = kept_layer_block(read_back->layer_info->layers[0].blocks.back());
  EXPECT_EQ(kept.signature, os_type("8B64"));
  EXPECT_EQ(kept.padding, std::vector<uint8_t>{});
}

}  // namespace
}  // namespace qv::psd::file_test

namespace qv::psd::file_test {
namespace {

// Overwrites bytes in place, highest first, and leaves the size alone, so b must already reach at
// + width. With width 4 the shifts are 24, 16, 8 and 0.
void put_be(std::vector<uint8_t>& b, size_t at, uint64_t v, int width) {
  for (int i = 0; i < width; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * (width - 1 - i)));
}

TEST(PsdFile, PsbLengthsNearTheTopOfSixtyFourBitsNeverWrap) {
  const auto bytes = written(test::layered_file(true));
  // The positions follow the layout of a PSB: a header of 26 bytes, a colour data length of 4 with
  // no data after it, then the resources with their length, which is read from the file, and the
  // layer section with its 8-byte length.
  const size_t cm = 26;
  const size_t res = cm + 4 + 0;
  const size_t res_len =
      size_t(bytes[res]) << 24 | size_t(bytes[res + 1]) << 16 | size_t(bytes[res + 2]) << 8 | bytes[res + 3];
  const size_t section = res + 4 + res_len;
  const size_t info = section + 8;
  const size_t first_channel_length =
      info + 8 + 2 + 16 + 2 + 2;  // after the count, rect, channel count and id
  // Added to an offset, these values wrap round to small ones: UINT64_MAX - 7 plus 8 is 0, which
  // would pass a check of the form offset + length <= size. The value 2^63 becomes negative when
  // read as signed.
  for (uint64_t huge : {UINT64_MAX, UINT64_MAX - 1, UINT64_MAX - 7, uint64_t(1) << 63}) {
    for (size_t at : {section, info, first_channel_length}) {
      // A fresh copy for each position, so only one length is wrong and each check has to catch it
      // by itself.
      auto hostile = bytes;
      put_be(hostile, at, huge, 8);
      auto r = read(hostile);
      ASSERT_FALSE(r.has_value()) << at << " " << huge;
      EXPECT_EQ(r.error().kind, PsdErrorKind::UnexpectedEof) << r.error().text();
    }
    // A wide block length in a PSB block list.
    PsdWriter w;
    w.write_ostype(os_type("8BIM"));
    w.write_ostype(os_type("Lr16"));
    w.write_u64(huge);
    w.write_u32(0);
    // This cursor has no owner for its bytes, so w must outlive it. The four bytes written after
    // the length are all that the huge length can cover.
    PsdCursor c{w.bytes(), 0, nullptr};
    EXPECT_EQ(read_additional_info_blocks(c, true).error().kind, PsdErrorKind::UnexpectedEof);
  }
  // A merged image whose RLE counts sum past the data.
  auto merged = bytes;
  // The merged data end the file, so subtracting their size gives their start, where the row
  // lengths stand. In a PSB each takes four bytes, and the first alone is raised to 4294967295,
  // far more than the file holds.
  const size_t merged_at = bytes.size() - test::layered_file(true).merged.data.size();
  put_be(merged, merged_at, 0xFFFFFFFF, 4);
  EXPECT_EQ(read(merged).error().kind, PsdErrorKind::UnexpectedEof);
}

}  // namespace
}  // namespace qv::psd::file_test
