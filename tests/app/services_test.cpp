/*
 * Exercises the app's file and desktop services against real files: plain writes, the preferences
 * folder, PNG encoding, background opening, the system opener and the automation roots. Tests that
 * touch the disk work in a temporary directory of their own and read results back with slurp
 * rather than through the service being tested. Calls that write or launch return an empty
 * optional on success and the exact message on failure, so the comparisons pin the wording users
 * see. The opener test also changes the process's PATH and the thread's signal mask, and has to
 * put both back.
 */
#include "app/services.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "commands/catalogue.hpp"
#include "doc/document.hpp"
#include "io/open_save.hpp"
#include "io/psd/export_stream.hpp"
#include "raster/surface.hpp"
#include "edit/documents/open.hpp"
#include "engine/engine.hpp"
#include "support/temp_dir.hpp"

namespace qv::app::services_test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Services, WritingReplacesAndAppendingKeeps) {
  test::TempDir dir;
  const std::string path = dir / "f.txt";
  EXPECT_EQ(append_file(path, bytes("one ")), std::nullopt);  // a missing file is created
  EXPECT_EQ(append_file(path, bytes("two")), std::nullopt);
  EXPECT_EQ(slurp(path), "one two");
  EXPECT_EQ(write_file(path, bytes("new")), std::nullopt);
  EXPECT_EQ(slurp(path), "new");
  EXPECT_EQ(write_file(dir / "missing/f.txt", bytes("x")), std::nullopt);  // the folder is made
  EXPECT_EQ(slurp(dir.path / "missing/f.txt"), "x");
  // Here f.txt is a regular file used as a folder, so making the parent fails, and the message
  // names that parent rather than the target.
  EXPECT_EQ(write_file(dir / "f.txt/g.txt", bytes("x")),
            "cannot create the folder " + (dir / "f.txt") + ": Not a directory");
  // A folder in the target's place: the write fails and leaves no temporary file.
  fs::create_directories(dir.path / "taken/x");
  EXPECT_TRUE(write_file(dir / "taken", bytes("x")).has_value());
  std::vector<std::string> names;
  // Directory iteration has no fixed order, so the names are sorted before comparing. A leftover
  // temporary file would show up as a fourth name.
  for (const auto& e : fs::directory_iterator(dir.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f.txt", "missing", "taken"}));
}

TEST(Services, PreferencesFile) {
  test::TempDir dir;
  const ConfigDir none;
  EXPECT_EQ(read_preferences(none), std::nullopt);
  EXPECT_EQ(write_preferences(none, bytes("{}")), "no config directory");
  const ConfigDir config{(dir.path / "cfg/VESKA").string(), std::nullopt, ConfigDirSource::Platform};
  // Neither cfg nor VESKA exists yet: reading reports no preferences and the write that follows
  // creates both levels.
  EXPECT_EQ(read_preferences(config), std::nullopt);
  EXPECT_EQ(write_preferences(config, bytes("{\"a\":1}")), std::nullopt);  // the folder is made
  EXPECT_EQ(read_preferences(config), bytes("{\"a\":1}"));
  struct stat st {};
  ASSERT_EQ(::stat(config.dir->c_str(), &st), 0);
  // Only the permission bits are compared. 0700 keeps the folder to its owner, where a usual umask
  // of 022 alone would leave 0755.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A FIFO in the file's place reads as no file, without blocking.
  fs::remove(dir.path / "cfg/VESKA/preferences.json");
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
  // blocking open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path / "cfg/VESKA/preferences.json").c_str(), 0600), 0);
  EXPECT_EQ(read_preferences(config), std::nullopt);
}

TEST(Services, PngOfAnRgbaBuffer) {
  // Two pixels by one row at four bytes each need exactly 8 bytes. The 7-byte buffer below is one
  // short and must give an error with a text.
  auto png = encode_png(2, 1, std::vector<uint8_t>(8, 255));
  ASSERT_TRUE(png);
  EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");
  auto short_buffer = encode_png(2, 1, std::vector<uint8_t>(7, 255));
  ASSERT_FALSE(short_buffer);
  EXPECT_FALSE(short_buffer.error().empty());
}

TEST(Services, FilesOpenInTheBackgroundThroughEveryFileKind) {
  engine::Engine e = commands::new_full_engine();
  auto png = encode_png(2, 1, std::vector<uint8_t>(8, 255));
  ASSERT_TRUE(png);
  auto started = edit::start_open_job(e, "two.png", *png, file_opener());
  ASSERT_TRUE(started);
  auto done = engine::wait_for_command_job(e, std::get<engine::StartedJob>(*started).id);
  ASSERT_TRUE(done) << done.error().text();
  ASSERT_EQ(e.slots.size(), 1u);
  EXPECT_EQ(e.slots[0].document->name, "two.png");
  EXPECT_EQ(e.slots[0].document->width, 2u);

  // The name says PNG but the bytes are the PSD signature, so the content picks the reader.
  // Starting the job still succeeds; the failure arrives only when the job is waited for, and no
  // second document is added.
  auto bad = edit::start_open_job(e, "x.png", std::vector<uint8_t>{'8', 'B', 'P', 'S'}, file_opener());
  ASSERT_TRUE(bad);
  done = engine::wait_for_command_job(e, std::get<engine::StartedJob>(*bad).id);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text().substr(0, 5), "PSD: ");
  EXPECT_EQ(e.slots.size(), 1u);
}

TEST(Services, OpenerGetsOnlyAddressesAndExistingFilesByArgument) {
  test::TempDir dir;
  // A stand-in opener that records its arguments.
  const fs::path bin = dir.path / "bin";
  fs::create_directories(bin);
  const fs::path log = dir.path / "opened.txt";
  const fs::path mask = dir.path / "mask.txt";
  // exec keeps the shell's own signal mask, which a forked command would reset.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|' \"$@\" >> '" << log.string()
                                  << "'\nexec /bin/grep SigBlk /proc/self/status >> '" << mask.string() << "'\n";
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", bin.c_str(), 1);
  std::ofstream(dir.path / "a file; rm -rf x") << "x";

  // The shell blocks its stop signals; the opener starts with none blocked.
  sigset_t term, old;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  // A child inherits the signal mask through fork and exec. The first open runs with SIGTERM
  // blocked and the second with the old mask back, and both must record an empty mask.
  pthread_sigmask(SIG_BLOCK, &term, &old);
  EXPECT_EQ(open_with_os("https://example.org/?a=1&b=2"), std::nullopt);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  EXPECT_EQ(open_with_os((dir.path / "a file; rm -rf x").string()), std::nullopt);
  // An existing file given as a file: address is still refused, because that scheme is not on the
  // list, and so is a word that the opener could take for an option.
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "/no/such/file", "--help", ""})
    EXPECT_EQ(open_with_os(refused),
              "cannot open `" + std::string(refused) +
                  "`: only http, https and mailto addresses and existing files are opened")
        << refused;
  ::setenv("PATH", old_path.c_str(), 1);
  const std::string expected = "https://example.org/?a=1&b=2|" + (dir.path / "a file; rm -rf x").string() + "|";
  const std::string unblocked = "SigBlk:\t0000000000000000\n";
  // The openers run on their own, so this polls for up to 30 seconds (3000 waits of 10 ms). It
  // watches the mask file because the script writes it after the log: two full mask lines mean
  // both log entries are there too.
  for (int i = 0; i < 3000 && slurp(mask).size() < 2 * unblocked.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(slurp(mask), unblocked + unblocked);
  // Each target arrives as one argument, untouched by any shell.
  EXPECT_TRUE(slurp(log) == expected || slurp(log) == (dir.path / "a file; rm -rf x").string() + "|https://example.org/?a=1&b=2|")
      << slurp(log);
}

TEST(Services, AutomationMembers) {
  test::TempDir dir;
  fs::create_directories(dir.path / "in/a");
  fs::create_directories(dir.path / "out");
  std::ofstream(dir.path / "in/a/b.txt") << "hi";
  // Reads resolve beneath `in` and writes beneath `out`, so the bare name c.txt below lands in
  // `out`.
  AutomationServices s{automation::configure_automation_workspace(dir / "in", dir / "out").value()};
  auto read = s.read_file("a/b.txt");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->first, "b.txt");
  EXPECT_EQ(read->second, bytes("hi"));
  EXPECT_EQ(s.read_file("../x").error(), "automation path rejected: parent traversal is not allowed: `../x`");
  EXPECT_EQ(s.write_file("c.txt", bytes("yo")), std::nullopt);
  EXPECT_EQ(slurp(dir.path / "out/c.txt"), "yo");
  EXPECT_EQ(s.check_method("file.revert", nlohmann::json::object()),
            "automation command `file.revert` is disabled for control clients: it would read the document's own "
            "file again, which no parameter names");
  EXPECT_EQ(s.check_method("image.mode.cmyk", nlohmann::json::object()), std::nullopt);
  // A caller that runs the parameters as they are cannot be given a file; a command a client sends
  // itself runs with its files resolved beneath the roots.
  EXPECT_EQ(
      s.check_method("file.saveACopy", {{"path", "c.png"}}),
      "automation command `file.saveACopy`: parameter `path` names a file, which is resolved beneath the "
      "automation roots only for a command a client sends itself");
  // Admitting returns the parameters rewritten: c.png becomes a full path under the canonical
  // write root, though no such file exists yet, while quality passes through unchanged.
  auto admitted = s.admit_method("file.saveACopy", {{"path", "c.png"}, {"quality", 8}});
  ASSERT_TRUE(admitted) << admitted.error();
  EXPECT_EQ(*admitted,
            (nlohmann::json{{"path", fs::canonical(dir.path / "out").string() + "/c.png"}, {"quality", 8}}));
}

// The control port's saves go through the same writers as the window's: a layered PSD is written by
// bands straight into the file beneath the write root (the same bytes as the in-memory writer), never
// beside it or outside it, and a save that fails leaves what was there.
TEST(Services, AutomationSavesWriteLayeredFilesByBandsBeneathTheRoot) {
  test::TempDir dir;
  fs::create_directories(dir.path / "in");
  // A non-empty folder named taken.psd sits where a later save wants its file, which makes that
  // save fail.
  fs::create_directories(dir.path / "out/taken.psd/x");
  AutomationServices s{automation::configure_automation_workspace(dir / "in", dir / "out").value()};
  doc::Document d = doc::new_document("P", 40, 30, raster::ColorMode::Rgb, raster::SampleType::U8);
  for (const char* name : {"back", "front"})
    d.layers.push_back(doc::new_layer(name, raster::new_surface(doc::layer_pixel_format(d))));
  // The byte comparison below tests the band writer only if this document takes that route, so the
  // test stops here otherwise.
  ASSERT_TRUE(io::psd_writes_by_bands(d));

  auto saved = s.save_document(d, "a.psd");
  ASSERT_TRUE(saved) << saved.error();
  const std::string file = slurp(dir.path / "out/a.psd");
  const std::vector<uint8_t> in_memory = io::save_document(d, "a.psd").value().bytes;
  EXPECT_EQ(file, std::string(in_memory.begin(), in_memory.end()));
  auto reopened = io::open_document("a.psd", std::span<const uint8_t>(in_memory));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->document.layers.size(), 2u);

  ASSERT_TRUE(s.save_document(d, "b.png"));
  EXPECT_EQ(slurp(dir.path / "out/b.png").substr(1, 3), "PNG");

  EXPECT_EQ(s.save_document(d, "../a.psd").error(),
            "automation path rejected: parent traversal is not allowed: `../a.psd`");
  EXPECT_TRUE(s.save_document(d, "taken.psd").error().starts_with("I/O: automation write `taken.psd` failed ("));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path / "out")) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // The exact list shows that the refused and failed saves added nothing to the write root, not
  // even a temporary file.
  EXPECT_EQ(left, (std::vector<std::string>{"a.psd", "b.png", "taken.psd"}));
  // With no write root configured, a save is refused for lack of authority even though the name
  // itself is acceptable.
  AutomationServices reader_only{
      automation::configure_automation_workspace(dir / "in", std::nullopt).value()};
  EXPECT_EQ(reader_only.save_document(d, "c.psd").error(),
            "automation filesystem access is not granted: write authority is absent");
}

}  // namespace
}  // namespace qv::app::services_test
