# The gradient edit preview's per-frame key beside a plain clone of the same document.
qv_bench(gradient_preview SOURCES ${CMAKE_CURRENT_LIST_DIR}/gradient_preview.cpp DEPS qv_ui_shell qv_commands TBB::tbb)
