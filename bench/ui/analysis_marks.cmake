# The canvas's analysis and artboard marks: 10,000 count markers with their numbers, and the pasteboard
# between 200 artboards.
qv_bench(analysis_marks SOURCES ${CMAKE_CURRENT_LIST_DIR}/analysis_marks.cpp DEPS qv_ui_shell qv_commands)
