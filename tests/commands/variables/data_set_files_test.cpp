// Data sets from a delimited table and one file per data set: header and name column, default names,
// blank lines, visibility cells, refusals; the export's names, selection, folders, and the names that
// must not leave the folder or overwrite each other.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/engine_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::commands::data_set_files_test {
namespace {

using namespace engine;
using namespace engine::testing;
using nlohmann::json;
namespace fs = std::filesystem;

// Holds the engine and its temporary folder together, so the files live as long as the test's
// engine. It defines one variable of each kind, which lets a table column be read as text, as a
// picture path or as visibility.
struct Card {
  Engine e;
  test::TempDir dir;
  Card() {
    doc::Document d = doc::new_document("card.psd", 16, 8, raster::ColorMode::Rgb, raster::SampleType::U8);
    d.layers.push_back(doc::new_layer("Title", raster::new_surface(doc::layer_pixel_format(d))));
    d.layers.push_back(doc::new_layer("Logo", raster::new_surface(doc::layer_pixel_format(d))));
    // Taking the title's id as one less than the logo's works because the two layers are created
    // one directly after the other; creating another layer between them would break it. Both ids
    // are read before the document is moved into the engine.
    const doc::LayerId title = d.layers.back().id - 1, logo = d.layers.back().id;
    e = engine_with(std::move(d));
    // A constructor can't use the ASSERT macros, so a failed definition is recorded and the test
    // goes on.
    EXPECT_TRUE(run(e, "image.variables.define",
                    {{"defs", {{{"name", "title"}, {"layer", title}, {"type", "text"}},
                               {{"name", "logo"}, {"layer", logo}, {"type", "pixel"}},
                               {{"name", "shown"}, {"layer", logo}, {"type", "visibility"}}}}}));
  }
  // Binary mode keeps the line endings as written, which the CRLF cases need. The stream is a
  // temporary, so the file is closed before the path is returned; each call overwrites the same
  // file.
  std::string table(const std::string& text) {
    const std::string path = dir / "table.csv";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  const std::vector<doc::DataSet>& sets() const { return doc_of(e).variables.data_sets; }
};

// Mixes CRLF and LF endings, an empty line, a line of spaces and quoted cells in one table, and
// expects two data sets from it.
TEST(ImportDataSets, HeaderNamesAndValues) {
  Card c;
  auto r = run(c.e, "file.import.variableDataSets",
               {{"path", c.table("dataset,title,logo\r\nSpring,Hello,a.png\n\n  \n,\"Bye, \"\"you\"\"\",b.png\n")}});
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(result_json(r), json({{"imported", 2}}));
  ASSERT_EQ(c.sets().size(), 2u);
  EXPECT_EQ(c.sets()[0].name, "Spring");
  // The default name counts data rows and not lines: the unnamed row is the fifth line of the file
  // but the second data set.
  EXPECT_EQ(c.sets()[1].name, "Data Set 2");
  // The name column isn't stored as a value, and the logo's cell becomes a pixels value because of
  // its variable's kind, with the path kept as written.
  EXPECT_EQ(c.sets()[0].values, (std::vector<doc::DataValue>{{"title", {doc::VarValue::Text{"Hello"}}},
                                                             {"logo", {doc::VarValue::Pixels{"a.png"}}}}));
  EXPECT_EQ(std::get<doc::VarValue::Text>(c.sets()[1].values[0].value.value).value, "Bye, \"you\"");
  // Neither defining the variables nor importing the sets adds an undo step.
  EXPECT_EQ(slot_of(c.e).history.undo.size(), 0u);
}

TEST(ImportDataSets, NameColumnRulesAndVisibilityCells) {
  struct Case {
    std::string text, delimiter;
    std::vector<std::string> names;
  };
  // "DataSet" names the column in any letter case, and so does an empty header, but " dataset"
  // with a leading space doesn't, so those rows get numbered names. Blank lines use up no number,
  // a header alone gives no sets, and of the delimiter "\tignored" only the tab counts.
  const Case cases[] = {
      {"DataSet;title\nA;x\n", ";", {"A"}},
      {" dataset,title\nA,x\nB,y\n", ",", {"Data Set 1", "Data Set 2"}},
      {",title\nA,x\n", ",", {"A"}},
      {"title\nx\n\ny\n", ",", {"Data Set 1", "Data Set 2"}},
      {"title,logo\n", ",", {}},
      {"dataset\tshown\nÉté\tyes\n", "\tignored", {"Été"}},
  };
  for (const Case& k : cases) {
    // A fresh document for each table keeps the sets of one case out of the next one's names.
    Card c;
    auto r = run(c.e, "file.import.variableDataSets", {{"path", c.table(k.text)}, {"delimiter", k.delimiter}});
    ASSERT_TRUE(r) << r.error().text();
    std::vector<std::string> got;
    for (const auto& s : c.sets()) got.push_back(s.name);
    EXPECT_EQ(got, k.names) << k.text;
  }
  Card c;
  // The accepted words are yes, on, 1 and visible, in any letter case and with spaces around them.
  // The quoted empty cell is still a row, because its line isn't blank.
  ASSERT_TRUE(run(c.e, "file.import.variableDataSets",
                  {{"path", c.table("shown\nYES\n On \n1\nVisible\n0\noff\nno\nhidden\n\"\"\n2\n")}}));
  std::vector<bool> shown;
  // A set without values counts as false here, so the false entries hold whether a cell is stored
  // as hidden or left out.
  for (const auto& s : c.sets()) shown.push_back(s.values.empty() ? false : std::get<doc::VarValue::Visibility>(s.values[0].value.value).value);
  EXPECT_EQ(shown, (std::vector<bool>{true, true, true, true, false, false, false, false, false, false}));
}

TEST(ImportDataSets, Refusals) {
  Card c;
  // Blank lines alone are refused as empty, whereas a header without rows imports zero sets.
  auto empty = run(c.e, "file.import.variableDataSets", {{"path", c.table("\n  \n\r\n")}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "invalid parameters for `file.import.variableDataSets`: empty CSV");
  auto missing = run(c.e, "file.import.variableDataSets", {{"path", c.dir / "none.csv"}});
  ASSERT_FALSE(missing);
  // Only the start is compared, which leaves the reason after the colon open.
  EXPECT_TRUE(missing.error().text().starts_with("read `" + (c.dir / "none.csv") + "`: ")) << missing.error().text();
  auto no_path = run(c.e, "file.import.variableDataSets", json::object());
  ASSERT_FALSE(no_path);
  EXPECT_EQ(no_path.error().text(), "invalid parameters for `file.import.variableDataSets`: need `path`");
  EXPECT_TRUE(c.sets().empty());
}

TEST(ExportDataSets, OneFilePerDataSetNamedByThePattern) {
  Card c;
  // The names are chosen to collide and to contain a slash, since both end up in file names.
  ASSERT_TRUE(run(c.e, "image.variables.dataSets",
                  {{"dataSets", {{{"name", "Spring"}}, {{"name", "Winter/2"}}, {{"name", "Spring"}}}}}));
  // Neither folder exists yet, so the export has to create the whole chain.
  const std::string out = c.dir / "out/nested";
  auto r = run(c.e, "file.export.dataSetsAsFiles", {{"dir", out}, {"naming", "{document}_{index}_{name}"}});
  ASSERT_TRUE(r) << r.error().text();
  // `{document}` drops the extension of "card.psd", `{index}` starts at 1 and is padded to three
  // digits, and the slash in "Winter/2" becomes an underscore.
  EXPECT_EQ(result_json(r)["files"], json({out + "/card_001_Spring.png", out + "/card_002_Winter_2.png",
                                           out + "/card_003_Spring.png"}));
  EXPECT_EQ(result_json(r)["count"], 3);
  for (const auto& f : result_json(r)["files"]) EXPECT_TRUE(fs::is_regular_file(f.get<std::string>())) << f;

  auto one = run(c.e, "file.export.dataSetsAsFiles",
                 {{"dir", out}, {"dataSets", {"Winter/2", 7}}, {"naming", "{index}"}, {"format", "jpg"}});
  ASSERT_TRUE(one) << one.error().text();
  // The index counts the selected sets: "Winter/2" is second in the document but gets 001. The 7
  // in the selection is no name and is skipped.
  EXPECT_EQ(result_json(one)["files"], json({out + "/001.jpg"}));

  // Two data sets of one name no longer overwrite each other; the second gets a suffix.
  auto same = run(c.e, "file.export.dataSetsAsFiles", {{"dir", out}, {"dataSets", {"Spring"}}});
  ASSERT_TRUE(same) << same.error().text();
  // One name selects both sets that carry it, and the default pattern is the name alone, so the
  // second file needs the suffix.
  EXPECT_EQ(result_json(same)["files"], json({out + "/Spring.png", out + "/Spring_2.png"}));
  // Exporting works through the sets without marking one as applied in the open document.
  EXPECT_TRUE(doc_of(c.e).variables.active == std::nullopt);
}

TEST(ExportDataSets, NamesStayInsideTheFolder) {
  Card c;
  ASSERT_TRUE(run(c.e, "image.variables.dataSets", {{"dataSets", {{{"name", "A"}}}}}));
  const std::string out = c.dir / "out";
  auto r = run(c.e, "file.export.dataSetsAsFiles", {{"dir", out}, {"naming", "../../escaped/{name}"}});
  ASSERT_TRUE(r) << r.error().text();
  const std::string file = result_json(r)["files"][0];
  // The parent must be exactly the chosen folder, so the separators in the pattern may not create
  // subfolders either.
  EXPECT_EQ(fs::path(file).parent_path(), fs::path(out));
  EXPECT_TRUE(fs::is_regular_file(file));
  // This is where the pattern would lead if followed literally: two levels up from "out" is the
  // parent of the temporary folder.
  EXPECT_FALSE(fs::exists(c.dir.path.parent_path() / "escaped"));
  // The format becomes the file extension, so it is refused when it holds a path instead of being
  // cleaned up like a name.
  auto bad_format = run(c.e, "file.export.dataSetsAsFiles", {{"dir", out}, {"format", "png/../../x"}});
  ASSERT_FALSE(bad_format);
  EXPECT_NE(bad_format.error().text().find("is no file extension"), std::string::npos);

  // An empty selection doesn't mean "everything"; it fails with the same message as a selection
  // that matches no set. Leaving `dataSets` out is what exports them all.
  for (const json& p : {json{{"dir", out}, {"dataSets", json::array()}}, json{{"dir", out}, {"dataSets", {"Z"}}}}) {
    auto none = run(c.e, "file.export.dataSetsAsFiles", p);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text(), "invalid parameters for `file.export.dataSetsAsFiles`: no data sets to export");
  }
}

}  // namespace
}  // namespace qv::commands::data_set_files_test
