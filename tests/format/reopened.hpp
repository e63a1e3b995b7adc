// The content of a save written as an unpacked bundle and a loader over it, so that tests read tiles
// and blobs back through the same decompression and hash checks an open uses.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "format/bundle_source.hpp"
#include "format/bundle_store.hpp"
#include "format/temp_folder.hpp"

namespace qv::format::test {

class Reopened {
 public:
  explicit Reopened(const SaveContent& content) {
    PreparedBundle bundle;
    bundle.manifest_json = "{}";
    bundle.entries = content_entries(content);
    EXPECT_TRUE(write_prepared_folder(bundle, dir_.path()));
    archive_ = std::make_unique<FolderArchive>(dir_.path());
    source_ = std::make_unique<ArchiveContentSource>(*archive_, OpenLimits{});
  }
  ArchiveContentSource& source() { return *source_; }

 private:
  TempFolder dir_;
  std::unique_ptr<FolderArchive> archive_;
  std::unique_ptr<ArchiveContentSource> source_;
};

}  // namespace qv::format::test
