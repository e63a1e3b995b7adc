# The interface's records from outside JSON (preferences, workspaces, tool presets, ui.set): each read
# either fails with a message or writes a value that reads back equal.
qv_fuzz(ui_records SOURCES ${CMAKE_SOURCE_DIR}/fuzz/ui_records.cpp DEPS qv_ui)
