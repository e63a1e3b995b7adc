// The type family's rows.
#include "commands/type/registrar.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "commands/type/spelling_commands.hpp"
#include "commands/type/style_sheet_commands.hpp"
#include "commands/type/type_commands.hpp"
#include "commands/type/type_extra_commands.hpp"

namespace qv::commands {

using namespace engine;

namespace {

// The keys every styling command reads, shown in the synopsis of "type.setStyle".
constexpr const char* kCharacterKeysHelp =
    R"("font":str,"fontStyle":str,"weight":100..900,"italic":bool,"size":pt,"color":"#rrggbb"|[r,g,b,a],"tracking":1/1000em,"leading":pt|"auto","baselineShift":pt,"horizontalScale":%,"verticalScale":%,"underline":bool,"strikethrough":bool,"fauxBold":bool,"fauxItalic":bool,"kerning":1/1000em (manual, after each character)|"metrics"|"optical"|"off","caps":"normal|small|all","ligatures":bool,"discretionaryLigatures":bool,"features":{"ss01":1},"variations":{"wght":650},"language":str)";
// Only a tail for the "type.setStyle" synopsis: it starts with the comma that follows the
// character keys and ends with the brace that closes the object opened in type_command_specs. Used
// alone it would be unbalanced.
constexpr const char* kParagraphKeysHelp =
    R"(, paragraph keys: "align":"left|center|right|justify|justifyCenter|justifyRight|justifyAll","firstLineIndent":pt,"startIndent":pt,"endIndent":pt,"spaceBefore":pt,"spaceAfter":pt,"autoLeading":%,"direction":"auto|ltr|rtl","hyphenate":bool})";

// In these synopses "?" marks a key that may be left out and "=" gives its default. They are plain
// text here: nothing in this code parses them or applies the defaults, so a change in a handler's
// keys has to be repeated in its synopsis by hand.
constexpr const char* kLayerOnly = R"({"layer":id?})";
constexpr const char* kFeatureHelp =
    R"({"layer":id?,"on":bool? (default: toggle),"range":[startChar,endChar]? (default all)})";
// A raw string ends at the first closing parenthesis directly followed by a double quote, so
// synopsis text must not contain that pair; a comma or brace between the two is enough to keep it
// open.
constexpr const char* kWarpHelp =
    R"({"layer":id?,"style":"none|arc|arcLower|arcUpper|arch|bulge|shellLower|shellUpper|flag|wave|fish|rise|fisheye|inflate|squeeze|twist"="arc","bend":-100..100=50,"horizontalDistortion":-100..100=0,"verticalDistortion":-100..100=0,"orientation":"horizontal|vertical"="horizontal"})";

// Fixes the mode at compile time, which turns the three-argument set_text_antialias into a plain
// two-argument handler. Each mode gives a separate function, so a row can hold it without any
// captured state.
template <doc::TextAntialias Mode>
CommandResult antialias_row(Engine& engine, const nlohmann::json& params) {
  return set_text_antialias(engine, params, Mode);
}

// Same device as antialias_row: the orientation lives in the template argument and the catalogue
// sees an ordinary handler.
template <doc::TextOrientation Orientation>
CommandResult orientation_row(Engine& engine, const nlohmann::json& params) {
  return set_text_orientation(engine, params, Orientation);
}

// What differs between the OpenType rows; the menu path, synopsis, availability and flag are the
// same for the whole table and are set in add_feature_rows.
struct FeatureRow {
  const char* id;
  const char* label;
  // The four-character OpenType feature tag, passed on to set_opentype_feature as it stands.
  const char* tag;
};
// A new entry here is all a further feature needs: the number of rows and handlers is taken from
// the array's size. The order of entries is the order in which the rows are appended.
constexpr FeatureRow kFeatureRows[] = {
    {"type.openType.standardLigatures", "Standard Ligatures", "liga"},
    {"type.openType.contextualAlternates", "Contextual Alternates", "calt"},
    {"type.openType.discretionaryLigatures", "Discretionary Ligatures", "dlig"},
    {"type.openType.swash", "Swash", "swsh"},
    {"type.openType.oldstyle", "Oldstyle", "onum"},
    {"type.openType.stylisticAlternates", "Stylistic Alternates", "salt"},
    {"type.openType.titlingAlternates", "Titling Alternates", "titl"},
    {"type.openType.ornaments", "Ornaments", "ornm"},
    {"type.openType.ordinals", "Ordinals", "ordn"},
    {"type.openType.fractions", "Fractions", "frac"},
};

// The index is the template argument because a string literal cannot be one; the id and tag are
// looked up from it. For example, feature_row<3> passes "type.openType.swash" and "swsh".
template <size_t I>
CommandResult feature_row(Engine& engine, const nlohmann::json& params) {
  return set_opentype_feature(engine, params, kFeatureRows[I].id, kFeatureRows[I].tag);
}

// The fold over the comma operator runs one push_back per index, strictly left to right, so index
// 0 ("liga") is appended first and index 9 ("frac") last. Row and handler use the same I, so a
// label cannot be paired with another entry's tag.
template <size_t... I>
void add_feature_rows(std::vector<CommandSpec>& out, std::index_sequence<I...>) {
  (out.push_back(CommandSpec{kFeatureRows[I].id,
                             kFeatureRows[I].label,
                             {"Type", "OpenType"},
                             kFeatureHelp,
                             require_active_text_layer,
                             feature_row<I>,
                             std::nullopt,
                             true}),
   ...);
}

// The pieces one after another (one buffer, no temporaries).
std::string join(std::initializer_list<std::string_view> parts) {
  // The first pass adds up the lengths and the second copies, so the buffer is allocated at most
  // once. The result owns its text, so views of temporaries are fine as long as they live until
  // the call returns.
  std::string out;
  size_t n = 0;
  for (std::string_view p : parts) n += p.size();
  out.reserve(n);
  for (std::string_view p : parts) out.append(p);
  return out;
}

using StyleHandler = CommandResult (*)(Engine&, const nlohmann::json&, StyleKind);

// Binds both the handler and the style kind at compile time, so one implementation serves the
// character and the paragraph command. Handler must match StyleHandler exactly, with the kind as
// its third parameter.
template <StyleHandler Handler, StyleKind Kind>
CommandResult style_row(Engine& engine, const nlohmann::json& params) {
  return Handler(engine, params, Kind);
}

// Must end in the closing brace of the "attrs" object: the "new" row cuts off the last byte and
// writes its own brace with a "?" after it. Other text at the end would lose a character there.
constexpr const char* kStyleAttrsHelp =
    R"("attrs":{model fields as in type.info ("size_pt":36,"font_family":"Inter","align":"Center",…) or Character/Paragraph panel keys as in type.setStyle ("size":36,"font":"Inter","color":"#rrggbb","align":"center",…)})";
// Has no braces of its own, since callers set it between other keys or wrap it in a pair.
constexpr const char* kTargetHelp =
    R"("layer":id? | "layers":[id]? (default: the selected type layers),"range":[startChar,endChar]? (one layer; default all text))";

// Appends the nine style commands for one kind. Ids, some labels and the bound handlers differ by
// kind, while the set of operations stays the same, so an operation added here appears for both.
template <StyleKind Kind>
void add_style_rows(std::vector<CommandSpec>& out) {
  const bool c = Kind == StyleKind::Character;
  // The prefix carries the trailing dot, so "new" becomes "type.characterStyle.new" or
  // "type.paragraphStyle.new".
  const std::string_view prefix = c ? "type.characterStyle." : "type.paragraphStyle.";
  const std::string_view target = kTargetHelp;
  const std::string_view attrs = kStyleAttrsHelp;
  // Label and synopsis are taken by value and moved into the row, so literals and freshly joined
  // strings both work. The menu path is left empty for these commands.
  const auto row = [&](const char* op, std::string label, std::string params, AvailableFn available,
                       RunFn run, bool changes) {
    out.push_back(CommandSpec{
        join({prefix, op}), std::move(label), {}, std::move(params), available, run, std::nullopt, changes});
  };
  // Here "attrs" is optional: the piece without its last brace is followed by "}?,", which gives
  // "attrs":{…}?, in the finished text.
  row("new", c ? "New Character Style" : "New Paragraph Style",
      join({R"({"name":str?,)", attrs.substr(0, attrs.size() - 1),
            R"(}?,"fromSelection":bool=true (start from the targeted text's formatting),"apply":bool=false,)",
            target, R"(} → {"id","name"})"}),
      require_document, style_row<new_text_style, Kind>, true);
  row("duplicate", "Duplicate Style", R"({"id":u32})", require_document,
      style_row<duplicate_text_style, Kind>, true);
  row("delete", "Delete Style", R"({"id":u32} (text keeps its formatting as overrides))", require_document,
      style_row<delete_text_style, Kind>, true);
  row("rename", "Rename Style", R"({"id":u32,"name":str})", require_document,
      style_row<rename_text_style, Kind>, true);
  // Uses the attribute text whole, with no "?" after it, so unlike in "new" the synopsis shows
  // "attrs" as required.
  row("set", c ? "Character Style Options" : "Paragraph Style Options",
      join(
          {R"({"id":u32 (paragraph: 0 = Basic Paragraph),"name":str?,)", attrs,
           R"(,"replace":bool=false (drop attributes not given),"clear":[field]?} (text using the style updates, overrides kept))"}),
      require_document, style_row<set_text_style_attrs, Kind>, true);
  // From here to "clearOverride" the commands act on text in a layer, so they ask for a targeted
  // type layer and not just for a document.
  row("apply", c ? "Apply Character Style" : "Apply Paragraph Style",
      join({R"({"id":u32|0|null (0/null: None / Basic Paragraph),"clearOverrides":bool=false (Alt-click),)",
            target, "}"}),
      type_layer_targeted, style_row<apply_text_style, Kind>, true);
  row("redefine", c ? "Redefine Character Style" : "Redefine Paragraph Style",
      join({R"({"id":u32? (default: the targeted text's style),)", target,
            R"(} (the style takes the formatting of the start of the targeted text))"}),
      type_layer_targeted, style_row<redefine_text_style, Kind>, true);
  row("clearOverride", "Clear Override", join({"{", target, "}"}), type_layer_targeted,
      style_row<clear_text_style_override, Kind>, true);
  // The only style row with the flag false, as it just reports. It takes a target for its
  // "current" part but asks only for a document, so the styles can be listed with no type layer
  // targeted.
  row("list", c ? "List Character Styles" : "List Paragraph Styles",
      join(
          {"{", target,
           R"(} → {"styles":[{"id","name",attributes,"resolved"}],"current":{"character":id|null (mixed),"characterOverride":bool,"paragraph":id|null,"paragraphOverride":bool}})"}),
      require_document, style_row<list_text_styles, Kind>, false);
}

}  // namespace

// All character rows come before the paragraph rows, eighteen in total.
std::vector<CommandSpec> type_style_command_specs() {
  std::vector<CommandSpec> out;
  add_style_rows<StyleKind::Character>(out);
  add_style_rows<StyleKind::Paragraph>(out);
  return out;
}

std::vector<CommandSpec> type_extra_command_specs() {
  using doc::TextAntialias;
  std::vector<CommandSpec> out;
  // Fills in what these rows share: no value in the optional field and the flag set to true. A
  // command that only reads cannot go through this helper and needs its own CommandSpec.
  const auto row = [&](const char* id, const char* label, std::vector<std::string> menu, const char* params,
                       AvailableFn available, RunFn run) {
    out.push_back(CommandSpec{id, label, std::move(menu), params, available, run, std::nullopt, true});
  };
  // Each call copies this path into the by-value menu parameter and the lambda then moves that
  // copy, so the vector can be reused for the next row.
  const std::vector<std::string> aa{"Type", "Anti-Alias"};
  row("type.antiAlias.none", "None", aa, kLayerOnly, require_active_text_layer,
      antialias_row<TextAntialias::None>);
  row("type.antiAlias.sharp", "Sharp", aa, kLayerOnly, require_active_text_layer,
      antialias_row<TextAntialias::Sharp>);
  row("type.antiAlias.crisp", "Crisp", aa, kLayerOnly, require_active_text_layer,
      antialias_row<TextAntialias::Crisp>);
  row("type.antiAlias.strong", "Strong", aa, kLayerOnly, require_active_text_layer,
      antialias_row<TextAntialias::Strong>);
  row("type.antiAlias.smooth", "Smooth", aa, kLayerOnly, require_active_text_layer,
      antialias_row<TextAntialias::Smooth>);
  row("type.antiAlias.windowsLcd", "Windows LCD", aa, kLayerOnly, require_active_text_layer,
      antialias_row<TextAntialias::WindowsLcd>);
  row("type.antiAlias.windows", "Windows", aa, kLayerOnly, require_active_text_layer,
      antialias_row<TextAntialias::Windows>);
  const std::vector<std::string> orientation{"Type", "Orientation"};
  row("type.orientation.horizontal", "Horizontal", orientation, kLayerOnly, require_active_text_layer,
      orientation_row<doc::TextOrientation::Horizontal>);
  row("type.orientation.vertical", "Vertical", orientation, kLayerOnly, require_active_text_layer,
      orientation_row<doc::TextOrientation::Vertical>);
  // The feature rows go straight into the vector here, between the orientation and the conversion
  // commands. The sequence length comes from the table, at present 0 to 9.
  add_feature_rows(out, std::make_index_sequence<std::size(kFeatureRows)>{});
  row("type.createWorkPath", "Create Work Path", {"Type"}, kLayerOnly, require_active_text_layer,
      create_work_path_from_type);
  row("type.convertToShape", "Convert to Shape", {"Type"}, kLayerOnly, require_active_text_layer,
      convert_to_shape);
  row("type.rasterizeTypeLayer", "Rasterize Type Layer", {"Type"}, kLayerOnly, require_active_text_layer,
      rasterize_type_layer_command);
  // This row and the next are opposites, so each asks for the kind of text layer it converts from,
  // and one layer should not offer both.
  row("type.convertToParagraphText", "Convert to Paragraph Text", {"Type"}, kLayerOnly,
      require_point_text_layer, convert_to_paragraph_text);
  row("type.convertToPointText", "Convert to Point Text", {"Type"}, kLayerOnly, require_paragraph_text_layer,
      convert_to_point_text);
  row("type.warpText", "Warp Text…", {"Type"}, kWarpHelp, require_active_text_layer, warp_text);
  // Works across the document and takes no "layer" key, so it asks for a document with text layers
  // and not for an active one; the two missing-font rows below do the same.
  row("type.updateAllTextLayers", "Update All Text Layers", {"Type"}, "{}", require_document_with_text_layers,
      update_all_text_layers);
  row("type.replaceAllMissingFonts", "Replace All Missing Fonts", {"Type"}, "{} (with the default family)",
      require_document_with_text_layers, replace_all_missing_fonts);
  // One id covers two uses: without "map" it lists the missing families, with it the fonts are
  // replaced. The row's flag is true for both, since it belongs to the command and not to the
  // call.
  row("type.resolveMissingFonts", "Resolve Missing Fonts…", {"Type"},
      R"({"map":{"Missing Family":"Installed Family"}?} (no map: list the missing families))",
      require_document_with_text_layers, resolve_missing_fonts);
  // Needs only a document, not an active type layer, because "new" can make the layer that
  // receives the text.
  row("type.pasteLoremIpsum", "Paste Lorem Ipsum", {"Type"},
      R"({"layer":id?,"at":char? (default end),"new":bool=false (new paragraph text layer)})",
      require_document, paste_lorem_ipsum);
  row("type.saveDefaultTypeStyles", "Save Default Type Styles", {"Type"},
      "{} (from the active type layer; new type layers start from them)", require_active_text_layer,
      save_default_type_styles);
  // Depends on an earlier "type.saveDefaultTypeStyles": its availability test asks for saved
  // styles, where the save row asks for an active type layer.
  row("type.loadDefaultTypeStyles", "Load Default Type Styles", {"Type"}, kLayerOnly,
      require_saved_type_styles, load_default_type_styles);
  return out;
}

std::vector<CommandSpec> type_command_specs() {
  // Joined at run time from three pieces: the first opens the brace, the character keys follow
  // with no separator of their own, and the paragraph piece brings its leading comma and the
  // closing brace. Changing either end of a piece means checking its neighbour.
  const std::string set_style_help = join({R"({"layer":id?,"range":[startChar,endChar]? (default all), )",
                                           kCharacterKeysHelp, kParagraphKeysHelp});
  // A braced list hands its elements to the vector as constants, so each row is copied and not
  // moved. That costs little for a table of this size, but it means CommandSpec has to stay
  // copyable for this form to compile.
  return {
      CommandSpec{
          "type.create",
          "New Type Layer",
          {"Layer", "New"},
          R"({"x":px,"y":px (baseline anchor of point text),"text":str,"box":[x,y,w,h]? (paragraph text),"name":str?,"align":"left|center|right|justify…"?, …character keys: "font","size":pt=12,"color",…})",
          require_document,
          type_create,
          std::nullopt,
          true},
      CommandSpec{
          "type.edit",
          "Edit Type",
          {},
          R"({"layer":id?,"text":str? (replace all, styles kept),"replace":{"start":char,"end":char,"text":str}?,"runs":[{"start":char,"end":char,…character keys}]?,"box":[x,y,w,h]? (to paragraph text),"point":[x,y]? (to point text),"move":[dx,dy]?,"transform":[a,b,c,d,e,f]?,"antialias":"none|sharp|crisp|strong|smooth"?,"name":str?,"kerning":1/1000em|"metrics"|"optical"|"off"? (with "range":[startChar,endChar]?, default all),"kernPair":{"at":caretChar,"by":1/1000em}? (Alt+←/→ nudge: the pair before the caret becomes manual kerning, current kerning + by)})",
          require_document,
          type_edit,
          std::nullopt,
          true},
      CommandSpec{"type.setStyle",
                  "Set Type Style",
                  {},
                  set_style_help,
                  require_document,
                  type_set_style,
                  std::nullopt,
                  true},
      CommandSpec{"type.rasterize",
                  "Rasterize Type",
                  {"Layer", "Rasterize"},
                  R"({"layer":id?})",
                  require_document,
                  type_rasterize,
                  std::nullopt,
                  true},
      CommandSpec{
          "type.info",
          "Type Layer Info",
          {},
          R"({"layer":id?} → text, runs/paragraphs (char offsets + styles), shape, transform, laid-out lines (text space px), bounds)",
          require_document,
          type_info,
          std::nullopt,
          false},
      CommandSpec{"type.fonts",
                  "List Fonts",
                  {},
                  R"({"family":str? (faces of one family)})",
                  always_available,
                  type_fonts,
                  std::nullopt,
                  false},
  };
}

// Two rows with different availability tests. "edit.checkSpelling" puts all its actions behind one
// id, so its flag is true even for "list" and "suggest", because other actions such as "change"
// edit text.
std::vector<CommandSpec> spelling_command_specs() {
  return {
      CommandSpec{
          "type.insertText",
          "Insert Glyph",
          {},
          R"({"layer":id?,"text":str,"at":char? (default: end of text),"range":[startChar,endChar]? (replaced),"label":str?} → {"layer","caret"})",
          active_type_layer,
          type_insert_text,
          std::nullopt,
          true},
      CommandSpec{
          "edit.checkSpelling",
          "Check Spelling…",
          {"Edit"},
          R"({"action":"list|change|changeAll|addToDictionary|removeFromDictionary|suggest"="list","allLayers":bool=true,"layer":id? (check one layer),"ignore":[word]? (Ignore All for this check),"suggestions":n=5; change: "layer","start","end" (chars),"word"? (verified),"replace"; changeAll: "word","replace"; addToDictionary/removeFromDictionary/suggest: "word"} → list: {"misspellings":[{"layer","start","end","word","suggestions"}],"count"})",
          spelling_available,
          check_spelling,
          std::nullopt,
          true},
  };
}

}  // namespace qv::commands
