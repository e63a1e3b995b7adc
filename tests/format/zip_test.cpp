/*
 * Checks the zip reader and writer that carry .qvdoc bundles. Most tests build an archive in
 * memory, parse it into a list of entries and read entries back; many first damage a few bytes or
 * alter a parsed entry, then expect one exact error text. Parsing looks at the directory and the
 * local headers, while size, CRC and compression are checked when an entry is read. Others compare
 * with zlib and command line tools, use real files, or pass the old zip limits, where a sparse
 * in-memory file stands in for 4 GiB of data.
 */
#include "format/zip.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <map>

#include "base/text.hpp"
#include "format/temp_folder.hpp"

namespace qv::format::zip_test {
namespace {
namespace fs = std::filesystem;
using test::bytes_of;
using test::run_command;
using test::TempFolder;
using Entries = std::vector<std::pair<std::string, std::vector<uint8_t>>>;

// Uses EXPECT, as ASSERT cannot be used where a value is returned; on failure the test goes on
// with an empty archive.
std::vector<uint8_t> zip_of(const Entries& entries) {
  auto z = zip_bytes(entries);
  EXPECT_TRUE(z);
  return z ? *z : std::vector<uint8_t>{};
}

// Overwrites four bytes in zip's low-byte-first order, so 0x01020304 becomes 04 03 02 01. It does
// not grow the buffer: at + 3 must lie inside it.
void put32_at(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16_at(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
uint32_t get32_at(const std::vector<uint8_t>& b, size_t at) {
  // A byte is promoted to int before it is shifted. The top one is made unsigned first, since a
  // value of 0x80 or more shifted by 24 would not fit an int; the lower three do fit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Packs data as zip stores it: the negative window size makes zlib leave out its own header and
// checksum. The input length must fit zlib's 32-bit counter.
std::vector<uint8_t> raw_deflate(const std::vector<uint8_t>& data) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // With room for the worst case, a single call with Z_FINISH can complete the stream; the buffer
  // is cut to the bytes produced afterwards.
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<uint8_t*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string error_text(const BundleResult<ZipArchive>& r) { return r ? "ok" : r.error().text(); }
std::string error_text(const BundleResult<std::vector<uint8_t>>& r) { return r ? "ok" : r.error().text(); }

// One entry "a" holding "abc": local header at 0, central record at 34, end record at 81.
const std::vector<uint8_t> kOneEntry = zip_of({{"a", bytes_of("abc")}});

TEST(ZipFormat, CrcOfKnownData) {
  EXPECT_EQ(zip_crc32(bytes_of("abc")), 0x352441C2u);
  EXPECT_EQ(zip_crc32({}), 0u);
  // Pieces continue one another, whatever their lengths against the eight-byte steps.
  const auto text = bytes_of("The quick brown fox jumps over the lazy dog, twice over.");
  // The cuts fall at nothing, one byte, just around one eight-byte step and well past several. The
  // CRC of the first piece is passed in as the start value for the second.
  for (size_t cut : {0, 1, 7, 8, 9, 30}) {
    const std::span<const uint8_t> all(text);
    EXPECT_EQ(zip_crc32(all.subspan(cut), zip_crc32(all.first(cut))), zip_crc32(all)) << cut;
  }
  // An independent reference: the loop above compares the function only with itself.
  EXPECT_EQ(zip_crc32(text), crc32(0, text.data(), static_cast<uInt>(text.size())));
}

// Comparing the whole buffer with a constant means that equal input must give equal bytes on each
// run, so nothing like the current time may enter the headers. The offsets follow from the sizes:
// 30 header bytes, 1 of name and 3 of data make 34, and a 46-byte record plus its name makes 47,
// so the end record begins at 81.
TEST(ZipFormat, WritesTheFixedLayout) {
  const std::vector<uint8_t> expected = {
      // local header, name, data
      0x50, 0x4B, 0x03, 0x04, 20, 0, 0x00, 0x08, 0, 0, 0, 0, 0x21, 0, 0xC2, 0x41, 0x24, 0x35, 3, 0, 0, 0, 3, 0, 0, 0,
      1, 0, 0, 0, 'a', 'a', 'b', 'c',
      // central record
      0x50, 0x4B, 0x01, 0x02, 20, 0, 20, 0, 0x00, 0x08, 0, 0, 0, 0, 0x21, 0, 0xC2, 0x41, 0x24, 0x35, 3, 0, 0, 0, 3, 0,
      0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'a',
      // end record: one entry, a 47-byte directory at 34
      0x50, 0x4B, 0x05, 0x06, 0, 0, 0, 0, 1, 0, 1, 0, 47, 0, 0, 0, 34, 0, 0, 0, 0, 0};
  EXPECT_EQ(kOneEntry, expected);
}

TEST(ZipFormat, RoundTripsNamesOrderSizesAndCrcs) {
  const Entries entries = {{"manifest.json", bytes_of("{}")},
                           {"tiles/" + std::string(64, 'a') + ".zst", std::vector<uint8_t>(1000, 7)},
                           {"empty", {}},
                           {"composite/preview.png", bytes_of("png bytes")}};
  const auto bytes = zip_of(entries);
  EXPECT_TRUE(looks_like_bundle(bytes));
  const auto archive = parse_zip(bytes);
  ASSERT_TRUE(archive) << error_text(archive);
  ASSERT_EQ(archive->entries.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = archive->entries[i];
    EXPECT_EQ(e.name, entries[i].first);
    // Method 0 means stored without compression, which is why both sizes below equal the data's
    // length.
    EXPECT_EQ(e.method, 0);
    EXPECT_EQ(e.compressed_size, entries[i].second.size());
    EXPECT_EQ(e.uncompressed_size, entries[i].second.size());
    EXPECT_EQ(e.crc32, zip_crc32(entries[i].second));
    // The limit of 1000 is exactly the size of the largest entry here.
    EXPECT_EQ(read_archive_entry(*archive, e.name, 1000), entries[i].second) << e.name;
  }
  EXPECT_EQ(archive->entries[2].crc32, 0u);
  // An entry of exactly the limit is read; one byte more is refused before anything is read.
  EXPECT_EQ(error_text(read_archive_entry(*archive, entries[1].first, 999)),
            "limit exceeded: zip entry `" + entries[1].first + "` is 1000 bytes (max 999)");
  EXPECT_EQ(error_text(read_archive_entry(*archive, "thumb.png", 10)), "corrupt .qvdoc bundle: missing `thumb.png`");
}

TEST(ZipFormat, OutsideToolsAcceptOurArchives) {
  if (!test::have_tool("unzip") || !test::have_tool("zipinfo")) GTEST_SKIP() << "unzip is not installed";
  TempFolder dir;
  const fs::path file = dir / "doc.qvdoc";
  test::write_text(file, "");
  {
    // The last name holds a two-byte UTF-8 character and has no data, so the tools must decode the
    // name and accept an empty entry.
    const auto bytes = zip_of({{"manifest.json", bytes_of("{\n}")}, {"blobs/x.zst", std::vector<uint8_t>(5000, 1)}, {"caf\xC3\xA9", {}}});
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // tool opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  const auto t = run_command("unzip -t " + file.string());
  EXPECT_EQ(t.status, 0) << t.output;
  EXPECT_NE(t.output.find("No errors detected"), std::string::npos) << t.output;
  const auto info = run_command("zipinfo -v " + file.string());
  EXPECT_EQ(info.status, 0) << info.output;
  // testzip gives None if no entry fails its CRC; otherwise the assert ends Python with a non-zero
  // status. The printed list also checks names and order.
  const auto py = run_command("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                              "assert z.testzip() is None; print(','.join(z.namelist()))\" " + file.string());
  EXPECT_EQ(py.status, 0) << py.output;
  EXPECT_EQ(py.output, "manifest.json,blobs/x.zst,caf\xC3\xA9\n");
}

TEST(ZipFormat, ReadsDeflateArchivesOfOtherWriters) {
  if (!test::have_tool("zip")) GTEST_SKIP() << "zip is not installed";
  TempFolder dir;
  std::string text;
  // Long, repetitive text, so that zip picks deflate for it; the method check below depends on
  // that.
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\n";
  test::write_text(dir / "in/manifest.json", text);
  test::write_text(dir / "in/sub/b.txt", "short");
  // The -z option reads an archive comment from standard input, and /dev/null keeps it from
  // waiting for one.
  const auto made = run_command("cd " + (dir / "in").string() + " && zip -q -9 -r ../other.zip manifest.json sub -z < /dev/null");
  ASSERT_EQ(made.status, 0) << made.output;
  auto source = file_source(dir / "other.zip");
  ASSERT_TRUE(source);
  const auto archive = parse_zip(*source);
  ASSERT_TRUE(archive) << error_text(archive);
  const ZipEntry* m = archive->find("manifest.json");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->method, 8);
  EXPECT_EQ(read_zip_entry(*archive, *m, 1 << 20), bytes_of(text));
  // No method is checked here, because zip is free to store such a short file as it is.
  EXPECT_EQ(read_archive_entry(*archive, "sub/b.txt", 100), bytes_of("short"));
}

TEST(ZipFormat, AFileTruncatedAfterParsingFailsItsReads) {
  TempFolder dir;
  const fs::path file = dir / "doc.qvdoc";
  const auto bytes = zip_of({{"manifest.json", bytes_of("{}")}, {"tiles/t.zst", std::vector<uint8_t>(100000, 5)}});
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  auto source = file_source(file);
  ASSERT_TRUE(source);
  const auto archive = parse_zip(*source);
  ASSERT_TRUE(archive) << error_text(archive);
  // Cuts the file behind the parsed archive's back. The first entry ends at 30 + 13 + 2 = 45 and
  // survives. The second has its data from 45 + 30 + 11 = 86 to 100086, so most of it is gone and
  // its read must fail as an I/O error, not as a corrupt bundle.
  fs::resize_file(file, 1000);
  const auto r = read_archive_entry(*archive, "tiles/t.zst", 1 << 20);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), BundleError::Kind::Io);
  EXPECT_EQ(read_archive_entry(*archive, "manifest.json", 100), bytes_of("{}"));
  EXPECT_EQ(file_source(dir.path()).error().kind(), BundleError::Kind::Io);  // a folder is no archive file
  // A FIFO is refused at once: opening it must not wait for a writer.
  ASSERT_EQ(::mkfifo((dir / "pipe.qvdoc").c_str(), 0600), 0);
  // If opening waited for a writer, the test would hang here, as nothing ever writes to the pipe.
  const auto fifo = file_source(dir / "pipe.qvdoc");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().text(), "I/O: not a regular file");
}

TEST(ZipFormat, EndRecordSearch) {
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    std::string result;  // "ok" or the error text
  };
  std::vector<Case> cases;
  // Adds n bytes behind the end record but leaves its comment length at 0, so the "ok" row also
  // shows that the reader does not insist on that field matching.
  auto with_tail = [&](size_t n) {
    auto b = kOneEntry;
    b.insert(b.end(), n, 'x');
    return b;
  };
  // A zip comment can have at most 65535 bytes, so the end record starts no more than 65535 + 22
  // bytes before the end of the file. One byte more puts it out of the search's reach.
  cases.push_back({"comment of 65535", with_tail(65535), "ok"});
  cases.push_back({"comment of 65536", with_tail(65536), "corrupt .qvdoc bundle: zip end-of-central-directory not found"});
  // An end record takes 22 bytes, so nothing shorter can be an archive.
  cases.push_back({"21 bytes", std::vector<uint8_t>(kOneEntry.end() - 21, kOneEntry.end()),
                   "corrupt .qvdoc bundle: not a zip archive (too short)"});
  // A second, empty end record after the real one wins: the archive then has no entries.
  auto two = kOneEntry;
  two.insert(two.end(), kOneEntry.end() - 22, kOneEntry.end());
  // Clears the entry count, the directory size and the directory offset in the appended record.
  // The other count, at offset 8, stays 1, so the empty result below also shows which of the two
  // the reader uses.
  put16_at(two, two.size() - 22 + 10, 0);
  put32_at(two, two.size() - 22 + 12, 0);
  put32_at(two, two.size() - 22 + 16, 0);
  cases.push_back({"nearest end record", two, "ok"});
  for (const auto& c : cases) EXPECT_EQ(error_text(parse_zip(c.bytes)), c.result) << c.what;

  EXPECT_EQ(parse_zip(with_tail(65535))->entries.size(), 1u);
  EXPECT_TRUE(parse_zip(two)->entries.empty());
  // Despite its name this record still describes one entry; the next lines clear both counts, the
  // size and the offset in a copy.
  const std::vector<uint8_t> empty(kOneEntry.end() - 22, kOneEntry.end());
  auto bare = empty;
  put16_at(bare, 8, 0), put16_at(bare, 10, 0), put32_at(bare, 12, 0), put32_at(bare, 16, 0);
  const auto none = parse_zip(bare);
  ASSERT_TRUE(none) << error_text(none);
  // An archive without entries is valid to the parser. The absent manifest shows up only when it
  // is asked for.
  EXPECT_TRUE(none->entries.empty());
  EXPECT_EQ(error_text(read_archive_entry(*none, "manifest.json", 100)),
            "corrupt .qvdoc bundle: missing `manifest.json`");
}

TEST(ZipFormat, DamagedDirectoriesAndHeaders) {
  // Offsets in kOneEntry: local header 0, central record 34, end record 81.
  constexpr size_t kCentral = 34, kEnd = 81;
  // Each row damages one field and names the check it must trip. In the end record, 10 is the
  // count, 12 the directory size and 16 its offset. A size of 48 reaches 34 + 48 = 82, one past
  // the end record's start at 81; a name length of 2 or an extra length of 1 overshoots by the
  // same single byte. For the data rows the file has 103 bytes: 31 + 100 = 131, and 80 extra bytes
  // move the start to 111.
  struct Case {
    std::string what;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string error;
  } cases[] = {
      {"directory ends past the end record", [](auto& b) { put32_at(b, kEnd + 12, 48); }, "zip central directory out of range"},
      {"directory offset huge", [](auto& b) { put32_at(b, kEnd + 16, 0xFFFFFFF0); }, "zip central directory out of range"},
      {"two entries claimed", [](auto& b) { put16_at(b, kEnd + 10, 2); }, "truncated zip central directory entry"},
      {"bad central signature", [](auto& b) { b[kCentral] = 'X'; }, "bad zip central directory entry"},
      {"name past the directory", [](auto& b) { put16_at(b, kCentral + 28, 2); }, "zip entry name out of range"},
      {"encrypted", [](auto& b) { b[kCentral + 8] |= 1; }, "encrypted zip entries"},
      {"extra past the directory", [](auto& b) { put16_at(b, kCentral + 30, 1); }, "zip central directory entry out of range"},
      {"local header beyond the file", [](auto& b) { put32_at(b, kCentral + 42, 200); }, "truncated zip"},
      {"local header cut short",
       [](auto& b) {
         // The nine bytes land behind the end record, where they pass for a comment, so the
         // directory is still found. The offset has to be taken after the insertion: 112 - 9 =
         // 103.
         b.insert(b.end(), {0x50, 0x4B, 3, 4, 0, 0, 0, 0, 0});  // a signature 9 bytes before the end
         put32_at(b, kCentral + 42, static_cast<uint32_t>(b.size() - 9));
       },
       "truncated zip"},
      {"bad local signature", [](auto& b) { b[1] = 'Q'; }, "bad zip local header"},
      {"data beyond the file", [](auto& b) { put32_at(b, kCentral + 20, 100); }, "zip entry `a` out of range"},
      {"local extra pushes data out", [](auto& b) { put16_at(b, 28, 80); }, "zip entry `a` out of range"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each row, so damages do not add up.
    auto b = kOneEntry;
    c.damage(b);
    const auto r = parse_zip(b);
    ASSERT_FALSE(r) << c.what;
    // Encryption is reported as an unsupported feature, since such an archive need not be damaged.
    const std::string prefix = c.error == "encrypted zip entries" ? "unsupported .qvdoc feature: " : "corrupt .qvdoc bundle: ";
    EXPECT_EQ(r.error().text(), prefix + c.error) << c.what;
  }
}

TEST(ZipFormat, EntryChecksAtReadTime) {
  const auto text = bytes_of(std::string(3000, 'z') + "tail");
  const auto packed = raw_deflate(text);
  // The writer stores data as it is, so each row changes the parsed entry instead: the bytes in
  // the archive stay put while the entry tells a different story about them. The garbage row
  // starts with a block type that deflate reserves, so it fails at once. The cut-off row is a
  // valid beginning that never reaches its end, and gets a message of its own.
  struct Case {
    std::string what;
    std::function<void(ZipEntry&)> change;
    std::vector<uint8_t> data;  // the stored bytes
    std::string result;
  } cases[] = {
      {"deflate", [&](ZipEntry& e) { e.method = 8, e.uncompressed_size = text.size(), e.crc32 = zip_crc32(text); }, packed, "ok"},
      {"deflate, size claimed short", [&](ZipEntry& e) { e.method = 8, e.uncompressed_size = 100, e.crc32 = zip_crc32(text); },
       packed, "corrupt .qvdoc bundle: zip entry `e` has wrong size"},
      {"deflate, garbage", [&](ZipEntry& e) { e.method = 8, e.uncompressed_size = 10; }, std::vector<uint8_t>(40, 0xFF),
       "corrupt .qvdoc bundle: zip entry `e`: corrupt deflate stream"},
      {"deflate, cut off", [&](ZipEntry& e) { e.method = 8, e.uncompressed_size = text.size(), e.crc32 = zip_crc32(text); },
       std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)),
       "corrupt .qvdoc bundle: zip entry `e`: incomplete deflate stream"},
      {"stored, sizes differ", [](ZipEntry& e) { e.uncompressed_size = 3; }, bytes_of("abcd"),
       "corrupt .qvdoc bundle: zip entry `e` has wrong size"},
      {"stored, bad crc", [](ZipEntry& e) { e.crc32 ^= 1; }, bytes_of("abcd"), "corrupt .qvdoc bundle: zip entry `e` failed its CRC check"},
      {"method 12", [](ZipEntry& e) { e.method = 12; }, bytes_of("abcd"), "unsupported .qvdoc feature: zip compression method 12 for `e`"},
  };
  for (const auto& c : cases) {
    const auto bytes = zip_of({{"e", c.data}});
    auto archive = parse_zip(bytes);
    ASSERT_TRUE(archive);
    c.change(archive->entries[0]);
    const auto r = read_zip_entry(*archive, archive->entries[0], 1 << 20);
    EXPECT_EQ(error_text(r), c.result) << c.what;
    // Only the deflate row reads successfully, so the unpacked result can be compared with text.
    if (r) {
      EXPECT_EQ(*r, text) << c.what;
    }
  }
}

TEST(ZipFormat, DeflateBombStopsAtTheRecordedSize) {
  // 64 MiB of zeros packs into about 64 KiB; the directory claims 1,000 bytes.
  const std::vector<uint8_t> zeros(64 << 20, 0);
  auto bytes = zip_of({{"bomb", raw_deflate(zeros)}});
  auto archive = parse_zip(bytes);
  ASSERT_TRUE(archive);
  ZipEntry& e = archive->entries[0];
  // The CRC is left as that of the packed bytes. The expected text is about size, so the size
  // check has to come before the CRC check.
  e.method = 8, e.uncompressed_size = 1000;
  // The limit of 1 GiB is far above the 64 MiB that would come out, so only the claimed size can
  // be what refuses the entry.
  EXPECT_EQ(error_text(read_zip_entry(*archive, e, 1 << 30)), "corrupt .qvdoc bundle: zip entry `bomb` has wrong size");
}

TEST(ZipFormat, NamesAndLookup) {
  auto bytes = zip_of({{"x\xFFy", bytes_of("1")}, {"dup", bytes_of("first")}, {"dup", bytes_of("second")}});
  // Local headers that disagree with the central records do not matter.
  put32_at(bytes, 14, 0xDEADBEEF);
  // Offsets 14 and 18 of a local header hold the CRC and the compressed size. Reading "x" below
  // still works, as those values are taken from the central directory.
  put32_at(bytes, 18, 12345);
  const auto archive = parse_zip(bytes);
  ASSERT_TRUE(archive) << error_text(archive);
  // A byte that is not valid UTF-8 is replaced while parsing. The entry is then known only by the
  // repaired name, and a lookup with the original bytes finds nothing.
  const std::string replaced = "x" + std::string(base::kUtf8Replacement) + "y";
  EXPECT_EQ(archive->entries[0].name, replaced);
  EXPECT_EQ(read_archive_entry(*archive, replaced, 10), bytes_of("1"));
  EXPECT_FALSE(read_archive_entry(*archive, "x\xFFy", 10));
  // Of two entries with the same name, the first one in the directory is returned.
  EXPECT_EQ(read_archive_entry(*archive, "dup", 10), bytes_of("first"));
  EXPECT_EQ(read_archive_entry(*archive, "DUP", 10).error().text(), "corrupt .qvdoc bundle: missing `DUP`");
}

TEST(ZipFormat, RecognisesBundles) {
  const auto manifest_first = zip_of({{"manifest.json", bytes_of("{}")}, {"t", {}}});
  const auto manifest_later = zip_of({{"thumb.png", {}}, {"manifest.json", bytes_of("{}")}});
  const auto no_manifest = zip_of({{"thumb.png", {}}});
  // A cut file has no directory, so the name in the first local header has to decide. Forty-three
  // bytes are just enough for that: 30 of header and 13 for "manifest.json". In the other cut the
  // first header names thumb.png, and 60 bytes end before the second name, which would begin at 39
  // + 30 = 69. With the directory present, the manifest may be at a later place.
  struct Case {
    std::string what;
    std::vector<uint8_t> bytes;
    bool bundle;
  } cases[] = {
      {"manifest first", manifest_first, true},
      {"manifest later", manifest_later, true},
      {"no manifest", no_manifest, false},
      {"cut, manifest first", std::vector<uint8_t>(manifest_first.begin(), manifest_first.begin() + 43), true},
      {"cut, other first", std::vector<uint8_t>(manifest_later.begin(), manifest_later.begin() + 60), false},
      {"three bytes", {0x50, 0x4B, 3}, false},
      {"not zip", bytes_of("GIF89a........................................"), false},
  };
  TempFolder dir;
  for (const auto& c : cases) {
    EXPECT_EQ(looks_like_bundle(c.bytes), c.bundle) << c.what;
    // Opening the same name again empties it, so no bytes of the previous row remain, and the
    // stream is closed before the file is read.
    std::ofstream(dir / "f", std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), static_cast<std::streamsize>(c.bytes.size()));
    EXPECT_EQ(looks_like_bundle(*file_source(dir / "f")), c.bundle) << c.what << " (file)";
  }
}

// Keeps what is written in memory except runs of zeros, which it only counts; reads them back as zeros.
// A bundle past 4 GiB then costs its headers, not its size.
class SparseFile final : public ByteSink, public ByteSource {
 public:
  BundleStatus write(std::span<const uint8_t> bytes) override {
    // All zero when the first byte is and each byte equals the next; memcmp keeps the sanitizer builds from
    // checking 4 GiB a byte at a time.
    const bool zeros = bytes.size() > 4096 && bytes[0] == 0 && std::memcmp(bytes.data(), bytes.data() + 1, bytes.size() - 1) == 0;
    // The size grows in both branches, so later chunks keep the offsets they would have in a real
    // file.
    if (zeros)
      size_ += bytes.size();
    else
      chunks_[size_].assign(bytes.begin(), bytes.end()), size_ += bytes.size();
    return {};
  }
  uint64_t size() const override { return size_; }
  // Starts from zeros and lays the kept chunks over them, so skipped runs need no record. It
  // succeeds for any range, even past the end, where it gives zeros.
  BundleStatus read_at(uint64_t offset, std::span<uint8_t> out) const override {
    std::fill(out.begin(), out.end(), 0);
    for (const auto& [at, bytes] : chunks_) {
      // The overlap of chunk and request, in file offsets. For a chunk of 30 bytes at 100 and a
      // read of 50 at 120, lo is 120 and hi is 130: chunk bytes 20 to 29 go to the start of out.
      const uint64_t lo = std::max(at, offset), hi = std::min(at + bytes.size(), offset + out.size());
      if (lo < hi) std::copy(bytes.begin() + static_cast<long>(lo - at), bytes.begin() + static_cast<long>(hi - at), out.begin() + static_cast<long>(lo - offset));
    }
    return {};
  }

 private:
  // Kept bytes by file offset. Chunks do not overlap, as each one starts at the size reached so
  // far.
  std::map<uint64_t, std::vector<uint8_t>> chunks_;
  // Length of the file as a reader sees it, counted zeros included.
  uint64_t size_ = 0;
};

// The old end record counts entries in 16 bits, so 65535 still fits and must not bring in the
// Zip64 records. A count cut to 16 bits would turn 65536 into 0 and 70000 into 4464, which the
// entry checks below would catch.
TEST(ZipFormat, Zip64OnlyPastTheOldLimits) {
  struct Case {
    size_t entries;
    bool zip64;
  } cases[] = {{65535, false}, {65536, true}, {70000, true}};
  TempFolder dir;
  for (const auto& c : cases) {
    VectorSink sink;
    ZipWriter w(sink);
    for (size_t i = 0; i < c.entries; ++i) {
      // Each entry holds the low byte of its number, so the last of 70000 holds 69999 mod 256 =
      // 111.
      const uint8_t b = static_cast<uint8_t>(i);
      ASSERT_TRUE(add_stored_entry(w, "e" + std::to_string(i), std::span(&b, 1)));
    }
    ASSERT_TRUE(finish_zip(w));
    const auto& bytes = sink.bytes();
    // The Zip64 locator is 20 bytes long and sits directly before the 22-byte end record, so its
    // signature is looked for 42 bytes from the end.
    EXPECT_EQ(get32_at(bytes, bytes.size() - 22 - 20) == 0x07064B50, c.zip64) << c.entries;
    const auto archive = parse_zip(bytes);
    ASSERT_TRUE(archive) << error_text(archive);
    ASSERT_EQ(archive->entries.size(), c.entries);
    EXPECT_EQ(read_archive_entry(*archive, "e" + std::to_string(c.entries - 1), 1),
              std::vector<uint8_t>{static_cast<uint8_t>(c.entries - 1)});
    if (c.zip64 && test::have_tool("unzip")) {
      const fs::path file = dir / ("many" + std::to_string(c.entries) + ".zip");
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      const auto t = run_command("unzip -tq " + file.string());
      EXPECT_EQ(t.status, 0) << t.output;
      const auto py = run_command("/usr/bin/python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                                  "assert z.testzip() is None; print(len(z.namelist()))\" " + file.string());
      EXPECT_EQ(py.output, std::to_string(c.entries) + "\n");
    }
  }
}

TEST(ZipFormat, Zip64SizesAndOffsetsPast4GiB) {
  // A first entry of 4 GiB + 1 zero bytes puts the second entry's header past a 32-bit offset.
  const std::vector<uint8_t> zeros(64 << 20, 0);
  // Sixty-four views of one 64 MiB buffer, so 4 GiB are written with the memory of a single piece.
  std::vector<std::span<const uint8_t>> pieces(64, zeros);
  const uint8_t one = 0;
  pieces.push_back(std::span(&one, 1));
  // One object serves as sink for the writer and then as source for the archive, which takes it by
  // shared pointer.
  auto file = std::make_shared<SparseFile>();
  ZipWriter w(*file);
  ASSERT_TRUE(add_stored_entry(w, "big", pieces));
  ASSERT_TRUE(add_stored_entry(w, "after", bytes_of("small")));
  ASSERT_TRUE(finish_zip(w));
  const auto archive = parse_zip(std::shared_ptr<const ByteSource>(file));
  ASSERT_TRUE(archive) << error_text(archive);
  ASSERT_EQ(archive->entries.size(), 2u);
  EXPECT_EQ(archive->entries[0].uncompressed_size, (4ull << 30) + 1);
  EXPECT_EQ(archive->entries[0].compressed_size, (4ull << 30) + 1);
  // zlib's CRC of the same bytes, pieced together without reading them again.
  const uLong piece = crc32_z(0, zeros.data(), zeros.size());
  uLong whole = 0;
  // Combining needs only the two CRCs and the length of the second part. The start value 0 is the
  // CRC of no data, so the first round yields piece itself.
  for (int i = 0; i < 64; ++i) whole = crc32_combine(whole, piece, static_cast<z_off_t>(zeros.size()));
  whole = crc32_z(whole, &one, 1);
  EXPECT_EQ(archive->entries[0].crc32, whole);
  // The offset no longer fits 32 bits, so reading "after" works only if the wide value is written
  // and parsed.
  EXPECT_GT(archive->entries[1].data_offset, 0xFFFFFFFFull);
  EXPECT_EQ(read_archive_entry(*archive, "after", 10), bytes_of("small"));
  // The limit has to refuse this entry by its recorded size; unpacking it would take more than 4
  // GiB of memory.
  EXPECT_EQ(error_text(read_archive_entry(*archive, "big", 1 << 20)),
            "limit exceeded: zip entry `big` is 4294967297 bytes (max 1048576)");
}

}  // namespace
}  // namespace qv::format::zip_test
