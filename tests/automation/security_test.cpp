#include "automation/security.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.hpp"
#include <sstream>

#include "automation/budgets.hpp"
#include "engine/catalogue.hpp"

namespace qv::automation::security_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kToken(64, 'a');
const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

using test::TempDir;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string error_text(const auto& r) { return r ? std::string("ok") : r.error().display(); }

TEST(ControlToken, SuppliedTokensAndTheirConflicts) {
  EXPECT_EQ(configure_control_auth(kUpper, std::nullopt).value(),
            "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
  EXPECT_EQ(error_text(configure_control_auth(kToken, "/tmp/x")),
            "use either a control token or a control token file, not both");
  for (const std::string& bad : {kToken + " ", kToken + "\n", kToken.substr(1), std::string(64, 'g'), std::string()})
    EXPECT_EQ(error_text(configure_control_auth(bad, std::nullopt)), kTokenFormatText) << bad;
  auto generated = configure_control_auth(std::nullopt, std::nullopt);
  ASSERT_TRUE(generated);
  EXPECT_EQ(generated->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(generated->size(), 64u);
  EXPECT_NE(*generated, configure_control_auth(std::nullopt, std::nullopt).value());
}

TEST(ControlToken, TokenFilesAreReadTrimmedOrCreatedPrivate) {
  TempDir dir;
  // A missing file in missing folders is created with the fresh token, owner-only.
  const std::string made = dir / "a/b/token";
  auto created = configure_control_auth(std::nullopt, made);
  ASSERT_TRUE(created) << created.error().display();
  EXPECT_EQ(slurp(made), *created + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(made.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(configure_control_auth(std::nullopt, made).value(), *created);  // reused next time

  struct Case {
    std::string content;
    std::string expect;  // the token, or the error text
  };
  const Case cases[] = {
      {kUpper + "\r\n", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"},
      {"\xE3\x80\x80 " + kToken + "\t\xC2\xA0", kToken},  // Unicode white space is trimmed
      {"", std::string(kTokenFormatText)},
      {" \n ", std::string(kTokenFormatText)},
      {"\xEF\xBB\xBF" + kToken, std::string(kTokenFormatText)},  // a byte-order mark is no white space
      {kToken + "\nsecond", std::string(kTokenFormatText)},
  };
  for (const Case& c : cases) {
    const std::string path = dir / "t";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(configure_control_auth(std::nullopt, path).value_or(error_text(configure_control_auth(std::nullopt, path))),
              c.expect)
        << c.content;
    EXPECT_EQ(slurp(path), c.content);  // never replaced
  }
  std::ofstream(dir / "bad", std::ios::binary) << "\xff\xfe";
  ::chmod((dir / "bad").c_str(), 0600);
  EXPECT_TRUE(error_text(configure_control_auth(std::nullopt, dir / "bad")).starts_with("I/O: " + (dir / "bad") + ": "));
  EXPECT_TRUE(error_text(configure_control_auth(std::nullopt, dir.path.string())).starts_with("I/O: "));
  // A token that other users can read or change is no secret: the file is refused, and left as it is.
  for (const mode_t mode : {0644, 0604, 0620}) {
    const std::string open_file = dir / "open";
    std::ofstream(open_file, std::ios::binary | std::ios::trunc) << kToken << "\n";
    ASSERT_EQ(::chmod(open_file.c_str(), mode), 0);
    EXPECT_EQ(error_text(configure_control_auth(std::nullopt, open_file)),
              "control token file " + open_file +
                  " can be read or changed by other users; make it readable by its owner only (chmod 600)")
        << mode;
    EXPECT_EQ(slurp(open_file), kToken + "\n");
  }
  // A FIFO is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(error_text(configure_control_auth(std::nullopt, dir / "fifo")).starts_with("I/O: "));
}

TEST(ControlToken, HandshakeAcceptsOnlyTheExactTokenInParams) {
  struct Case {
    std::string line;
    bool accepted;
    json id;
  };
  const std::string good = R"("params":{"token":")" + kToken + R"(","extra":1})";
  const Case cases[] = {
      {R"({"id":7,"method":"auth",)" + good + "}\n", true, 7},
      {R"({"id":[1],"method":"auth",)" + good + "}  \r\n", true, json::array({1})},
      {R"({"id":7,"method":"Auth",)" + good + "}", false, 7},
      {R"({"id":7,"method":"auth","token":")" + kToken + R"("})", false, 7},
      {R"({"method":"auth","params":{"token":")" + std::string(64, 'A') + R"("}})", false, nullptr},
      {R"({"method":"auth","params":{"token":")" + kToken + R"(x"}})", false, nullptr},
      {"{", false, nullptr},
      {R"([{"id":3}])", false, nullptr},
      {R"({"id":"x","method":"auth",)" + good + "} junk", false, nullptr},
  };
  for (const Case& c : cases) {
    AuthCheck check = check_auth_request(c.line, kToken);
    EXPECT_EQ(check.authenticated, c.accepted) << c.line;
    EXPECT_EQ(check.reply["id"], c.id) << c.line;
    if (c.accepted)
      EXPECT_EQ(check.reply, (json{{"id", c.id}, {"ok", true}, {"result", {{"authenticated", true}}}}));
    else
      EXPECT_EQ(check.reply, (json{{"error", "authentication required"}, {"id", c.id}, {"ok", false}}));
  }
}

TEST(AutomationPaths, RulesInTheirOrder) {
  struct Case {
    const char* path;
    const char* reason;  // null: accepted
  };
  const Case cases[] = {
      {"", "path is empty"},
      {"dir\\a.png", "alternate separators are not allowed; use `/`"},
      {"C:\\x", "alternate separators are not allowed; use `/`"},
      {"/a.png", "absolute paths are not allowed"},
      {"/C:", "absolute paths are not allowed"},
      {"C:/a.png", "drive, device and stream prefixes are not allowed"},
      {"a.png:stream", "drive, device and stream prefixes are not allowed"},
      {"../a.png", "parent traversal is not allowed"},
      {"dir/..", "parent traversal is not allowed"},
      {"./a.png", "`.` path components are not allowed"},
      {"a//b.png", "empty path components are not allowed"},
      {"dir/", "empty path components are not allowed"},
      {"a.", "path components ending in a dot or space are not allowed"},
      {"dir./x.png", "path components ending in a dot or space are not allowed"},
      {"...", "path components ending in a dot or space are not allowed"},
      {"con", "reserved device names are not allowed"},
      {"CON.txt", "reserved device names are not allowed"},
      {"con.tar.gz", "reserved device names are not allowed"},
      {"aux.png", "reserved device names are not allowed"},
      {"com9.png", "reserved device names are not allowed"},
      {"lpt5.txt", "reserved device names are not allowed"},
      {"clock$", "reserved device names are not allowed"},
      {"conout$.log", "reserved device names are not allowed"},
      {"COM0", nullptr},
      {"LPT0", nullptr},
      {"lpt10", nullptr},
      {"console", nullptr},
      {"coma", nullptr},
      {"CON$", nullptr},
      {"con .txt", nullptr},
      {".hidden", nullptr},
      {"a..b", nullptr},
      {"a b.png", nullptr},
      {"a\xE3\x80\x80", nullptr},
      {"dir/sub/a.png", nullptr},
  };
  // The file calls would see only the part before a NUL byte: control bytes are refused anywhere.
  for (const std::string& path : {std::string("k.png\0.tif", 10), std::string("a\nb.png"), std::string("x/\x7f.png")}) {
    EXPECT_EQ(error_text(validate_automation_path(path)),
              "automation path rejected: control characters are not allowed: `" + path + "`");
  }
  for (const Case& c : cases) {
    auto r = validate_automation_path(c.path);
    if (!c.reason) {
      EXPECT_EQ(r.value_or("refused"), c.path);
    } else {
      EXPECT_EQ(error_text(r), std::string("automation path rejected: ") + c.reason + ": `" + c.path + "`");
    }
  }
}

struct Workspace : ::testing::Test {
  TempDir dir;
  AutomationWorkspace ws;
  void SetUp() override {
    fs::create_directories(dir.path / "in/sub");
    fs::create_directories(dir.path / "out");
    std::ofstream(dir / "secret") << "outside";
    std::ofstream(dir / "in/sub/a.png") << "pixels";
    fs::create_symlink(dir.path / "secret", dir.path / "in/link-out");
    fs::create_symlink("sub/a.png", dir.path / "in/link-in");
    ASSERT_EQ(::mkfifo((dir / "in/fifo").c_str(), 0600), 0);
    ws = configure_automation_workspace(dir / "in", dir / "out").value();
  }
  std::vector<std::string> out_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir.path / "out"))
      names.push_back(e.path().lexically_relative(dir.path / "out").string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Workspace, ReadsStayBeneathTheReadRoot) {
  EXPECT_EQ(read_automation_file(ws, "sub/a.png").value(), (std::vector<uint8_t>{'p', 'i', 'x', 'e', 'l', 's'}));
  EXPECT_TRUE(read_automation_file(ws, "link-in"));
  struct Case {
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"../secret", "automation path rejected: parent traversal is not allowed: `../secret`"},
      {"link-out", "I/O: automation read `link-out` failed (PermissionDenied): a path led outside of the filesystem"},
      {"sub", "automation read path is not a regular file: `sub`"},
      {"fifo", "automation read path is not a regular file: `fifo`"},
      {"nope.png",
       "I/O: automation read `nope.png` failed (NotFound): No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_text(read_automation_file(ws, c.path)), c.error) << c.path;
  EXPECT_EQ(error_text(read_automation_file({}, "a.png")),
            "automation filesystem access is not granted: read authority is absent");
  EXPECT_EQ(error_text(read_automation_file({}, "../a.png")),
            "automation path rejected: parent traversal is not allowed: `../a.png`");  // rules come first
}

TEST_F(Workspace, WritesReplaceWhollyAndLeaveNoTemporaryFile) {
  const std::vector<uint8_t> bytes = {1, 2, 3};
  ASSERT_TRUE(write_automation_file(ws, "a.png", bytes));
  EXPECT_EQ(slurp(dir.path / "out/a.png"), "\x01\x02\x03");
  ASSERT_TRUE(write_automation_file(ws, "a.png", std::vector<uint8_t>{9}));
  EXPECT_EQ(slurp(dir.path / "out/a.png"), "\x09");
  EXPECT_EQ(error_text(write_automation_file(ws, "new/a.png", bytes)),
            "I/O: automation write `new/a.png` failed (NotFound): No such file or directory (os error 2)");
  // A folder in the target's place makes the rename fail; the temporary file goes again.
  fs::create_directories(dir.path / "out/taken/x");
  EXPECT_TRUE(error_text(write_automation_file(ws, "taken", bytes)).starts_with("I/O: automation write `taken` failed ("));
  // A link planted inside the write root never carries a write outside it.
  fs::create_symlink(dir.path, dir.path / "out/up");
  EXPECT_EQ(error_text(write_automation_file(ws, "up/secret", bytes)),
            "I/O: automation write `up/secret` failed (PermissionDenied): a path led outside of the filesystem");
  EXPECT_EQ(slurp(dir.path / "secret"), "outside");
  EXPECT_EQ(out_entries(), (std::vector<std::string>{"a.png", "taken", "taken/x", "up"}));
  EXPECT_EQ(error_text(write_automation_file({}, "a.png", bytes)),
            "automation filesystem access is not granted: write authority is absent");
}

// A writer that fills the file itself: what it wrote lands whole, and its failure is the write's,
// leaving the old file and no temporary file behind.
TEST_F(Workspace, FilledWritesLandWholeOrNotAtAll) {
  auto fill_with = [](std::string text, bool fail) {
    return [text, fail](int fd) -> base::IoResult {
      if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return base::unexpected(base::IoError::from_errno());
      if (fail) return base::unexpected(base::IoError{std::make_error_code(std::errc::no_space_on_device), "disk full"});
      return {};
    };
  };
  ASSERT_TRUE(write_automation_file_with(ws, "f.psd", fill_with("first", false)));
  EXPECT_EQ(slurp(dir.path / "out/f.psd"), "first");
  EXPECT_EQ(error_text(write_automation_file_with(ws, "f.psd", fill_with("second", true))),
            "I/O: automation write `f.psd` failed (StorageFull): disk full");
  EXPECT_EQ(slurp(dir.path / "out/f.psd"), "first");
  EXPECT_EQ(out_entries(), (std::vector<std::string>{"f.psd"}));
}

TEST(AutomationRoots, ConfigurationErrors) {
  TempDir dir;
  std::ofstream(dir / "file") << "x";
  EXPECT_EQ(error_text(configure_automation_workspace(std::string(), std::nullopt)), "automation read root is empty");
  EXPECT_EQ(error_text(configure_automation_workspace(std::nullopt, std::string())), "automation write root is empty");
  EXPECT_EQ(error_text(configure_automation_workspace(dir / "file", std::nullopt)),
            "I/O: cannot open automation read root `" + (dir / "file") + "`: Not a directory (os error 20)");
  auto none = configure_automation_workspace(std::nullopt, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->read_root);
  EXPECT_FALSE(none->write_root);
}

TEST(CommandPolicy, FixedRules) {
  struct Case {
    const char* id;
    json params;
    bool allowed;
  };
  const Case cases[] = {
      {"file.openAs", json::object(), false},
      {"file.saveAs", json::object(), false},
      {"file.placeEmbedded", json::object(), false},
      {"file.", json::object(), false},
      {"file.new", json::object(), true},
      {"file.closeAll", json::object(), true},
      {"file.export.exportPreferences", json::object(), true},
      {"file.export.exportAs", json::object(), true},
      {"file.export.exportAs", {{"path", "/etc/x.png"}}, false},
      {"layer.smartObjects.convertToSmartObject", json::object(), true},
      {"layer.smartObjects.exportContents", json::object(), false},
      {"layer.smartObjects.", json::object(), false},
      {"layer.videoLayers.newVideoLayerFromFile", json::object(), false},
      {"layer.videoLayers.deleteFrame", json::object(), true},
      {"layer.exportAs", {{"path", "anything"}}, false},
      {"layer.exportAs", {{"path", ""}}, true},
      {"layer.exportAs", {{"path", 3}}, true},
      {"layer.exportAs", json::object(), true},
      {"edit.assignProfile", {{"profile", "sRGB IEC61966-2.1"}}, true},
      {"edit.assignProfile", {{"profile", "Display.ICM"}}, false},
      {"edit.assignProfile", {{"profile", "x/y"}}, false},
      {"edit.assignProfile", {{"profile", "C:"}}, false},
      {"edit.assignProfile", {{"profile", "working"}}, false},
      {"edit.assignProfile", {{"profile", "working-rgb"}}, false},
      {"view.gamutWarning", {{"profile", "working"}}, true},
      {"prefs.set", {{"path", "colorSettings.workingRgb"}}, false},
      {"prefs.set", {{"path", "colorSettingsX"}}, true},
      {"prefs.set", {{"values", {{"scriptEvents", json::object()}}}}, false},
      {"image.mode.duotone", json::object(), true},
      {"edit.colorSettings", {{"x", 1}}, false},
      {"filter.distort.displace", json::array({"mapPath"}), true},  // no members to look at
  };
  for (const Case& c : cases) {
    auto r = check_ambient_path_command(c.id, c.params);
    EXPECT_EQ(r.has_value(), c.allowed) << c.id << " " << c.params.dump();
    if (!r) {
      EXPECT_EQ(r.error().display(), ambient_path_refusal(c.id));
    }
  }
  EXPECT_EQ(ambient_path_refusal("file.openAs"),
            "automation command `file.openAs` uses ambient filesystem paths and is disabled; use capability-scoped "
            "document methods");
}

TEST(CommandPolicy, ControlPortAlsoRefusesCatalogueFileMembersAndModes) {
  auto run = [](engine::Engine&, const json&) -> engine::CommandResult { return json(nullptr); };
  auto catalogue = engine::make_catalogue({
      {"plugin.install", "Install", {}, R"({"path":text,"data":base64,"name":str})", nullptr, run, std::nullopt, false},
      {"layer.import", "Import", {}, R"({"files":[text],"mode":"a|b"})", nullptr, run, std::nullopt, false},
      {"export.batch", "Batch", {}, R"({"outputFolder":text,"nested":{"path":text}})", nullptr, run, std::nullopt, false},
      {"file.new", "New", {}, R"({"profile":"<.icc path>","name":str})", nullptr, run, std::nullopt, false},
      {"prefs.get", "Get", {}, R"({"path":"section.key"?})", nullptr, run, std::nullopt, false},
      {"prefs.reset", "Reset", {}, R"({"path":"section|section.key"?})", nullptr, run, std::nullopt, false},
      {"edit.defineCustomShape", "Define", {}, R"({"name":text,"path":"work|<saved path name>"?})", nullptr, run,
       std::nullopt, false},
      {"gradient.import", "Import", {}, R"({"path":".grd file"?,"outputDir":"<folder>"})", nullptr, run, std::nullopt,
       false},
  });
  struct Case {
    const char* id;
    json params;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin.install", {{"path", "/tmp/x.wasm"}}, false},
      {"plugin.install", {{"data", "AGFzbQ=="}, {"path", ""}}, true},
      {"layer.import", {{"files", {"a.png"}}}, false},
      {"layer.import", {{"files", json::array()}, {"mode", "a"}}, true},
      {"export.batch", {{"outputFolder", "out"}}, false},
      {"export.batch", {{"nested", {{"path", "x"}}}}, true},  // only top-level members name files
      {"file.new", {{"name", "x"}}, true},
      {"image.mode.values", json::object(), false},
      {"image.mode", json::object(), true},
      {"prefs.set", {{"path", "plugIns.additionalPluginsFolder"}, {"value", "/tmp"}}, false},
      {"prefs.set", {{"path", "plugIns"}, {"value", {{"additionalPluginsFolder", "/tmp"}}}}, false},
      {"prefs.set", {{"values", {{"plugIns.additionalPluginsFolder", "/tmp"}}}}, false},
      {"prefs.set", {{"path", "general.autosavePath"}, {"value", "x"}}, true},  // a dotted path is no file
      {"prefs.set", {{"path", "colorSettings"}}, false},
      {"prefs.get", {{"path", "plugIns.additionalPluginsFolder"}}, true},  // preference paths, not files
      {"prefs.reset", {{"path", "performance"}}, true},
      // Judged by what the member means: the name of a path in the document is no file.
      {"edit.defineCustomShape", {{"path", "work"}}, true},
      {"edit.defineCustomShape", {{"path", "../../etc/passwd"}}, true},
      {"gradient.import", {{"path", "a.grd"}}, false},
      {"gradient.import", {{"outputDir", "x"}}, false},
      // The flame follows a path of the document by its name; Displace's map path is a file.
      {"filter.render.flame", {{"path", "Path 1"}}, true},
      {"filter.distort.displace", {{"mapPath", "/etc/passwd"}}, false},
      {"filter.distort.displace", {{"mapDocument", 0}}, true},
      // A vector path record is an object, no file: the Pen commits through these in driven frames too.
      {"path.set", {{"name", "work"}, {"path", {{"subpaths", json::array()}}}}, true},
      {"layer.vectorMask.edit", {{"path", {{"subpaths", json::array()}}}}, true},
      {"shape.create", {{"kind", "path"}, {"path", {{"subpaths", json::array()}}}}, true},
  };
  for (const Case& c : cases) {
    auto r = check_control_command(catalogue.get(), c.id, c.params);
    EXPECT_EQ(r.has_value(), c.allowed) << c.id << " " << c.params.dump();
    if (!r) {
      EXPECT_EQ(r.error().display(), ambient_path_refusal(c.id));
    }
  }
  EXPECT_EQ(file_members_of_synopsis(R"({"path":text,"a":{"file":x},"mapPath":str,"profile":"<.icc path>"})"),
            (std::vector<std::string>{"path", "mapPath"}));
  EXPECT_EQ(file_members_of_synopsis(R"({"name":str,"path":{…},"maskPath":{"subpaths":[]}?,"file":str})"),
            (std::vector<std::string>{"file"}));
}

TEST(ReplyBudget, OversizeRepliesAreReplacedKeepingTheId) {
  const json small = {{"id", 4}, {"ok", true}, {"result", "x"}};
  EXPECT_EQ(reply_line(small), "{\"id\":4,\"ok\":true,\"result\":\"x\"}\n");
  const json big = {{"id", 9}, {"ok", true}, {"result", std::string(kMaxReplyLineBytes, 'x')}};
  EXPECT_EQ(reply_line(big),
            "{\"error\":\"response exceeds 8388608 bytes; operation may have completed\",\"id\":9,\"ok\":false}\n");
  // Exactly at the limit passes: the text is one byte under it, the line feed makes it whole.
  const std::string prefix = R"({"id":1,"ok":true,"result":")";
  const json exact = {{"id", 1}, {"ok", true}, {"result", std::string(kMaxReplyLineBytes - prefix.size() - 3, 'y')}};
  EXPECT_EQ(reply_line(exact).size(), kMaxReplyLineBytes);
  // A huge id cannot even go into the replacement: the fixed line.
  const json huge_id = {{"id", std::string(kMaxReplyLineBytes, 'i')}, {"ok", true}};
  EXPECT_EQ(reply_line(huge_id), std::string(kBudgetExceededLine) + "\n");
}

}  // namespace
}  // namespace qv::automation::security_test
