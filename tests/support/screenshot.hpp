// A screenshot the window wrote beneath its write root (`dir`/files), decoded; an empty image, with
// a failure noted, when it is missing or does not decode.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/os.hpp"
#include "codecs/image/codec.hpp"
#include "support/temp_dir.hpp"

namespace qv::test {

inline codecs::DecodedImage read_screenshot(const TempDir& dir, const char* name) {
  auto bytes = base::read_regular_file((dir.path / "files" / name).string(), uint64_t{64} << 20);
  EXPECT_TRUE(bytes) << name;
  auto image = codecs::decode_image_bytes(bytes ? *bytes : std::vector<uint8_t>{});
  EXPECT_TRUE(image) << name;
  return image ? std::move(*image) : codecs::DecodedImage{};
}

}  // namespace qv::test
