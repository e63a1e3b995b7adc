// The brush preset store's files: keys, tip files, the index and group file records, and the folder
// that holds them.
#include "presets/store_files.hpp"

#include <blake3.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/hash.hpp"
#include "base/json_record.hpp"
#include "base/os.hpp"
#include "base/pretty_json_writer.hpp"
#include "base/text.hpp"
#include "paint/brush_settings_json.hpp"

namespace qv::presets {

namespace {

using base::field;
using base::unexpected;
constexpr base::Absent D = base::Absent::Defaulted;
// A list whose elements are read from the text itself, so that a key repeated inside an element is
// refused where it stands rather than lost to a parsed value.
template <class C>
struct List : base::ListCodec<C> {
  using type = typename base::ListCodec<C>::type;
  // Elements are read in order and the first bad one ends the read with its own error, so a
  // partial list is not returned.
  static base::expected<type, base::JsonTextError> read_node(const base::JsonNode& n) {
    if (n.kind != base::JsonNode::Kind::Array) return unexpected(n.error(base::invalid_type(n, "a sequence")));
    type out;
    out.reserve(n.items.size());
    for (const base::JsonNode& e : n.items) {
      auto v = base::read_node<C>(e);
      if (!v) return unexpected(std::move(v.error()));
      out.push_back(std::move(*v));
    }
    return out;
  }
};

// One table serves both index_file_from_text() and index_file_to_text(), so a key changed here
// changes in both directions and index files already written keep the old key.
constexpr auto kIndexFile = base::record<IndexFile>(
    "IndexFile", field<&IndexFile::version, base::U32Codec>("version", D),
    field<&IndexFile::groups, List<base::StringCodec>>("groups", D),
    field<&IndexFile::hidden_builtins, List<base::StringCodec>>("hiddenBuiltins", D),
    field<&IndexFile::order, List<base::StringCodec>>("order", D));

// Used for reading. group_file_to_text() writes the same four keys by hand, so a key renamed or
// added here must be changed there too.
constexpr auto kGroupFile = base::record<GroupFile>(
    "GroupFile", field<&GroupFile::format, base::StringCodec>("format"),
    field<&GroupFile::version, base::U32Codec>("version"), field<&GroupFile::group, base::StringCodec>("group"),
    field<&GroupFile::presets, List<paint::StoredPresetCodec>>("presets"));

// Brush settings through the brush engine's own reader and writer.
struct BrushSettingsValueCodec {
  using type = paint::BrushSettings;
  static base::JsonResult<type> read(base::JsonSource s) { return paint::brush_settings_from_value(*s); }
  static void write(base::PrettyJsonWriter& w, const type& v) {
    // The brush's text form refuses a number that is not finite; writing one here makes this text
    // refuse itself too.
    auto text = paint::brush_settings_to_json_text(v);
    // The settings pass through their own text form and back to a value, so the brush writer's
    // rules hold here too. When the text fails, the null made here is not written, as the next
    // line asks for both results.
    auto parsed = text ? base::parse_json_text(*text) : base::expected<nlohmann::json, base::JsonTextError>(nlohmann::json());
    if (text && parsed) w.value(*parsed);
    else w.f32(std::numeric_limits<float>::quiet_NaN());
  }
  static bool equal(const type& a, const type& b) { return a == b; }
};

using paint::BrushPreset;
constexpr auto kBrushPreset = base::record<BrushPreset>(
    "BrushPreset", field<&BrushPreset::name, base::StringCodec>("name"),
    field<&BrushPreset::brush, BrushSettingsValueCodec>("brush"), field<&BrushPreset::builtin, base::BoolCodec>("builtin", D),
    field<&BrushPreset::group, base::StringCodec>("group", D));
using BrushPresetCodec = base::TableCodec<kBrushPreset>;

// Two stages with one error type: a syntax error returns before the codec sees anything, and the
// codec then reads the nodes rather than a parsed value, which is what lets List notice repeated
// keys.
template <class C>
base::expected<typename C::type, base::JsonTextError> from_text(std::string_view text) {
  auto node = base::parse_json_nodes(text);
  if (!node) return unexpected(std::move(node.error()));
  return base::read_node<C>(*node);
}

// Shifting fixes the byte order whatever the host's: 0x01020304 is stored as 04 03 02 01.
void put_u32_le(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t get_u32_le(const uint8_t* in) {
  // Widening before the shift matters: a byte of 0x80 or more promoted to int would be shifted
  // into the sign bit.
  return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

std::string error_text(const std::error_code& ec) {
  return ec.message();
}

}  // namespace

// A key is a plain file name, with at most one "tips/" before it. The prefix is taken off first,
// so the limit of 128 bytes counts the name alone, and "tips/" by itself is refused as empty. A
// slash is not among the allowed characters, so "tips/a/b" fails, and the test for a leading dot
// refuses "..".
bool is_valid_store_key(std::string_view key) {
  if (key.size() > 4 && key.substr(0, 5) == "tips/") key.remove_prefix(5);
  if (key.empty() || key.size() > 128 || key.front() == '.') return false;
  for (char c : key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Appends to out without clearing it, which lets FolderBackend::list() gather two folders in one
// list. Entries that are not regular files or whose names are not store keys are passed over
// without an error.
StoreResult<void> list_store_files(const std::string& folder, const std::string* subfolder,
                                   std::vector<StoreFile>& out) {
  namespace fs = std::filesystem;
  const fs::path dir = subfolder ? fs::path(folder) / *subfolder : fs::path(folder);
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    // A folder that does not exist yet counts as an empty store.
    if (ec == std::errc::no_such_file_or_directory) return {};
    return unexpected(dir.string() + ": " + ec.message());
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return unexpected(dir.string() + ": " + ec.message());
    const fs::directory_entry& entry = *it;
    std::error_code sec;
    // symlink_status() looks at the link itself, so a link to a regular file is skipped rather
    // than listed as its target.
    const fs::file_status st = entry.symlink_status(sec);
    if (sec || fs::is_symlink(st) || fs::is_directory(st) || !fs::is_regular_file(st)) continue;
    const std::string name = entry.path().filename().string();
    if (!base::is_valid_utf8(name)) continue;
    // The subfolder goes back in front, so the check below judges the same key that read(),
    // write() and remove() will be given.
    const std::string relative = subfolder ? *subfolder + "/" + name : name;
    if (!is_valid_store_key(relative)) continue;
    const uint64_t size = entry.file_size(sec);
    // A file whose size cannot be had, for example because it has just been deleted, is left out
    // and the listing goes on.
    if (sec) continue;
    out.push_back({relative, size});
  }
  return {};
}

// The key is a readable slug, a dash, eight hex digits of the group name's hash and the extension.
// At most 48 + 1 + 8 + 10 = 67 bytes, and with no leading dot, it meets is_valid_store_key().
std::string group_file_key(std::string_view group) {
  std::string slug;
  size_t i = 0;
  // Counts code points, not bytes; utf8_next() moves i. A code point adds one byte to the slug, so
  // "Été" becomes "_t_".
  for (size_t taken = 0; i < group.size() && taken < 48; ++taken) {
    const char32_t c = base::utf8_next(group, i);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                      c == '-' || c == '_';
    slug.push_back(keep ? static_cast<char>(c) : '_');
  }
  // Spaces are trimmed at both ends. A name of spaces alone, or an empty one, leaves nothing and
  // takes the word below.
  const size_t first = slug.find_first_not_of(' ');
  slug = first == std::string::npos ? std::string() : slug.substr(first, slug.find_last_not_of(' ') - first + 1);
  if (slug.empty()) slug = "Ungrouped";
  // Hashes the whole name as given, before replacing, cutting or trimming. "a/b" and "a?b" both
  // have the slug "a_b", and the digits tell their files apart.
  const base::Blake3Digest digest =
      base::blake3(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(group.data()), group.size()));
  return slug + "-" + base::to_hex(std::span<const uint8_t>(digest.data(), 4)) + ".qvbrushes";
}

// The id is the hash of the size and the 16-bit samples, as 32 hex digits. It does not depend on
// whether encode_tip_file() stores the tip with 8 or 16 bits, so equal tiles have equal ids.
std::string tip_id(const paint::GrayTile& tile) {
  blake3_hasher h;
  blake3_hasher_init(&h);
  uint8_t size[8];
  // The size is hashed first, so a 2 by 3 tip and a 3 by 2 tip with the same samples get different
  // ids.
  put_u32_le(size, tile.width);
  put_u32_le(size + 4, tile.height);
  blake3_hasher_update(&h, size, sizeof size);
  // Both branches hash the samples low byte first. A little-endian host can pass its memory as it
  // lies; another must reorder the bytes in runs of 4096 samples, or its ids would differ.
  if constexpr (std::endian::native == std::endian::little) {
    blake3_hasher_update(&h, tile.data.data(), tile.data.size() * 2);
  } else {
    uint8_t run[8192];
    for (size_t at = 0; at < tile.data.size();) {
      const size_t n = std::min<size_t>(sizeof run / 2, tile.data.size() - at);
      for (size_t k = 0; k < n; ++k) {
        run[2 * k] = static_cast<uint8_t>(tile.data[at + k]);
        run[2 * k + 1] = static_cast<uint8_t>(tile.data[at + k] >> 8);
      }
      blake3_hasher_update(&h, run, 2 * n);
      at += n;
    }
  }
  uint8_t digest[16];
  blake3_hasher_finalize(&h, digest, sizeof digest);
  return base::to_hex(digest);
}

// Writes a 15-byte header, which is the 6-byte mark, the depth, the width and the height, and then
// one zlib stream of the samples. decode_brush_tip() reads these same offsets, so the two must
// change together.
StoreResult<std::vector<uint8_t>> encode_tip_file(const paint::GrayTile& tile) {
  // A multiple of 257 has equal high and low bytes, so one byte holds it without loss: 32639 is
  // 127 * 257 and is stored as 127. A single other sample, such as 300, puts the whole tip at 16
  // bits.
  const bool bytes = std::all_of(tile.data.begin(), tile.data.end(), [](uint16_t v) { return v % 257 == 0; });
  std::vector<uint8_t> out(15);
  std::copy_n("QVTIP1", 6, out.begin());
  out[6] = bytes ? 8 : 16;
  put_u32_le(out.data() + 7, tile.width);
  put_u32_le(out.data() + 11, tile.height);

  z_stream z{};
  // Level 1 is zlib's fastest. Once this succeeds, each way out of the function must call
  // deflateEnd() to free the stream's memory.
  if (deflateInit(&z, 1) != Z_OK) return unexpected(std::string("tip data: out of memory"));
  const uLong raw = static_cast<uLong>(tile.data.size() * (bytes ? 1 : 2));
  // The stream goes out through a small buffer into room reserved for the worst case, so only the
  // pages the compressed bytes fill are ever touched (a resize would clear all of the bound first).
  out.reserve(15 + deflateBound(&z, raw));
  std::vector<uint8_t> stage(size_t{1} << 16);
  // Appends what deflate has put in the stage since the last drain, then offers the whole stage
  // again. avail_out is the unused part, so the difference is the filled length.
  auto drain = [&] {
    out.insert(out.end(), stage.data(), stage.data() + (stage.size() - z.avail_out));
    z.next_out = stage.data();
    z.avail_out = static_cast<uInt>(stage.size());
  };
  z.next_out = stage.data();
  z.avail_out = static_cast<uInt>(stage.size());
  auto feed = [&](const uint8_t* data, size_t size) {
    // avail_in is 32 bits wide, so the bytes go in at most 1 GiB at a time.
    while (size > 0) {
      const size_t piece = std::min<size_t>(size, size_t{1} << 30);
      // zlib's input pointer is not const by default, but deflate does not write through it.
      z.next_in = const_cast<Bytef*>(data);
      z.avail_in = static_cast<uInt>(piece);
      while (z.avail_in > 0) {
        if (deflate(&z, Z_NO_FLUSH) != Z_OK) return false;
        // Draining as soon as the stage is full means the next deflate call has room; with none it
        // would return Z_BUF_ERROR and be taken for a failure.
        if (z.avail_out == 0) drain();
      }
      data += piece;
      size -= piece;
    }
    return true;
  };
  bool fed = true;
  if (!bytes && std::endian::native == std::endian::little) {
    // The samples already lie in memory as the file stores them (low byte first): no staging copy.
    fed = feed(reinterpret_cast<const uint8_t*>(tile.data.data()), tile.data.size() * 2);
  } else {
    // Runs of 4096 samples keep the staging buffer small whatever the tip's size.
    uint8_t run[8192];
    for (size_t at = 0; fed && at < tile.data.size();) {
      const size_t n = std::min<size_t>(4096, tile.data.size() - at);
      size_t len = 0;
      for (size_t k = 0; k < n; ++k) {
        const uint16_t v = tile.data[at + k];
        if (bytes) {
          run[len++] = static_cast<uint8_t>(v / 257);
        } else {
          run[len++] = static_cast<uint8_t>(v);
          run[len++] = static_cast<uint8_t>(v >> 8);
        }
      }
      at += n;
      // feed() returns once deflate has consumed the run, so the buffer can be filled again for
      // the next samples.
      fed = feed(run, len);
    }
  }
  if (!fed) {
    deflateEnd(&z);
    return unexpected(std::string("tip data: compression failed"));
  }
  // With Z_FINISH, Z_OK means that the stage filled before the stream ended, so it is drained and
  // deflate called again. Z_STREAM_END leaves the loop with a last part still in the stage, which
  // the drain after the loop saves.
  int rc;
  while ((rc = deflate(&z, Z_FINISH)) == Z_OK) drain();
  drain();
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return unexpected(std::string("tip data: compression failed"));
  return out;
}

// The header's size and depth are checked before anything is allocated from them. The stream must
// then inflate to exactly the length they imply.
StoreResult<paint::GrayTile> decode_brush_tip(std::span<const uint8_t> bytes) {
  if (bytes.size() < 15) return unexpected(std::string("truncated tip header"));
  if (!std::equal(bytes.begin(), bytes.begin() + 6, "QVTIP1")) return unexpected(std::string("not a VESKA tip"));
  const uint8_t depth = bytes[6];
  const uint32_t width = get_u32_le(bytes.data() + 7), height = get_u32_le(bytes.data() + 11);
  const std::string size_text = std::to_string(width) + "\u00d7" + std::to_string(height);
  if (width == 0 || height == 0 || width > kMaxTipSide || height > kMaxTipSide)
    return unexpected("bad tip size " + size_text);
  // Multiplied in 64 bits, since two 32-bit sides could wrap. The limit on the product is separate
  // from the one on a side: a tip can pass the first and fail this.
  const uint64_t samples = uint64_t{width} * height;
  if (samples > kMaxTipSamples) return unexpected("tip too large (" + size_text + ")");
  if (depth != 8 && depth != 16) return unexpected("unsupported tip depth " + std::to_string(depth));
  // A 3 by 2 tip at depth 16 expects 12 bytes, at depth 8 it expects 6.
  const uint64_t expected = samples * (depth / 8);

  // One byte more than expected tells a stream that holds too much from one that fits.
  std::vector<uint8_t> raw(expected + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return unexpected(std::string("tip data: out of memory"));
  const uint8_t* in = bytes.data() + 15;
  size_t in_left = bytes.size() - 15;
  z.next_out = raw.data();
  size_t out_left = raw.size();
  int rc = Z_OK;
  // The counts are kept in size_t and handed to zlib in pieces that fit its 32-bit fields. The
  // loop ends at the stream's end, at an error or when raw is full. Thanks to the spare byte, a
  // stream of the right length does not fill raw, so inflate runs on to the end and checks the
  // checksum.
  while (rc == Z_OK && out_left > 0) {
    const uInt in_now = static_cast<uInt>(std::min<size_t>(in_left, std::numeric_limits<uInt>::max()));
    const uInt out_now = static_cast<uInt>(std::min<size_t>(out_left, std::numeric_limits<uInt>::max()));
    z.next_in = const_cast<uint8_t*>(in);
    z.avail_in = in_now;
    z.avail_out = out_now;
    rc = inflate(&z, Z_NO_FLUSH);
    in += in_now - z.avail_in;
    in_left -= in_now - z.avail_in;
    out_left -= out_now - z.avail_out;
    if (rc == Z_BUF_ERROR && in_left == 0) break;  // the stream ends before it is complete
  }
  // Copied while the stream still exists, before inflateEnd() takes it down.
  std::string message = z.msg ? z.msg : "";
  inflateEnd(&z);
  // Z_OK is let through because a stream that is too long fills raw without reaching its end; the
  // length test below refuses it.
  if (rc != Z_OK && rc != Z_STREAM_END) {
    if (message.empty()) message = rc == Z_BUF_ERROR ? "unexpected end of stream" : "invalid data";
    return unexpected("tip data: " + message);
  }
  // For a 2 by 2 tip at depth 8, a stream of three bytes gives 3 here and a longer one stops at 5;
  // both differ from the expected 4. The message thus shows one byte too many however long the
  // stream is.
  const uint64_t got = raw.size() - out_left;
  if (got != expected)
    return unexpected("tip data has " + std::to_string(got) + " bytes, expected " + std::to_string(expected));
  paint::GrayTile tile;
  tile.width = width;
  tile.height = height;
  // One byte times 257 undoes the encoder's division: 0 stays 0, 127 gives 32639 and 255 gives
  // 65535. Two bytes are joined low byte first by shifting, so the host's byte order does not
  // matter.
  tile.data.resize(samples);
  if (depth == 8)
    for (size_t k = 0; k < samples; ++k) tile.data[k] = static_cast<uint16_t>(raw[k] * 257u);
  else
    for (size_t k = 0; k < samples; ++k)
      tile.data[k] = static_cast<uint16_t>(raw[2 * k] | raw[2 * k + 1] << 8);
  return tile;
}

base::expected<IndexFile, base::JsonTextError> index_file_from_text(std::string_view text) {
  return from_text<base::TableCodec<kIndexFile>>(text);
}

StoreResult<std::string> index_file_to_text(const IndexFile& index) {
  base::PrettyJsonWriter w;
  base::TableCodec<kIndexFile>::write(w, index);
  // finish() takes the writer as an rvalue, so the writer is spent, and its result carries either
  // the text or the refusal.
  return std::move(w).finish();
}

StoreResult<GroupFile> group_file_from_text(std::string_view text) {
  auto read = from_text<base::TableCodec<kGroupFile>>(text);
  if (!read) return unexpected(read.error().text());
  // The format is tested before the version, so another kind of file is reported as such and not
  // as an unsupported version. Both tests run after the whole text has been read, so a malformed
  // field is reported first.
  if (read->format != kGroupFileFormat) return unexpected("unknown format `" + read->format + "`");
  if (read->version != 1) return unexpected("unsupported version " + std::to_string(read->version));
  // The limit in the message is literal text and must be changed along with kMaxPresetsPerGroup.
  if (read->presets.size() > kMaxPresetsPerGroup)
    return unexpected(std::to_string(read->presets.size()) + " presets (limit 50000)");
  // The two results have different error types, so the value is moved across instead of copying
  // the presets.
  return std::move(*read);
}

// The format and version written here are the ones group_file_from_text() insists on; raising the
// number without changing the reader would make new files unreadable. Only the array's elements
// come from the paint writer, its brackets from here.
StoreResult<std::string> group_file_to_text(std::string_view group, std::span<const paint::StoredPreset> presets) {
  auto w = base::PrettyJsonWriter::compact();
  w.begin_object();
  w.key("format");
  w.string(kGroupFileFormat);
  w.u32_field("version", 1);
  w.key("group");
  w.string(group);
  w.key("presets");
  w.begin_array();
  paint::write_stored_presets_json(w, presets);
  w.end_array();
  w.end_object();
  return std::move(w).finish();
}

base::expected<std::vector<paint::StoredPreset>, base::JsonTextError> stored_preset_list_from_text(
    std::string_view text) {
  return from_text<List<paint::StoredPresetCodec>>(text);
}

StoreResult<std::vector<paint::BrushPreset>> brush_preset_list_from_value(const nlohmann::json& value) {
  // The value is already parsed, so the plain ListCodec reads it. List works on text nodes, which
  // no longer exist at this point.
  return base::ListCodec<BrushPresetCodec>::read(base::tree_value(value));
}

base::expected<std::vector<std::string>, base::JsonTextError> string_list_from_text(std::string_view text) {
  return from_text<List<base::StringCodec>>(text);
}

// ---------------------------------------------------------------- the folder

StoreResult<std::vector<StoreFile>> FolderBackend::list() {
  // Root files come first, then those under "tips/". A missing folder adds nothing, but another
  // error in either one fails the whole listing.
  std::vector<StoreFile> out;
  if (auto root = list_store_files(root_, nullptr, out); !root) return unexpected(std::move(root.error()));
  const std::string tips = "tips";
  if (auto sub = list_store_files(root_, &tips, out); !sub) return unexpected(std::move(sub.error()));
  return out;
}

StoreResult<std::vector<uint8_t>> FolderBackend::read(std::string_view key, uint64_t max_bytes) {
  // The key is checked before it is joined to root_, so a name such as "../x" does not reach the
  // file system.
  if (!is_valid_store_key(key)) return unexpected("invalid store file name `" + std::string(key) + "`");
  auto bytes = base::read_regular_file((std::filesystem::path(root_) / key).string(), max_bytes);
  if (!bytes) {
    // A file over the limit gets a message that names the limit; other failures carry the reader's
    // own text.
    if (bytes.error().kind == base::IoKind::FileTooLarge)
      return unexpected(std::string(key) + ": larger than " + std::to_string(max_bytes) + " bytes");
    return unexpected(std::string(key) + ": " + bytes.error().text);
  }
  return std::move(*bytes);
}

StoreResult<void> FolderBackend::write(std::string_view key, std::span<const uint8_t> bytes) {
  if (!is_valid_store_key(key)) return unexpected("invalid store file name `" + std::string(key) + "`");
  const std::filesystem::path path = std::filesystem::path(root_) / key;
  const std::filesystem::path parent = path.parent_path();
  // Empty when root_ is empty and the key has no "tips/" in front.
  if (parent.empty()) return unexpected(std::string(key) + ": no parent directory");
  std::error_code ec;
  // For "tips/x" this is the tips folder, so the first tip written creates it. A folder that
  // already exists is not an error.
  std::filesystem::create_directories(parent, ec);
  if (ec) return unexpected(parent.string() + ": " + error_text(ec));
  if (auto written = base::write_file_atomically(path, bytes); !written)
    return unexpected(std::string(key) + ": " + written.error().message);
  return {};
}

StoreResult<void> FolderBackend::remove(std::string_view key) {
  if (!is_valid_store_key(key)) return unexpected("invalid store file name `" + std::string(key) + "`");
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(root_) / key, ec);
  // A file that is already gone counts as removed, so removing a key twice succeeds both times.
  if (ec && ec != std::errc::no_such_file_or_directory) return unexpected(std::string(key) + ": " + error_text(ec));
  return {};
}

// ---------------------------------------------------------------- memory

StoreResult<std::vector<StoreFile>> MemoryBackend::list() {
  std::vector<StoreFile> out;
  out.reserve(files.size());
  for (const auto& [key, bytes] : files) out.push_back({key, bytes.size()});
  return out;
}

// Follows FolderBackend::read(): the same key check and the same wording for a file over the
// limit. A file of exactly max_bytes passes, and the caller gets a copy that later writes do not
// change.
StoreResult<std::vector<uint8_t>> MemoryBackend::read(std::string_view key, uint64_t max_bytes) {
  if (!is_valid_store_key(key)) return unexpected("invalid store file name `" + std::string(key) + "`");
  auto it = files.find(key);
  if (it == files.end()) return unexpected(std::string(key) + ": No such file or directory");
  if (it->second.size() > max_bytes)
    return unexpected(std::string(key) + ": larger than " + std::to_string(max_bytes) + " bytes");
  return it->second;
}

StoreResult<void> MemoryBackend::write(std::string_view key, std::span<const uint8_t> bytes) {
  if (!is_valid_store_key(key)) return unexpected("invalid store file name `" + std::string(key) + "`");
  // Replaces what was stored under the key and copies the bytes, so the caller's buffer need not
  // outlive the call.
  files.insert_or_assign(std::string(key), std::vector<uint8_t>(bytes.begin(), bytes.end()));
  return {};
}

StoreResult<void> MemoryBackend::remove(std::string_view key) {
  if (!is_valid_store_key(key)) return unexpected("invalid store file name `" + std::string(key) + "`");
  // A key that is not stored is no error, as in the folder backend.
  if (auto it = files.find(key); it != files.end()) files.erase(it);
  return {};
}

}  // namespace qv::presets
