// A whole document and its manifest, both ways, and the two ends of a bundle built on them: preparing
// everything a save writes, and opening a document from a bundle's entries. Every pixel tile and kept
// byte payload leaves the manifest as a content name; on opening each comes back through the verifying
// loaders, and nothing a save would refuse (nesting, sizes) is accepted by an open, nor the reverse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "doc/document.hpp"
#include "format/bundle_source.hpp"
#include "format/bundle_store.hpp"
#include "format/document_m.hpp"
#include "format/layer_convert.hpp"

namespace qv::format {

// A layer may stand inside at most this many nested groups.
inline constexpr int kMaxGroupNesting = 100;
// The deepest JSON nesting a manifest may have, written or read.
inline constexpr uint64_t kMaxManifestNesting = 367;
// Canvas sides an opened document may have.
inline constexpr uint32_t kMaxDocumentSide = 300000;

// The document record of `document`; its content goes into `save`. Cannot fail.
DocM document_to_manifest(const doc::Document& document, SaveContent& save);

// The record of one layer comp, states in order; raw effects data a state's appearance keeps leaves
// as a blob of `save`, so comps sharing the same bytes name one blob. Cannot fail.
LayerCompM layer_comp_to_manifest(const doc::LayerComp& comp, SaveContent& save);

// An independent copy of the variables and data sets, the same both ways between document and manifest.
doc::Variables clone_variables(const doc::Variables& variables);

// The document a manifest describes. Ids are kept when the context says so; the caller repeats with
// fresh ids when context.stored_ids_unusable comes back set. Fails with Limit "layer groups nested
// deeper than 100", Corrupt "document size {w} × {h} is outside 1..300000", and the first error of
// the surfaces, blobs and keys in conversion order.
BundleResult<doc::Document> manifest_to_document(ConversionContext& context, const Manifest& manifest);

// Limit "manifest JSON nested deeper than {limit} levels" when brackets (outside strings) nest deeper.
BundleStatus check_json_nesting(std::string_view text, uint64_t limit);

// Encoded PNG bytes of the images a bundle carries beside the document, either may be absent.
struct BundlePreviews {
  std::optional<std::vector<uint8_t>> thumbnail_png;
  std::optional<std::vector<uint8_t>> preview_png;
};

// Everything a bundle of `document` holds but the compressed content. Refuses what an open would
// refuse: groups nested deeper than 100, a manifest nested deeper than 367, a non-finite number (Json).
BundleResult<PreparedBundle> prepare_bundle(StoreCache& cache, const doc::Document& document,
                                            const BundlePreviews& previews = {});

struct BundleOpenOptions {
  OpenLimits limits;
};

// The root record of "manifest.json", read within `max_manifest_bytes`. Its nesting is checked on
// the raw text (Limit), then its version on the plain JSON before any typed reading, so a manifest
// from a newer build says so even when the rest would not read: Corrupt "manifest has no
// format_version" (missing, negative, fractional or not a number), "format_version out of range"
// (above 2^32 - 1), "format_version 0 is invalid"; NewerVersion above 1. Anything else that does
// not read is Json.
BundleResult<Manifest> read_manifest(const EntrySource& entries, uint64_t max_manifest_bytes);

// The document in a bundle: "manifest.json" read within the limits, checked for nesting and version,
// converted with the content fetched and verified. With kept ids the process-wide layer-id counter is
// moved past them; ids that cannot be kept (zero, repeated, or far beyond the counter) are replaced by
// fresh ones.
BundleResult<doc::Document> open_bundle_source(const EntrySource& entries, const BundleOpenOptions& options = {});
// The same over a .qvdoc file or an unpacked bundle folder.
BundleResult<doc::Document> open_bundle_file(const std::filesystem::path& path, const BundleOpenOptions& options = {});
// The same over a .qvdoc held in memory; the bytes are only read during the call.
BundleResult<doc::Document> open_bundle_bytes(std::span<const uint8_t> bytes, const BundleOpenOptions& options = {});

// prepare_bundle, then the archive written atomically to `path`.
BundleResult<SaveStats> save_bundle_file(StoreCache& cache, const doc::Document& document,
                                         const std::filesystem::path& path, const BundlePreviews& previews = {},
                                         size_t max_threads = 32);

}  // namespace qv::format
