#!/usr/bin/env python3
"""untranslated-texts.py on small sources, then on the checkout: each way a text escapes the catalogue is
found (an English literal drawn, a text translated where it is kept, an error made translated), and none of the ways it goes through the catalogue, a format or id literal, a comment,
or a line marked as shown as it is, is; the checkout's interface has none.
Usage: untranslated_texts_test.py SOURCE_ROOT (exits 1 on a failed case)."""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    "untranslated_texts", os.path.join(HERE, "..", "..", "scripts", "untranslated-texts.py"))
scanner = importlib.util.module_from_spec(spec)
spec.loader.exec_module(scanner)

# (case, source, findings expected)
CASES = [
    ("a tooltip in English", 'ImGui::SetTooltip("Lock all layers");', 1),
    ("a tooltip's format in English", 'ImGui::SetTooltip("Preview unavailable: %s", why.c_str());', 1),
    ("a translated tooltip", 'ImGui::SetTooltip("%s", std::string(i18n::tr("Lock all layers")).c_str());', 0),
    ("a label with only an id", 'ImGui::Checkbox("##on-lock", &on);', 0),
    ("a label with an id after words", 'if (ImGui::Button("Apply##apply")) go();', 1),
    ("joined literals", 'muted_label("Not in " "Dictionary");', 1),
    ("a sized text, the text last", 'sized_text(InterfaceFont::Proportional, 12, p.text, "No patterns");', 1),
    ("a sized text translated", 'sized_text(InterfaceFont::Proportional, 12, p.text, i18n::tr("No patterns"));', 0),
    ("a hint in English, drawn translated", 'show_tool_hint(state, "Click to place a point");', 0),
    ("a file's own status writer translating as it is made", 'return say(state, i18n::tr("Pen path removed"));', 1),
    ("a hint translated as it is made", 'show_tool_hint(state, i18n::tr_format("Reset {tool}", {{"tool", t}}));', 1),
    ("a hint said as a phrase", 'show_tool_hint(state, i18n::phrase("Reset {tool}", {{"tool", t}}));', 0),
    ("an engine error as a hint", "show_tool_hint(state, answer.error());", 0),
    ("a failure translated as it is made",
     'show_command_failure(state, i18n::tr_format("needs `{id}`", {{"id", id}}));', 1),
    ("a notice titled as it is made", 'add_notice(ui, std::string(i18n::tr("Saved")), {}, false);', 1),
    ("a notice titled by a phrase", 'add_notice(ui, i18n::phrase("Saved"), {}, false);', 0),
    ("the status line in English, drawn translated", 'state.ui.status_message = "Saved";', 0),
    ("the status line translated as it is made", 'ui.status_message = i18n::tr("no such action");', 1),
    ("the status line given an engine error", "state.ui.status_message = r.error();", 0),
    ("the status line compared", 'if (ui.status_message == "Saved") ui.status_message.clear();', 0),
    ("an error made translated", 'return base::unexpected(std::string(i18n::tr("The form was closed")));', 1),
    ("an error handed on in English",
     'return base::unexpected(std::string(i18n::deferred("The form was closed")));', 0),
    ("a comment", '// ImGui::SetTooltip("Lock all layers");\n/* show_tool_hint(state, "x y"); */', 0),
    ("a line shown as it is", 'ImGui::TextUnformatted("RGB");  // shown as it is', 0),
    ("a literal holding a quote and a paren", 'ImGui::SetTooltip("%s", tip("a \\") b").c_str());', 0),
]

failures = []
for what, source, expected in CASES:
    found = scanner.findings("case.cpp", source)
    if len(found) != expected:
        failures.append("%s: %d findings, expected %d: %s" % (what, len(found), expected, found))

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..")
for line in scanner.scan(root):
    failures.append("the interface: " + line)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
