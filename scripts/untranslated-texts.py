#!/usr/bin/env python3
"""Lists the interface's texts that would stay in one language: under src/ui, an English literal drawn
straight (a tooltip, a label, a menu row, a button) without going through the catalogue, and a text
translated where it is kept rather than where it is shown (`tr(` or `tr_format(` inside the arguments of a
writer of the status line, a tool's hint or a notice, or an error returned translated), which keeps the
language it was made in after the interface language changes. The status line and the notices show an
English text translated as they draw it, so an English literal handed to them is not one.
A literal is a text when its shown part (before "##") holds two letters in a row; format strings such as
"%s" and ids such as "##name" are not. A line that ends in the comment `// shown as it is` is let through:
a value that reads the same in every language (a unit, a file name pattern).
Usage: untranslated-texts.py [SOURCE_ROOT] (prints one line per finding; exits 1 when there is one)."""
import os
import re
import sys

# The writers and the place of the shown text among their arguments (0: the first). Child windows, popups
# and table columns are left out: their names are ids unless a header row shows them.
WRITERS = {
    # the status line, hints and notices: kept texts
    "show_tool_hint": 1, "show_command_failure": 1, "set_document_status": 2, "add_notice": 1,
    # the files' own writers of the status line (an English literal there is drawn translated)
    "say": 1, "show_error": 1, "set_status": 1, "fail": 0, "refuse": 0, "show_ai_status": 1,
    # drawn every frame
    "SetTooltip": 0, "TextUnformatted": 0, "Text": 0, "TextColored": 1, "TextDisabled": 0, "TextWrapped": 0,
    "BulletText": 0, "Button": 0, "SmallButton": 0, "Selectable": 0, "MenuItem": 0, "Checkbox": 0,
    "BeginMenu": 0, "CollapsingHeader": 0, "RadioButton": 0, "menu_item": 0, "menu_selectable": 0,
    "begin_menu": 0, "combo_row": 0, "muted_label": 0, "sized_text": 3, "sized_button": 0, "panel_header": 0,
    "InputTextWithHint": 1, "Begin": 0, "BeginPopupModal": 0, "BeginTabItem": 0, "LabelText": 0, "TreeNode": 0,
    "SliderFloat": 0, "SliderInt": 0, "DragFloat": 0, "DragInt": 0, "InputFloat": 0, "InputInt": 0,
    "InputText": 0, "ColorEdit3": 0, "ColorEdit4": 0, "AddText": 2, "row_label_cell": 3, "translated_checkbox": 1,
}
# Writers whose texts are kept: a translation made for them is frozen in its language. An English literal
# they are given is drawn translated, as an engine error is.
KEPT = {"show_tool_hint", "show_command_failure", "set_document_status", "add_notice", "say", "show_error",
        "set_status", "fail", "refuse", "show_ai_status"}
ALLOW = "// shown as it is"

LITERAL = re.compile(r'"(?:[^"\\\n]|\\.)*"')
CALL = re.compile(r"(?<![\w.])(?:ImGui::)?(" + "|".join(WRITERS) + r")\(")
STATUS_ASSIGN = re.compile(r"\bstatus_message\s*(?:=(?!=)|\.assign\()")
TRANSLATED = re.compile(r"(?<![\w])(?:i18n::)?(?:tr|tr_format)\(")
RETURNED = re.compile(r"unexpected\(\s*(?:std::string\(\s*)?(?:i18n::)?tr\(")


def strip_comments(text):
    """The text with comments blanked (line breaks kept) and literals left in place."""
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if c == '"':
            m = LITERAL.match(text, i)
            j = m.end() if m else i + 1
            out.append(text[i:j])
            i = j
        elif c == "'" and i + 2 < n:
            j = text.find("'", i + 2 if text[i + 1] == "\\" else i + 1)
            j = j + 1 if j != -1 else i + 1
            out.append(text[i:j])
            i = j
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j == -1 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j == -1 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def arguments(code, open_paren):
    """The top-level arguments of the call whose "(" is at `open_paren`, as (start, end) spans."""
    spans, depth, start, i = [], 0, open_paren + 1, open_paren
    while i < len(code):
        c = code[i]
        if c == '"':
            m = LITERAL.match(code, i)
            i = m.end() if m else i + 1
            continue
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
            if depth == 0:
                spans.append((start, i))
                return spans
        elif c == "," and depth == 1:
            spans.append((start, i))
            start = i + 1
        elif c == ";" and depth <= 1:
            break
        i += 1
    return spans


def shown_text(literal):
    body = literal[1:-1]
    return body.split("##")[0]


def is_text(code_arg):
    """Whether the argument is a bare literal (or literals joined) that reads as words."""
    stripped = code_arg.strip()
    if not stripped.startswith('"'):
        return False
    literals = LITERAL.findall(stripped)
    if "".join(literals) != re.sub(r"\s+", "", stripped) and re.sub(r'"\s+"', '""', stripped) != "".join(literals):
        return False
    text = "".join(shown_text(l) for l in literals)
    text = re.sub(r"%[-+ #0-9.]*[a-zA-Z]+", "", text)
    return re.search(r"[A-Za-z]{2}", text) is not None


def findings(path, text):
    code = strip_comments(text)
    lines = text.splitlines()
    out = []

    def report(at, what):
        line = code.count("\n", 0, at) + 1
        if lines[line - 1].rstrip().endswith(ALLOW):
            return
        out.append("%s:%d: %s" % (path, line, what))

    for m in CALL.finditer(code):
        name = m.group(1)
        args = arguments(code, m.end() - 1)
        place = WRITERS[name]
        if place >= len(args):
            continue
        s, e = args[place]
        arg = code[s:e]
        if name not in KEPT and is_text(arg):
            report(s, "%s is given the English text %s: show it through the catalogue" % (name, arg.strip()))
        elif name in KEPT and TRANSLATED.search(arg):
            report(s, "%s keeps a text translated as it is made: say it as a phrase" % name)
    for m in STATUS_ASSIGN.finditer(code):
        end = code.find(";", m.end())
        value = code[m.end():end]
        if TRANSLATED.search(value):
            report(m.end(), "the status line keeps a text translated as it is made: say it as a phrase")
    for m in RETURNED.finditer(code):
        report(m.start(), "an error is made translated: hand on its English words (i18n::deferred)")
    return out


def scan(root):
    out = []
    for d, _, files in sorted(os.walk(os.path.join(root, "src", "ui"))):
        for f in sorted(files):
            if f.endswith((".cpp", ".hpp")):
                p = os.path.join(d, f)
                out += findings(os.path.relpath(p, root), open(p, encoding="utf-8").read())
    return out


if __name__ == "__main__":
    found = scan(sys.argv[1] if len(sys.argv) > 1 else ".")
    for line in found:
        print(line)
    sys.exit(1 if found else 0)
