# The Properties panel's frame: the document page of a new document, and the page of a painted layer
# whose bounds the cache answers after the first frame.
qv_bench(ui_properties SOURCES ${CMAKE_CURRENT_LIST_DIR}/properties_bench.cpp DEPS qv_ui_shell qv_commands PkgConfig::IMGUI)
