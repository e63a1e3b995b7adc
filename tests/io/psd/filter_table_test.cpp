// Smart-filter parameters to PSD filter descriptors: defaults, rounding and saturation of longs, the
// refusals, and the Levels and Curves adjustment lists.
#include "io/psd/filter_table.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "io/psd/adjustment_list.hpp"
#include "io/psd/desc_text.hpp"

namespace qv::io::psd_filter_table_test {
namespace {

using nlohmann::json;
using test::desc_text;

// The descriptor's text form, "none" for no descriptor, or "refused: {reason}".
std::string filter_text(std::string_view command, const char* params) {
  // Three outcomes are kept apart: a missing row, a refusal carried as the error, and success
  // without a descriptor. That last one is the inner optional being empty, so both layers have to
  // be tested before the double dereference.
  const SmartFilterRow* row = smart_filter_row_by_command(command);
  if (!row) return "no row";
  const auto d = build_filter_descriptor(*row, json::parse(params));
  if (!d) return "refused: " + d.error();
  return *d ? desc_text(**d) : "none";
}

TEST(PsdFilterTable, ParametersBecomeFilterItems) {
  struct Case {
    std::string_view command;
    const char* params;
    std::string expected;
  };
  // Mistyped values fall back to the default: the string "12" leaves a radius of 1, and
  // monochromatic 1 is not true. Enum names are case-sensitive, so "Gaussian" gives Unfr. Longs
  // round halves away from zero, 44.5 to 45 and -44.5 to -45, and saturate at the 32-bit limits.
  // An array as parameters means defaults for the blur, whereas Curves refuses the number 5. For
  // Shadows/Highlights, layer and __kind do not count as settings, but amount does.
  const Case cases[] = {
      {"filter.blur.gaussianBlur", "{}", "GsnB{Rds =1#Pxl}"},
      {"filter.blur.gaussianBlur", R"({"radius": 12})", "GsnB{Rds =12#Pxl}"},
      {"filter.blur.gaussianBlur", R"({"radius": "12"})", "GsnB{Rds =1#Pxl}"},
      {"filter.blur.gaussianBlur", "[1, 2]", "GsnB{Rds =1#Pxl}"},
      {"filter.blur.boxBlur", R"({"radius": 5000})", "boxblur{Rds =5000#Pxl}"},
      {"filter.other.highPass", "{}", "HghP{Rds =1#Pxl}"},
      {"filter.other.maximum", R"({"preserve": "squareness"})", "Mxm {Rds =1#Pxl}"},
      {"filter.blur.motionBlur", R"({"angle": 44.5})", "MtnB{Angl=45L Dstn=10#Pxl}"},
      {"filter.blur.motionBlur", R"({"angle": -44.5})", "MtnB{Angl=-45L Dstn=10#Pxl}"},
      {"filter.blur.motionBlur", R"({"angle": 1e12, "distance": 3})", "MtnB{Angl=2147483647L Dstn=3#Pxl}"},
      {"filter.blur.motionBlur", R"({"angle": -1e300})", "MtnB{Angl=-2147483648L Dstn=10#Pxl}"},
      {"filter.sharpen.unsharpMask", "{}", "UnsM{Amnt=50#Prc Rds =1#Pxl Thsh=0L}"},
      {"filter.noise.addNoise", R"({"distribution": "gaussian", "monochromatic": true, "seed": 7.6})",
       "AdNs{Dstr=Dstr.Gsn  Nose=12.5#Prc Mnch=true FlRs=8L}"},
      {"filter.noise.addNoise", R"({"distribution": "Gaussian", "monochromatic": 1})",
       "AdNs{Dstr=Dstr.Unfr Nose=12.5#Prc Mnch=false FlRs=0L}"},
      {"filter.pixelate.mosaic", R"({"cellSize": 4})", "Msc {ClSz=4#Pxl}"},
      {"filter.stylize.emboss", "{}", "Embs{Angl=135L Hght=3L Amnt=100L}"},
      {"image.adjustments.shadowsHighlights", R"({"layer": 3, "__kind": "x"})", "none"},
      {"image.adjustments.shadowsHighlights", "null", "none"},
      {"image.adjustments.shadowsHighlights", R"({"amount": 35})",
       "refused: only default Shadows/Highlights settings are written to PSD"},
      {"filter.noise.median", R"({"radius": 3, "preserve": "roundness"})",
       "refused: \u201cpreserve roundness\u201d has no Dorarezoz equivalent"},
      {"image.adjustments.levels", R"({"inBlack": 10})", "Lvls{Adjs=[LvlA{Chnl=ref(Chnl:Chnl.Cmps) Inpt=[10L, 255L] Gmm =1}]}"},
      {"image.adjustments.curves", "5", "refused: parameters are not an object"},
      {"filter.blur.radialBlur", "{}", "no row"},
      {"Filter.blur.gaussianBlur", "{}", "no row"},
  };
  for (const Case& c : cases) EXPECT_EQ(filter_text(c.command, c.params), c.expected) << c.command << " " << c.params;
}

TEST(PsdFilterTable, IdentitiesFindTheirRow) {
  // For a four-character class the id is its characters read as a big-endian number: "GsnB" is
  // 0x47736E42, or 1198747202. The trailing space of "Mnm " is part of that number. Longer class
  // names such as boxblur have a small id instead, so the id cannot be derived from the class in
  // general.
  EXPECT_EQ(smart_filter_row_by_class("GsnB")->filter_id, 1198747202);
  EXPECT_EQ(smart_filter_row_by_class("Mnm ")->filter_id, 1299082528);
  EXPECT_EQ(smart_filter_row_by_class("Crvs")->filter_id, 1131574899);
  EXPECT_EQ(smart_filter_row_by_class("boxblur")->filter_id, 840);
  EXPECT_EQ(smart_filter_row_by_id(781)->command, "image.adjustments.shadowsHighlights");
  EXPECT_EQ(smart_filter_row_by_class("adaptCorrect")->display_name, "Shado&ws/Highlights...");
  EXPECT_EQ(smart_filter_row_by_id(0), nullptr);
  // Comparing addresses rather than contents also proves the keys unique: if two rows shared a
  // command, class or id, the lookup could return just one of them and the other row would fail
  // here.
  for (const SmartFilterRow& row : smart_filter_table) {
    EXPECT_EQ(smart_filter_row_by_command(row.command), &row);
    EXPECT_EQ(smart_filter_row_by_class(row.class_id), &row);
    EXPECT_EQ(smart_filter_row_by_id(row.filter_id), &row);
  }
}

std::string list_text(const char* params, bool curves) {
  // The flag picks the format, false for Levels and true for Curves, and with it the accepted
  // settings: points is refused by Levels and gamma by Curves.
  const auto list = write_adjustment_list(json::parse(params), curves);
  return list ? desc_text(psd::DescValue{*list}) : "refused: " + list.error();
}

TEST(PsdAdjustmentList, LevelsChannels) {
  // Entries follow a fixed channel order, not the order of the text: green comes before blue
  // although blue is written first. A channel whose value is not an object, like blue at 5, still
  // gets an entry with defaults, while {} gives none at all. Otpt appears in the cases that set an
  // output value. Rounding is away from zero, -3.5 to -4. The refusal names alpha because
  // nlohmann::json keeps object keys sorted, so it precedes brightness and gamma.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"inBlack": 10, "gamma": 1.2})", "[LvlA{Chnl=ref(Chnl:Chnl.Cmps) Inpt=[10L, 255L] Gmm =1.2}]"},
      {R"({"outWhite": 240})", "[LvlA{Chnl=ref(Chnl:Chnl.Cmps) Inpt=[0L, 255L] Gmm =1 Otpt=[0L, 240L]}]"},
      {R"({"red": {"inWhite": 200.5}})", "[LvlA{Chnl=ref(Chnl:Chnl.Rd  ) Inpt=[0L, 201L] Gmm =1}]"},
      {R"({"blue": 5, "green": {"outBlack": 4}})",
       "[LvlA{Chnl=ref(Chnl:Chnl.Grn ) Inpt=[0L, 255L] Gmm =1 Otpt=[4L, 255L]}, "
       "LvlA{Chnl=ref(Chnl:Chnl.Bl  ) Inpt=[0L, 255L] Gmm =1}]"},
      {R"({"inBlack": -3.5, "gamma": "x"})", "[LvlA{Chnl=ref(Chnl:Chnl.Cmps) Inpt=[-4L, 255L] Gmm =1}]"},
      {R"({"layer": 4, "__kind": "levels", "inBlack": 3})", "[LvlA{Chnl=ref(Chnl:Chnl.Cmps) Inpt=[3L, 255L] Gmm =1}]"},
      {"{}", "[]"},
      {R"({"gamma": 1, "brightness": 3, "alpha": 1})", "refused: setting `alpha` has no Dorarezoz equivalent"},
      {R"({"points": []})", "refused: setting `points` has no Dorarezoz equivalent"},
  };
  for (const auto& [params, expected] : cases) EXPECT_EQ(list_text(params, false), expected) << params;
}

TEST(PsdAdjustmentList, CurvesChannels) {
  // Curve coordinates stay doubles, so 0.5 and -3 are neither rounded nor clamped. Numbers after
  // the second in a point are dropped, as with 99. A channel that is not an array is skipped, but
  // an empty array still writes an entry with an empty curve. A point that is too short or holds a
  // string refuses the whole list.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"points": [[0, 0], [128, 150], [255, 255]], "blue": [[0, 20, 99]]})",
       "[CrvA{Chnl=ref(Chnl:Chnl.Cmps) Crv =[Pnt {Hrzn=0 Vrtc=0}, Pnt {Hrzn=128 Vrtc=150}, Pnt {Hrzn=255 Vrtc=255}]}, "
       "CrvA{Chnl=ref(Chnl:Chnl.Bl  ) Crv =[Pnt {Hrzn=0 Vrtc=20}]}]"},
      {R"({"red": {"x": 1}, "green": []})", "[CrvA{Chnl=ref(Chnl:Chnl.Grn ) Crv =[]}]"},
      {R"({"points": [[0.5, -3]]})", "[CrvA{Chnl=ref(Chnl:Chnl.Cmps) Crv =[Pnt {Hrzn=0.5 Vrtc=-3}]}]"},
      {"{}", "[]"},
      {R"({"points": [[0, 0], [128]]})", "refused: a curve point is not [input, output]"},
      {R"({"red": [[0, "1"]]})", "refused: a curve point is not [input, output]"},
      {R"({"gamma": 1})", "refused: setting `gamma` has no Dorarezoz equivalent"},
  };
  for (const auto& [params, expected] : cases) EXPECT_EQ(list_text(params, true), expected) << params;
}

TEST(PsdAdjustmentList, LookupsOfTheImport) {
  const auto list = write_adjustment_list(json::parse(R"({"inBlack": 1, "red": {}, "blue": {}})"), false);
  ASSERT_TRUE(list);
  // The entries found below are pointers to descriptors, not copies, so the filter is kept in a
  // named variable that outlives them.
  psd::Descriptor filter = psd::descriptor_with({}, "Adjs", {*list});
  const auto entries = adjustment_entries(filter.items);
  ASSERT_TRUE(entries);
  std::vector<std::string> names;
  // The composite channel has the empty string as its name, which differs from having no name; the
  // "?" makes a failed lookup visible in the comparison.
  for (const psd::Descriptor* e : *entries) names.push_back(adjustment_channel_name(e->items).value_or("?"));
  EXPECT_EQ(names, (std::vector<std::string>{"", "red", "blue"}));

  // An element that is not an object spoils the whole list; a channel other than the four has no name.
  psd::DescList mixed = *list;
  mixed.values.push_back({int32_t{1}});
  EXPECT_FALSE(adjustment_entries(psd::descriptor_with({}, "Adjs", {mixed}).items));
  EXPECT_FALSE(adjustment_entries(psd::descriptor_with({}, "Adjs", {int32_t{1}}).items));
  // An empty list is a valid result with no entries, unlike the number just above, which is no
  // list. The temporary descriptor lives until the end of the full expression, long enough for
  // empty() to run.
  EXPECT_TRUE(adjustment_entries(psd::descriptor_with({}, "Adjs", {psd::DescList{}}).items)->empty());
  psd::Descriptor alpha = (*entries)[0]->items.empty() ? psd::Descriptor{} : *(*entries)[0];
  // This relies on the writer putting Chnl first in the entry, with the channel as the reference's
  // first item. std::get throws if that item is not a reference, so a changed item order shows up
  // here.
  std::get<psd::DescReference>(alpha.items[0].value.v).items[0].value = psd::DescKey::char_id("Trsp");
  EXPECT_FALSE(adjustment_channel_name(alpha.items));
}

}  // namespace
}  // namespace qv::io::psd_filter_table_test
