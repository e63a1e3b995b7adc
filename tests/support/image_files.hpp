// Image files for the tests that open files from disk: one-colour pictures written with our own
// encoders for the path's extension.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "doc/document.hpp"
#include "doc/tree.hpp"
#include "io/open_save.hpp"
#include "raster/surface.hpp"

namespace qv::test {

// A w × h RGB document with one layer of one colour.
inline doc::Document picture(uint32_t w, uint32_t h, std::array<float, 4> rgba, const char* name = "p") {
  doc::Document d = doc::new_document(name, w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface s = raster::new_surface(doc::layer_pixel_format(d));
  EXPECT_TRUE(raster::fill_region(s, doc::canvas_rect(d), rgba));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(s)));
  return d;
}

// A w × h RGB document of one layer, black left of column `split` and white from it on: an edge that
// filters blur and selection refinements follow.
inline doc::Document edge_picture(uint32_t w, uint32_t h, int32_t split, const char* name = "Edge") {
  doc::Document d = doc::new_document(name, w, h, raster::ColorMode::Rgb, raster::SampleType::U8);
  raster::Surface px = raster::new_surface({raster::ColorMode::Rgb, raster::SampleType::U8, true});
  const auto high = static_cast<int32_t>(h);
  EXPECT_TRUE(raster::fill_region(px, {0, 0, split, high}, std::vector<float>{0, 0, 0, 1}));
  EXPECT_TRUE(
      raster::fill_region(px, {split, 0, static_cast<int32_t>(w), high}, std::vector<float>{1, 1, 1, 1}));
  d.layers.push_back(doc::new_layer("Layer 1", std::move(px)));
  return d;
}

// The bytes at `path`, its folders made first.
inline void write_bytes(const std::string& path, std::span<const uint8_t> bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A document written at `path` with our own writer for its extension.
inline void write_document(const std::filesystem::path& path, const doc::Document& d) {
  auto saved = io::save_document(d, path.filename().string());
  EXPECT_TRUE(saved) << (saved ? "" : saved.error().text());
  if (saved) write_bytes(path.string(), saved->bytes);
}

// A w × h picture of one colour written with our own encoder for the path's extension.
inline std::string write_picture(const std::string& path, uint32_t w, uint32_t h,
                                 std::array<float, 4> rgba = {1, 0, 0, 1}) {
  write_document(path, picture(w, h, rgba));
  return path;
}

// The document a file written by the program holds, opened with our own readers; none when it does
// not open.
inline std::optional<doc::Document> open_saved_document(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto opened = io::open_document(file.filename().string(), bytes);
  if (!opened) return std::nullopt;
  return std::move(opened->document);
}

}  // namespace qv::test
