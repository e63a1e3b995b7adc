# The Paths tab's list, one frame of it: 200 saved paths of 1,000 knots each in a list showing 8 rows.
# No peer draws such a list.
qv_bench(ui_paths_list SOURCES ${CMAKE_CURRENT_LIST_DIR}/paths_list.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
