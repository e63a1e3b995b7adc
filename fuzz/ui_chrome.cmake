# The preferences saver's three-way merge over any three values: a side that changed nothing leaves
# the other alone, and merging what the file already holds changes nothing.
qv_fuzz(prefs_merge_three_way SOURCES ${CMAKE_SOURCE_DIR}/fuzz/prefs_merge_three_way.cpp DEPS qv_prefs)
# New and Delete Workspace with any parameters: answers or messages, saved names trimmed and never
# built-in, the records surviving the preferences' round trip.
qv_fuzz(workspace_json SOURCES ${CMAKE_SOURCE_DIR}/fuzz/workspace_json.cpp DEPS qv_ui_shell qv_commands)
# History-log lines for any command id, parameters and level of detail.
qv_fuzz(history_log_line SOURCES ${CMAKE_SOURCE_DIR}/fuzz/history_log_line.cpp DEPS qv_ui_shell qv_commands)
