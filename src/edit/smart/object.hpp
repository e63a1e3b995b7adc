// Smart-object layers: their contents as bytes and as documents, where linked contents are read from,
// the process-wide cache of rendered contents, and rendering a smart object's pixels (contents placed
// through its transform, then its filter stack and filter mask).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.hpp"
#include "doc/document.hpp"
#include "engine/command_error.hpp"
#include "io/linked_file_read.hpp"
#include "raster/surface.hpp"

namespace qv::engine {
struct Engine;
}  // namespace qv::engine

namespace qv::edit {

// --- contents ------------------------------------------------------------------------------------

// The bytes opened as a document (the name picks the format together with the bytes); import notes are
// dropped. Failure: "can't read smart object contents \"{name}\": {opener's text}".
base::expected<doc::Document, engine::CommandError> decode_smart_contents(std::string_view file_name,
                                                                          std::span<const uint8_t> bytes);

// The document as a native bundle without thumbnail or preview. Failure: "can't encode smart object
// contents: {bundle error}".
base::expected<std::vector<uint8_t>, engine::CommandError> encode_smart_contents(const doc::Document& document);

struct ResolvedContents {
  std::string file_name;
  doc::SharedBytes bytes;
};

// Linked paths are read through io, confined to regular files within the decoders' limit and, during a
// control request, to its read folder.
using io::current_linked_file_root;
using io::LinkedFileRoot;
using io::LinkedFileRootScope;
using io::forget_written_link;
using io::note_written_link;
using io::max_linked_file_bytes;
inline constexpr auto& read_smart_file = io::read_linked_file;

// Where the contents come from: embedded bytes as they are; a linked path first among the kept PSD
// linked-file records (by id), then as a file. Only a regular file within max_linked_file_bytes is read
// (a device, folder or FIFO resolves to nothing). Never an error: absence means unavailable.
std::optional<ResolvedContents> resolve_smart_source(std::span<const doc::PsdGlobalBlock> blocks,
                                                     const doc::SmartSource& source);

// The text after the last '/' or '\' of a path (the whole path without either).
std::string file_name_of_path(std::string_view path);

// --- small edits ---------------------------------------------------------------------------------

// Moves the object by whole pixels: the transform's translation, the rendered pixels and the filter
// mask. The stack, source, warp and stack mode are untouched.
void translate_smart_object(doc::SmartObject& smart, int32_t dx, int32_t dy);

// Forgets the layer's PSD placed-layer data: a smart object's kept raw data and the "SoLd", "SoLE" and
// "PlLd" blocks; other blocks keep their order.
void drop_placed_layer_data(doc::Layer& layer);

// The active layer's smart object, or the refusal text: "no document open", "no active layer",
// "the active layer is a {kind} layer, not a smart object".
base::expected<const doc::SmartObject*, std::string> active_smart_object(const engine::Engine& engine);

// --- the contents cache --------------------------------------------------------------------------

struct ContentsKey {
  base::Blake3Digest digest{};
  raster::PixelFormat format;
  friend bool operator==(const ContentsKey&, const ContentsKey&) = default;
};

struct ContentsValue {
  std::shared_ptr<const raster::Surface> surface;
  geom::Rect rect;  // {0, 0, width, height} of the contents document
};

inline constexpr size_t kContentsCacheEntries = 32;
inline constexpr uint64_t kContentsCacheBudget = uint64_t{1} << 30;

// BLAKE3 of the bytes; with a stack mode, BLAKE3 of (that digest, "stack:", the mode's name).
ContentsKey contents_key(std::span<const uint8_t> bytes, std::optional<doc::StackMode> stack_mode,
                         raster::PixelFormat format);

// The entry, made the most recently used; nothing when absent. Shared by every engine of the process.
// A `document` id other than 0 is noted as one the entry serves.
std::optional<ContentsValue> contents_cache_lookup(const ContentsKey& key, uint64_t document = 0);
// Replaces an equal key's entry (serving `document` and the documents the old one served), then evicts
// the oldest beyond 32 entries and, while two or more remain, beyond the 1 GiB estimate (4 bytes per
// sample).
void contents_cache_insert(const ContentsKey& key, ContentsValue value, uint64_t document = 0);
// Called when `document` closes: it is no longer served, and the entries that served only closed
// documents are dropped. Entries stored without a document are left to eviction.
void contents_cache_forget_document(uint64_t document);
size_t contents_cache_size();
void contents_cache_clear();

// --- rendering -----------------------------------------------------------------------------------

// Runs one smart filter over `input` within `region` on a canvas; nothing when the filter is not one
// its family runs (a PSD filter without equivalent, an unknown id). Each command family that records
// entries (filters and plug-ins, adjustments) installs one under its name; the colour of the display
// transform in scope on the calling thread is the owning document's while a stack renders.
using SmartFilterRunner = std::function<std::optional<raster::Surface>(
    const doc::SmartFilter& filter, const raster::Surface& input, const geom::Rect& canvas,
    const geom::Rect& region)>;
// Installs (or, with an empty runner, removes) the runner of `family`, replacing an earlier one.
void set_smart_filter_runner(std::string_view family, SmartFilterRunner runner);

// One smart filter through the installed runners, the first that answers; nothing when none runs the id.
std::optional<raster::Surface> run_smart_filter(const doc::SmartFilter& entry, const raster::Surface& input,
                                                const geom::Rect& canvas, const geom::Rect& region);

// `filtered` mixed back towards `original` by the coverage of `mask` (none: full coverage); pixels outside
// `limit`, when given, keep the original. Where the coverage is full the filtered samples stay exactly.
raster::Surface mix_through_mask(const raster::Surface& original, const raster::Surface& filtered,
                                 const raster::Surface* mask, const std::optional<geom::Rect>& limit);

// The smart object's filter stack over `placed` (already in document space), then its filter mask.
// Where a filter's blend leaves a pixel as it was, the stored samples are kept exactly; Normal blending
// mixes samples in the surface's own format, so CMYK, Lab and 16-bit pixels never pass through display
// RGB for it.
raster::Surface apply_smart_filters(const raster::Surface& placed, const doc::SmartObject& smart,
                                    const geom::Rect& canvas);

// The object's pixels in the document's layer format: contents (from the cache, or decoded and
// composited, or with a stack mode reduced over the contents' layers), placed, filtered. Nothing when the contents don't resolve; decoding, placement and
// size failures are errors.
base::expected<std::optional<raster::Surface>, engine::CommandError> render_smart_object(
    const doc::Document& document, const doc::SmartObject& smart);

// Renders the layer's smart object and stores the result in its cache. False: the contents did not
// resolve and nothing changed. Errors: no such layer, "the layer is not a smart object", and the
// rendering's own.
base::expected<bool, engine::CommandError> rerender_smart_object(doc::Document& document, doc::LayerId id);

// The text commands give a false re-render.
inline constexpr std::string_view kContentsUnavailableText =
    "the smart object's contents are unavailable (missing linked file?), so it can't be re-rendered";

}  // namespace qv::edit
