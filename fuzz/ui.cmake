# Shortcut texts: any text parses or not; a parsed shortcut reads back from its own text and matches
# its own press.
qv_fuzz(ui_parse_shortcut SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_parse_shortcut.cpp DEPS qv_ui)
