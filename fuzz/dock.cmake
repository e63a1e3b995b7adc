# The dock's layout from outside JSON and a gesture on it: the order, the heights, a splitter drag and
# queued actions keep every group once and every height finite.
qv_fuzz(dock_layout SOURCES ${CMAKE_SOURCE_DIR}/fuzz/dock_layout.cpp DEPS qv_ui_shell)
# The tab strip's fit of any widths: the shown and the overflowing tabs are all the tabs, each once,
# and the active tab is shown.
qv_fuzz(tab_fit SOURCES ${CMAKE_SOURCE_DIR}/fuzz/tab_fit.cpp DEPS qv_ui_shell)
